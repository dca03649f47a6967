"""Operators on dense vectors without their matrices: one product H @ v through
``as_linear_operator`` beside SciPy's product with the sparse matrix built beforehand (its
building not timed) and OpenFermion's ``LinearQubitOperator``, and the expectation <psi|H|psi> of a
dense state beside Qiskit's ``Statevector.expectation_value``. Every answer is checked against
ours before it is timed (OpenFermion's index has qubit 0 as its most significant bit, so its
vectors are compared with the bits of the index reversed).

At 20 qubits the molecule's whole-space matrix does not fit this machine (see ``NOT_RUN``), which
is the point of the matrix-free route; SciPy's row there uses a spin chain of few X patterns,
whose matrix does."""

import numpy as np
from molecules import integrals
from pauli_lincomb import openfermion_op, random_terms
from pauli_lincomb import ours as ours_sum
from workload import OURS, Workload

from tovu import FermionSum, PauliSum

SCIPY = "scipy (prebuilt matrix)"
MOLECULE = "N2 CAS(4e,10o)"
NOT_RUN = {
    SCIPY: "the whole-space matrix of these strings: Qiskit's one allocation of 14.2 GB for it "
    "failed under a 14 GB limit (molecule rows)",
    "openfermion": "LinearQubitOperator took 5.7 s for 1,000 strings on 10 qubits (row below); "
    "2^10 times the rows and 3.4 times the strings make hours",
}


def molecule():
    """The molecule's Jordan-Wigner Hamiltonian (20 qubits) and its fermionic form."""
    constant, one, two, n_e, _ = integrals(MOLECULE)
    f = FermionSum.from_integrals(constant, one, two)
    return f.to_qubits("jordan_wigner"), f, n_e


def heisenberg(n):
    """The XXZ chain with a staggered field: 4 strings a site, 2n + 1 X patterns."""
    terms = []
    for q in range(n - 1):
        terms += [(f"X{q} X{q + 1}", 1.0), (f"Y{q} Y{q + 1}", 1.0), (f"Z{q} Z{q + 1}", 0.7)]
    terms += [(f"Z{q}", 0.3 * (-1) ** q) for q in range(n)] + [(f"X{q}", 0.1) for q in range(n)]
    return PauliSum.from_list(terms, n)


def state(n, complex_=False, seed=0):
    rng = np.random.default_rng(seed)
    v = rng.normal(size=1 << n)
    if complex_:
        v = v + 1j * rng.normal(size=1 << n)
    return v / np.linalg.norm(v)


def reversed_bits(n):
    index = np.arange(1 << n)
    out = np.zeros_like(index)
    for bit in range(n):
        out |= ((index >> bit) & 1) << (n - 1 - bit)
    return out


def operator(kind, n):
    if kind == "molecule":
        return molecule()[0]
    if kind == "heisenberg":
        return heisenberg(n)
    return ours_sum(random_terms(np.random.default_rng(3), 1000, n, 4), n)


def product_setup(library, kind, n):
    v = state(n)
    if library == OURS:
        op = operator(kind, n).as_linear_operator()
        return lambda: op @ v
    if library == SCIPY:
        matrix = operator(kind, n).to_sparse()
        if not np.any(matrix.data.imag):
            matrix = matrix.real.tocsr()
        return lambda: matrix @ v
    from openfermion import LinearQubitOperator

    op = LinearQubitOperator(openfermion_op(random_terms(np.random.default_rng(3), 1000, n, 4)), n)
    flipped = v[reversed_bits(n)]
    return lambda: op @ flipped


def product_answer(library, result):
    if library == "openfermion":
        return result[reversed_bits(result.shape[0].bit_length() - 1)]
    return result


def sector_setup(library):
    _, f, n_e = molecule()
    dim = f.as_linear_operator(n_e).shape[0]
    v = np.random.default_rng(0).normal(size=dim)
    if library == OURS:
        op = f.as_linear_operator(n_e)
        return lambda: op @ v
    matrix = f.to_sparse(n_e)
    return lambda: matrix @ v


def expectation_setup(library):
    h = molecule()[0]
    psi = state(h.n_qubits, complex_=True)
    if library == OURS:
        return lambda: h.expectation(psi)
    from qiskit.quantum_info import SparsePauliOp, Statevector

    # Qiskit's labels put qubit 0 last; its index has qubit 0 as the least significant bit.
    op = SparsePauliOp.from_sparse_list(
        [("".join(token[0] for token in s.split()), qubits(s), c) for s, c in h], h.n_qubits
    )
    sv = Statevector(psi)
    return lambda: sv.expectation_value(op)


def qubits(text):
    return [int(token[1:]) for token in text.split()]


def number_answer(library, result):
    return complex(result)


def same_vector(ours, theirs, where):
    worst = float(np.max(np.abs(ours - theirs), initial=0.0))
    scale = max(1.0, float(np.max(np.abs(ours), initial=0.0)))
    assert worst <= 1e-10 * scale, f"{where}: vectors differ by {worst}"


def same_number(ours, theirs, where):
    assert abs(ours - theirs) <= 1e-10 * max(1.0, abs(ours)), f"{where}: {ours} against {theirs}"


def workloads():
    n_molecule = molecule()[0].n_qubits
    assert n_molecule == 20
    return [
        Workload(
            f"Product H @ v without the matrix, {MOLECULE} Jordan-Wigner Hamiltonian",
            f"20 qubits, {len(molecule()[0]):,} strings",
            product_setup,
            ("molecule", 20),
            [OURS],
            product_answer,
            same_vector,
            not_run=NOT_RUN,
        ),
        Workload(
            "Product H @ v without the matrix, XXZ chain with fields",
            f"20 qubits, {len(heisenberg(20))} strings",
            product_setup,
            ("heisenberg", 20),
            [OURS, SCIPY],
            product_answer,
            same_vector,
        ),
        Workload(
            "Product H @ v without the matrix, random strings of weight 4",
            "10 qubits, 1,000 strings",
            product_setup,
            ("random", 10),
            [OURS, SCIPY, "openfermion"],
            product_answer,
            same_vector,
        ),
        Workload(
            f"Product H @ v in a sector, {MOLECULE} from its ladder operators",
            "4,845 states of 4 electrons in 20 spin orbitals",
            sector_setup,
            (),
            [OURS, SCIPY],
            product_answer,
            same_vector,
        ),
        Workload(
            f"Expectation value of a dense state, {MOLECULE} Hamiltonian",
            f"20 qubits, {len(molecule()[0]):,} strings",
            expectation_setup,
            (),
            [OURS, "qiskit"],
            number_answer,
            same_number,
        ),
    ]
