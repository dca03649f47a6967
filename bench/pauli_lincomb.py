"""Products of Pauli sums and their sparse matrices, side by side with Qiskit and OpenFermion
(when installed, as in `make bench`): best of a few runs, ratio peer / ours, after checking that
every library computed the same operator (as a sparse matrix, where the term forms differ)."""

import sys

import numpy as np
import scipy.sparse
from timing import best

from _tovu import ComplexVec, Map, PauliSprings, QubitPauliArray, Qubits, RealVec


def _hwm_mb():
    with open("/proc/self/status") as f:
        return int(next(x for x in f if x.startswith("VmHWM:")).split()[1]) / 1024


def _sparse_peak(library, seed):
    """In a fresh process: the growth of peak resident memory while `library` builds the sparse
    matrix of the workload's operator (inputs built first, then the peak reset)."""
    terms = random_terms(np.random.default_rng(seed), 1000, 16, 4)
    if library == "tovu":
        array, coeffs = ours(terms, 16)
        run = lambda: QubitPauliArray.lincomb_to_sparse_real(array, coeffs, True)  # noqa: E731
    elif library == "qiskit":
        op = qiskit_op(terms, 16)
        run = lambda: op.to_matrix(sparse=True)  # noqa: E731
    else:
        from openfermion import get_sparse_operator

        fop = openfermion_op(terms)
        run = lambda: get_sparse_operator(fop, n_qubits=16)  # noqa: E731
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak starts again from the current resident size
    base = _hwm_mb()
    result = run()
    return _hwm_mb() - base, result.nnz


def sparse_peak_mb(library, seed):
    import multiprocessing

    with multiprocessing.get_context("spawn").Pool(1) as pool:
        return pool.apply(_sparse_peak, (library, seed))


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
    memory = "" if peak is None else f"   peak +{peak:6.0f} MB"
    print(f"    {name:<12} {t * 1e3:9.1f} ms   ({t / t_ours:6.2f}x ours){memory}")


def same_matrix(a, b):
    return abs(scipy.sparse.csr_matrix(a) - scipy.sparse.csr_matrix(b)).max() < 1e-9


def products(rng):
    n_qubit, n_term = 64, 1000
    print(f"Product of two {n_term}-term operators on {n_qubit} qubits, terms collected")
    lhs_terms, rhs_terms = (random_terms(rng, n_term, n_qubit, 6) for _ in range(2))
    (lhs, lc), (rhs, rc) = ours(lhs_terms, n_qubit), ours(rhs_terms, n_qubit)

    def ours_product():
        out, out_map, out_coeffs = QubitPauliArray(lhs.qubits), Map(), ComplexVec()
        QubitPauliArray.lincomb_mul_real(lhs, lc, rhs, rc, out, out_map, out_coeffs)
        return out, out_coeffs

    t_ours, (out, out_coeffs) = best(ours_product)
    print(f"    {'tovu':<12} {t_ours * 1e3:9.1f} ms   ({len(out):,} terms)")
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
        report("qiskit", t, t_ours)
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
        report("openfermion", t, t_ours)


SPARSE_SEED = 3


def sparse():
    n_qubit, n_term = 16, 1000
    print(f"Sparse matrix of a {n_term}-term operator on {n_qubit} qubits (peak: fresh process)")
    terms = random_terms(np.random.default_rng(SPARSE_SEED), n_term, n_qubit, 4)
    array, coeffs = ours(terms, n_qubit)
    t_ours, matrix = best(lambda: QubitPauliArray.lincomb_to_sparse_real(array, coeffs, True))
    peak, _ = sparse_peak_mb("tovu", SPARSE_SEED)
    csr = (matrix.data.nbytes + matrix.indices.nbytes + matrix.indptr.nbytes) / 1e6
    print(
        f"    {'tovu':<12} {t_ours * 1e3:9.1f} ms   ({matrix.nnz:,} entries, CSR {csr:.0f} MB)"
        f"   peak +{peak:6.0f} MB"
    )
    try:
        op = qiskit_op(terms, n_qubit)
    except ImportError:
        print("    qiskit is not installed")
    else:
        t, result = best(lambda: op.to_matrix(sparse=True))
        peak, _ = sparse_peak_mb("qiskit", SPARSE_SEED)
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
        peak, _ = sparse_peak_mb("openfermion", SPARSE_SEED)
        assert same_matrix(result, matrix), "openfermion: a different matrix"
        report("openfermion", t, t_ours, peak)


def single_string(rng):
    n_qubit = 20
    print(f"Sparse matrix of one string on {n_qubit} qubits")
    letters = "".join(rng.choice(list("IXYZ"), size=n_qubit).tolist())
    terms = [({q: p for q, p in enumerate(letters) if p != "I"}, 1.0)]
    array, _ = ours(terms, n_qubit)
    t_ours, matrix = best(lambda: array.cmpnt_to_sparse_matrix(0, False))
    print(f"    {'tovu':<12} {t_ours * 1e3:9.1f} ms   ({matrix.nnz:,} entries)")
    try:
        op = qiskit_op(terms, n_qubit)
    except ImportError:
        print("    qiskit is not installed")
    else:
        t, result = best(lambda: op.to_matrix(sparse=True))
        assert same_matrix(result, matrix), "qiskit: a different matrix"
        report("qiskit", t, t_ours)
    try:
        from openfermion import get_sparse_operator

        fop = openfermion_op(terms)
    except ImportError:
        print("    openfermion is not installed")
    else:
        t, result = best(lambda: get_sparse_operator(fop, n_qubits=n_qubit))
        big = array.cmpnt_to_sparse_matrix(0, True)
        assert same_matrix(result, big), "openfermion: a different matrix"
        report("openfermion", t, t_ours)


def main():
    rng = np.random.default_rng(1)
    products(rng)
    sparse()
    single_string(rng)
    return 0


if __name__ == "__main__":
    sys.exit(main())
