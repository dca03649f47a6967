"""Tapering a molecular Hamiltonian beside Qiskit (`Z2Symmetries.find_z2_symmetries`, then
`taper` in the Hartree-Fock sector) and PennyLane (`qml.symmetry_generators`, `qml.paulix_ops`,
`qml.qchem.optimal_sector`, `qml.taper`): from the qubit Hamiltonian of PySCF's integrals under
Jordan-Wigner (built once, not timed, and handed to each library in its own operator type) to
the tapered Hamiltonian of the Hartree-Fock sector. Every library must remove the same number of
qubits and give a tapered Hamiltonian with the same trace and the same trace of its square (per
dimension: the identity's coefficient and the sum of squared coefficients, which no choice of
Clifford changes), and, where the tapered matrix is small, the same lowest eigenvalue, PySCF's
FCI energy.

    python bench/tapering.py          # this module's rows alone
    python bench/table.py tapering    # the same rows through the table
"""

import sys

import numpy as np
from workload import OURS, Workload

MOLECULES = {
    "H2O STO-3G": ("O 0 0 0; H 0.7572 0.5865 0; H -0.7572 0.5865 0", "sto-3g"),
    "H2O 6-31G": ("O 0 0 0; H 0.7572 0.5865 0; H -0.7572 0.5865 0", "6-31g"),
}
ENERGY_QUBITS = 16  # the tapered lowest eigenvalue is compared up to this many qubits
_CACHE = {}


def molecule(name):
    """(qubit Hamiltonian under Jordan-Wigner, electrons, FCI energy or None)."""
    if name not in _CACHE:
        from pyscf import fci, gto, lib, scf

        from tovu import chem

        lib.num_threads(1)
        atom, basis = MOLECULES[name]
        mol = gto.M(atom=atom, basis=basis, verbose=0)
        hf = scf.RHF(mol).run()
        q = chem.molecular_hamiltonian(hf).to_qubits("jordan_wigner")
        small = q.n_qubits <= 16
        _CACHE[name] = (q, mol.nelectron, fci.FCI(hf).kernel()[0] if small else None)
    return _CACHE[name]


def ours_run(name):
    from tovu import FermionStates

    q, n_electrons, _ = molecule(name)
    state = FermionStates.hartree_fock(n_electrons, q.n_qubits).to_qubits("jordan_wigner")

    def run():
        generators = q.z2_symmetries()
        return len(generators), q.taper(generators, state)

    return run


def qiskit_run(name):
    from qiskit.quantum_info.analysis.z2_symmetries import Z2Symmetries

    from tovu import interop

    q, n_electrons, _ = molecule(name)
    op = interop.to_qiskit(q)
    occupied = np.arange(q.n_qubits) < n_electrons  # the Jordan-Wigner Hartree-Fock state

    def run():
        found = Z2Symmetries.find_z2_symmetries(op)
        # Each symmetry is a Z string here; its value on the Hartree-Fock state is the parity of
        # the occupied qubits it covers.
        sector = [-1 if np.count_nonzero(s.z & occupied) % 2 else 1 for s in found.symmetries]
        assert not any(s.x.any() for s in found.symmetries)
        z2 = Z2Symmetries(found.symmetries, found.sq_paulis, found.sq_list, sector)
        return len(found.symmetries), z2.taper(op)

    return run


def pennylane_run(name):
    import pennylane as qml

    from tovu import interop

    q, n_electrons, _ = molecule(name)
    h = interop.to_pennylane(q).operation()
    n = q.n_qubits

    def run():
        generators = qml.symmetry_generators(h)
        paulix = qml.paulix_ops(generators, n)
        sector = qml.qchem.optimal_sector(h, generators, n_electrons)
        return len(generators), qml.taper(h, generators, paulix, sector)

    return run


RUNS = {OURS: ours_run, "qiskit": qiskit_run, "pennylane": pennylane_run}


def setup(library, name):
    return RUNS[library](name)


def answer(library, result):
    """(qubits removed, identity coefficient, sum of squared magnitudes, lowest eigenvalue or
    None) of the tapered Hamiltonian."""
    from scipy.sparse.linalg import eigsh

    from tovu import interop

    removed, tapered = result
    if library == "qiskit":
        tapered = interop.from_qiskit(tapered)
    elif library == "pennylane":
        # PennyLane keeps the labels of the wires that stay: the register then counts up to
        # the highest of them, with idle qubits that change neither trace nor lowest eigenvalue.
        tapered = interop.from_pennylane(tapered)
    identity = sum((c for s, c in tapered if s == ""), 0j)
    squares = float(np.sum(np.abs(tapered.coeffs) ** 2))
    energy = None
    if tapered.n_qubits <= ENERGY_QUBITS:
        energy = float(eigsh(tapered.to_sparse(), k=1, which="SA", tol=1e-12)[0][0])
    return removed, identity, squares, energy


def same_tapering(ours, theirs, where):
    assert ours[0] == theirs[0], f"{where}: {theirs[0]} qubits removed, ours {ours[0]}"
    assert abs(ours[1] - theirs[1]) < 1e-8, f"{where}: trace {theirs[1]} against {ours[1]}"
    assert abs(ours[2] - theirs[2]) < 1e-8 * ours[2], f"{where}: {theirs[2]} against {ours[2]}"
    if ours[3] is not None and theirs[3] is not None:
        assert abs(ours[3] - theirs[3]) < 1e-8, f"{where}: energy {theirs[3]} against {ours[3]}"


def workloads():
    out = []
    for name in MOLECULES:
        q, _, e_fci = molecule(name)
        removed, _, _, energy = answer(OURS, ours_run(name)())
        if e_fci is not None:
            assert energy is not None and abs(energy - e_fci) < 1e-8, f"{name}: not FCI's energy"
        out.append(
            Workload(
                f"Z2 tapering, {name} (Jordan-Wigner), Hartree-Fock sector",
                f"{len(q):,} terms on {q.n_qubits} qubits, {removed} removed",
                setup,
                (name,),
                list(RUNS),
                answer,
                same_tapering,
            )
        )
    return out


def main():
    from table import log, run_workload, table

    rows = []
    for w in workloads():
        log(f"{w.name}, {w.size}")
        rows.extend(run_workload(w))
    print(table(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
