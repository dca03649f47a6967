"""Sorting Pauli strings and their pairwise commutation matrix, beside NumPy doing the same work
on the same words (`numpy.lexsort`; the symplectic product as two matrix products), after
checking that both give the same answer."""

import os
import sys
import tempfile

import numpy as np
from file_format import array_file
from timing import best, fresh_peak_mb, peak_text, words

from _tovu import QubitPauliArray


def from_words(x, z, n_qubit):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "a.bin")
        with open(path, "wb") as f:
            f.write(array_file(x, z, n_qubit))
        return QubitPauliArray.load_from_file(path)


SORT_SEED, COMPAT_SEED, MAT_ELEM_SEED = 2, 3, 4


def sort_inputs(seed):
    n, n_qubit = 10**6, 100
    bits = np.random.default_rng(seed).integers(0, 2, size=(2, n, n_qubit), dtype=np.uint8)
    x, z = words(bits[0].astype(bool)), words(bits[1].astype(bool))
    return x, z, n_qubit


def sort_keys(x, z):
    # The key is the X words then the Z words, word 0 most significant: lexsort takes the most
    # significant key last.
    return np.concatenate([x, z], axis=1).T[::-1]


def sort_setup(library, seed):
    """The sort of `library`, ready to run (for the fresh-process peak)."""
    x, z, n_qubit = sort_inputs(seed)
    if library == "tovu":
        array = from_words(x, z, n_qubit)
        return lambda: array.lexicographic_sort(True)
    keys = np.ascontiguousarray(sort_keys(x, z))
    return lambda: np.lexsort(keys)


def sort():
    x, z, n_qubit = sort_inputs(SORT_SEED)
    n = len(x)
    array = from_words(x, z, n_qubit)

    def ours():
        a = array.cmpnts_clone(None)
        a.lexicographic_sort(True)
        return a

    t_ours, result = best(ours)
    keys = np.ascontiguousarray(sort_keys(x, z))
    t_np, order = best(lambda: np.lexsort(keys))
    assert result == from_words(x[order], z[order], n_qubit), "numpy: a different order"
    print(f"Sorting {n:,} strings on {n_qubit} qubits (peak: fresh process)")
    peak = peak_text(fresh_peak_mb(sort_setup, "tovu", SORT_SEED))
    print(f"    tovu        {t_ours * 1e3:9.1f} ms{peak}")
    peak = peak_text(fresh_peak_mb(sort_setup, "numpy", SORT_SEED))
    print(f"    numpy       {t_np * 1e3:9.1f} ms   ({t_np / t_ours:6.2f}x ours; order only){peak}")


def compat_setup(library, seed):
    """The commutation matrix of `library`, ready to run (for the fresh-process peak)."""
    n, n_qubit = 2000, 100
    bits = np.random.default_rng(seed).integers(0, 2, size=(2, n, n_qubit), dtype=np.uint8)
    if library == "tovu":
        array = from_words(words(bits[0].astype(bool)), words(bits[1].astype(bool)), n_qubit)
        return array.compatibility_matrix
    xs, zs = bits[0].astype(np.int32), bits[1].astype(np.int32)
    return lambda: ((xs @ zs.T + zs @ xs.T) % 2 == 0).astype(np.uint8)


def compatibility():
    t_ours, matrix = best(compat_setup("tovu", COMPAT_SEED))
    t_np, reference = best(compat_setup("numpy", COMPAT_SEED))
    assert np.array_equal(matrix, reference), "numpy: a different matrix"
    print(f"Commutation matrix of {len(matrix):,} strings on 100 qubits (peak: fresh process)")
    peak = peak_text(fresh_peak_mb(compat_setup, "tovu", COMPAT_SEED))
    print(f"    tovu        {t_ours * 1e3:9.1f} ms{peak}")
    peak = peak_text(fresh_peak_mb(compat_setup, "numpy", COMPAT_SEED))
    print(f"    numpy       {t_np * 1e3:9.1f} ms   ({t_np / t_ours:6.2f}x ours){peak}")


def main():
    sort()
    compatibility()
    mat_elem()
    return 0


def mat_elem_inputs(seed):
    """A 1000-term real operator on 12 qubits and two lists of 100 states with coefficients."""
    from _tovu import BinarySprings, PauliSprings, Qubits, QubitStateArray, RealVec

    rng = np.random.default_rng(seed)
    n_qubit, n_term, n_state = 12, 1000, 100
    letters = np.array(list("IXZ"))  # real strings: every term contributes to the real form
    strings = ["".join(rng.choice(letters, size=n_qubit)) for _ in range(n_term)]
    text = ", ".join(
        " ".join(f"{p}{q}" for q, p in enumerate(s) if p != "I") or "I0" for s in strings
    )
    op = QubitPauliArray(Qubits.from_count(n_qubit), PauliSprings(text))
    coeffs = RealVec.from_array(rng.standard_normal(n_term))

    def states():
        idx = rng.choice(2**n_qubit, size=n_state, replace=False)
        rows = ", ".join(
            "[" + ", ".join(str(i >> q & 1) for q in range(n_qubit)) + "]" for i in idx
        )
        array = QubitStateArray(Qubits.from_count(n_qubit), BinarySprings(rows))
        return array, RealVec.from_array(rng.standard_normal(n_state))

    return op, coeffs, states(), states()


def mat_elem_setup(seed):
    """mat_elem_real, ready to run (for the fresh-process peak)."""
    op, coeffs, (bra, bc), (ket, kc) = mat_elem_inputs(seed)
    return lambda: op.mat_elem_real(coeffs, bra, bc, ket, kc)


def mat_elem():
    """mat_elem_real over 100 bras x 100 kets (10^4 pairs) of a 1000-term operator on 12 qubits,
    checked against the operator's sparse matrix between the two dense vectors."""
    op, coeffs, (bra, bc), (ket, kc) = mat_elem_inputs(MAT_ELEM_SEED)
    t_ours, value = best(lambda: op.mat_elem_real(coeffs, bra, bc, ket, kc))
    m = QubitPauliArray.lincomb_to_sparse_real(op, coeffs, False)
    b = np.array(bra.to_dense_real(bc, False))
    k = np.array(ket.to_dense_real(kc, False))
    t_ref, reference = best(lambda: b @ (m @ k))
    assert abs(value - reference.real) <= 1e-9 * max(1.0, abs(value)), "a different value"
    n_qubit, n_state = len(op.qubits), len(bra)
    print(
        f"Matrix element over {n_state * n_state:,} bra/ket pairs, {len(op)} terms, {n_qubit}"
        " qubits (peak: fresh process)"
    )
    peak = peak_text(fresh_peak_mb(mat_elem_setup, MAT_ELEM_SEED))
    print(f"    tovu        {t_ours * 1e3:9.2f} ms{peak}")
    print(
        f"    dense b.M.k {t_ref * 1e3:9.2f} ms   ({t_ref / t_ours:6.2f}x ours; "
        "its sparse matrix built beforehand)"
    )


if __name__ == "__main__":
    sys.exit(main())
