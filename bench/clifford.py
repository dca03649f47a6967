"""Clifford conjugation of many Pauli strings beside stim (a `Tableau` applied to each
`PauliString`, `PauliString.after` of the circuit, and its bit-parallel `FlipSimulator`, whose
Pauli frames go through the circuit many strings at once but keep no signs) and Qiskit
(`PauliList.evolve`), and
symplectic canonicalization beside a NumPy GF(2) elimination of the same bit matrix (when
installed, as in `make bench`): every library must give the same strings and signs."""

import numpy as np
from workload import OURS, Workload, equal

from _tovu import CliffordGate, CliffordGateList, ComplexSignVec, QubitPauliArray, Qubits

N_STRING, N_QUBIT, N_GATE = 10_000, 100, 1000
N_CANON, N_CANON_QUBIT = 500, 250
STIM_FRAMES = "stim FlipSimulator, no signs"
# The table's tableau is built before the clock starts (a circuit applied to many strings pays
# for it once); the gate-count sweep also times it built inside the run.
STIM_TABLEAU_BUILT = "stim Tableau built in the run, one call per string"
STIM_TABLEAU = "stim Tableau, one call per string"
STIM_AFTER = "stim PauliString.after, one call per string"


def random_bits(seed, n_string, n_qubit):
    rng = np.random.default_rng(seed)
    return rng.integers(0, 2, size=(2, n_string, n_qubit), dtype=np.uint8).astype(bool)


def random_gates(seed, n_gate=N_GATE):
    rng = np.random.default_rng(seed)
    gates = []
    for _ in range(n_gate):
        kind = rng.integers(3)
        if kind == 2:
            c, t = rng.choice(N_QUBIT, size=2, replace=False)
            gates.append(("CX", int(c), int(t)))
        else:
            gates.append(("HS"[kind], int(rng.integers(N_QUBIT))))
    return gates


def ours_from_bits(x, z):
    return QubitPauliArray.from_symplectic(Qubits.from_count(x.shape[1]), x, z)


def our_gates(gates):
    kinds = {"H": CliffordGate.H, "S": CliffordGate.S, "CX": CliffordGate.CX}
    return CliffordGateList.from_iterable([(kinds[k], *qs) for k, *qs in gates])


def stim_circuit(gates):
    import stim

    circuit = stim.Circuit()
    for kind, *qs in gates:
        circuit.append(kind, qs)
    return circuit


def stim_tableau(gates):
    import stim

    return stim.Tableau.from_circuit(stim_circuit(gates))


def qiskit_clifford(gates):
    from qiskit import QuantumCircuit
    from qiskit.quantum_info import Clifford

    qc = QuantumCircuit(N_QUBIT)
    for kind, *qs in gates:
        {"H": qc.h, "S": qc.s, "CX": qc.cx}[kind](*qs)
    return Clifford(qc)


def stim_frames(x, z):
    """A simulator whose frames are the strings (qubits by instances), without signs."""
    import stim

    sim = stim.FlipSimulator(
        batch_size=x.shape[0], num_qubits=x.shape[1], disable_stabilizer_randomization=True
    )
    sim.broadcast_pauli_errors(pauli="X", mask=np.ascontiguousarray(x.T))
    sim.broadcast_pauli_errors(pauli="Z", mask=np.ascontiguousarray(z.T))
    return sim


def conj_setup(library, n_gate=N_GATE):
    xz, gates = random_bits(0, N_STRING, N_QUBIT), random_gates(0, n_gate)
    if library == OURS:
        a, g = ours_from_bits(xz[0], xz[1]), our_gates(gates)

        def run():
            # Conjugated in place: each run takes its own copy (a memcpy beside the gates).
            out = a.cmpnts_clone(None)
            return out, out.conj_clifford_list(g)

        return run
    if library == "qiskit":
        from qiskit.quantum_info import PauliList

        paulis, cliff = PauliList.from_symplectic(xz[1], xz[0]), qiskit_clifford(gates)
        return lambda: paulis.evolve(cliff, frame="s")
    import stim

    if library == STIM_FRAMES:
        frames, circuit = stim_frames(xz[0], xz[1]), stim_circuit(gates)

        def run_frames():
            # Like ours, each run takes its own copy of the loaded strings.
            out = frames.copy()
            out.do(circuit)
            return out

        return run_frames
    strings = [stim.PauliString.from_numpy(xs=xz[0][i], zs=xz[1][i]) for i in range(N_STRING)]
    if library == STIM_TABLEAU:
        tableau = stim_tableau(gates)
        return lambda: [tableau(p) for p in strings]
    if library == STIM_TABLEAU_BUILT:
        circuit = stim_circuit(gates)

        def run_built():
            tableau = stim.Tableau.from_circuit(circuit)
            return [tableau(p) for p in strings]

        return run_built
    circuit = stim_circuit(gates)
    return lambda: [p.after(circuit) for p in strings]


def conj_answer(library, result):
    """{"x": bytes, "z": bytes, "minus": bytes}; a route that keeps no signs gives no "minus"."""
    if library == OURS:
        strings, signs = result
        x, z = strings.to_symplectic()
        return {
            "x": x.tobytes(),
            "z": z.tobytes(),
            "minus": signs.to_phases().astype(bool).tobytes(),
        }
    if library == "qiskit":
        # Qiskit's group phase q stands for (-i)^q in front of the string.
        return {
            "x": result.x.tobytes(),
            "z": result.z.tobytes(),
            "minus": (result.phase % 4 == 2).tobytes(),
        }
    if library == STIM_FRAMES:
        x, z, *_ = result.to_numpy(output_xs=True, output_zs=True, transpose=True)
        assert x.shape == (N_STRING, N_QUBIT), f"stim frames come out as {x.shape}"
        return {"x": x.tobytes(), "z": z.tobytes()}
    x = np.array([p.to_numpy()[0] for p in result])
    z = np.array([p.to_numpy()[1] for p in result])
    return {
        "x": x.tobytes(),
        "z": z.tobytes(),
        "minus": np.array([p.sign == -1 for p in result]).tobytes(),
    }


def same_conj(ours, theirs, where):
    """The same strings, and the same signs unless the route keeps none."""
    for key in ("x", "z", "minus"):
        if key == "minus" and key not in theirs:
            continue
        assert ours[key] == theirs[key], f"{where}: different {key}"


def gf2_eliminate(m):
    """The elimination of our canonicalization on the bit matrix [X | Z]: for each column in
    order, the first row from the pivot slot on that has the bit is added into the slot, then the
    slot's row into every other row with the bit."""
    m = m.copy()
    n_row = m.shape[0]
    r = 0
    for col in range(m.shape[1]):
        if r == n_row:
            break
        hits = np.flatnonzero(m[r:, col])
        if hits.size == 0:
            continue
        t = r + hits[0]
        if t != r:
            m[r] ^= m[t]
        rows = np.flatnonzero(m[:, col])
        rows = rows[rows != r]
        m[rows] ^= m[r]
        r += 1
    return m


def canon_setup(library):
    xz = random_bits(1, N_CANON, N_CANON_QUBIT)
    if library == OURS:
        a = ours_from_bits(xz[0], xz[1])

        def run():
            # In place, and an array already canonical takes fewer steps: a copy per run.
            out = a.cmpnts_clone(None)
            out.canonicalize_all_complex_sign(ComplexSignVec(N_CANON))
            return out

        return run
    m = np.concatenate([xz[0], xz[1]], axis=1)
    return lambda: gf2_eliminate(m)


def canon_answer(library, result):
    if library == OURS:
        x, z = result.to_symplectic()
        return np.concatenate([x, z], axis=1).tobytes()
    return result.tobytes()


def workloads():
    return [
        Workload(
            "Clifford conjugation of Pauli strings",
            f"{N_STRING:,} strings on {N_QUBIT} qubits, {N_GATE} H, S and CX gates",
            conj_setup,
            (N_GATE,),
            [OURS, STIM_TABLEAU, STIM_FRAMES, STIM_AFTER, "qiskit"],
            conj_answer,
            same_conj,
        ),
        Workload(
            "Symplectic canonicalization (ours also keeps phases and records)",
            f"{N_CANON} strings on {N_CANON_QUBIT} qubits",
            canon_setup,
            (),
            [OURS, "numpy GF(2)"],
            canon_answer,
            equal,
        ),
    ]
