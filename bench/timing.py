"""What the benchmark scripts share: the best of a few timed runs, and Pauli rows as words."""

import time

import numpy as np

REPEAT = 3


def best(fn, repeat=REPEAT):
    """(the shortest time of `repeat` runs of fn, the result of the last run)."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
    return min(times), result


def words(bits):
    """Rows of bools as rows of little-endian 64-bit words."""
    n_row, n = bits.shape
    width = (n + 63) // 64
    padded = np.zeros((n_row, width * 64), dtype=bool)
    padded[:, :n] = bits
    return np.packbits(padded, axis=1, bitorder="little").view("<u8").astype(np.uint64)
