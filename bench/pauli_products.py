"""Bulk products and commutation tests of Pauli string pairs beside Qiskit (`PauliList`) and stim
(`PauliString`), when installed as in `make bench`: every library must give the same strings,
the same phases and the same answers."""

import numpy as np
from workload import OURS, Workload, equal

from _tovu import QubitPauliArray, Qubits

N_PAIR = 100_000
LIBRARIES = [OURS, "qiskit", "stim"]


def random_pairs(n_qubit):
    """x and z bits of the left and right strings of every pair: shape (4, pairs, qubits)."""
    rng = np.random.default_rng(n_qubit)
    return rng.integers(0, 2, size=(4, N_PAIR, n_qubit), dtype=np.uint8).astype(bool)


def stim_strings(xs):
    import stim

    return [
        [stim.PauliString.from_numpy(xs=xs[k][i], zs=xs[k + 1][i]) for i in range(xs.shape[1])]
        for k in (0, 2)
    ]


def setup(library, operation, n_qubit):
    xs = random_pairs(n_qubit)
    if library == OURS:
        qubits = Qubits.from_count(n_qubit)
        lhs = QubitPauliArray.from_symplectic(qubits, xs[0], xs[1])
        rhs = QubitPauliArray.from_symplectic(qubits, xs[2], xs[3])
        if operation == "product":
            return lambda: lhs.cmpnts_mul_pairwise(rhs)

        return lambda: lhs.cmpnts_commute_pairwise(rhs)
    if library == "qiskit":
        from qiskit.quantum_info import PauliList

        a, b = PauliList.from_symplectic(xs[1], xs[0]), PauliList.from_symplectic(xs[3], xs[2])
        return (lambda: a.dot(b)) if operation == "product" else (lambda: a.commutes(b))
    a, b = stim_strings(xs)
    del xs
    if operation == "product":
        return lambda: [p * q for p, q in zip(a, b, strict=True)]
    return lambda: [p.commutes(q) for p, q in zip(a, b, strict=True)]


STIM_PHASE = {1: 0, 1j: 1, -1: 2, -1j: 3}


def product_answer(library, result):
    """(x bytes, z bytes, phase bytes): the phase k for i^k in front of the string."""
    if library == OURS:
        strings, phases = result
        x, z = strings.to_symplectic()
        return x.tobytes(), z.tobytes(), phases.to_phases().astype(np.uint8).tobytes()
    if library == "qiskit":
        # Qiskit's group phase q stands for (-i)^q.
        phases = ((-result.phase) % 4).astype(np.uint8)
        return result.x.tobytes(), result.z.tobytes(), phases.tobytes()
    x = np.array([p.to_numpy()[0] for p in result])
    z = np.array([p.to_numpy()[1] for p in result])
    phases = np.array([STIM_PHASE[p.sign] for p in result], dtype=np.uint8)
    return x.tobytes(), z.tobytes(), phases.tobytes()


def commutes_answer(library, result):
    return np.asarray(result, dtype=bool).tobytes()


def workloads():
    return [
        Workload(
            f"Pauli {title} of string pairs",
            f"{N_PAIR:,} pairs on {n_qubit:,} qubits",
            setup,
            (operation, n_qubit),
            LIBRARIES,
            answer,
            equal,
        )
        for operation, title, answer in [
            ("product", "products", product_answer),
            ("commutes", "commutation tests", commutes_answer),
        ]
        for n_qubit in (100, 1000)
    ]
