"""Round trips through the peer libraries (installed in the interop and benchmark environments;
elsewhere each test is skipped where its library is absent), and cross-checks of each conversion
against the peer's own reading of the operator: its dense matrix, its Jordan-Wigner mapping, its
own expansion of an operator into ladder strings. Every test is marked `peer`, which
`make interop-test` and `make bench` select."""

import numpy as np
import pytest
from helpers import peer

from tovu import FermionSum, PauliSum, interop

pytestmark = pytest.mark.peer

PAULIS = PauliSum.from_text("(0.5, X0 Z2), (-1j, Y1), (0.25, ), (2, Z0 Z1 Z2 X3)")
FERMIONS = FermionSum.from_text("(0.5, F2^ F0), (0.5, F0^ F2), (1j, F1^ F3^ F3 F1), (-2, )")

# Fermionic sums for the round trips: Hermitian and not, terms that change the particle number,
# the identity alone, and the zero sum (which keeps its modes).
FERMION_SUMS = {
    "hopping and pairs": FERMIONS,
    "odd and non-Hermitian": FermionSum.from_text(
        "(0.3, F3^ F2^ F1), (-1.5j, F0), (2, F0^ F1^ F2^ F3^), (0.25, F4^ F4)"
    ),
    "identity": FermionSum.from_text("(1.5, )", n_modes=3),
    "zero": FermionSum(3),
}


def random_paulis(seed, n_terms, n_qubits):
    """A sum of random strings, Y included, with complex coefficients."""
    rng = np.random.default_rng(seed)
    x = rng.random((n_terms, n_qubits)) < 0.5
    z = rng.random((n_terms, n_qubits)) < 0.5
    coeffs = rng.normal(size=n_terms) + 1j * rng.normal(size=n_terms)
    return PauliSum.from_symplectic(x, z, coeffs)


# ---- OpenFermion ---------------------------------------------------------------------------------


def test_peer_openfermion_round_trips():
    openfermion = peer("openfermion")
    q = interop.to_openfermion(PAULIS)
    assert isinstance(q, openfermion.QubitOperator)
    assert interop.from_openfermion(q, 4) == PAULIS
    f = interop.to_openfermion(FERMIONS)
    assert interop.from_openfermion(f, 4) == FERMIONS
    # The same operator on both sides: OpenFermion's own Jordan-Wigner of the converted sum.
    theirs = interop.from_openfermion(openfermion.jordan_wigner(f), 4)
    assert np.allclose(theirs.to_dense(), FERMIONS.to_qubits().to_dense())


def random_interaction_operator(openfermion, seed, n, complex_values):
    """Integrals with no symmetry at all, so that every index of the two-body tensor counts."""
    rng = np.random.default_rng(seed)

    def draw(shape):
        values = rng.normal(size=shape)
        return values + 1j * rng.normal(size=shape) if complex_values else values

    return openfermion.InteractionOperator(float(rng.normal()), draw((n, n)), draw((n,) * 4))


@pytest.mark.parametrize("complex_values", [False, True], ids=["real", "complex"])
def test_peer_openfermion_interaction_operator_is_its_fermion_operator(complex_values):
    openfermion = peer("openfermion")
    n = 4
    op = random_interaction_operator(openfermion, 11 + complex_values, n, complex_values)
    ours = interop.from_openfermion(op)
    assert isinstance(ours, FermionSum) and ours.n_modes == n
    # OpenFermion's own expansion into ladder strings, brought in through the FermionOperator
    # path; the two differ only by the rounding of sums taken in another order.
    expanded = interop.from_openfermion(openfermion.get_fermion_operator(op), n)
    assert len(ours) == len(expanded)
    assert ours.allclose(expanded, rtol=0, atol=1e-12)
    # OpenFermion's own matrix: qubit 0 is the most significant bit there.
    theirs = openfermion.get_sparse_operator(op, n_qubits=n).toarray()
    assert np.allclose(ours.to_qubits().to_dense(big_endian=True), theirs, rtol=0, atol=1e-11)


def test_peer_openfermion_interaction_operator_on_more_modes_and_too_few():
    openfermion = peer("openfermion")
    op = random_interaction_operator(openfermion, 5, 2, False)
    wide = interop.from_openfermion(op, 5)
    assert wide.n_modes == 5
    expanded = interop.from_openfermion(openfermion.get_fermion_operator(op), 5)
    assert wide.allclose(expanded, rtol=0, atol=1e-12)
    with pytest.raises(ValueError, match="acts on 2 modes, more than n = 1"):
        interop.from_openfermion(op, 1)


def test_peer_openfermion_molecular_hamiltonian_of_h2():
    openfermion = peer("openfermion")
    peer("pyscf")
    from pyscf import ao2mo, fci, gto, scf

    from tovu.chem import molecular_hamiltonian

    mol = gto.M(atom="H 0 0 0; H 0 0 0.74", basis="sto-3g", verbose=0)
    hf = scf.RHF(mol).run()
    n = hf.mo_coeff.shape[1]
    one = hf.mo_coeff.T @ hf.get_hcore() @ hf.mo_coeff
    chemist = ao2mo.restore(1, ao2mo.kernel(mol, hf.mo_coeff), n)
    # OpenFermion's molecular integrals h[p, q, r, s] = (ps|qr), spread over spin orbitals by
    # OpenFermion itself; its Hamiltonian takes half of them.
    one_so, two_so = openfermion.chem.molecular_data.spinorb_from_spatial(
        one, chemist.transpose(0, 2, 3, 1)
    )
    op = openfermion.InteractionOperator(mol.energy_nuc(), one_so, two_so / 2)
    ours = interop.from_openfermion(op)
    assert ours.allclose(molecular_hamiltonian(hf), rtol=0, atol=1e-12)
    energies, _ = ours.ground_state(mol.nelectron)
    assert energies[0] == pytest.approx(fci.FCI(hf).kernel()[0], abs=1e-9)


# ---- Qiskit --------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "op",
    [PAULIS, random_paulis(1, 40, 5), random_paulis(2, 3, 1), PauliSum(3)],
    ids=["small", "random", "one qubit", "zero"],
)
def test_peer_qiskit_round_trips_with_little_endian_matrices(op):
    peer("qiskit")
    q = interop.to_qiskit(op)
    assert q.num_qubits == op.n_qubits
    assert interop.from_qiskit(q) == op  # exact: no coefficient is rounded on the way
    # Qiskit's matrix puts qubit 0 at the least significant bit, as to_dense does by default.
    assert np.allclose(q.to_matrix(), op.to_dense(), rtol=0, atol=1e-13)


def test_peer_qiskit_phases_of_paulis_fold_into_coefficients():
    peer("qiskit")
    from qiskit.quantum_info import PauliList, SparsePauliOp

    # Paulis whose group phase is not 1, kept as they are; a repeated Pauli is summed.
    labels = ["-iXY", "iYY", "-ZI", "XX", "-iXX"]
    q = SparsePauliOp(PauliList(labels), [1.0, 2.0, 0.5j, 1.5, -1.0], ignore_pauli_phase=True)
    assert list(q.paulis.phase) == [1, 3, 2, 0, 1]
    ours = interop.from_qiskit(q)
    assert len(ours) == 4
    assert np.allclose(ours.to_dense(), q.to_matrix(), rtol=0, atol=1e-14)


def test_peer_qiskit_symbolic_coefficients_are_refused():
    peer("qiskit")
    from qiskit.circuit import Parameter
    from qiskit.quantum_info import SparsePauliOp

    with pytest.raises(TypeError, match="coefficients must be numbers"):
        interop.from_qiskit(SparsePauliOp(["XZ"], [Parameter("t")]))


# ---- Qiskit Nature -------------------------------------------------------------------------------


@pytest.mark.parametrize("op", FERMION_SUMS.values(), ids=FERMION_SUMS.keys())
def test_peer_qiskit_nature_round_trips_and_maps_as_jordan_wigner(op):
    peer("qiskit_nature")
    from qiskit_nature.second_q.mappers import JordanWignerMapper
    from qiskit_nature.second_q.operators import FermionicOp

    theirs = interop.to_qiskit_nature(op)
    assert isinstance(theirs, FermionicOp) and theirs.num_spin_orbitals == op.n_modes
    assert interop.from_qiskit_nature(theirs) == op
    # Qiskit Nature's own Jordan-Wigner, in Qiskit's order (qubit 0 least significant).
    mapped = JordanWignerMapper().map(theirs).to_matrix()
    assert np.allclose(mapped, op.to_qubits("jordan_wigner").to_dense(), rtol=0, atol=1e-14)


@pytest.mark.parametrize(
    "labels",
    [
        {"+_0 -_1": 1.0},
        {"-_1 +_0": 2j, "-_0 +_0": 0.5},  # out of normal order: signs and a contraction
        {"+_2 +_0 -_2 -_1": -0.75, "+_0 +_0": 3.0, "": 1.0},  # a square that vanishes
        {"-_3 +_1 -_0 +_3": 1.25, "+_1 -_1 +_1": -1.0},
    ],
)
def test_peer_qiskit_nature_labels_read_left_to_right(labels):
    peer("qiskit_nature")
    from qiskit_nature.second_q.mappers import JordanWignerMapper
    from qiskit_nature.second_q.operators import FermionicOp

    theirs = FermionicOp(labels, num_spin_orbitals=4)
    ours = interop.from_qiskit_nature(theirs)
    assert ours.n_modes == 4
    mapped = JordanWignerMapper().map(theirs).to_matrix()
    assert np.allclose(mapped, ours.to_qubits().to_dense(), rtol=0, atol=1e-14)
    # The same raw strings written in this library's notation.
    raw = [
        ([(int(mode), kind == "+") for kind, mode in (p.split("_") for p in label.split())], c)
        for label, c in labels.items()
    ]
    assert ours == FermionSum.from_ladder_strings(raw, n_modes=4)


def test_peer_qiskit_nature_register_size():
    peer("qiskit_nature")
    from qiskit_nature.second_q.operators import FermionicOp

    op = FermionicOp({"+_0 -_1": 1.0}, num_spin_orbitals=2)
    assert interop.from_qiskit_nature(op).n_modes == 2
    assert interop.from_qiskit_nature(op, 6).n_modes == 6
    with pytest.raises(ValueError, match="mode 1 is not one of the 1 modes"):
        interop.from_qiskit_nature(op, 1)


# ---- stim ----------------------------------------------------------------------------------------


def test_peer_stim_signs_fold_into_coefficients():
    stim = peer("stim")
    pairs = interop.to_stim(PAULIS)
    strings, coeffs = [s for s, _ in pairs], [c for _, c in pairs]
    assert interop.from_stim(strings, coeffs) == PAULIS
    assert interop.from_stim(stim.PauliString("-iXZ")) == PauliSum.from_list([("X0 Z1", -1j)])


# ---- PennyLane: Pauli sums -----------------------------------------------------------------------


def test_peer_pennylane_round_trips():
    pennylane = peer("pennylane")
    sentence = interop.to_pennylane(PAULIS)
    assert interop.from_pennylane(sentence, 4) == PAULIS
    named = pennylane.pauli.PauliSentence({pennylane.pauli.PauliWord({"a": "X"}): 1.0})
    with pytest.raises(ValueError, match="wire 'a' is not a qubit number"):
        interop.from_pennylane(named)


# Operator trees and the number of qubits each acts on (the highest wire, plus one).
TREES = {
    "sum of products": (lambda qml: qml.X(0) @ qml.Y(1) + 0.5 * qml.Z(2), 3),
    "product with a phase": (lambda qml: qml.s_prod(0.3j, qml.prod(qml.Y(0), qml.X(0))), 1),
    "identity on a high wire": (lambda qml: qml.sum(qml.Identity(3), -2.0 * qml.Z(1)), 4),
    "nested": (lambda qml: (qml.X(2) + qml.Y(0)) @ (qml.Z(2) - 1j * qml.X(1)) * 0.5, 3),
    "linear combination": (lambda qml: qml.Hamiltonian([0.5, -1.0], [qml.Z(0), qml.X(1)]), 2),
    "one Pauli": (lambda qml: qml.Y(2), 3),
}


@pytest.mark.parametrize("build, n", TREES.values(), ids=TREES.keys())
def test_peer_pennylane_operator_trees_have_their_matrices(build, n):
    qml = peer("pennylane")
    tree = build(qml)
    ours = interop.from_pennylane(tree)
    assert ours.n_qubits == n
    # PennyLane's matrix puts the first wire at the most significant bit.
    theirs = qml.matrix(tree, wire_order=range(n))
    assert np.allclose(ours.to_dense(big_endian=True), theirs, rtol=0, atol=1e-14)
    assert interop.from_pennylane(tree, n + 2).n_qubits == n + 2


@pytest.mark.parametrize(
    "build, error, match",
    [
        (lambda qml: qml.Hadamard(0), TypeError, "H.* has no Pauli representation"),
        (lambda qml: qml.X(0) + qml.Hadamard(1), TypeError, "has no Pauli representation"),
        (lambda qml: qml.exp(qml.X(0), 1j), TypeError, "has no Pauli representation"),
        (lambda qml: qml.fermi.FermiC(0), TypeError, "got FermiC .see from_pennylane_fermi"),
        (lambda qml: qml.X("a") @ qml.Z(0), ValueError, "wire 'a' is not a qubit number"),
    ],
    ids=["hadamard", "sum with a hadamard", "exponential", "fermionic", "named wire"],
)
def test_peer_pennylane_refuses_operators_without_a_pauli_sum(build, error, match):
    qml = peer("pennylane")
    with pytest.raises(error, match=match):
        interop.from_pennylane(build(qml))


# ---- PennyLane: fermionic sums -------------------------------------------------------------------


@pytest.mark.parametrize("op", FERMION_SUMS.values(), ids=FERMION_SUMS.keys())
def test_peer_pennylane_fermi_round_trips_and_maps_as_jordan_wigner(op):
    qml = peer("pennylane")
    sentence = interop.to_pennylane_fermi(op)
    assert isinstance(sentence, qml.fermi.FermiSentence)
    assert interop.from_pennylane_fermi(sentence, op.n_modes) == op
    # PennyLane's own Jordan-Wigner and matrix, with the first wire the most significant bit.
    theirs = qml.matrix(qml.jordan_wigner(sentence), wire_order=range(op.n_modes))
    ours = op.to_qubits("jordan_wigner").to_dense(big_endian=True)
    assert np.allclose(ours, theirs, rtol=0, atol=1e-14)


# Words written in PennyLane in any order, and the number of modes each names.
FERMI_WORDS = {
    "hopping": (lambda f: f.FermiC(0) * f.FermiA(2), 3),
    "out of order": (lambda f: f.FermiA(1) * f.FermiC(0) * f.FermiC(3) * f.FermiA(1), 4),
    "contraction": (lambda f: 0.5 * f.FermiA(0) * f.FermiC(0) - 2j * f.FermiC(1), 2),
    "a square that vanishes": (lambda f: f.FermiC(2) * f.FermiC(2) + 1.5 * f.FermiA(0), 3),
    "from a string": (lambda f: f.from_string("3+ 1- 0+ 3-") - f.from_string("1+ 1-"), 4),
}


@pytest.mark.parametrize("build, n", FERMI_WORDS.values(), ids=FERMI_WORDS.keys())
def test_peer_pennylane_fermi_words_read_left_to_right(build, n):
    qml = peer("pennylane")
    theirs = build(qml.fermi)
    ours = interop.from_pennylane_fermi(theirs)
    assert ours.n_modes == n
    jw = qml.matrix(qml.jordan_wigner(theirs), wire_order=range(n))
    assert np.allclose(ours.to_qubits().to_dense(big_endian=True), jw, rtol=0, atol=1e-14)


def test_peer_pennylane_fermi_refuses_named_wires_and_pauli_sums():
    qml = peer("pennylane")
    with pytest.raises(ValueError, match="wire 'a' is not a qubit number"):
        interop.from_pennylane_fermi(qml.fermi.FermiWord({(0, "a"): "+", (1, 0): "-"}))
    with pytest.raises(TypeError, match="got PauliSentence .see from_pennylane"):
        interop.from_pennylane_fermi(interop.to_pennylane(PAULIS))
    with pytest.raises(TypeError, match="got FermionSum .see to_pennylane_fermi"):
        interop.to_pennylane(FERMIONS)


# ---- operand checks ------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "convert",
    [
        interop.to_openfermion,
        interop.to_qiskit,
        interop.to_qiskit_nature,
        interop.to_stim,
        interop.to_pennylane,
        interop.to_pennylane_fermi,
    ],
)
def test_peer_conversions_refuse_what_they_cannot_convert(convert):
    with pytest.raises(TypeError, match="must be a"):
        convert(PAULIS.paulis)


@pytest.mark.parametrize(
    "convert, library, expected",
    [
        (interop.from_openfermion, "openfermion", "QubitOperator, FermionOperator or Interaction"),
        (interop.from_qiskit, "qiskit", "SparsePauliOp"),
        (interop.from_qiskit_nature, "qiskit_nature", "FermionicOp"),
        (interop.from_stim, "stim", "PauliString"),
        (interop.from_pennylane, "pennylane", "PauliSentence, PauliWord or PennyLane operator"),
        (interop.from_pennylane_fermi, "pennylane", "FermiWord or FermiSentence"),
    ],
)
def test_peer_conversions_from_peers_name_what_they_expected(convert, library, expected):
    peer(library)
    with pytest.raises(TypeError, match=f"must be a {expected}.*, got PauliSum"):
        convert([PAULIS] if convert is interop.from_stim else PAULIS)
