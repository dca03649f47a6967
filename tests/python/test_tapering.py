"""Diagonalizing gates, Z2 symmetries and tapering of Pauli sums: the gates' result read from its
symplectic bits and its spectrum against NumPy, the symmetries' size against a brute-force count
over every Pauli string, each tapered sector's spectrum against the dense projection onto that
eigenspace (and all sectors together against the whole spectrum), molecules against PySCF's FCI
energies and the peers' number of tapered qubits, and a table of bad input."""

import itertools

import numpy as np
import pytest
from helpers import peer

from _tovu import CliffordGate, CliffordGateList
from tovu import FermionStates, PauliSum, QubitStates, chem


def random_clifford(rng, n, n_gates):
    gates = []
    for _ in range(n_gates):
        kind = rng.integers(3) if n > 1 else rng.integers(2)
        if kind == 0:
            gates.append((CliffordGate.H, int(rng.integers(n))))
        elif kind == 1:
            gates.append((CliffordGate.S, int(rng.integers(n))))
        else:
            c, t = rng.choice(n, size=2, replace=False)
            gates.append((CliffordGate.CX, int(c), int(t)))
    return CliffordGateList.from_iterable(gates)


def random_sum(rng, n, m, x_free=None):
    """m random strings (Hermitian: real coefficients) on n qubits; with `x_free`, no X or Y on
    those qubits, so Z on each of them commutes with every term."""
    x = rng.random((m, n)) < 0.5
    z = rng.random((m, n)) < 0.5
    if x_free is not None:
        x[:, x_free] = False
    return PauliSum.from_symplectic(x, z, rng.normal(size=m), n_qubits=n)


def spectrum(h):
    return np.linalg.eigvalsh(h.to_dense())


def anticommutes(a, b):
    """Whether each string of `a` (x, z bools) anticommutes with each of `b`."""
    (ax, az), (bx, bz) = a, b
    return ((ax.astype(int) @ bz.T.astype(int) + az.astype(int) @ bx.T.astype(int)) % 2) == 1


def commutant_dimensions(h):
    """(dimension of the strings commuting with every term, dimension of their centre), by
    enumerating all 4^n strings."""
    n = h.n_qubits
    every = np.array(list(itertools.product([0, 1], repeat=2 * n)), dtype=bool)
    strings = (every[:, :n], every[:, n:])
    inside = ~anticommutes(strings, h.to_symplectic()).any(axis=1)
    k = (every[inside][:, :n], every[inside][:, n:])
    centre = ~anticommutes(k, k).any(axis=1)
    return int(np.log2(inside.sum())), int(np.log2(centre.sum()))


# ---- diagonalizing gates ------------------------------------------------------------------------


@pytest.mark.parametrize("n", [1, 2, 4, 6])
@pytest.mark.parametrize("seed", range(3))
def test_diagonalizing_gates_leave_only_i_and_z_and_keep_the_spectrum(n, seed):
    rng = np.random.default_rng(100 * n + seed)
    # Diagonal strings rotated by a random Clifford commute pairwise and reach every commuting
    # set: X's, Y's and a span of any rank below n.
    diagonal = random_sum(rng, n, int(rng.integers(1, 2 * n + 2)), x_free=list(range(n)))
    h = diagonal.conjugate_by(random_clifford(rng, n, 6 * n))
    gates = h.diagonalizing_gates()
    assert len(gates) <= 4 * n * n
    out = h.conjugate_by(gates)
    x, _ = out.to_symplectic()
    assert not x.any()
    assert len(out) == len(h)
    np.testing.assert_allclose(spectrum(out), spectrum(h), atol=1e-12)


def test_diagonalizing_gates_on_strings_of_several_words():
    rng = np.random.default_rng(8)
    n = 70  # x and z bits span three 64-bit words
    diagonal = random_sum(rng, n, 300, x_free=list(range(n)))
    h = diagonal.conjugate_by(random_clifford(rng, n, 2000))
    assert h.to_symplectic()[0].sum() > 1000
    out = h.conjugate_by(h.diagonalizing_gates())
    assert not out.to_symplectic()[0].any() and len(out) == len(h)


@pytest.mark.parametrize(
    ("text", "n_gates"),
    [("(2, )", 0), ("(1, Z0 Z2), (1, Z1)", 0), ("(1, X0), (1j, )", 1), ("(1, Y3)", 2)],
)
def test_diagonalizing_gates_of_small_sums(text, n_gates):
    h = PauliSum.from_text(text)
    gates = h.diagonalizing_gates()
    assert len(gates) == n_gates
    assert not h.conjugate_by(gates).to_symplectic()[0].any()


# ---- symmetries and tapering --------------------------------------------------------------------


def assert_generators(h, g):
    """Independent, pairwise commuting, commuting with every term, coefficient 1, same register."""
    x, z = g.to_symplectic()
    assert g.qubits == h.qubits and np.all(g.coeffs == 1)
    assert not anticommutes((x, z), (x, z)).any()
    assert not anticommutes((x, z), h.to_symplectic()).any()
    assert gf2_rank(np.concatenate([x, z], axis=1)) == len(g)


def gf2_rank(bits):
    """The rank over GF(2) of rows of bits, each row a Python integer."""
    pivots = {}  # leading bit -> row
    for row in bits:
        v = int("".join("1" if b else "0" for b in row) or "0", 2)
        while v and v.bit_length() in pivots:
            v ^= pivots[v.bit_length()]
        if v:
            pivots[v.bit_length()] = v
    return len(pivots)


def sector_spectrum(h, g, signs):
    """The spectrum of h on the common eigenspace of the generators with eigenvalues `signs`,
    from the dense projector prod (1 + s_i g_i) / 2."""
    projector = np.eye(2**h.n_qubits, dtype=complex)
    for (string, _), s in zip(g, signs, strict=True):
        projector = projector @ (np.eye(len(projector)) + s * g_matrix(string, h.n_qubits)) / 2
    weights, vectors = np.linalg.eigh(projector)
    basis = vectors[:, weights > 0.5]
    return np.linalg.eigvalsh(basis.conj().T @ h.to_dense() @ basis)


def g_matrix(string, n):
    return PauliSum.from_list([(string, 1)], n_qubits=n).to_dense()


def all_sectors(k):
    return [list(signs) for signs in itertools.product([1, -1], repeat=k)]


@pytest.mark.parametrize(
    ("n", "planted", "m"), [(2, 1, 3), (3, 1, 6), (4, 2, 8), (5, 2, 12), (5, 3, 10), (6, 3, 20)]
)
@pytest.mark.parametrize("seed", range(2))
def test_each_tapered_sector_has_the_spectrum_of_its_eigenspace(n, planted, m, seed):
    rng = np.random.default_rng(1000 * n + 10 * planted + seed)
    hidden = random_sum(rng, n, m, x_free=list(range(planted)))
    h = hidden.conjugate_by(random_clifford(rng, n, 8 * n))
    g = h.z2_symmetries()
    assert_generators(h, g)
    dim, centre = commutant_dimensions(h)
    assert len(g) == centre + (dim - centre) // 2 >= planted
    assert g == h.z2_symmetries() and g == h[::-1].z2_symmetries()  # deterministic
    spectra = []
    for sector in all_sectors(len(g)):
        tapered = h.taper(g, sector)
        assert tapered.n_qubits == n - len(g)
        spectra.append(spectrum(tapered))
        np.testing.assert_allclose(spectra[-1], sector_spectrum(h, g, sector), atol=1e-10)
    np.testing.assert_allclose(np.sort(np.concatenate(spectra)), spectrum(h), atol=1e-10)


def test_tapering_a_small_sum_spread_over_a_wide_register():
    """A sum on 5 qubits placed on qubits 0, 31, 64, 65 and 69 of 70: the idle qubits add a Z
    symmetry each, and with those at +1 the tapered spectra over the other sectors make the
    small sum's spectrum."""
    rng = np.random.default_rng(9)
    small = random_sum(rng, 5, 9, x_free=[1]).conjugate_by(random_clifford(rng, 5, 30))
    places = [0, 31, 64, 65, 69]
    x, z = small.to_symplectic()
    wide_x, wide_z = np.zeros((len(small), 70), bool), np.zeros((len(small), 70), bool)
    wide_x[:, places], wide_z[:, places] = x, z
    wide = PauliSum.from_symplectic(wide_x, wide_z, small.coeffs)
    g = wide.z2_symmetries()
    assert_generators(wide, g)
    idle = [f"Z{q}" for q in range(70) if q not in places]
    strings = [s for s, _ in g]
    assert set(idle) <= set(strings) and len(g) == 65 + len(small.z2_symmetries())
    own = [i for i, s in enumerate(strings) if s not in idle]
    spectra = []
    for signs in all_sectors(len(own)):
        sector = np.ones(len(g), dtype=int)
        sector[own] = signs
        tapered = wide.taper(g, sector)
        assert tapered.n_qubits == 5 - len(own)
        spectra.append(spectrum(tapered))
    np.testing.assert_allclose(np.sort(np.concatenate(spectra)), spectrum(small), atol=1e-10)


def test_symmetries_of_many_terms_whose_first_ones_span_little():
    """2,256 strings on 20 qubits, the first 256 all the products of 8 strings: the span of the
    terms takes more than one pass over them to find, and the answer does not depend on the
    order."""
    rng = np.random.default_rng(10)
    n = 20
    base = rng.random((8, 2 * n)) < 0.5
    base[:, :5] = False  # no X or Y on qubits 0 to 4: Z on each of them is a symmetry
    masks = np.array(list(itertools.product([0, 1], repeat=8)))
    products = (masks @ base.astype(int) % 2).astype(bool)
    rest = rng.random((2000, 2 * n)) < 0.5
    rest[:, :5] = False
    bits = np.concatenate([products, rest])
    h = PauliSum.from_symplectic(bits[:, :n], bits[:, n:], rng.normal(size=len(bits)))
    g = h.z2_symmetries()
    assert_generators(h, g)
    assert len(g) == 2 * n - gf2_rank(bits) == 5
    assert g == h[::-1].z2_symmetries()


@pytest.mark.parametrize(
    ("text", "n_qubits", "want"),
    [
        # an idle qubit: X2, Y2 and Z2 all commute with the terms, but only one can be kept
        ("(1, X0), (0.5, Z0), (0.25, Y1)", 3, ["Y1", "Z2"]),
        # the identity alone commutes with everything: Z on every qubit
        ("(3, )", 3, ["Z0", "Z1", "Z2"]),
        ("(1, X0), (1, Z0)", 1, []),
        ("(1, Z0 Z1), (1, X0 X1)", 2, ["X0 X1", "Z0 Z1"]),
    ],
)
def test_symmetries_of_small_sums(text, n_qubits, want):
    h = PauliSum.from_text(text, n_qubits=n_qubits)
    g = h.z2_symmetries()
    assert g == PauliSum.from_list([(s, 1) for s in want], n_qubits=n_qubits)
    sectors = all_sectors(len(g))
    tapered = np.sort(np.concatenate([spectrum(h.taper(g, s)) for s in sectors]))
    np.testing.assert_allclose(tapered, spectrum(h), atol=1e-12)


def test_a_basis_state_gives_its_own_sector_and_the_clifford_its_qubits():
    rng = np.random.default_rng(5)
    n = 5
    h = random_sum(rng, n, 12, x_free=[0, 2])
    g = PauliSum.from_list([("Z0 Z2", 1), ("Z2", 1)], n_qubits=n)
    gates, qubits = g.tapering_clifford()
    images = g.conjugate_by(gates)
    assert images.to_symplectic()[1].sum() == 2 and not images.to_symplectic()[0].any()
    assert [s for s, _ in images] == [f"Z{q}" for q in qubits]
    for bits in ([1, 0, 0, 1, 1], [1, 1, 1, 0, 0], [0, 0, 1, 0, 1]):
        state = QubitStates.from_occupations([bits], [0.5j])
        signs = [(-1) ** (bits[0] + bits[2]), (-1) ** bits[2]]
        by_state, by_signs = h.taper(g, state), h.taper(g, signs)
        assert by_state == by_signs and by_state.n_qubits == 3
        # the state's energy lies in its sector's spectrum
        energy = (h.expectation(state) / state.vdot(state)).real
        assert h.taper(g, np.array(signs, dtype=float)) == by_signs
        assert spectrum(by_state)[0] <= energy + 1e-12


def test_nan_and_inf_coefficients_are_kept():
    h = PauliSum.from_list([("Z0 Z1", np.nan), ("X0 X1", np.inf), ("Z0", 1.0)], n_qubits=3)
    g = h.z2_symmetries()
    out = h.taper(g, [-1] * len(g))
    values = out.coeffs
    assert np.isnan(values).any() and np.isinf(values.real).any()


# ---- molecules ----------------------------------------------------------------------------------

MOLECULES = {
    "H2": "H 0 0 0; H 0 0 0.7414",
    "LiH": "Li 0 0 0; H 0 0 1.5949",
    "H2O": "O 0 0 0; H 0.7572 0.5865 0; H -0.7572 0.5865 0",
}
ENCODINGS = ["jordan_wigner", "bravyi_kitaev", "parity"]
_CACHE = {}


def molecule(name):
    """(fermionic Hamiltonian, electrons, FCI energy) in STO-3G, computed once per run."""
    if name not in _CACHE:
        pyscf = peer("pyscf")
        from pyscf import fci, scf

        mol = pyscf.gto.M(atom=MOLECULES[name], basis="sto-3g", verbose=0)
        hf = scf.RHF(mol).run()
        h = chem.molecular_hamiltonian(hf)
        _CACHE[name] = (h, mol.nelectron, fci.FCI(hf).kernel()[0])
    return _CACHE[name]


def tapered_hartree_fock_sector(name, encoding):
    h, n_electrons, _ = molecule(name)
    q = h.to_qubits(encoding)
    g = q.z2_symmetries()
    state = FermionStates.hartree_fock(n_electrons, h.n_modes).to_qubits(encoding)
    return q, g, q.taper(g, state)


def lowest(h):
    from scipy.sparse.linalg import eigsh

    if h.n_qubits <= 6:
        return spectrum(h)[0]
    return eigsh(h.to_sparse(), k=1, which="SA", tol=1e-12)[0][0]


@pytest.mark.peer
@pytest.mark.parametrize("encoding", ENCODINGS)
@pytest.mark.parametrize(("name", "removed"), [("H2", 3), ("LiH", 4), ("H2O", 4)])
def test_peer_pyscf_tapered_hartree_fock_sector_has_the_fci_energy(name, removed, encoding):
    q, g, tapered = tapered_hartree_fock_sector(name, encoding)
    assert len(g) == removed and tapered.n_qubits == q.n_qubits - removed
    assert lowest(tapered) == pytest.approx(molecule(name)[2], abs=1e-8)


@pytest.mark.peer
@pytest.mark.parametrize("encoding", ENCODINGS)
@pytest.mark.parametrize("name", ["H2", "LiH", "H2O"])
def test_peer_qiskit_and_pennylane_taper_as_many_qubits(name, encoding):
    peer("qiskit")
    qml = peer("pennylane")
    from qiskit.quantum_info.analysis.z2_symmetries import Z2Symmetries

    from tovu import interop

    q, g, _ = tapered_hartree_fock_sector(name, encoding)
    assert len(Z2Symmetries.find_z2_symmetries(interop.to_qiskit(q)).symmetries) == len(g)
    assert len(qml.symmetry_generators(interop.to_pennylane(q).operation())) == len(g)


# ---- bad input ----------------------------------------------------------------------------------

H = PauliSum.from_text("(1, Z0 Z1), (0.5, X0 X1), (0.25, Z2)")
G = H.z2_symmetries()  # X0 X1, Z0 Z1, Z2
STATE = QubitStates.from_occupations([[1, 1, 0]])


@pytest.mark.parametrize(
    ("call", "error"),
    [
        (lambda: PauliSum(3).diagonalizing_gates(), ValueError),
        (lambda: PauliSum.from_text("(1, X0), (1, Z0 Z1)").diagonalizing_gates(), ValueError),
        (lambda: PauliSum(2).z2_symmetries(), ValueError),
        (lambda: PauliSum.from_text("(1, X0), (1, Z0)").tapering_clifford(), ValueError),
        (lambda: PauliSum.from_text("(0.5, Z0)").tapering_clifford(), ValueError),
        (
            lambda: PauliSum.from_text("(1, Z0), (1, Z1), (1, Z0 Z1)").tapering_clifford(),
            ValueError,
        ),
        (lambda: PauliSum(3).taper(G, [1, 1, 1]), ValueError),
        (lambda: H.taper("Z0", [1]), TypeError),
        (lambda: H.taper(PauliSum.from_text("(1, Z0 Z1)"), [1]), ValueError),  # other register
        (lambda: H.taper(PauliSum.from_text("(2, Z2)", n_qubits=3), [1]), ValueError),
        (lambda: H.taper(PauliSum.from_text("(-1, Z2)", n_qubits=3), [1]), ValueError),
        (lambda: H.taper(PauliSum.from_text("(1, X0)", n_qubits=3), [1]), ValueError),
        (lambda: H.taper(PauliSum.from_text("(1, Z0), (1, X0)", n_qubits=3), [1, 1]), ValueError),
        (
            lambda: H.taper(PauliSum.from_text("(1, Z2), (1, Z0 Z1 Z2), (1, Z0 Z1)"), [1] * 3),
            ValueError,
        ),
        (lambda: H.taper(PauliSum.from_text("(1, )", n_qubits=3), [1]), ValueError),
        (lambda: H.taper(G, [1, 1]), ValueError),
        (lambda: H.taper(G, [1, 1, 0]), ValueError),
        (lambda: H.taper(G, [1, 1, 2]), ValueError),
        (lambda: H.taper(G, [[1, 1, 1]]), ValueError),
        (lambda: H.taper(G, [True, True, True]), TypeError),
        (lambda: H.taper(G, [1j, 1, 1]), TypeError),
        (lambda: H.taper(G, "+++"), TypeError),
        (lambda: H.taper(G, 1), TypeError),
        (lambda: H.taper(G, [1, None, 1]), TypeError),
        (lambda: H.taper(G, QubitStates.from_occupations([[1, 1, 0], [0, 0, 0]])), ValueError),
        (lambda: H.taper(G, QubitStates(3)), ValueError),
        (lambda: H.taper(G, QubitStates.from_occupations([[1, 1, 0, 0]])), ValueError),
        (lambda: H.taper(G, STATE), ValueError),  # not an eigenstate of X0 X1
        (lambda: H.taper(PauliSum.from_text("(1, Y0 Y1)", n_qubits=3), STATE), ValueError),
    ],
)
def test_bad_input_is_refused_and_changes_nothing(call, error):
    h_before, g_before, state_before = H.copy(), G.copy(), STATE.copy()
    with pytest.raises(error):
        call()
    assert H == h_before and G == g_before and STATE == state_before
    assert [s for s, _ in H] == [s for s, _ in h_before]
