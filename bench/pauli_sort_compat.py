"""Sorting Pauli strings and their pairwise commutation matrix, beside NumPy doing the same work
on the same words (`numpy.lexsort`; the symplectic product as two matrix products), after
checking that both give the same answer."""

import os
import sys
import tempfile
import time

import numpy as np
from file_format import array_file
from pauli_products import words

from _tovu import QubitPauliArray

REPEAT = 3


def best(fn):
    times = []
    for _ in range(REPEAT):
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
    return min(times), result


def from_words(x, z, n_qubit):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "a.bin")
        with open(path, "wb") as f:
            f.write(array_file(x, z, n_qubit))
        return QubitPauliArray.load_from_file(path)


def sort(rng):
    n, n_qubit = 10**6, 100
    bits = rng.integers(0, 2, size=(2, n, n_qubit), dtype=np.uint8).astype(bool)
    x, z = words(bits[0]), words(bits[1])
    array = from_words(x, z, n_qubit)

    def ours():
        a = array.cmpnts_clone(None)
        a.lexicographic_sort(True)
        return a

    t_ours, result = best(ours)
    # The key is the X words then the Z words, word 0 most significant: lexsort takes the most
    # significant key last.
    keys = np.concatenate([x, z], axis=1)
    t_np, order = best(lambda: np.lexsort(keys.T[::-1]))
    assert result == from_words(x[order], z[order], n_qubit), "numpy: a different order"
    print(f"Sorting {n:,} strings on {n_qubit} qubits")
    print(f"    tovu        {t_ours * 1e3:9.1f} ms")
    print(f"    numpy       {t_np * 1e3:9.1f} ms   ({t_np / t_ours:6.2f}x ours; order only)")


def compatibility(rng):
    n, n_qubit = 2000, 100
    bits = rng.integers(0, 2, size=(2, n, n_qubit), dtype=np.uint8)
    array = from_words(words(bits[0].astype(bool)), words(bits[1].astype(bool)), n_qubit)
    t_ours, matrix = best(array.compatibility_matrix)
    xs, zs = bits[0].astype(np.int32), bits[1].astype(np.int32)
    t_np, reference = best(lambda: ((xs @ zs.T + zs @ xs.T) % 2 == 0).astype(np.uint8))
    assert np.array_equal(matrix, reference), "numpy: a different matrix"
    print(f"Commutation matrix of {n:,} strings on {n_qubit} qubits")
    print(f"    tovu        {t_ours * 1e3:9.1f} ms")
    print(f"    numpy       {t_np * 1e3:9.1f} ms   ({t_np / t_ours:6.2f}x ours)")


def main():
    rng = np.random.default_rng(2)
    sort(rng)
    compatibility(rng)
    return 0


if __name__ == "__main__":
    sys.exit(main())
