"""Products of Pauli sums and their sparse matrices, side by side with Qiskit and OpenFermion
(when installed, as in `make bench`): best of a few runs, ratio peer / ours, after checking that
every library computed the same operator (as a sparse matrix, where the term forms differ)."""

import sys

import numpy as np
import scipy.sparse
from timing import best, fresh_peak_mb, peak_text

from _tovu import ComplexVec, Map, PauliSprings, QubitPauliArray, Qubits, RealVec


def sparse_setup(library, seed):
    """The sparse-matrix workload of `library`, ready to run (for the fresh-process peak)."""
    terms = random_terms(np.random.default_rng(seed), 1000, 16, 4)
    if library == "tovu":
        array, coeffs = ours(terms, 16)
        return lambda: QubitPauliArray.lincomb_to_sparse_real(array, coeffs, True)
    if library == "qiskit":
        op = qiskit_op(terms, 16)
        return lambda: op.to_matrix(sparse=True)
    from openfermion import get_sparse_operator

    fop = openfermion_op(terms)
    return lambda: get_sparse_operator(fop, n_qubits=16)


PRODUCT_SEED = 1


def product_inputs(seed):
    rng = np.random.default_rng(seed)
    return [random_terms(rng, 1000, 64, 6) for _ in range(2)]


def product_setup(library, seed):
    """The product workload of `library`, ready to run (for the fresh-process peak)."""
    lhs_terms, rhs_terms = product_inputs(seed)
    if library == "tovu":
        (lhs, lc), (rhs, rc) = ours(lhs_terms, 64), ours(rhs_terms, 64)
        return lambda: ours_product(lhs, lc, rhs, rc)
    if library == "qiskit":
        a, b = qiskit_op(lhs_terms, 64), qiskit_op(rhs_terms, 64)
        return lambda: a.compose(b).simplify(atol=0)
    fa, fb = openfermion_op(lhs_terms), openfermion_op(rhs_terms)
    return lambda: fa * fb


def random_terms(rng, n_term, n_qubit, weight):
    """(letters per qubit as a dict, coefficient) for distinct random strings."""
    seen, out = set(), []
    while len(out) < n_term:
        qubits = tuple(sorted(rng.choice(n_qubit, size=weight, replace=False).tolist()))
        letters = tuple(rng.choice(list("XYZ"), size=weight).tolist())
        if (qubits, letters) in seen:
            continue
        seen.add((qubits, letters))
        out.append((dict(zip(qubits, letters, strict=True)), float(rng.normal())))
    return out


def ours(terms, n_qubit):
    text = ", ".join(" ".join(f"{p}{q}" for q, p in ops.items()) or "I0" for ops, _ in terms)
    array = QubitPauliArray(Qubits.from_count(n_qubit), PauliSprings(text))
    coeffs = RealVec.from_array(np.array([c for _, c in terms]))
    return array, coeffs


def qiskit_op(terms, n_qubit):
    from qiskit.quantum_info import SparsePauliOp

    return SparsePauliOp.from_sparse_list(
        [("".join(ops.values()), list(ops.keys()), c) for ops, c in terms], n_qubit
    )


def openfermion_op(terms):
    from openfermion import QubitOperator

    op = QubitOperator()
    for ops, c in terms:
        op += QubitOperator(tuple(ops.items()), c)
    return op


def report(name, t, t_ours, peak=None):
    print(f"    {name:<12} {t * 1e3:9.1f} ms   ({t / t_ours:6.2f}x ours){peak_text(peak)}")


def same_matrix(a, b):
    return abs(scipy.sparse.csr_matrix(a) - scipy.sparse.csr_matrix(b)).max() < 1e-9


def ours_product(lhs, lc, rhs, rc):
    out, out_map, out_coeffs = QubitPauliArray(lhs.qubits), Map(), ComplexVec()
    QubitPauliArray.lincomb_mul_real(lhs, lc, rhs, rc, out, out_map, out_coeffs)
    return out, out_coeffs


def products():
    n_qubit, n_term = 64, 1000
    print(
        f"Product of two {n_term}-term operators on {n_qubit} qubits, terms collected"
        " (peak: fresh process)"
    )
    lhs_terms, rhs_terms = product_inputs(PRODUCT_SEED)
    (lhs, lc), (rhs, rc) = ours(lhs_terms, n_qubit), ours(rhs_terms, n_qubit)
    t_ours, (out, out_coeffs) = best(lambda: ours_product(lhs, lc, rhs, rc))
    peak = fresh_peak_mb(product_setup, "tovu", PRODUCT_SEED)
    print(f"    {'tovu':<12} {t_ours * 1e3:9.1f} ms   ({len(out):,} terms){peak_text(peak)}")
    products = {}
    for i in range(len(out)):
        products[out.cmpnt_to_string(i)] = out_coeffs[i]
    try:
        a, b = qiskit_op(lhs_terms, n_qubit), qiskit_op(rhs_terms, n_qubit)
    except ImportError:
        print("    qiskit is not installed")
    else:
        t, result = best(lambda: a.compose(b).simplify(atol=0))
        assert len(result) == len(out), "qiskit: a different number of terms"
        report("qiskit", t, t_ours, fresh_peak_mb(product_setup, "qiskit", PRODUCT_SEED))
    try:
        fa, fb = openfermion_op(lhs_terms), openfermion_op(rhs_terms)
    except ImportError:
        print("    openfermion is not installed")
    else:
        t, result = best(lambda: fa * fb)
        assert len(result.terms) == len(out), "openfermion: a different number of terms"
        for ops, c in result.terms.items():
            key = " ".join(f"{p}{q}" for q, p in ops)
            assert abs(products[key] - c) < 1e-9, "openfermion: a different coefficient"
        report("openfermion", t, t_ours, fresh_peak_mb(product_setup, "openfermion", PRODUCT_SEED))


SPARSE_SEED = 3


def sparse():
    n_qubit, n_term = 16, 1000
    print(f"Sparse matrix of a {n_term}-term operator on {n_qubit} qubits (peak: fresh process)")
    terms = random_terms(np.random.default_rng(SPARSE_SEED), n_term, n_qubit, 4)
    array, coeffs = ours(terms, n_qubit)
    t_ours, matrix = best(lambda: QubitPauliArray.lincomb_to_sparse_real(array, coeffs, True))
    peak = fresh_peak_mb(sparse_setup, "tovu", SPARSE_SEED)
    csr = (matrix.data.nbytes + matrix.indices.nbytes + matrix.indptr.nbytes) / 1e6
    print(
        f"    {'tovu':<12} {t_ours * 1e3:9.1f} ms   ({matrix.nnz:,} entries, CSR {csr:.0f} MB)"
        f"{peak_text(peak)}"
    )
    try:
        op = qiskit_op(terms, n_qubit)
    except ImportError:
        print("    qiskit is not installed")
    else:
        t, result = best(lambda: op.to_matrix(sparse=True))
        peak = fresh_peak_mb(sparse_setup, "qiskit", SPARSE_SEED)
        # Qiskit puts qubit 0 at the least significant bit of the index.
        little = QubitPauliArray.lincomb_to_sparse_real(array, coeffs, False)
        assert same_matrix(result, little), "qiskit: a different matrix"
        del little
        report("qiskit", t, t_ours, peak)
    try:
        from openfermion import get_sparse_operator

        fop = openfermion_op(terms)
    except ImportError:
        print("    openfermion is not installed")
    else:
        t, result = best(lambda: get_sparse_operator(fop, n_qubits=n_qubit))
        peak = fresh_peak_mb(sparse_setup, "openfermion", SPARSE_SEED)
        assert same_matrix(result, matrix), "openfermion: a different matrix"
        report("openfermion", t, t_ours, peak)


SINGLE_SEED = 1


def single_terms(seed, n_qubit):
    letters = np.random.default_rng(seed).choice(list("IXYZ"), size=n_qubit).tolist()
    return [({q: p for q, p in enumerate(letters) if p != "I"}, 1.0)]


def single_setup(library, seed):
    """The one-string workload of `library`, ready to run (for the fresh-process peak)."""
    terms = single_terms(seed, 20)
    if library == "tovu":
        array, _ = ours(terms, 20)
        return lambda: array.cmpnt_to_sparse_matrix(0, False)
    if library == "qiskit":
        op = qiskit_op(terms, 20)
        return lambda: op.to_matrix(sparse=True)
    from openfermion import get_sparse_operator

    fop = openfermion_op(terms)
    return lambda: get_sparse_operator(fop, n_qubits=20)


def single_string():
    n_qubit = 20
    print(f"Sparse matrix of one string on {n_qubit} qubits (peak: fresh process)")
    terms = single_terms(SINGLE_SEED, n_qubit)
    array, _ = ours(terms, n_qubit)
    t_ours, matrix = best(lambda: array.cmpnt_to_sparse_matrix(0, False))
    peak = fresh_peak_mb(single_setup, "tovu", SINGLE_SEED)
    print(f"    {'tovu':<12} {t_ours * 1e3:9.1f} ms   ({matrix.nnz:,} entries){peak_text(peak)}")
    try:
        op = qiskit_op(terms, n_qubit)
    except ImportError:
        print("    qiskit is not installed")
    else:
        t, result = best(lambda: op.to_matrix(sparse=True))
        assert same_matrix(result, matrix), "qiskit: a different matrix"
        report("qiskit", t, t_ours, fresh_peak_mb(single_setup, "qiskit", SINGLE_SEED))
    try:
        from openfermion import get_sparse_operator

        fop = openfermion_op(terms)
    except ImportError:
        print("    openfermion is not installed")
    else:
        t, result = best(lambda: get_sparse_operator(fop, n_qubits=n_qubit))
        big = array.cmpnt_to_sparse_matrix(0, True)
        assert same_matrix(result, big), "openfermion: a different matrix"
        report("openfermion", t, t_ours, fresh_peak_mb(single_setup, "openfermion", SINGLE_SEED))


def main():
    products()
    sparse()
    single_string()
    return 0


if __name__ == "__main__":
    sys.exit(main())
