"""Tovu's main job: potential-energy curves of H2 and LiH, exact on qubits, and the whole path
from a PySCF calculation to a ground-state energy for H2, LiH, H2O and a Hubbard ring, every step
checked.

PySCF supplies the restricted Hartree-Fock calculation at each geometry (STO-3G basis) and the
reference energies, full CI and CASCI, computed in the same run. ``tovu.chem`` turns the
Hartree-Fock calculation into the molecule's fermionic Hamiltonian on interleaved spin orbitals
(with an active space: CASCI's Hamiltonian, the core folded in). Tovu maps it to qubits under the
Jordan-Wigner, parity and Bravyi-Kitaev encodings and builds the SciPy sparse matrices; the
electron-number sector is read off the number operator mapped with the same encoding (a diagonal
operator under every encoding), and the lowest eigenvalue of the Hamiltonian's block on it must
equal PySCF's full-CI (or CASCI) energy, and the mapped Hartree-Fock state's energy PySCF's
Hartree-Fock energy.

1. Equilibrium geometries of H2, LiH and H2O: the library's own checks of the Hamiltonian, the
   fermionic ground state and its spin against PySCF's, every encoding step by step, the
   paraparticular encoding's properties, the qubits that the Z2 symmetries remove (the
   Hartree-Fock sector's tapered Hamiltonian must still give the full-CI energy), the
   measurement groups (each made diagonal by its own circuit), and the sizes and seconds of each
   step.
2. A Fermi-Hubbard ring from ``tovu.chem.fermi_hubbard``, checked against an exact
   diagonalisation written here with NumPy and SciPy alone, entry by entry.
3. Potential-energy curves: H2 from 0.5 to 2.5 Angstrom and LiH from 1.0 to 3.5 Angstrom, LiH
   also in an active space of 2 electrons in 4 orbitals, every geometry checked as above; a
   table, and the picture potential_energy_curves.png beside this file.

Run with `make demo`, which sets up an environment with PySCF and matplotlib for it. Exits
non-zero when any check fails.
"""

import math
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np
import scipy.sparse
import scipy.sparse.linalg
from pyscf import fci, gto, lib, mcscf, scf

from tovu import FermionStates
from tovu.chem import fermi_hubbard, molecular_hamiltonian, number_operator, s_squared_operator

BASIS = "sto-3g"

# Bond lengths of the curves, in Angstrom.
H2_BONDS = np.linspace(0.5, 2.5, 21)
LIH_BONDS = np.linspace(1.0, 3.5, 21)
# LiH's active space: the Li 1s core frozen, 2 electrons in the bonding sigma orbital, the next
# sigma orbital and the two pi orbitals (the highest orbital, sigma*, left out).
LIH_ACTIVE_ELECTRONS, LIH_ACTIVE_ORBITALS = 2, 4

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

# Fermi-Hubbard ring: 8 sites with periodic boundary, so the bond from the last site back to the
# first crosses every other mode and its fermionic sign is not trivial.
HUBBARD_SITES, HUBBARD_T, HUBBARD_U = 8, 1.0, 4.0

ATOL = 1e-12  # Hermiticity, particle number, symmetry and closure of the matrices
ENCODINGS_AGREE = 1e-9  # the ground-state energies of the three fermionic encodings
REFERENCE_AGREES = 1e-8  # our energies against PySCF's (or the Hubbard reference)
SPIN_AGREES = 1e-6  # <S^2> of our ground state against PySCF's for its full-CI vector

# The encodings that keep the fermionic signs between modes (short name: the library's name).
FERMIONIC = {"JW": "jordan_wigner", "parity": "parity", "BK": "bravyi_kitaev"}
PARAPARTICULAR = "paraparticular"

PICTURE = Path(__file__).with_name("potential_energy_curves.png")


class Checks:
    """Every check's outcome. Printed one per line, or in a quiet run only when it fails; any
    failure makes the demo exit non-zero."""

    def __init__(self):
        self.count = 0
        self.failed = []

    def __call__(self, system, name, ok, detail="", quiet=False):
        self.count += 1
        if not ok:
            self.failed.append(f"{system}: {name}{detail}")
        if not ok or not quiet:
            where = f"{system}: " if quiet else ""  # a quiet run's lines stand alone
            print(f"    {'ok    ' if ok else 'FAILED'} {where}{name}{detail}")
        return ok


CHECK = Checks()


def timed(seconds, step, fn, *args):
    """fn(*args), its time added to seconds[step]."""
    start = time.perf_counter()
    result = fn(*args)
    seconds[step] = seconds.get(step, 0.0) + time.perf_counter() - start
    return result


# --- Reference data from PySCF -----------------------------------------------------------------


@dataclass
class Reference:
    """PySCF at one geometry: the converged RHF and the full-CI energy and vector."""

    mean_field: object
    n_elec: int
    n_orb: int
    e_hf: float
    e_fci: float
    fci_spin_square: float


def pyscf_reference(system, atoms, quiet):
    mol = gto.M(atom=atoms, basis=BASIS, unit="Angstrom", verbose=0)
    mean_field = scf.RHF(mol)
    mean_field.conv_tol = 1e-12
    mean_field.kernel()
    CHECK(system, "PySCF's RHF converged", mean_field.converged, quiet=quiet)
    solver = fci.FCI(mean_field)
    e_fci, vector = solver.kernel()
    n_orb = mean_field.mo_coeff.shape[1]
    spin_square = solver.spin_square(vector, n_orb, mol.nelectron)[0]
    return Reference(mean_field, mol.nelectron, n_orb, mean_field.e_tot, e_fci, spin_square)


def casci_energy(mean_field, n_elec, n_orb):
    return mcscf.CASCI(mean_field, n_orb, n_elec).run().e_tot


# --- The Hamiltonian on qubits -----------------------------------------------------------------

_SECTORS = {}


def electron_sector(system, name, encoding, n_modes, n_elec, quiet):
    """The basis indices where the number operator, mapped with this encoding, equals the
    electron count; the checks that it is diagonal and that the sector has the size of the
    occupation sector run once per encoding, mode count and electron count."""
    key = (encoding, n_modes, n_elec)
    if key not in _SECTORS:
        matrix = number_operator(n_modes).to_qubits(encoding).to_sparse()
        off_diagonal = matrix - scipy.sparse.diags(matrix.diagonal())
        CHECK(
            system,
            f"{name}: number operator is diagonal",
            off_diagonal.count_nonzero() == 0,
            "",
            quiet,
        )
        sector = np.flatnonzero(np.abs(matrix.diagonal() - n_elec) < ATOL)
        CHECK(
            system,
            f"{name}: {len(sector)} basis states with {n_elec} electrons",
            len(sector) == math.comb(n_modes, n_elec),
            quiet=quiet,
        )
        _SECTORS[key] = sector
    return _SECTORS[key]


def largest_coupling(matrix, differ):
    """The largest |entry| among those whose (row, column) pair is selected by differ. Entries
    that vanish exactly in theory may hold the rounding noise of coefficient sums."""
    coo = matrix.tocoo()
    return np.abs(coo.data[differ(coo.row, coo.col)]).max(initial=0.0)


def is_hermitian(matrix):
    difference = matrix - matrix.conj().T
    return difference.nnz == 0 or abs(difference).max() < ATOL


def restrict(system, name, matrix, sector, quiet):
    """The block of the sector, after checking that the Hamiltonian couples it to nothing
    outside and that it is real."""
    inside = np.zeros(matrix.shape[0], dtype=bool)
    inside[sector] = True
    leak = largest_coupling(matrix[sector], lambda _, col: ~inside[col])
    CHECK(
        system,
        f"{name}: sector closed under H",
        leak < ATOL,
        f"  (largest coupling {leak:.0e})",
        quiet,
    )
    block = matrix[sector][:, sector]
    imaginary = abs(block.imag).max() if block.nnz else 0.0
    CHECK(system, f"{name}: real matrix", imaginary < ATOL, quiet=quiet)
    return block.real.tocsr()


def lowest_eigenvalue(block):
    if block.shape[0] <= 400:
        return np.linalg.eigvalsh(block.toarray())[0]
    start = np.random.default_rng(0).standard_normal(block.shape[0])
    return scipy.sparse.linalg.eigsh(block, k=1, which="SA", v0=start)[0][0]


@dataclass
class OnQubits:
    """One encoding's results: Pauli term count, sector ground energy, Hartree-Fock energy."""

    terms: int
    energy: float
    hf_energy: complex | None
    matrix: object  # the whole qubit matrix
    sector: object  # the basis indices of the electron sector
    block: object  # the matrix on them


def on_qubits(system, h, n_elec, name, seconds, quiet, with_hf=True):
    """The Hamiltonian mapped under one encoding, its matrix, its lowest energy among the states
    of n_elec electrons and (with_hf) the mapped Hartree-Fock state's energy."""
    encoding = FERMIONIC[name]
    pauli = timed(seconds, "map", h.to_qubits, encoding)
    matrix = timed(seconds, "sparse", pauli.to_sparse)
    CHECK(system, f"{name}: Hermitian matrix", is_hermitian(matrix), quiet=quiet)
    sector = electron_sector(system, name, encoding, h.n_modes, n_elec, quiet)
    block = restrict(system, name, matrix, sector, quiet)
    energy = timed(seconds, "solve", lowest_eigenvalue, block)
    hf_energy = None
    if with_hf:
        state = FermionStates.hartree_fock(n_elec, h.n_modes).to_qubits(encoding)
        hf_energy = pauli.expectation(state)
    return OnQubits(len(pauli), energy, hf_energy, matrix, sector, block)


def check_energies(system, results, reference, reference_name, e_hf, quiet):
    """The encodings' sector energies against each other and the reference; their Hartree-Fock
    energies against PySCF's."""
    energies = [r.energy for r in results.values()]
    spread = max(energies) - min(energies)
    CHECK(
        system,
        "JW, parity and BK energies agree",
        spread < ENCODINGS_AGREE,
        f"  (spread {spread:.1e})",
        quiet,
    )
    error = max(abs(e - reference) for e in energies)
    CHECK(
        system,
        f"energies == {reference_name}",
        error < REFERENCE_AGREES,
        f"  (error {error:.1e})",
        quiet,
    )
    if e_hf is not None:
        hf_error = max(abs(r.hf_energy - e_hf) for r in results.values())
        CHECK(
            system,
            "<HF|H|HF> == PySCF's RHF energy under every encoding",
            hf_error < REFERENCE_AGREES,
            f"  (error {hf_error:.0e})",
            quiet,
        )


# --- Potential-energy curves -------------------------------------------------------------------


@dataclass
class CurvePoint:
    bond: float
    e_hf: float
    e_fci: float
    energies: dict  # encoding -> our sector ground energy
    hf_energies: dict  # encoding -> our <HF|H|HF>
    e_casci: float = math.nan
    active: dict = field(default_factory=dict)  # encoding -> our active-space ground energy


def curve_point(system, element, bond, active, seconds):
    """One geometry of a diatomic molecule along z: the full Hamiltonian, and with `active`
    (electrons, orbitals) the active-space one, under the three encodings."""
    label = f"{system} at {bond:.3f} A"
    atoms = [(element, (0.0, 0.0, 0.0)), ("H", (0.0, 0.0, bond))]
    ref = timed(seconds, "PySCF", pyscf_reference, label, atoms, True)
    h = timed(seconds, "build", molecular_hamiltonian, ref.mean_field)
    results = {name: on_qubits(label, h, ref.n_elec, name, seconds, True) for name in FERMIONIC}
    check_energies(label, results, ref.e_fci, "PySCF FCI", ref.e_hf, True)
    point = CurvePoint(
        bond,
        ref.e_hf,
        ref.e_fci,
        {name: r.energy for name, r in results.items()},
        {name: r.hf_energy.real for name, r in results.items()},
    )
    if active is not None:
        n_elec, n_orb = active
        label = f"{label}, CAS({n_elec}, {n_orb})"
        point.e_casci = timed(seconds, "PySCF", casci_energy, ref.mean_field, n_elec, n_orb)
        h_active = timed(
            seconds,
            "build",
            lambda: molecular_hamiltonian(
                ref.mean_field, active_electrons=n_elec, active_orbitals=n_orb
            ),
        )
        CHECK(
            label,
            f"active Hamiltonian on 2 x {n_orb} modes",
            h_active.n_modes == 2 * n_orb,
            quiet=True,
        )
        # The active Hartree-Fock determinant with the frozen core is the whole RHF determinant.
        results = {
            name: on_qubits(label, h_active, n_elec, name, seconds, True) for name in FERMIONIC
        }
        check_energies(label, results, point.e_casci, "PySCF CASCI", ref.e_hf, True)
        point.active = {name: r.energy for name, r in results.items()}
    return point


def run_curve(system, element, bonds, active=None):
    seconds = {}
    start = time.perf_counter()
    points = [curve_point(system, element, float(bond), active, seconds) for bond in bonds]
    elapsed = time.perf_counter() - start
    print_curve(system, points, active)
    steps = ", ".join(f"{step} {s:.2f}" for step, s in seconds.items())
    print(f"  {len(points)} geometries in {elapsed:.2f} s ({steps})")
    return points


def print_curve(system, points, active):
    def worst(values, reference):
        return max(abs(v - reference) for v in values)

    header = f"  {'R / A':>6}{'E RHF':>15}{'E FCI':>15}{'Tovu (BK)':>15}"
    header += f"{'max error':>10}{'HF error':>10}"
    if active is not None:
        cas = f"CASCI({active[0]}, {active[1]})"
        header += f"{cas:>15}{'Tovu (BK)':>15}{'max error':>10}"
    print(header)
    for p in points:
        row = (
            f"  {p.bond:>6.3f}{p.e_hf:>15.10f}{p.e_fci:>15.10f}{p.energies['BK']:>15.10f}"
            f"{worst(p.energies.values(), p.e_fci):>10.1e}"
            f"{worst(p.hf_energies.values(), p.e_hf):>10.1e}"
        )
        if active is not None:
            row += (
                f"{p.e_casci:>15.10f}{p.active['BK']:>15.10f}"
                f"{worst(p.active.values(), p.e_casci):>10.1e}"
            )
        print(row)
    print("  (Hartree; max error over JW, parity and BK)")


# --- Equilibrium geometries, step by step ------------------------------------------------------


@dataclass
class Report:
    """What one system's run produced: sizes, energies and seconds per step."""

    system: str
    n_mode: int
    n_elec: int
    reference_name: str
    reference: float
    fermion_terms: int = 0
    qubit_terms: dict = field(default_factory=dict)
    energies: dict = field(default_factory=dict)
    seconds: dict = field(default_factory=dict)
    tapering: dict = field(default_factory=dict)  # encoding -> Tapered (molecules only)


def check_fermionic(system, h):
    """The library's own checks of the normal-ordered Hamiltonian."""
    CHECK(system, "H is Hermitian", h.is_hermitian(ATOL))
    CHECK(system, "H conserves the particle number", h.conserves_particle_number(ATOL))


def diagonal_of_one_body(h):
    """The diagonal of the constant and the c+k ck terms on every basis state (mode k is bit k
    of the index), read off the Hamiltonian's own terms."""
    terms = dict(h)
    every = np.arange(2**h.n_modes)
    occupations = (every[:, None] >> np.arange(h.n_modes)) & 1
    numbers = np.array([terms.get(f"F{k}^ F{k}", 0.0).real for k in range(h.n_modes)])
    return terms.get("", 0.0).real + occupations @ numbers


def popcount(x, n_bit):
    return sum((x >> k) & 1 for k in range(n_bit))


def check_paraparticular(report, h, jw_matrix):
    """What holds for the paraparticular encoding. Its ladder operators commute between modes
    (no sign strings), so its operator is not this Hamiltonian and has no energy to compare.
    Both it and Jordan-Wigner put the occupation of mode m on qubit m, and on a basis state the
    diagonal components give n_p for c+p cp under both, but for c+p c+q cp cq (p < q) -n_p n_q
    under Jordan-Wigner and +n_p n_q under the paraparticular encoding: the two diagonals add up
    to twice the constant plus the one-body diagonal."""
    system, n = report.system, report.n_mode
    pauli = timed(report.seconds, "map", h.to_qubits, PARAPARTICULAR)
    report.qubit_terms["PP"] = len(pauli)
    matrix = timed(report.seconds, "sparse", pauli.to_sparse)
    CHECK(system, "PP: Hermitian matrix", is_hermitian(matrix))
    leak = largest_coupling(matrix, lambda row, col: popcount(row, n) != popcount(col, n))
    CHECK(
        system,
        "PP: couples only states of equal occupation",
        leak < ATOL,
        f"  (largest coupling {leak:.0e})",
    )
    both = matrix.diagonal().real + jw_matrix.diagonal().real
    error = np.abs(both - 2.0 * diagonal_of_one_body(h)).max()
    CHECK(
        system,
        "PP: diagonal + JW diagonal == 2 (constant + one-body diagonal)",
        error < 1e-9,
        f"  (max error {error:.1e})",
    )
    print("    PP: no energy: without signs between modes it is a hard-core boson operator")


def qubit_steps(report, h, e_hf):
    """Every encoding of the Hamiltonian, checked step by step; returns the Jordan-Wigner
    results."""
    results = {}
    for name in FERMIONIC:
        results[name] = on_qubits(
            report.system, h, report.n_elec, name, report.seconds, False, e_hf is not None
        )
        report.qubit_terms[name] = results[name].terms
        report.energies[name] = results[name].energy
    check_energies(report.system, results, report.reference, report.reference_name, e_hf, False)
    check_paraparticular(report, h, results["JW"].matrix)
    return results["JW"]


def run_molecule(name, atoms):
    seconds = {}
    ref = timed(seconds, "reference", pyscf_reference, name, atoms, False)
    report = Report(name, 2 * ref.n_orb, ref.n_elec, "PySCF FCI", ref.e_fci, seconds=seconds)
    h = timed(seconds, "build", molecular_hamiltonian, ref.mean_field)
    report.fermion_terms = len(h)
    check_fermionic(name, h)
    hf = FermionStates.hartree_fock(ref.n_elec, h.n_modes)
    energy = hf.vdot(h.apply(hf))
    error = abs(energy - ref.e_hf)
    CHECK(
        name,
        "fermionic <HF|H|HF> == PySCF's RHF energy",
        error < REFERENCE_AGREES,
        f"  (error {error:.0e})",
    )
    # The front door's own ground state, and its spin beside that of PySCF's full-CI vector.
    energies, states = timed(seconds, "ground_state", h.ground_state, ref.n_elec)
    error = abs(energies[0] - ref.e_fci)
    CHECK(
        name,
        "FermionSum.ground_state == PySCF FCI",
        error < REFERENCE_AGREES,
        f"  (error {error:.1e})",
    )
    s_squared = states[0].vdot(s_squared_operator(ref.n_orb).apply(states[0])).real
    error = abs(s_squared - ref.fci_spin_square)
    CHECK(
        name,
        "<S^2> of the ground state == PySCF's for its FCI vector",
        error < SPIN_AGREES,
        f"  ({s_squared:.1e} vs {ref.fci_spin_square:.1e})",
    )
    qubit_steps(report, h, ref.e_hf)
    report.tapering = timed(seconds, "tapering", taper_molecule, name, h, ref)
    return report


@dataclass
class Tapered:
    """One encoding's qubits before and after tapering, the tapered ground energy, and the
    measurement groups of the Hamiltonian (general and qubit-wise)."""

    qubits: int
    tapered_qubits: int
    energy: float
    groups: int
    qubit_wise_groups: int


def measurement_groups(system, name, pauli):
    """The Hamiltonian's measurement groups, general and qubit-wise: they must add up to it, and
    each general group must be made diagonal by its own Clifford circuit (which is refused for
    terms that do not commute)."""
    groups = pauli.group_commuting()
    qubit_wise = pauli.group_commuting(qubit_wise=True)
    CHECK(system, f"{name}: the measurement groups add up to H", sum(groups) == pauli)
    diagonal = all(
        all(set(s.split()) <= {f"Z{q}" for q in range(pauli.n_qubits)} for s, _ in rotated)
        for rotated in (g.conjugate_by(g.diagonalizing_gates()) for g in groups)
    )
    CHECK(system, f"{name}: each of {len(groups)} groups made diagonal by its circuit", diagonal)
    return len(groups), len(qubit_wise)


def taper_molecule(system, h, ref):
    """Under each encoding: the Z2 symmetries of the qubit Hamiltonian, the Hamiltonian tapered to
    the sector of the mapped Hartree-Fock state, and its lowest energy, which must be the full-CI
    energy again on fewer qubits."""
    out = {}
    for name, encoding in FERMIONIC.items():
        pauli = h.to_qubits(encoding)
        generators = pauli.z2_symmetries()
        state = FermionStates.hartree_fock(ref.n_elec, h.n_modes).to_qubits(encoding)
        tapered = pauli.taper(generators, state)
        CHECK(
            system,
            f"{name}: tapered to {tapered.n_qubits} of {pauli.n_qubits} qubits",
            tapered.n_qubits == pauli.n_qubits - len(generators),
        )
        energy = lowest_eigenvalue(tapered.to_sparse().real.tocsr())
        error = abs(energy - ref.e_fci)
        CHECK(
            system,
            f"{name}: tapered Hartree-Fock sector's ground energy == PySCF FCI",
            error < REFERENCE_AGREES,
            f"  (error {error:.1e})",
        )
        out[name] = Tapered(
            pauli.n_qubits, tapered.n_qubits, energy, *measurement_groups(system, name, pauli)
        )
    return out


# --- Fermi-Hubbard ring ------------------------------------------------------------------------


def hubbard_reference(n_site, t, u, n_elec):
    """Exact diagonalisation of the Hubbard ring in its n_elec sector, independent of the
    library: mode 2i + s is site i with spin s, mode k is bit k of a basis state's integer, and
    cb on |x> gives the sign (-1)^(number of occupied modes below b). Returns the sector's
    states, its matrix and its lowest eigenvalue."""
    n_mode = 2 * n_site
    every = np.arange(2**n_mode)
    basis = every[popcount(every, n_mode) == n_elec]
    sites = np.arange(n_site)
    up, down = (basis[:, None] >> 2 * sites) & 1, (basis[:, None] >> 2 * sites + 1) & 1
    matrix = scipy.sparse.diags(u * (up & down).sum(axis=1).astype(float)).tocsr()
    for i in range(n_site):
        j = (i + 1) % n_site
        for spin in (0, 1):
            a, b = 2 * i + spin, 2 * j + spin
            for cre, ann in ((a, b), (b, a)):
                matrix = matrix + hop(basis, cre, ann, -t)
    matrix = matrix.tocsr()
    return basis, matrix, lowest_eigenvalue(matrix)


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
    system = f"Hubbard {n_site}"
    seconds = {}
    basis, reference, e_ref = timed(
        seconds, "reference", hubbard_reference, n_site, HUBBARD_T, HUBBARD_U, n_elec
    )
    report = Report(system, 2 * n_site, n_elec, "exact diagonalisation", e_ref, seconds=seconds)
    h = timed(seconds, "build", fermi_hubbard, n_site, 1, HUBBARD_T, HUBBARD_U)
    report.fermion_terms = len(h)
    check_fermionic(system, h)
    jw = qubit_steps(report, h, None)
    # Jordan-Wigner puts mode k on qubit k, the bit of weight 2^k: its sector is the reference's
    # basis in the same order, so the two matrices must agree entry by entry.
    CHECK(system, "JW sector == reference basis", np.array_equal(jw.sector, basis))
    error = abs(jw.block - reference).max()
    CHECK(
        system,
        "JW sector matrix == reference matrix, entry by entry",
        error < ATOL,
        f"  (error {error:.0e})",
    )
    return report


# --- Summary -----------------------------------------------------------------------------------


def print_tables(reports):
    names = [*FERMIONIC, "PP"]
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
    print(f"\n{'tapering':<11}" + "".join(f"{n + ' qubits':>16}" for n in FERMIONIC), end="")
    print(f"{'E tapered (JW)':>18}{'max error':>10}{'groups (JW)':>13}{'qubit-wise':>12}")
    for r in reports:
        if not r.tapering:
            continue
        counts = "".join(f"{f'{t.qubits} -> {t.tapered_qubits}':>16}" for t in r.tapering.values())
        error = max(abs(t.energy - r.reference) for t in r.tapering.values())
        jw = r.tapering["JW"]
        print(
            f"{r.system:<11}{counts}{jw.energy:>18.10f}{error:>10.1e}"
            f"{jw.groups:>13}{jw.qubit_wise_groups:>12}"
        )
    print(
        "(the Hartree-Fock sector of the Z2 symmetries, error against PySCF FCI; measurement "
        "groups of the untapered Hamiltonian)"
    )
    steps = ["reference", "build", "ground_state", "map", "sparse", "solve", "tapering"]
    print(f"\n{'seconds':<11}" + "".join(f"{s:>13}" for s in steps) + f"{'total':>11}")
    for r in reports:
        row = "".join(f"{r.seconds.get(s, 0.0):>13.3f}" for s in steps)
        print(f"{r.system:<11}{row}{sum(r.seconds.values()):>11.3f}")


def plot_curves(curves):
    """Energy against bond length per molecule (top) and our energies' distance from PySCF's
    (bottom, logarithmic; an exact match is drawn at the floor)."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    floor = 1e-16
    markers = {"JW": ("o", 9), "parity": ("s", 6), "BK": ("^", 4)}
    figure, axes = plt.subplots(
        2, len(curves), figsize=(12, 8), sharex="col", height_ratios=[2, 1.2]
    )
    for column, (system, points, active) in enumerate(curves):
        top, bottom = axes[0, column], axes[1, column]
        bonds = [p.bond for p in points]
        top.plot(bonds, [p.e_fci for p in points], "-", color="black", lw=1.5, label="PySCF FCI")
        top.plot(bonds, [p.e_hf for p in points], "--", color="grey", lw=1.2, label="PySCF RHF")
        references = [(None, "FCI", [p.e_fci for p in points], "tab:blue")]
        if active is not None:
            cas = f"CASCI({active[0]}e, {active[1]}o)"
            top.plot(
                bonds,
                [p.e_casci for p in points],
                ":",
                color="tab:red",
                lw=1.5,
                label=f"PySCF {cas}",
            )
            references.append(("active", cas, [p.e_casci for p in points], "tab:red"))
        for key, name, reference, color in references:
            for enc, (marker, size) in markers.items():
                ours = [(p.active if key else p.energies)[enc] for p in points]
                label = f"Tovu {enc}" + (f", {cas}" if key else "")
                top.plot(
                    bonds, ours, marker, ms=size, mfc="none", mec=color, ls="none", label=label
                )
                errors = np.maximum(np.abs(np.subtract(ours, reference)), floor)
                bottom.plot(
                    bonds,
                    errors,
                    marker,
                    ms=size,
                    mfc="none",
                    mec=color,
                    ls="none",
                    label=f"{enc} vs {name}",
                )
        bottom.axhline(REFERENCE_AGREES, color="black", ls="--", lw=1, label="tolerance")
        bottom.set_yscale("log")
        bottom.set_ylim(floor / 3, 1e-5)
        bottom.text(
            0.99,
            0.95,
            f"an exact match is drawn at {floor:.0e}",
            transform=bottom.transAxes,
            ha="right",
            va="top",
            fontsize=7,
        )
        top.set_title(f"{system}, {BASIS.upper()}")
        top.set_ylabel("energy / Hartree")
        bottom.set_ylabel("|Tovu - PySCF| / Hartree")
        bottom.set_xlabel("bond length / Angstrom")
        top.legend(fontsize=8, ncol=2 if active else 1)
        # Above the errors and below the tolerance line.
        bottom.legend(
            fontsize=7, ncol=3 if active else 4, loc="lower left", bbox_to_anchor=(0, 0.42)
        )
        for ax in (top, bottom):
            ax.grid(alpha=0.3)
    figure.suptitle(
        "Ground-state energies on qubits (Jordan-Wigner, parity, Bravyi-Kitaev) against PySCF"
    )
    figure.tight_layout()
    figure.savefig(PICTURE, dpi=100)
    plt.close(figure)


def main():
    # The molecules are small: PySCF's threads would only wait for each other.
    lib.num_threads(1)
    start = time.perf_counter()
    reports = []
    for name, atoms in MOLECULES.items():
        print(f"\n== {name} at equilibrium, {BASIS.upper()} ==")
        reports.append(run_molecule(name, atoms))
    print(f"\n== Fermi-Hubbard ring: {HUBBARD_SITES} sites, t = {HUBBARD_T}, U = {HUBBARD_U} ==")
    reports.append(run_hubbard())

    print(f"\n== Potential-energy curves, {BASIS.upper()} ==")
    print("H2:")
    h2 = run_curve("H2", "H", H2_BONDS)
    print("LiH:")
    lih_active = (LIH_ACTIVE_ELECTRONS, LIH_ACTIVE_ORBITALS)
    lih = run_curve("LiH", "Li", LIH_BONDS, lih_active)
    plot_curves([("H2", h2, None), ("LiH", lih, lih_active)])
    print(f"  picture: {PICTURE}")
    print_tables(reports)
    print(f"\nwhole demo: {time.perf_counter() - start:.1f} s, {CHECK.count} checks")
    if CHECK.failed:
        print(f"\n{len(CHECK.failed)} check(s) failed:")
        for failure in CHECK.failed:
            print(f"  {failure}")
        sys.exit(1)
    print("All checks passed.")


if __name__ == "__main__":
    main()
