"""Tovu's main job: exact ground-state energies of small molecules and of a Hubbard ring, from
integrals to qubit Hamiltonians to a sparse eigensolver, every step checked.

For H2, LiH and H2O (STO-3G basis, spin orbitals), PySCF supplies the molecular integrals and the
reference Hartree-Fock and full-CI energies. Tovu builds the second-quantized Hamiltonian,
normal-orders it, checks that it is Hermitian and conserves the particle number, maps it to qubits
under four encodings and turns it into a SciPy sparse matrix, whose lowest eigenvalue in the
right particle-number sector must equal the full-CI energy. A Fermi-Hubbard ring takes the same
path and is checked against an exact diagonalisation written here with NumPy alone.

Run with `make demo`, which sets up an environment with PySCF for it. Exits non-zero when any
check fails.
"""

import math
import sys
import time
from dataclasses import dataclass, field

import numpy as np
import scipy.sparse
import scipy.sparse.linalg
from pyscf import ao2mo, fci, gto, scf

from _tovu import (
    BinarySprings,
    BravyiKitaevMapper,
    FermionStateArray,
    JordanWignerMapper,
    Modes,
    NormalFermionOperatorArray,
    ParaparticularMapper,
    ParityMapper,
    QubitPauliArray,
    Qubits,
    RealVec,
)
from tovu import FermionSum

# Experimental equilibrium geometries, in Angstrom.
H2O_BOND, H2O_ANGLE = 0.9578, 104.48  # O-H length, H-O-H angle in degrees
_HALF = math.radians(H2O_ANGLE) / 2
MOLECULES = {
    "H2": [("H", (0.0, 0.0, 0.0)), ("H", (0.0, 0.0, 0.7414))],
    "LiH": [("Li", (0.0, 0.0, 0.0)), ("H", (0.0, 0.0, 1.5949))],
    "H2O": [
        ("O", (0.0, 0.0, 0.0)),
        ("H", (H2O_BOND * math.sin(_HALF), 0.0, H2O_BOND * math.cos(_HALF))),
        ("H", (-H2O_BOND * math.sin(_HALF), 0.0, H2O_BOND * math.cos(_HALF))),
    ],
}
BASIS = "sto-3g"

# Fermi-Hubbard ring: 8 sites with periodic boundary, so the bond from the last site back to the
# first crosses every other mode and its fermionic sign is not trivial.
HUBBARD_SITES, HUBBARD_T, HUBBARD_U = 8, 1.0, 4.0

# Spin-orbital integrals below this size are the rounding noise of integrals that vanish by
# symmetry; they are left out of the Hamiltonian. Likewise Pauli strings whose coefficients
# cancel in exact arithmetic keep a rounding residue (around 1e-19) after mapping; those below
# the cutoff are dropped (and counted).
INTEGRAL_CUTOFF = 1e-12
PAULI_CUTOFF = 1e-12
ATOL = 1e-12  # Hermiticity, particle number, symmetry of the matrices
ENCODINGS_AGREE = 1e-9  # the ground-state energies of the three fermionic encodings
REFERENCE_AGREES = 1e-8  # our energies against PySCF's (or the Hubbard reference)

# The encodings that keep the fermionic signs between modes, and all four.
FERMIONIC = {"JW": JordanWignerMapper, "parity": ParityMapper, "BK": BravyiKitaevMapper}
ENCODINGS = {**FERMIONIC, "PP": ParaparticularMapper}

FAILED = []


@dataclass
class Report:
    """What one system's run produced: sizes, energies and seconds per step."""

    system: str
    n_mode: int
    n_elec: int
    reference_name: str
    fermion_terms: int = 0
    qubit_terms: dict = field(default_factory=dict)
    energies: dict = field(default_factory=dict)
    reference: float = math.nan
    seconds: dict = field(default_factory=dict)
    jw_sector: object = None  # the Jordan-Wigner basis indices of the electron-number sector
    jw_block: object = None  # and the Hamiltonian's matrix on them

    def check(self, name, ok, detail=""):
        """Prints a check's outcome; any failure makes the demo exit non-zero."""
        print(f"    {'ok    ' if ok else 'FAILED'} {name}{detail}")
        if not ok:
            FAILED.append(f"{self.system}: {name}")

    def run(self, step, label, fn, *args):
        """Runs one step with a progress line, adding its time to the step's column."""
        print(f"  {self.system}: {label} ...", end="", flush=True)
        start = time.perf_counter()
        result = fn(*args)
        elapsed = time.perf_counter() - start
        self.seconds[step] = self.seconds.get(step, 0.0) + elapsed
        print(f" {elapsed:.2f} s", flush=True)
        return result


# --- Reference data from PySCF -----------------------------------------------------------------


@dataclass
class Molecule:
    n_orb: int
    n_elec: int
    e_nuc: float
    h1: np.ndarray  # one-electron integrals over spatial molecular orbitals
    eri: np.ndarray  # two-electron integrals (pq|rs), chemists' order, spatial orbitals
    e_hf: float
    e_fci: float


def pyscf_molecule(atoms):
    """Restricted Hartree-Fock, the integrals over its orbitals, and full CI, all by PySCF."""
    mol = gto.M(atom=atoms, basis=BASIS, unit="Angstrom", verbose=0)
    mf = scf.RHF(mol)
    mf.conv_tol = 1e-12
    mf.kernel()
    orbitals = mf.mo_coeff
    n_orb = orbitals.shape[1]
    h1 = orbitals.T @ mf.get_hcore() @ orbitals
    eri = ao2mo.restore(1, ao2mo.kernel(mol, orbitals), n_orb)
    e_fci = fci.FCI(mf).kernel()[0]
    return Molecule(n_orb, mol.nelectron, mol.energy_nuc(), h1, eri, mf.e_tot, e_fci)


def spin_orbital_integrals(h1, eri):
    """Integrals over spin orbitals 2p (alpha) and 2p + 1 (beta): h[P, Q] and the physicists'
    <PQ|RS> = (pr|qs), zero unless P and R, and Q and S, have equal spins."""
    n = h1.shape[0]
    same_spin = np.eye(2)
    h = np.kron(h1, same_spin)
    # Axes (p, spin P, r, spin R, q, spin Q, s, spin S), merged pairwise into P, R, Q, S.
    chem = np.einsum("prqs,ab,cd->parbqcsd", eri, same_spin, same_spin).reshape((2 * n,) * 4)
    return h, chem.transpose(0, 2, 1, 3)


# --- Second quantization with Tovu -------------------------------------------------------------


def low_level(ham):
    """The user layer's normal-ordered sum as the arrays the qubit path below works on: the
    products and their (real) coefficients."""
    coeffs = ham.coeffs
    assert not np.any(coeffs.imag), "a molecular Hamiltonian has real coefficients"
    return ham.ops, RealVec.from_array(coeffs.real)


def molecular_hamiltonian(modes, e_nuc, h, g):
    """H = E_nuc + sum h[P,Q] c+P cQ + 1/2 sum <PQ|RS> c+P c+Q cS cR, normal-ordered by the
    library as the raw strings come in (one call for all of them)."""
    terms = [([], e_nuc)]
    for p, q in zip(*np.nonzero(np.abs(h) > INTEGRAL_CUTOFF), strict=True):
        terms.append(([(p, True), (q, False)], h[p, q]))
    for p, q, r, s in zip(*np.nonzero(np.abs(g) > INTEGRAL_CUTOFF), strict=True):
        if p != q and r != s:  # c+P c+P and cS cS vanish
            terms.append(([(p, True), (q, True), (s, False), (r, False)], 0.5 * g[p, q, r, s]))
    return low_level(FermionSum.from_ladder_strings(terms, n_modes=modes))


def hubbard_bonds(n_site):
    """Nearest-neighbour bonds of the ring."""
    return [(i, (i + 1) % n_site) for i in range(n_site)]


def hubbard_hamiltonian(modes, n_site, t, u):
    """H = -t sum_<ij>,s (c+is cjs + c+js cis) + U sum_i n_i,up n_i,down; mode 2i + s."""
    terms = []
    for i, j in hubbard_bonds(n_site):
        for spin in (0, 1):
            a, b = 2 * i + spin, 2 * j + spin
            terms.append(([(a, True), (b, False)], -t))
            terms.append(([(b, True), (a, False)], -t))
    for i in range(n_site):
        up, down = 2 * i, 2 * i + 1
        terms.append(([(up, True), (up, False), (down, True), (down, False)], u))
    return low_level(FermionSum.from_ladder_strings(terms, n_modes=modes))


def number_operator(modes):
    """N = sum_p c+p cp."""
    n = NormalFermionOperatorArray(modes)
    n.resize(len(modes))
    for p in range(len(modes)):
        n.cmpnt_set_from_sets(p, [p], [p])
    return n, RealVec.from_array(np.ones(len(modes)))


def occupation_state(modes, n_elec):
    """The lowest n_elec spin orbitals occupied: the Hartree-Fock determinant."""
    bits = ", ".join("1" if p < n_elec else "0" for p in range(len(modes)))
    return FermionStateArray(modes, BinarySprings(f"[{bits}]"))


def check_fermionic(report, ham, coeffs):
    """The library's own checks of the normal-ordered Hamiltonian."""
    cls = NormalFermionOperatorArray
    report.check("H is Hermitian", cls.lincomb_is_hermitian_real(ham, coeffs, ATOL))
    conserves = cls.lincomb_conserves_particle_number_real(ham, coeffs, ATOL)
    report.check("H conserves the particle number", conserves)


# --- Qubit matrices ----------------------------------------------------------------------------


def popcount(x, n_bit):
    return sum((x >> k) & 1 for k in range(n_bit))


def map_compressed(mapper, ham, coeffs):
    """The mapped Hamiltonian without its rounding residues, and how many were dropped."""
    ops, ops_c, _ = mapper.apply_lincomb_real(ham, coeffs)
    values = np.asarray(ops_c.to_array())
    keep = np.flatnonzero(np.abs(values) >= PAULI_CUTOFF)
    return ops.cmpnts_clone(keep.tolist()), RealVec.from_array(values[keep]), len(ops) - len(keep)


def to_sparse(qubit_ops, coeffs):
    """The operator's matrix, qubit 0 the least significant bit of the basis index."""
    return QubitPauliArray.lincomb_to_sparse_real(qubit_ops, coeffs, False)


def is_hermitian(matrix):
    difference = matrix - matrix.conj().T
    return difference.nnz == 0 or abs(difference).max() < ATOL


def particle_sector(report, name, mapper, modes):
    """The basis indices of the electron-number sector: where the mapped number operator, which
    every encoding makes diagonal, equals the electron count."""
    number, ones = number_operator(modes)
    matrix = to_sparse(*mapper.apply_lincomb_real(number, ones)[:2])
    diagonal = matrix.diagonal().real
    off_diagonal = matrix - scipy.sparse.diags(matrix.diagonal())
    report.check(f"{name}: number operator is diagonal", off_diagonal.count_nonzero() == 0)
    sector = np.flatnonzero(np.abs(diagonal - report.n_elec) < ATOL)
    report.check(
        f"{name}: {len(sector)} basis states with {report.n_elec} electrons",
        len(sector) == math.comb(len(modes), report.n_elec),
    )
    return sector


def largest_coupling(matrix, differ):
    """The largest |entry| among those whose (row, column) pair is selected by differ. Entries
    that vanish exactly in theory may hold the rounding noise of coefficient sums."""
    coo = matrix.tocoo()
    return np.abs(coo.data[differ(coo.row, coo.col)]).max(initial=0.0)


def restrict(report, name, matrix, sector):
    """The block of the sector, after checking that H couples it to nothing outside."""
    inside = np.zeros(matrix.shape[0], dtype=bool)
    inside[sector] = True
    leak = largest_coupling(matrix[sector], lambda _, col: ~inside[col])
    report.check(f"{name}: sector closed under H", leak < ATOL, f"  (largest coupling {leak:.0e})")
    block = matrix[sector][:, sector]
    report.check(f"{name}: real matrix", block.nnz == 0 or abs(block.imag).max() < ATOL)
    return block.real.tocsr()


def ground_energy(block):
    start = np.random.default_rng(0).standard_normal(block.shape[0])
    return scipy.sparse.linalg.eigsh(block, k=1, which="SA", v0=start)[0][0]


def expectation(mapper, qubit_ops, coeffs, state):
    """<state|H|state> of an occupation state, through the mapped state."""
    qubit_state = mapper.apply_state(state, 0)
    one = RealVec.from_array(np.ones(1))
    return qubit_ops.mat_elem_real(coeffs, qubit_state, one, qubit_state, one)


def check_paraparticular(report, matrix, jw_diagonal, one_body_diagonal):
    """What holds for the paraparticular encoding. Its ladder operators commute between modes
    (no sign strings), so its operator is not this Hamiltonian and has no energy to compare.
    Both it and Jordan-Wigner put the occupation of mode m on qubit m, and on a basis state the
    diagonal components give n_p for c+p cp under both, but for c+p c+q cp cq (p < q) -n_p n_q
    under Jordan-Wigner and +n_p n_q under the paraparticular encoding: the two diagonals add up
    to twice the constant plus the one-body diagonal."""
    n = report.n_mode
    report.check("PP: Hermitian matrix", is_hermitian(matrix))
    leak = largest_coupling(matrix, lambda row, col: popcount(row, n) != popcount(col, n))
    report.check(
        "PP: couples only states of equal occupation",
        leak < ATOL,
        f"  (largest coupling {leak:.0e})",
    )
    both = matrix.diagonal().real + jw_diagonal
    error = np.abs(both - 2.0 * one_body_diagonal).max()
    report.check(
        "PP: diagonal + JW diagonal == 2 (constant + one-body diagonal)",
        error < 1e-9,
        f"  (max error {error:.1e})",
    )
    print("    PP: no energy: without signs between modes it is a hard-core boson operator")


def qubit_path(report, modes, ham, coeffs, hf_state, one_body_diagonal, e_hf):
    """Maps the Hamiltonian under every encoding; energies for the fermionic ones."""
    jw_diagonal = None
    for name, cls in ENCODINGS.items():
        mapper = cls(Qubits.from_count(len(modes)))
        ops, ops_c, dropped = report.run("map", f"{name} map", map_compressed, mapper, ham, coeffs)
        report.qubit_terms[name] = len(ops)
        print(f"    {name}: {len(ops)} Pauli strings ({dropped} rounding residues dropped)")
        matrix = report.run("sparse", f"{name} sparse matrix", to_sparse, ops, ops_c)
        if name not in FERMIONIC:
            check_paraparticular(report, matrix, jw_diagonal, one_body_diagonal)
            continue
        if name == "JW":
            jw_diagonal = matrix.diagonal().real
        report.check(f"{name}: Hermitian matrix", is_hermitian(matrix))
        sector = particle_sector(report, name, mapper, modes)
        block = restrict(report, name, matrix, sector)
        report.energies[name] = report.run("eigsh", f"{name} eigsh", ground_energy, block)
        if e_hf is not None:
            energy = expectation(mapper, ops, ops_c, hf_state)
            error = abs(energy - e_hf)
            report.check(
                f"{name}: <HF|H|HF> == PySCF's HF energy",
                error < REFERENCE_AGREES,
                f"  (error {error:.0e})",
            )
        if name == "JW":
            report.jw_sector, report.jw_block = sector, block
    spread = max(report.energies.values()) - min(report.energies.values())
    report.check(
        "JW, parity and BK energies agree", spread < ENCODINGS_AGREE, f"  (spread {spread:.1e})"
    )
    error = max(abs(e - report.reference) for e in report.energies.values())
    report.check(
        f"energies == {report.reference_name}", error < REFERENCE_AGREES, f"  (error {error:.1e})"
    )


# --- The systems -------------------------------------------------------------------------------


def run_molecule(name, atoms):
    report = Report(name, 0, 0, "PySCF FCI")
    mol = report.run("reference", "PySCF: RHF, integrals, FCI", pyscf_molecule, atoms)
    report.n_mode, report.n_elec, report.reference = 2 * mol.n_orb, mol.n_elec, mol.e_fci
    modes = Modes.from_pair_count_spin_minor(mol.n_orb)
    h, g = spin_orbital_integrals(mol.h1, mol.eri)
    ham, coeffs = report.run(
        "build", "build and normal-order H", molecular_hamiltonian, modes, mol.e_nuc, h, g
    )
    report.fermion_terms = len(ham)
    check_fermionic(report, ham, coeffs)
    hf_state = occupation_state(modes, mol.n_elec)
    one = RealVec.from_array(np.ones(1))
    energy = ham.mat_elem_real(coeffs, hf_state, one, hf_state, one)
    error = abs(energy - mol.e_hf)
    report.check(
        "fermionic <HF|H|HF> == PySCF's HF energy",
        error < REFERENCE_AGREES,
        f"  (error {error:.0e})",
    )
    every = np.arange(2**report.n_mode)
    occupations = (every[:, None] >> np.arange(report.n_mode)) & 1
    one_body_diagonal = mol.e_nuc + occupations @ np.diag(h)
    qubit_path(report, modes, ham, coeffs, hf_state, one_body_diagonal, mol.e_hf)
    return report


def hubbard_reference(n_site, t, u, n_elec):
    """Exact diagonalisation of the Hubbard ring in its n_elec sector, independent of the
    library: mode k is bit k of a basis state's integer, and cb on |x> gives the sign
    (-1)^(number of occupied modes below b). Returns the sector's states, its matrix and its
    lowest eigenvalue."""
    n_mode = 2 * n_site
    every = np.arange(2**n_mode)
    basis = every[popcount(every, n_mode) == n_elec]
    sites = np.arange(n_site)
    up, down = (basis[:, None] >> 2 * sites) & 1, (basis[:, None] >> 2 * sites + 1) & 1
    matrix = scipy.sparse.diags(u * (up & down).sum(axis=1).astype(float)).tocsr()
    for i, j in hubbard_bonds(n_site):
        for spin in (0, 1):
            a, b = 2 * i + spin, 2 * j + spin
            for cre, ann in ((a, b), (b, a)):
                matrix = matrix + hop(basis, cre, ann, -t)
    matrix = matrix.tocsr()
    return basis, matrix, ground_energy(matrix)


def hop(basis, cre, ann, t):
    """t c+cre cann on the sector with the given (sorted) basis states."""
    n = len(basis)
    source = basis[(((basis >> ann) & 1) == 1) & (((basis >> cre) & 1) == 0)]
    middle = source ^ (1 << ann)
    signs = (-1.0) ** (
        popcount(source & ((1 << ann) - 1), ann) + popcount(middle & ((1 << cre) - 1), cre)
    )
    target = middle | (1 << cre)
    rows, cols = np.searchsorted(basis, target), np.searchsorted(basis, source)
    return scipy.sparse.csr_matrix((t * signs, (rows, cols)), shape=(n, n))


def run_hubbard():
    n_site, n_elec = HUBBARD_SITES, HUBBARD_SITES
    report = Report(f"Hubbard {n_site}", 2 * n_site, n_elec, "exact diagonalisation")
    basis, reference, report.reference = report.run(
        "reference",
        "reference diagonalisation",
        hubbard_reference,
        n_site,
        HUBBARD_T,
        HUBBARD_U,
        n_elec,
    )
    modes = Modes.from_pair_count_spin_minor(n_site)
    ham, coeffs = report.run(
        "build",
        "build and normal-order H",
        hubbard_hamiltonian,
        modes,
        n_site,
        HUBBARD_T,
        HUBBARD_U,
    )
    report.fermion_terms = len(ham)
    check_fermionic(report, ham, coeffs)
    qubit_path(report, modes, ham, coeffs, None, np.zeros(2**report.n_mode), None)
    # Jordan-Wigner puts mode k on qubit k, the bit of weight 2^k: its sector is the reference's
    # basis in the same order, so the two matrices must agree entry by entry.
    report.check("JW sector == reference basis", np.array_equal(report.jw_sector, basis))
    error = abs(report.jw_block - reference).max()
    report.check(
        "JW sector matrix == reference matrix, entry by entry",
        error < ATOL,
        f"  (error {error:.0e})",
    )
    return report


# --- Summary -----------------------------------------------------------------------------------


def print_tables(reports, total):
    names = list(ENCODINGS)
    print("\n" + "=" * 100)
    header = f"{'system':<11}{'modes':>6}{'elec':>5}{'fermionic':>10}  " + "".join(
        f"{n:>7}" for n in names
    )
    print(header + f"  {'E ground (JW)':>16}{'E reference':>16}{'max error':>10}  reference")
    for r in reports:
        counts = "".join(f"{r.qubit_terms[n]:>7}" for n in names)
        error = max(abs(e - r.reference) for e in r.energies.values())
        print(
            f"{r.system:<11}{r.n_mode:>6}{r.n_elec:>5}{r.fermion_terms:>10}  {counts}"
            f"  {r.energies['JW']:>16.10f}{r.reference:>16.10f}{error:>10.1e}  {r.reference_name}"
        )
    print("(Pauli strings per encoding; energies in Hartree, for Hubbard in units of t)")
    steps = ["reference", "build", "map", "sparse", "eigsh"]
    print(f"\n{'seconds':<11}" + "".join(f"{s:>11}" for s in steps) + f"{'total':>11}")
    for r in reports:
        row = "".join(f"{r.seconds.get(s, 0.0):>11.3f}" for s in steps)
        print(f"{r.system:<11}{row}{sum(r.seconds.values()):>11.3f}")
    print(f"whole demo: {total:.1f} s")


def main():
    start = time.perf_counter()
    reports = []
    for name, atoms in MOLECULES.items():
        print(f"\n== {name}, {BASIS.upper()} ==")
        reports.append(run_molecule(name, atoms))
    print(f"\n== Fermi-Hubbard ring: {HUBBARD_SITES} sites, t = {HUBBARD_T}, U = {HUBBARD_U} ==")
    reports.append(run_hubbard())
    print_tables(reports, time.perf_counter() - start)
    if FAILED:
        print(f"\n{len(FAILED)} check(s) failed: {', '.join(FAILED)}")
        sys.exit(1)
    print("\nAll checks passed.")


if __name__ == "__main__":
    main()
