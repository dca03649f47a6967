"""Measurement groups of a PauliSum: a partition of the terms into groups of pairwise commuting
(or qubit-wise commuting) strings, checked here independently of the kernel: commutation from
the symplectic bits and from dense matrices, counts against a plain first-fit reference and
against Qiskit."""

import itertools

import numpy as np
import pytest
from helpers import peer

from _tovu import ComplexVec, QubitPauliArray, Qubits, RealVec
from tovu import PauliSum

LETTERS = "IXYZ"


def random_sum(n_terms, n_qubits, density, seed):
    """Strings whose qubits each carry a letter with probability `density` (X, Y, Z alike),
    with normal random coefficients; equal strings merge, so the sum may hold fewer terms."""
    rng = np.random.default_rng(seed)
    lettered = rng.random((n_terms, n_qubits)) < density
    letter = rng.integers(1, 4, (n_terms, n_qubits))
    x, z = lettered & (letter != 3), lettered & (letter != 1)
    return PauliSum.from_symplectic(x, z, rng.normal(size=n_terms))


def anticommuting(x, z):
    """m x m bools: strings i and j anticommute (odd count of qubits where one has an X part and
    the other a Z part, not both the same way)."""
    xi, zi = x.astype(np.int64), z.astype(np.int64)
    return (xi @ zi.T + zi @ xi.T) % 2 == 1


def clashing(x, z):
    """m x m bools: on some qubit both strings carry a letter and the letters differ."""
    code = x.astype(np.int64) + 2 * z.astype(np.int64)  # 0 = I
    both = (code[:, None, :] != 0) & (code[None, :, :] != 0)
    return (both & (code[:, None, :] != code[None, :, :])).any(axis=2)


def conflicts(h, qubit_wise):
    x, z = h.to_symplectic()
    return clashing(x, z) if qubit_wise else anticommuting(x, z)


def first_fit_count(h, qubit_wise):
    """The reference: heaviest term first (ties in term order), each into the first group it
    has no conflict with."""
    bad = conflicts(h, qubit_wise)
    order = np.lexsort((np.arange(len(h)), -np.abs(h.coeffs)))
    groups = []
    for t in order:
        for g in groups:
            if not bad[t, g].any():
                g.append(t)
                break
        else:
            groups.append([t])
    return len(groups)


def check_partition(h, groups, qubit_wise):
    """Every term once with its coefficient, on h's register, and no conflict inside a group."""
    assert all(isinstance(g, PauliSum) and g.qubits == h.qubits and len(g) > 0 for g in groups)
    assert sum(len(g) for g in groups) == len(h)
    assert sum(groups, PauliSum(h.qubits)) == h
    everything = [term for g in groups for term in g]
    assert len({s for s, _ in everything}) == len(h)  # no term in two groups
    for g in groups:
        assert not conflicts(g, qubit_wise).any()


SUMS = {
    "random 4 qubits": lambda: random_sum(60, 4, 0.7, 1),
    "random 70 qubits": lambda: random_sum(300, 70, 0.75, 2),
    "sparse 130 qubits": lambda: random_sum(400, 130, 0.05, 3),
    "with identity": lambda: random_sum(40, 3, 0.5, 4) + 7.5,
}


@pytest.mark.parametrize("qubit_wise", [False, True])
@pytest.mark.parametrize("name", SUMS)
def test_groups_partition_the_sum_into_commuting_sets(name, qubit_wise):
    h = SUMS[name]()
    before = h.copy()
    groups = h.group_commuting(qubit_wise=qubit_wise)
    check_partition(h, groups, qubit_wise)
    assert h == before and list(h) == list(before)  # nothing changed, not even the order
    # Each group's terms in the sum's order; groups by their largest |coefficient|.
    position = {s: i for i, (s, _) in enumerate(h)}
    for g in groups:
        assert [position[s] for s, _ in g] == sorted(position[s] for s, _ in g)
    largest = [np.abs(g.coeffs).max() for g in groups]
    assert largest == sorted(largest, reverse=True)
    # The result depends only on the sum.
    again = h.copy().group_commuting(qubit_wise=qubit_wise)
    assert [list(g) for g in again] == [list(g) for g in groups]


@pytest.mark.parametrize("qubit_wise", [False, True])
def test_commutation_inside_groups_against_dense_matrices(qubit_wise):
    h = random_sum(50, 3, 0.6, 5)
    for g in h.group_commuting(qubit_wise=qubit_wise):
        mats = [PauliSum.from_list([(s, 1.0)], g.qubits).to_dense() for s, _ in g]
        for a, b in itertools.combinations(mats, 2):
            assert np.array_equal(a @ b, b @ a)
        if qubit_wise:  # then the members share one product basis: their letters agree
            for (s, _), (t, _) in itertools.combinations(g, 2):
                ls, lt = dict(_letters(s)), dict(_letters(t))
                assert all(ls[q] == lt[q] for q in ls.keys() & lt.keys())


def _letters(string):
    return [(int(p[1:]), p[0]) for p in string.split()]


@pytest.mark.parametrize("qubit_wise", [False, True])
@pytest.mark.parametrize("seed", [6, 7])
def test_no_more_groups_than_plain_first_fit(qubit_wise, seed):
    # Dense strings on 12 qubits: hundreds of conflicts per string, dozens of groups.
    h = random_sum(500, 12, 0.6, seed)
    groups = h.group_commuting(qubit_wise=qubit_wise)
    check_partition(h, groups, qubit_wise)
    assert len(groups) <= first_fit_count(h, qubit_wise)


@pytest.mark.parametrize(
    ("text", "qubit_wise", "sizes"),
    [
        ("(2, )", False, [1]),  # the identity alone
        ("(1, X0 Y3)", True, [1]),
        # Diagonal strings all commute, qubit by qubit too.
        ("(1, Z0), (2, Z1 Z2), (3, Z0 Z1 Z2), (0.5, )", True, [4]),
        ("(1, X0), (2, Y0), (3, Z0)", False, [1, 1, 1]),  # anticommute pairwise
        # Commute pairwise, but no two agree qubit by qubit.
        ("(1, X0 X1), (2, Y0 Y1), (3, Z0 Z1)", False, [3]),
        ("(1, X0 X1), (2, Y0 Y1), (3, Z0 Z1)", True, [1, 1, 1]),
    ],
)
def test_small_cases(text, qubit_wise, sizes):
    h = PauliSum.from_text(text, 4)
    groups = h.group_commuting(qubit_wise)
    assert [len(g) for g in groups] == sizes
    check_partition(h, groups, qubit_wise)


def test_a_maximal_anticommuting_set_gives_one_group_per_string():
    # 2n + 1 strings on n qubits that anticommute pairwise: Z..Z X, Z..Z Y at each qubit, and the
    # product of all Z.
    n = 5
    terms = [
        (" ".join([f"Z{j}" for j in range(k)] + [f"{p}{k}"]), 1.0 + k)
        for k in range(n)
        for p in "XY"
    ]
    terms.append((" ".join(f"Z{j}" for j in range(n)), 0.5))
    h = PauliSum.from_list(terms, n)
    assert anticommuting(*h.to_symplectic()).sum() == len(h) * (len(h) - 1)
    assert [len(g) for g in h.group_commuting()] == [1] * (2 * n + 1)


def test_identity_joins_the_first_group_and_empty_sums_give_no_groups():
    h = PauliSum.from_text("(0.1, X0), (5, Z0), (1, )")
    groups = h.group_commuting()
    assert groups[0] == PauliSum.from_text("(5, Z0), (1, )", 1)
    assert groups[1] == PauliSum.from_text("(0.1, X0)", 1)
    assert PauliSum(3).group_commuting() == [] and PauliSum(0).group_commuting(True) == []
    on_none = PauliSum.from_text("(2, )")
    assert on_none.group_commuting() == [on_none]


def test_nan_and_inf_coefficients_are_kept_and_lead():
    h = PauliSum.from_list([("X0", 1.0), ("Z0", float("nan")), ("Y0", float("inf"))])
    groups = h.group_commuting()
    assert [g[0][0] for g in groups] == ["Z0", "Y0", "X0"]  # NaN counts as the largest
    assert np.isnan(groups[0].coeffs[0]) and groups[1].coeffs[0] == np.inf


@pytest.mark.parametrize("bad", [1, 0, None, "yes", np.bool_(True)])
def test_qubit_wise_must_be_a_bool(bad):
    h = random_sum(20, 3, 0.5, 8)
    before = list(h)
    with pytest.raises(TypeError, match="qubit_wise"):
        h.group_commuting(bad)
    assert list(h) == before


def test_low_level_kernel():
    # X0, I, Z0 Z1, Y0 X1 with weights 0.5, 3, 2, 1.
    x = np.array([[1, 0], [0, 0], [0, 0], [1, 1]], bool)
    z = np.array([[0, 0], [0, 0], [1, 1], [1, 0]], bool)
    paulis = QubitPauliArray.from_symplectic(Qubits.from_count(2), x, z)
    values = np.array([0.5, 3.0, -2.0, 1.0])
    real, complex_ = RealVec.from_array(values), ComplexVec.from_array(values + 0j)
    labels = QubitPauliArray.lincomb_group_commuting_real(paulis, real, False)
    assert labels.dtype == np.int64
    # Z0 Z1 and Y0 X1 commute (two anticommuting qubits); X0 anticommutes with both.
    assert labels.tolist() == [1, 0, 0, 0]
    assert np.array_equal(
        QubitPauliArray.lincomb_group_commuting_complex(paulis, complex_, False), labels
    )
    # Qubit by qubit no two of them agree.
    assert QubitPauliArray.lincomb_group_commuting_real(paulis, real, True).tolist() == [2, 0, 0, 1]
    with pytest.raises(ValueError, match="counts must match"):
        QubitPauliArray.lincomb_group_commuting_real(paulis, RealVec.from_array(np.ones(3)), True)
    with pytest.raises(TypeError):
        QubitPauliArray.lincomb_group_commuting_real(paulis, real, 1)


# ---- against Qiskit -----------------------------------------------------------------------------


@pytest.mark.peer
@pytest.mark.parametrize("atom", ["O 0 0 0; H 0.7572 0.5865 0; H -0.7572 0.5865 0"])
def test_peer_no_more_groups_than_qiskit_on_a_molecule(atom):
    peer("qiskit")
    pyscf = peer("pyscf")
    from pyscf import scf

    from tovu import chem
    from tovu.interop import to_qiskit

    mol = pyscf.gto.M(atom=atom, basis="sto-3g", verbose=0)
    h = chem.molecular_hamiltonian(scf.RHF(mol).run()).to_qubits("jordan_wigner")
    theirs = to_qiskit(h)
    for qubit_wise in (False, True):
        groups = h.group_commuting(qubit_wise=qubit_wise)
        check_partition(h, groups, qubit_wise)
        assert len(groups) <= len(theirs.group_commuting(qubit_wise=qubit_wise))
