"""What the benchmark scripts share: the best of a few timed runs, the peak memory of one run in
a fresh process, and Pauli rows as words."""

import ctypes
import gc
import multiprocessing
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


def _hwm_mb():
    with open("/proc/self/status") as f:
        return int(next(x for x in f if x.startswith("VmHWM:")).split()[1]) / 1024


def _peak_in_child(setup, args):
    run = setup(*args)
    # Memory that setting up freed goes back to the system first, so the work cannot hide its
    # own allocations in it.
    gc.collect()
    ctypes.CDLL("libc.so.6").malloc_trim(0)
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak starts again from the current resident size
    base = _hwm_mb()
    result = run()
    peak = _hwm_mb() - base
    del result
    return peak


def fresh_peak_mb(setup, *args):
    """The growth of peak resident memory, in MB, while the callable that `setup(*args)` returns
    runs once in a fresh process: its inputs are built first, then the peak is reset, so only
    the work itself and its result count. `setup` must be a module-level function."""
    with multiprocessing.get_context("spawn").Pool(1) as pool:
        return pool.apply(_peak_in_child, (setup, args))


def peak_text(peak):
    return "" if peak is None else f"   peak +{peak:6.0f} MB"


def words(bits):
    """Rows of bools as rows of little-endian 64-bit words."""
    n_row, n = bits.shape
    width = (n + 63) // 64
    padded = np.zeros((n_row, width * 64), dtype=bool)
    padded[:, :n] = bits
    return np.packbits(padded, axis=1, bitorder="little").view("<u8").astype(np.uint64)
