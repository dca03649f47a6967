"""The way in for chemistry: Hamiltonians from a PySCF calculation (with or without an active
space), and the model operators that go with them, all on spin orbitals interleaved as
everywhere in this library (mode 2p is spatial orbital p with spin up, 2p + 1 with spin down).

PySCF is imported only inside ``molecular_hamiltonian``; it is not a dependency of this package
(``pip install tovu[chem]`` adds it).

>>> from tovu.chem import number_operator, sz_operator
>>> number_operator(2)
FermionSum(2 terms on 2 modes: 1 F0^ F0 + 1 F1^ F1)
>>> sz_operator(1)
FermionSum(2 terms on 2 modes: 0.5 F0^ F0 - 0.5 F1^ F1)
"""

from __future__ import annotations

from typing import Any

import numpy as np

from ._common import as_count, expect, is_scalar
from ._fermion import FermionSum

__all__ = [
    "fermi_hubbard",
    "molecular_hamiltonian",
    "number_operator",
    "s_squared_operator",
    "sz_operator",
]


def molecular_hamiltonian(
    mean_field: Any, *, active_electrons: int | None = None, active_orbitals: int | None = None
) -> FermionSum:
    """The electronic Hamiltonian of a converged PySCF RHF or ROHF calculation, in its molecular
    orbitals, as a ``FermionSum`` on 2 x (number of orbitals) spin orbitals.

    With `active_electrons` and `active_orbitals`, the orbitals below the active ones are doubly
    occupied and frozen: their energy folds into the constant and their mean field into the
    one-body part, as PySCF's CASCI does, so the lowest energy of the result in the sector of
    `active_electrons` electrons is CASCI's. Both or neither must be given.

    >>> from pyscf import gto, scf
    >>> hf = scf.RHF(gto.M(atom="H 0 0 0; H 0 0 0.7414", basis="sto-3g")).run(verbose=0)
    >>> h = molecular_hamiltonian(hf)
    >>> h.n_modes, h.is_hermitian(1e-12), h.conserves_particle_number()
    (4, True, True)
    >>> round(float(h.ground_state(2)[0][0]), 6)  # full CI
    -1.13727
    """
    from pyscf import ao2mo, mcscf, scf

    if not isinstance(mean_field, scf.hf.SCF):
        raise TypeError(f"expected a PySCF mean-field object, got {type(mean_field).__name__}")
    if mean_field.mo_coeff is None:
        raise ValueError("the mean-field calculation has not been run")
    coeff = np.asarray(mean_field.mo_coeff)
    if coeff.ndim != 2:
        raise ValueError("expected restricted orbitals (RHF or ROHF), not unrestricted ones")
    mol = mean_field.mol
    n_orbital = coeff.shape[1]
    if (active_electrons is None) != (active_orbitals is None):
        raise ValueError("give both active_electrons and active_orbitals, or neither")
    if active_electrons is None:
        one = coeff.T @ mean_field.get_hcore() @ coeff
        two = ao2mo.restore(1, ao2mo.kernel(mol, coeff), n_orbital)
        return FermionSum.from_integrals(mol.energy_nuc(), one, two)
    n_active = as_count(active_orbitals, "active_orbitals")
    n_electrons = as_count(active_electrons, "active_electrons")
    core_electrons = mol.nelectron - n_electrons
    if core_electrons < 0 or core_electrons % 2:
        raise ValueError(
            f"{n_electrons} active electrons of {mol.nelectron} leave {core_electrons} in the "
            "core, which must be a non-negative even number (doubly occupied orbitals)"
        )
    n_core = core_electrons // 2
    if n_active == 0 or n_core + n_active > n_orbital:
        raise ValueError(
            f"{n_active} active orbitals above {n_core} core orbitals do not fit the molecule's "
            f"{n_orbital} orbitals"
        )
    if n_electrons > 2 * n_active:
        raise ValueError(f"{n_electrons} electrons do not fit {n_active} active orbitals")
    casci = mcscf.CASCI(mean_field, n_active, n_electrons)
    one, core_energy = casci.get_h1eff()
    two = ao2mo.restore(1, casci.get_h2eff(), n_active)
    return FermionSum.from_integrals(core_energy, one, two)


def number_operator(n_modes: int) -> FermionSum:
    """N = sum_k a+_k a_k on `n_modes` modes.

    >>> number_operator(3).n_modes
    3
    """
    n = as_count(n_modes, "n_modes")
    return FermionSum.from_ladder_strings([([(k, True), (k, False)], 1.0) for k in range(n)], n)


def sz_operator(n_spatial: int) -> FermionSum:
    """S_z = 1/2 sum_p (n_p,up - n_p,down) on `n_spatial` spatial orbitals (2 n_spatial modes).

    >>> len(sz_operator(2))
    4
    """
    n = as_count(n_spatial, "n_spatial")
    terms = [([(k, True), (k, False)], 0.5 if k % 2 == 0 else -0.5) for k in range(2 * n)]
    return FermionSum.from_ladder_strings(terms, 2 * n)


def s_squared_operator(n_spatial: int) -> FermionSum:
    """``S^2 = S_- S_+ + S_z (S_z + 1)`` on `n_spatial` spatial orbitals, normal-ordered.

    >>> from tovu import FermionStates
    >>> singlet = FermionStates.hartree_fock(2, 2)  # both spins of one orbital
    >>> s_squared_operator(1).apply(singlet)
    FermionStates(0 basis states on 2 modes: 0)
    """
    n = as_count(n_spatial, "n_spatial")
    m = 2 * n
    # S_+ = sum_p a+_p,up a_p,down and S_- its adjoint.
    raise_ = FermionSum.from_ladder_strings(
        [([(2 * p, True), (2 * p + 1, False)], 1.0) for p in range(n)], n_modes=m
    )
    sz = sz_operator(n)
    return raise_.adjoint() * raise_ + sz * sz + sz


def fermi_hubbard(
    x_dim: int,
    y_dim: int,
    tunneling: float,
    coulomb: float,
    *,
    chemical_potential: float = 0.0,
    periodic: bool = True,
    spinless: bool = False,
) -> FermionSum:
    """The Fermi-Hubbard model on an x_dim by y_dim grid of sites (site (x, y) is number
    x + x_dim y): ``-t sum_<ij>,s (a+_is a_js + h.c.) + U sum_i n_i,up n_i,down - mu sum_i n_i``.
    With spin, mode 2i is site i spin up and 2i + 1 spin down; `spinless` has one mode per site
    and the interaction ``U sum_<ij> n_i n_j`` between neighbours. A neighbour pair is counted
    once; with `periodic` the grid wraps around (a side of 2 gives its pair once, not twice).

    >>> len(fermi_hubbard(2, 1, 1.0, 4.0))
    6
    """
    nx, ny = as_count(x_dim, "x_dim"), as_count(y_dim, "y_dim")
    for name, value in (
        ("tunneling", tunneling),
        ("coulomb", coulomb),
        ("chemical_potential", chemical_potential),
    ):
        if not is_scalar(value):
            raise TypeError(f"{name} must be a number, got {type(value).__name__}")
    expect(periodic, bool, "periodic")
    expect(spinless, bool, "spinless")
    sites = nx * ny
    if sites == 0:
        raise ValueError("the grid needs at least one site")
    pairs = _neighbour_pairs(nx, ny, periodic)
    spins = [0] if spinless else [0, 1]
    width = 1 if spinless else 2
    terms: list[tuple[list[tuple[int, bool]], complex]] = []
    for i, j in pairs:
        for s in spins:
            a, b = width * i + s, width * j + s
            terms.append(([(a, True), (b, False)], -tunneling))
            terms.append(([(b, True), (a, False)], -tunneling))
    if spinless:
        for i, j in pairs:
            terms.append(([(i, True), (i, False), (j, True), (j, False)], coulomb))
    else:
        for i in range(sites):
            up, down = 2 * i, 2 * i + 1
            terms.append(([(up, True), (up, False), (down, True), (down, False)], coulomb))
    for k in range(width * sites):
        terms.append(([(k, True), (k, False)], -chemical_potential))
    return FermionSum.from_ladder_strings(terms, n_modes=width * sites)


def _neighbour_pairs(nx: int, ny: int, periodic: bool) -> list[tuple[int, int]]:
    """Each pair of neighbouring sites once, in a fixed order."""
    found: set[tuple[int, int]] = set()
    pairs = []
    for y in range(ny):
        for x in range(nx):
            i = x + nx * y
            for dx, dy in ((1, 0), (0, 1)):
                tx, ty = x + dx, y + dy
                if periodic:
                    tx, ty = tx % nx, ty % ny
                elif tx >= nx or ty >= ny:
                    continue
                j = tx + nx * ty
                key = (min(i, j), max(i, j))
                if i != j and key not in found:
                    found.add(key)
                    pairs.append(key)
    return pairs
