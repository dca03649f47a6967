"""The way in for chemistry: Hamiltonians from integrals against the sum of their raw ladder
strings, the model operators against their defining properties and dense references, sectors and
ground states against dense diagonalisation, and PySCF's FCI and CASCI energies where PySCF is
installed."""

import itertools

import numpy as np
import pytest
from helpers import peer

from tovu import FermionStates, FermionSum, chem, sector_indices


def raw_hamiltonian(constant, one, two, spin_orbitals, notation):
    """The definition term by term: constant + sum h_pq a+p aq + 1/2 sum <pq|rs> a+p a+q as ar,
    with spin orbitals interleaved over spatial ones."""
    n = one.shape[0]
    m = n if spin_orbitals else 2 * n

    def h(p, q):
        if spin_orbitals:
            return one[p, q]
        return one[p // 2, q // 2] if p % 2 == q % 2 else 0

    def v(p, q, r, s):
        if not spin_orbitals:
            if p % 2 != r % 2 or q % 2 != s % 2:
                return 0
            p, q, r, s = p // 2, q // 2, r // 2, s // 2
        return two[p, q, r, s] if notation == "physicist" else two[p, r, q, s]

    terms = [([], constant)]
    terms += [([(p, True), (q, False)], h(p, q)) for p in range(m) for q in range(m)]
    terms += [
        ([(p, True), (q, True), (s, False), (r, False)], 0.5 * v(p, q, r, s))
        for p, q, r, s in np.ndindex(m, m, m, m)
    ]
    return FermionSum.from_ladder_strings(terms, n_modes=m)


@pytest.mark.parametrize("spin_orbitals", [False, True])
@pytest.mark.parametrize("notation", ["chemist", "physicist"])
@pytest.mark.parametrize("dtype", [float, complex])
def test_integrals_give_the_sum_of_their_raw_strings(spin_orbitals, notation, dtype):
    rng = np.random.default_rng(7)
    n = 3
    one = rng.normal(size=(n, n)).astype(dtype)
    two = rng.normal(size=(n,) * 4).astype(dtype)
    if dtype is complex:
        one += 1j * rng.normal(size=(n, n))
        two += 1j * rng.normal(size=(n,) * 4)
    two[0, 1, 2, 0] = 0  # exact zeros are left out, as everywhere
    got = FermionSum.from_integrals(0.25, one, two, spin_orbitals=spin_orbitals, notation=notation)
    want = raw_hamiltonian(0.25, one, two, spin_orbitals, notation)
    assert got.allclose(want, rtol=1e-12, atol=1e-12) and len(got) == len(want)
    assert got.n_modes == (n if spin_orbitals else 2 * n)


@pytest.mark.parametrize(
    ("args", "kwargs", "error"),
    [
        ((0.0, np.zeros((2, 3)), np.zeros((2,) * 4)), {}, ValueError),
        ((0.0, np.zeros((2, 2)), np.zeros((3,) * 4)), {}, ValueError),
        ((0.0, np.zeros((2, 2)), np.zeros((2, 2))), {}, ValueError),
        ((0.0, np.zeros((2, 2)), np.zeros((2,) * 4)), {"notation": "mulliken"}, ValueError),
        ((0.0, np.array([["a"]]), np.zeros((1,) * 4)), {}, TypeError),
        ((0.0, np.zeros((1, 1), dtype=bool), np.zeros((1,) * 4)), {}, TypeError),
        (("zero", np.zeros((1, 1)), np.zeros((1,) * 4)), {}, TypeError),
        ((0.0, np.zeros((1, 1)), np.zeros((1,) * 4)), {"spin_orbitals": 1}, TypeError),
    ],
)
def test_bad_integrals_are_refused(args, kwargs, error):
    with pytest.raises(error):
        FermionSum.from_integrals(*args, **kwargs)


def test_spin_operators_have_the_spectra_of_spin():
    n = 2
    number, sz, s2 = chem.number_operator(2 * n), chem.sz_operator(n), chem.s_squared_operator(n)
    for a, b in [(s2, sz), (s2, number), (sz, number)]:
        assert len(a.commutator(b)) == 0
    # S^2 has eigenvalues s(s + 1) and S_z the values m = -s .. s, over the whole Fock space.
    allowed = {0.0, 0.75, 2.0}
    assert set(np.round(np.linalg.eigvalsh(s2.to_sparse().toarray()), 10)) <= allowed
    assert set(np.round(np.diag(sz.to_sparse().toarray()).real, 10)) == {-1, -0.5, 0, 0.5, 1}
    # A spin-free Hamiltonian of spatial integrals keeps S^2, S_z and N.
    rng = np.random.default_rng(3)
    one = rng.normal(size=(n, n))
    one = one + one.T
    two = rng.normal(size=(n,) * 4)
    two = two + two.transpose(1, 0, 3, 2)
    h = FermionSum.from_integrals(0.0, one, two, notation="physicist")
    assert all(h.commutator(op).simplify(1e-12) == FermionSum(2 * n) for op in (s2, sz, number))


@pytest.mark.parametrize(("t", "u"), [(1.0, 4.0), (0.5, -2.0)])
def test_hubbard_dimer_ground_state_is_the_analytic_one(t, u):
    h = chem.fermi_hubbard(2, 1, t, u)
    energies, states = h.ground_state(2, k=2)
    assert energies[0] == pytest.approx((u - np.sqrt(u * u + 16 * t * t)) / 2, abs=1e-12)
    assert energies[0] <= energies[1]
    # The states are normalised eigenstates in the sector of two electrons.
    for e, psi in zip(energies, states, strict=True):
        assert psi.norm() == pytest.approx(1.0)
        assert np.allclose(h.apply(psi).to_dense(), e * psi.to_dense())


def test_hubbard_lattices_against_a_dense_construction():
    # 2 x 2 sites, periodic, spinless: each neighbour pair once (4 pairs), hopping and n_i n_j.
    t, v, mu = 1.0, 2.0, 0.5
    h = chem.fermi_hubbard(2, 2, t, v, chemical_potential=mu, spinless=True)
    pairs = [(0, 1), (0, 2), (1, 3), (2, 3)]
    dim, ref = 16, np.zeros((16, 16))
    for b in range(dim):
        occ = [(b >> k) & 1 for k in range(4)]
        ref[b, b] = v * sum(occ[i] * occ[j] for i, j in pairs) - mu * sum(occ)
        for i, j in pairs:
            for a, c in ((i, j), (j, i)):  # a+_a a_c moves an electron from c to a
                if occ[c] and not occ[a]:
                    after = b ^ (1 << c) ^ (1 << a)
                    lo, hi = min(a, c), max(a, c)
                    between = sum(occ[k] for k in range(lo + 1, hi))
                    ref[after, b] += -t * (-1) ** between
    assert np.allclose(h.to_sparse().toarray(), ref)


@pytest.mark.parametrize(("n", "k"), [(0, 0), (4, 2), (7, 0), (7, 7), (9, 4), (40, 2)])
def test_sector_indices_are_the_sorted_states_with_k_bits_set(n, k):
    states = sorted(sum(1 << p for p in c) for c in itertools.combinations(range(n), k))
    assert sector_indices(n, k).tolist() == states
    odd = sum(1 << p for p in range(1, n, 2))
    for n_down in range(k + 1):
        sz = (k - 2 * n_down) / 2
        expected = [s for s in states if bin(s & odd).count("1") == n_down]
        if expected:
            assert sector_indices(n, k, sz).tolist() == expected
        else:
            with pytest.raises(ValueError, match="has sz"):
                sector_indices(n, k, sz)


def test_spin_sectors_split_the_number_sector():
    """Hubbard on 3 sites, 3 electrons: the spectra of sz = +-1/2, +-3/2 together are the
    spectrum of the whole sector, and the matrices are its diagonal blocks."""
    h = chem.fermi_hubbard(3, 1, 1.0, 2.0, periodic=False)
    whole = h.to_sparse(3).toarray()
    full_basis = sector_indices(6, 3).tolist()
    spectra = []
    for sz in (-1.5, -0.5, 0.5, 1.5):
        basis = sector_indices(6, 3, sz).tolist()
        where = [full_basis.index(b) for b in basis]
        block = h.to_sparse(3, sz=sz).toarray()
        assert np.array_equal(block, whole[np.ix_(where, where)])
        spectra.extend(np.linalg.eigvalsh(block))
        energies, states = h.ground_state(3, k=2, sz=sz) if len(basis) > 2 else (None, None)
        if energies is not None:
            assert np.allclose(energies, np.linalg.eigvalsh(block)[:2])
    assert np.allclose(sorted(spectra), np.linalg.eigvalsh(whole))
    for sz, error, match in [
        (0.25, ValueError, "not the spin projection"),
        (0, ValueError, "not the spin projection"),
        (2.5, ValueError, "has sz"),
        ("up", TypeError, "sz must be a number"),
    ]:
        with pytest.raises(error, match=match):
            h.to_sparse(3, sz=sz)
    with pytest.raises(ValueError, match="needs n_electrons"):
        h.to_sparse(sz=0.5)


def test_sectors_and_states_on_qubits():
    with pytest.raises(ValueError):
        sector_indices(2, 3)
    h = chem.fermi_hubbard(2, 1, 1.0, 4.0)
    whole = h.to_sparse().toarray()
    keep = sector_indices(4, 2)
    assert np.array_equal(h.to_sparse(2).toarray(), whole[np.ix_(keep, keep)])
    hf = FermionStates.hartree_fock(2, 4)
    for encoding in ("jordan_wigner", "parity", "bravyi_kitaev"):
        q, psi = h.to_qubits(encoding), hf.to_qubits(encoding)
        assert np.isclose(q.expectation(psi), h.apply(hf).vdot(hf).conjugate())
    with pytest.raises(ValueError, match="not Hermitian"):
        FermionSum.from_list([("F0^ F1", 1.0)]).ground_state(1)
    # A residue of rounding (a 1e-17 integral) is left out by default and kept on request.
    tiny = FermionSum.from_list([("F0^ F1", 1.0), ("F1^ F0", 1.0), ("F0^ F0", 1e-17)])
    assert tiny.to_sparse(1).nnz == 2 and tiny.to_sparse(1, atol=0).nnz == 3


def test_rounding_residues_are_dropped_by_default_and_kept_on_request():
    # c0+ c1 + c1+ c0 under parity and back: the mapping of a sum whose strings cancel exactly
    # only in exact arithmetic leaves coefficients near 1e-17.
    h = FermionSum.from_list([("F0^ F1", 0.1), ("F1^ F0", 0.1), ("F0^ F1", 0.2), ("F1^ F0", 0.2)])
    h = h + FermionSum.from_list([("F0^ F1", -0.3), ("F1^ F0", -0.3)])
    residues = h.to_qubits("parity", atol=0)
    assert len(h.to_qubits("parity")) == sum(abs(c) > 1e-12 for _, c in residues)
    with pytest.raises(ValueError):
        h.to_qubits(atol=-1.0)


# ---- against PySCF ------------------------------------------------------------------------------


def molecule(atom, basis="sto-3g"):
    pyscf = peer("pyscf")
    from pyscf import scf

    mol = pyscf.gto.M(atom=atom, basis=basis, verbose=0)
    return mol, scf.RHF(mol).run()


@pytest.mark.peer
@pytest.mark.parametrize("encoding", ["jordan_wigner", "parity", "bravyi_kitaev"])
def test_peer_pyscf_fci_energy_of_h2_and_lih(encoding):
    fci = peer("pyscf.fci")

    for atom in ("H 0 0 0; H 0 0 0.7414", "Li 0 0 0; H 0 0 1.5949"):
        mol, hf = molecule(atom)
        h = chem.molecular_hamiltonian(hf)
        e_fci = fci.FCI(hf).kernel()[0]
        energies, _ = h.ground_state(mol.nelectron)
        assert energies[0] == pytest.approx(e_fci, abs=1e-9)
        # The singlet lies in the sector of no spin projection.
        assert h.ground_state(mol.nelectron, sz=0)[0][0] == pytest.approx(e_fci, abs=1e-9)
        q = h.to_qubits(encoding)
        hf_state = FermionStates.hartree_fock(mol.nelectron, h.n_modes).to_qubits(encoding)
        assert q.expectation(hf_state).real == pytest.approx(hf.e_tot, abs=1e-9)


@pytest.mark.peer
def test_peer_pyscf_casci_energy_of_an_active_space():
    mcscf = peer("pyscf.mcscf")

    mol, hf = molecule("Li 0 0 0; H 0 0 1.5949", basis="6-31g")
    h = chem.molecular_hamiltonian(hf, active_electrons=2, active_orbitals=4)
    assert h.n_modes == 8
    e_casci = mcscf.CASCI(hf, 4, 2).run().e_tot
    assert h.ground_state(2)[0][0] == pytest.approx(e_casci, abs=1e-9)
    for bad in [
        {"active_electrons": 3, "active_orbitals": 4},  # an odd core
        {"active_electrons": 2, "active_orbitals": 100},  # beyond the molecule
        {"active_electrons": 2},
        {"active_electrons": 10, "active_orbitals": 4},
    ]:
        with pytest.raises(ValueError):
            chem.molecular_hamiltonian(hf, **bad)
    with pytest.raises(TypeError):
        chem.molecular_hamiltonian(mol)
