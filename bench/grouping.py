"""Measurement groups of a qubit Hamiltonian beside Qiskit (`SparsePauliOp.group_commuting`) and
PennyLane (`qml.pauli.group_observables`, largest-first colouring), qubit-wise and general: every
answer's groups are counted, ours must be no more than each peer's, and our partition is checked
(every term once, no conflict inside a group).

Both peers build an m x m x n array of int8 (m terms, n qubits) before colouring its graph, and
several of them at once: 4.2 GB each for H2O in 6-31G (12,732 terms, 26 qubits), 10^12 bytes
for 10^5 terms on 100 qubits. There they are not run; their time and memory are measured on the
sizes where they fit (the same kinds of input, smaller)."""

import numpy as np
from workload import OURS, Workload

from tovu import PauliSum

MOLECULES = {
    "H2O": "O 0 0 0; H 0.7572 0.5865 0; H -0.7572 0.5865 0",
    "N2": "N 0 0 0; N 0 0 1.0977",
}
_HAMILTONIANS = {}
PEERS = ["qiskit", "pennylane"]


def molecule(name, basis):
    """The Jordan-Wigner Hamiltonian of RHF orbitals from PySCF (built once per process)."""
    if (name, basis) not in _HAMILTONIANS:
        from pyscf import gto, lib, scf

        from tovu import chem

        lib.num_threads(1)
        mol = gto.M(atom=MOLECULES[name], basis=basis, verbose=0)
        h = chem.molecular_hamiltonian(scf.RHF(mol).run()).to_qubits("jordan_wigner")
        _HAMILTONIANS[name, basis] = h
    return _HAMILTONIANS[name, basis]


def random_sum(n_terms, n_qubits, density, seed=1):
    """Strings whose qubits each carry a letter with probability `density` (X, Y, Z alike)."""
    rng = np.random.default_rng(seed)
    lettered = rng.random((n_terms, n_qubits)) < density
    letter = rng.integers(1, 4, (n_terms, n_qubits))
    x, z = lettered & (letter != 3), lettered & (letter != 1)
    return PauliSum.from_symplectic(x, z, rng.normal(size=n_terms))


def hamiltonian(kind, *args):
    return molecule(*args) if kind == "molecule" else random_sum(*args)


def setup(library, qubit_wise, kind, *args):
    h = hamiltonian(kind, *args)
    if library == OURS:
        return lambda: (h, h.group_commuting(qubit_wise=qubit_wise))
    if library == "qiskit":
        from tovu.interop import to_qiskit

        op = to_qiskit(h)
        return lambda: op.group_commuting(qubit_wise=qubit_wise)
    import pennylane as qml

    from tovu.interop import to_pennylane

    sentence = to_pennylane(h)
    words = list(sentence)
    observables = [w.operation() for w in words]
    coeffs = [sentence[w] for w in words]
    grouping = "qwc" if qubit_wise else "commuting"
    return lambda: qml.pauli.group_observables(observables, coeffs, grouping, "lf")[0]


def conflicts_within(x, z, qubit_wise):
    """Whether any two of the strings (rows of x, z) conflict."""
    if qubit_wise:
        code = x.astype(np.int8) + 2 * z.astype(np.int8)
        lettered = code != 0
        first = np.where(lettered.any(axis=0), code.max(axis=0), 0)
        return bool((lettered & (code != first)).any())
    xi, zi = x.astype(np.int64), z.astype(np.int64)
    return bool(((xi @ zi.T + zi @ xi.T) % 2).any())


def answer(qubit_wise):
    def count(library, result):
        if library != OURS:
            return len(result)
        h, groups = result
        assert sum(len(g) for g in groups) == len(h), "terms lost or repeated"
        assert sum(groups, PauliSum(h.qubits)) == h, "the groups do not add up to the sum"
        for g in groups:
            assert not conflicts_within(*g.to_symplectic(), qubit_wise), "a conflict in a group"
        return len(groups)

    return count


def no_more_groups(ours, theirs, where):
    assert ours <= theirs, f"{where}: {ours} groups, the peer {theirs}"


def workloads():
    cases = [
        ("H2O STO-3G, Jordan-Wigner", ("molecule", "H2O", "sto-3g"), PEERS),
        # PennyLane takes over 30 s here: Qiskit alone.
        ("N2 STO-3G, Jordan-Wigner", ("molecule", "N2", "sto-3g"), ["qiskit"]),
        ("H2O 6-31G, Jordan-Wigner", ("molecule", "H2O", "6-31g"), []),
        ("random sum", ("random", 1_000, 100, 0.75), PEERS),
        ("random sum", ("random", 100_000, 50, 0.75), []),
        ("random sum", ("random", 100_000, 100, 0.75), []),
        ("random sparse sum", ("random", 1_000, 100, 0.2), PEERS),
        ("random sparse sum", ("random", 100_000, 100, 0.2), []),
    ]
    out = []
    for title, args, peers in cases:
        h = hamiltonian(*args)
        gigabytes = len(h) ** 2 * h.n_qubits / 1e9
        not_run = {
            peer: (
                "over 30 s in a trial of the general grouping"
                if gigabytes < 1
                else f"an m x m x n int8 array of {gigabytes:,.1f} GB, several at once"
            )
            for peer in PEERS
            if peer not in peers
        }
        for qubit_wise in (False, True):
            if args[0] == "random" and (args[3] > 0.5) == qubit_wise:
                continue  # dense strings never agree qubit by qubit: one group each
            mode = "qubit-wise" if qubit_wise else "commuting"
            size = f"{len(h):,} terms on {h.n_qubits} qubits"
            out.append(
                Workload(
                    f"Measurement groups ({mode}) of a {title}",
                    size,
                    setup,
                    (qubit_wise, *args),
                    [OURS, *peers],
                    answer(qubit_wise),
                    no_more_groups,
                    not_run=not_run,
                )
            )
    return out
