"""Products of Pauli sums and their sparse matrices beside Qiskit and OpenFermion (when
installed, as in `make bench`): the product's terms must agree with ours, and the matrices too,
once brought to one order of the qubits in the index (qubit 0 its least significant bit)."""

import numpy as np
import scipy.sparse
from workload import OURS, Workload, close_dicts

from tovu import PauliSum

LIBRARIES = [OURS, "qiskit", "openfermion"]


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
    text = ", ".join(
        f"({c!r}, " + " ".join(f"{p}{q}" for q, p in ops.items()) + ")" for ops, c in terms
    )
    return PauliSum.from_text(text, n_qubit)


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


def product_setup(library, n_qubit, n_term, weight):
    rng = np.random.default_rng(1)
    lhs, rhs = (random_terms(rng, n_term, n_qubit, weight) for _ in range(2))
    if library == OURS:
        a, b = ours(lhs, n_qubit), ours(rhs, n_qubit)
        return lambda: a * b
    if library == "qiskit":
        qa, qb = qiskit_op(lhs, n_qubit), qiskit_op(rhs, n_qubit)
        # dot: the matrix product qa @ qb (compose would apply qa first).
        return lambda: qa.dot(qb).simplify(atol=0)
    fa, fb = openfermion_op(lhs), openfermion_op(rhs)
    return lambda: fa * fb


def product_answer(library, result):
    if library == OURS:
        return dict(result)
    if library == "qiskit":
        out = {}
        for label, c in zip(result.paulis.to_labels(), result.coeffs, strict=True):
            key = " ".join(f"{p}{q}" for q, p in enumerate(reversed(label)) if p != "I")
            out[key] = out.get(key, 0) + c
        return out
    return {" ".join(f"{p}{q}" for q, p in term): c for term, c in result.terms.items()}


def sparse_run(library, n_qubit, terms):
    if library == OURS:
        op = ours(terms, n_qubit)
        return lambda: op.to_sparse()
    if library == "qiskit":
        op = qiskit_op(terms, n_qubit)
        return lambda: op.to_matrix(sparse=True)
    from openfermion import get_sparse_operator

    op = openfermion_op(terms)
    return lambda: get_sparse_operator(op, n_qubits=n_qubit)


def sparse_setup(library, n_qubit, n_term, weight):
    return sparse_run(
        library, n_qubit, random_terms(np.random.default_rng(3), n_term, n_qubit, weight)
    )


def string_setup(library, n_qubit):
    letters = np.random.default_rng(1).choice(list("IXYZ"), size=n_qubit).tolist()
    terms = [({q: p for q, p in enumerate(letters) if p != "I"}, 1.0)]
    if library == OURS:
        # One string: the array's own call, without a sum around it.
        paulis = ours(terms, n_qubit).paulis
        return lambda: paulis.cmpnt_to_sparse_matrix(0, False)
    return sparse_run(library, n_qubit, terms)


def matrix_answer(library, result):
    """CSR with qubit 0 the least significant bit of the index; OpenFermion puts it at the most
    significant, so its rows and columns are permuted by reversing the index bits."""
    m = scipy.sparse.csr_matrix(result)
    if library != "openfermion":
        return m
    n = m.shape[0].bit_length() - 1
    index = np.arange(m.shape[0])
    reverse = np.zeros_like(index)
    for bit in range(n):
        reverse |= ((index >> bit) & 1) << (n - 1 - bit)
    return m[reverse][:, reverse]


def same_matrix(ours, theirs, where):
    assert ours.shape == theirs.shape, f"{where}: a different shape"
    worst = abs(ours - theirs).max() if ours.nnz or theirs.nnz else 0.0
    assert worst < 1e-9, f"{where}: matrices differ by {worst}"


def workloads():
    out = [
        Workload(
            "Product of two Pauli sums, terms collected",
            f"two {n_term:,}-term sums on {n_qubit} qubits",
            product_setup,
            (n_qubit, n_term, 6),
            LIBRARIES,
            product_answer,
            close_dicts,
        )
        for n_qubit, n_term in [(64, 1000)]
    ]
    out += [
        Workload(
            "Sparse matrix of a Pauli sum",
            f"{n_term:,} terms on {n_qubit} qubits",
            sparse_setup,
            (n_qubit, n_term, 4),
            LIBRARIES,
            matrix_answer,
            same_matrix,
        )
        for n_qubit, n_term in [(14, 1000), (18, 100)]
    ]
    out.append(
        Workload(
            "Sparse matrix of one Pauli string",
            "20 qubits",
            string_setup,
            (20,),
            LIBRARIES,
            matrix_answer,
            same_matrix,
        )
    )
    return out
