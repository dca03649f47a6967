"""Whole molecules, from PySCF's integrals to the ground-state energy: the Hamiltonian of the
integrals, on qubits under Jordan-Wigner, its matrix in the sector of the molecule's electrons,
and the lowest eigenvalue. PySCF's integrals are the shared input (computed once, not timed);
each library takes its own route from them, and every answer must agree with PySCF's FCI energy
(CASCI's for an active space) to 1e-8 Ha.

The active space of 20 spin orbitals is beyond the peers' usual route, the matrix of the whole
2^20-dimensional space cut down to the sector: Qiskit's sparse matrix of its 3,387 strings asks
for 14.2 GB in one allocation and fails under a 14 GB limit, and PennyLane's took 366 s and a
10.4 GB peak for the whole-space matrix alone, before its sector and solver (both measured once
on this machine, see ``NOT_RUN``). OpenFermion builds the sector's matrix
directly from the fermionic operator (``get_number_preserving_sparse_operator``), and that is
its row."""

import numpy as np
from scipy.sparse.linalg import eigsh
from workload import OURS, Workload

MOLECULES = {
    "LiH": "Li 0 0 0; H 0 0 1.5949",
    "H2O": "O 0 0 0; H 0.7572 0.5865 0; H -0.7572 0.5865 0",
}
# Active spaces: (atom, basis, active electrons, active orbitals), from RHF; the frozen core is
# folded in as PySCF's CASCI does.
ACTIVE_SPACES = {
    "N2 CAS(4e,10o)": ("N 0 0 0; N 0 0 1.0977", "6-31g", 4, 10),
}
# Peers whose route cannot run a workload on this machine, with the evidence.
NOT_RUN = {
    "N2 CAS(4e,10o)": {
        "qiskit-nature": "whole-space matrix: one 14.2 GB allocation, failed under a 14 GB limit",
        "pennylane": "whole-space matrix alone: 366 s and 10.4 GB peak, measured once",
    },
}
_INTEGRALS = {}


def integrals(name):
    """(constant, h_pq, (pq|rs) in chemists' order, electrons, reference energy) in the molecular
    orbitals of RHF in STO-3G, or in an active space of ``ACTIVE_SPACES`` (CASCI's effective
    integrals and energy)."""
    if name not in _INTEGRALS:
        from pyscf import ao2mo, fci, gto, lib, mcscf, scf

        lib.num_threads(1)
        if name in ACTIVE_SPACES:
            atom, basis, n_active_e, n_active_o = ACTIVE_SPACES[name]
            mol = gto.M(atom=atom, basis=basis, verbose=0)
            hf = scf.RHF(mol).run()
            cas = mcscf.CASCI(hf, n_active_o, n_active_e)
            e_ref = cas.kernel()[0]
            one, constant = cas.get_h1eff()
            two = ao2mo.restore(1, cas.get_h2eff(), n_active_o)
            _INTEGRALS[name] = (constant, one, two, n_active_e, e_ref)
            return _INTEGRALS[name]
        mol = gto.M(atom=MOLECULES[name], basis="sto-3g", verbose=0)
        hf = scf.RHF(mol).run()
        c = hf.mo_coeff
        one = c.T @ hf.get_hcore() @ c
        two = ao2mo.restore(1, ao2mo.kernel(mol, c), c.shape[1])
        e_fci = fci.FCI(hf).kernel()[0]
        _INTEGRALS[name] = (mol.energy_nuc(), one, two, mol.nelectron, e_fci)
    return _INTEGRALS[name]


def lowest_in_sector(matrix, n_modes, n_electrons):
    """The lowest eigenvalue of a Jordan-Wigner matrix (mode k is bit k of an index) among the
    basis states with n_electrons occupied."""
    index = np.arange(1 << n_modes)
    counts = sum((index >> k) & 1 for k in range(n_modes))
    keep = index[counts == n_electrons]
    block = matrix[keep][:, keep].tocsr()
    return float(eigsh(block, k=1, which="SA")[0][0])


def ours_run(name):
    from tovu import FermionSum

    constant, one, two, n_e, _ = integrals(name)

    def run():
        h = FermionSum.from_integrals(constant, one, two)
        return float(h.ground_state(n_e)[0][0])

    return run


def openfermion_run(name):
    import openfermion as of

    constant, one, two, n_e, _ = integrals(name)
    n_modes = 2 * one.shape[0]

    def run():
        # OpenFermion's two-body tensor multiplies a+p a+q ar as: (ps|qr) lands at [p, q, r, s].
        one_s, two_s = of.chem.molecular_data.spinorb_from_spatial(one, two.transpose(0, 2, 3, 1))
        op = of.InteractionOperator(constant, one_s, 0.5 * two_s)
        if name in ACTIVE_SPACES:
            # Its own route to a sector's matrix, straight from the fermionic operator.
            matrix = of.linalg.get_number_preserving_sparse_operator(
                of.get_fermion_operator(op), n_modes, n_e, spin_preserving=False
            )
            return float(eigsh(matrix, k=1, which="SA")[0][0])
        qubit = of.jordan_wigner(of.get_fermion_operator(op))
        return lowest_in_sector(of.get_sparse_operator(qubit, n_modes), n_modes, n_e)

    return run


def qiskit_nature_run(name):
    from qiskit_nature.second_q.hamiltonians import ElectronicEnergy
    from qiskit_nature.second_q.mappers import JordanWignerMapper

    constant, one, two, n_e, _ = integrals(name)
    n_modes = 2 * one.shape[0]

    def run():
        # Qiskit Nature's raw two-body integrals are in chemists' order, like PySCF's.
        energy = ElectronicEnergy.from_raw_integrals(one, two)
        qubit = JordanWignerMapper().map(energy.second_q_op())
        matrix = qubit.to_matrix(sparse=True)
        return lowest_in_sector(matrix, n_modes, n_e) + constant

    return run


def pennylane_run(name):
    import pennylane as qml

    constant, one, two, n_e, _ = integrals(name)
    n_modes = 2 * one.shape[0]

    def run():
        # PennyLane's observable takes the two-body integrals in the layout OpenFermion uses:
        # (ps|qr) at [p, q, r, s] for a+p a+q ar as (the answers are checked against FCI).
        sentence = qml.qchem.fermionic_observable(
            np.array([constant]), one, two.transpose(0, 2, 3, 1)
        )
        qubit = qml.jordan_wigner(sentence, ps=True)
        matrix = qubit.to_mat(wire_order=list(range(n_modes)), format="csr")
        # PennyLane's first wire is the most significant bit of an index: reverse the bits.
        index = np.arange(1 << n_modes)
        reversed_index = sum(((index >> k) & 1) << (n_modes - 1 - k) for k in range(n_modes))
        matrix = matrix[reversed_index][:, reversed_index]
        return lowest_in_sector(matrix, n_modes, n_e)

    return run


RUNS = {
    OURS: ours_run,
    "openfermion": openfermion_run,
    "qiskit-nature": qiskit_nature_run,
    "pennylane": pennylane_run,
}


def setup(library, name):
    return RUNS[library](name)


def answer(library, result):
    return result


def same_energy(ours, theirs, where):
    assert abs(ours - theirs) < 1e-8, f"{where}: {ours} against {theirs}"


def workloads():
    out = []
    for name in [*MOLECULES, *ACTIVE_SPACES]:
        constant, one, _, n_e, e_ref = integrals(name)
        assert abs(ours_run(name)() - e_ref) < 1e-8, f"{name}: not PySCF's energy"
        n_modes = 2 * one.shape[0]
        where = "active space" if name in ACTIVE_SPACES else "from PySCF integrals"
        skipped = NOT_RUN.get(name, {})
        out.append(
            Workload(
                f"{name} ground-state energy, {where} (Jordan-Wigner, sector)",
                f"{n_modes} spin orbitals, {n_e} electrons",
                setup,
                (name,),
                [library for library in RUNS if library not in skipped],
                answer,
                same_energy,
                not_run=skipped,
            )
        )
    return out
