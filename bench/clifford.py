"""Clifford conjugation and symplectic canonicalization, side by side with stim and Qiskit (when
they are installed, as in `make bench`) and a NumPy GF(2) elimination: every library's answer is
checked first, then the times and the ratios peer / ours are printed with the peak memory of one
run in a fresh process."""

import sys

import numpy as np
from pauli_products import ours_from_bits
from timing import best, fresh_peak_mb, peak_text

from _tovu import CliffordGate, CliffordGateList, ComplexSignVec, Sign

N_STRING, N_QUBIT, N_GATE = 100_000, 100, 1000
N_CANON, N_CANON_QUBIT = 500, 250
N_QISKIT = 10_000  # Qiskit takes about 16 s for all the strings: a sample, scaled


def random_bits(seed, n_string, n_qubit):
    rng = np.random.default_rng(seed)
    return rng.integers(0, 2, size=(2, n_string, n_qubit), dtype=np.uint8).astype(bool)


def random_gates(seed):
    rng = np.random.default_rng(seed)
    gates = []
    for _ in range(N_GATE):
        kind = rng.integers(3)
        if kind == 2:
            c, t = rng.choice(N_QUBIT, size=2, replace=False)
            gates.append(("CX", int(c), int(t)))
        else:
            gates.append(("HS"[kind], int(rng.integers(N_QUBIT))))
    return gates


def our_gates(gates):
    kinds = {"H": CliffordGate.H, "S": CliffordGate.S, "CX": CliffordGate.CX}
    return CliffordGateList.from_iterable([(kinds[k], *qs) for k, *qs in gates])


def stim_tableau(gates):
    import stim

    circuit = stim.Circuit()
    for kind, *qs in gates:
        circuit.append(kind, qs)
    return stim.Tableau.from_circuit(circuit)


def qiskit_clifford(gates):
    from qiskit import QuantumCircuit
    from qiskit.quantum_info import Clifford

    qc = QuantumCircuit(N_QUBIT)
    for kind, *qs in gates:
        {"H": qc.h, "S": qc.s, "CX": qc.cx}[kind](*qs)
    return Clifford(qc)


def conj_setup(library, seed):
    """The conjugation of `library`, ready to run (for the fresh-process peak)."""
    xz, gates = random_bits(seed, N_STRING, N_QUBIT), random_gates(seed)
    if library == "tovu":
        a, g = ours_from_bits(xz[0], xz[1]), our_gates(gates)
        return lambda: a.conj_clifford_list(g)
    if library == "qiskit":
        from qiskit.quantum_info import PauliList

        sample = xz[:, :N_QISKIT]
        paulis, cliff = PauliList.from_symplectic(sample[1], sample[0]), qiskit_clifford(gates)
        return lambda: paulis.evolve(cliff, frame="s")
    import stim

    tableau = stim_tableau(gates)
    strings = [stim.PauliString.from_numpy(xs=xz[0][i], zs=xz[1][i]) for i in range(N_STRING)]
    return lambda: [tableau(p) for p in strings]


def conj_row(name, t, ref, peak):
    per = t / (N_STRING * N_GATE) * 1e9
    print(
        f"  {name:<20} {t * 1e3:9.1f} ms   {per:8.3f} ns per string-gate   "
        f"({t / ref:7.2f}x ours){peak_text(peak)}"
    )


def conjugation(seed=0):
    print(
        f"Conjugating {N_STRING:,} random strings on {N_QUBIT} qubits by {N_GATE} random H, S"
        " and CX gates (ratio: peer / ours; peak: fresh process; a count in brackets: the peer"
        " ran that many strings, its time scaled to all)"
    )
    xz, gates = random_bits(seed, N_STRING, N_QUBIT), random_gates(seed)
    g = our_gates(gates)
    a = ours_from_bits(xz[0], xz[1])
    signs = a.conj_clifford_list(g)
    minus = np.array([signs[i] == Sign(True) for i in range(N_STRING)])
    x_out = np.array(
        [[p in (1, 2) for p in map(int, a.cmpnt_get_list(i))] for i in range(N_STRING)]
    )
    z_out = np.array(
        [[p in (2, 3) for p in map(int, a.cmpnt_get_list(i))] for i in range(N_STRING)]
    )
    # Each run conjugates an array of its own, taken fresh outside the timing.
    fresh = [ours_from_bits(xz[0], xz[1]) for _ in range(3)]
    runs = iter(fresh)
    t_ours, _ = best(lambda: next(runs).conj_clifford_list(g))
    conj_row("tovu", t_ours, t_ours, fresh_peak_mb(conj_setup, "tovu", seed))

    try:
        import stim

        tableau = stim_tableau(gates)
        strings = [stim.PauliString.from_numpy(xs=xz[0][i], zs=xz[1][i]) for i in range(N_STRING)]
        out = [tableau(p) for p in strings]
        sx, sz = zip(*(p.to_numpy() for p in out), strict=True)
        assert np.array_equal(np.array(sx), x_out) and np.array_equal(np.array(sz), z_out)
        assert np.array_equal(np.array([p.sign == -1 for p in out]), minus), "stim: signs differ"
        t, _ = best(lambda: [tableau(p) for p in strings], repeat=1)
        conj_row("stim Tableau", t, t_ours, fresh_peak_mb(conj_setup, "stim", seed))
        circuit = stim.Circuit()
        for kind, *qs in gates:
            circuit.append(kind, qs)
        few = strings[:1000]  # .after runs the circuit per string: a sample, scaled
        after = [p.after(circuit) for p in few]
        assert [p.sign == -1 for p in after] == list(minus[:1000]), "stim .after: signs differ"
        t, _ = best(lambda: [p.after(circuit) for p in few], repeat=1)
        conj_row(f"stim .after ({len(few):,})", t * N_STRING / len(few), t_ours, None)
    except ImportError:
        print("  stim is not installed")

    try:
        from qiskit.quantum_info import PauliList

        k = N_QISKIT
        paulis, cliff = PauliList.from_symplectic(xz[1][:k], xz[0][:k]), qiskit_clifford(gates)
        out = paulis.evolve(cliff, frame="s")
        assert np.array_equal(out.x, x_out[:k]) and np.array_equal(out.z, z_out[:k]), "qiskit"
        # Qiskit's group phase q stands for (-i)^q in front of the string.
        assert np.array_equal(out.phase % 4 == 2, minus[:k]), "qiskit: signs differ"
        t, _ = best(lambda: paulis.evolve(cliff, frame="s"), repeat=1)
        peak = fresh_peak_mb(conj_setup, "qiskit", seed)
        conj_row(f"qiskit ({k:,})", t * N_STRING / k, t_ours, peak)
    except ImportError:
        print("  qiskit is not installed")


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


def canon_setup(library, seed):
    xz = random_bits(seed, N_CANON, N_CANON_QUBIT)
    if library == "tovu":
        a, c = ours_from_bits(xz[0], xz[1]), ComplexSignVec(N_CANON)
        return lambda: a.canonicalize_all_complex_sign(c)
    m = np.concatenate([xz[0], xz[1]], axis=1)
    return lambda: gf2_eliminate(m)


def canonicalization(seed=1):
    print(
        f"Canonicalizing {N_CANON} random strings on {N_CANON_QUBIT} qubits (ratio: peer / ours;"
        " ours also keeps the powers of i and records every row operation)"
    )
    xz = random_bits(seed, N_CANON, N_CANON_QUBIT)
    m = np.concatenate([xz[0], xz[1]], axis=1)
    expected = gf2_eliminate(m)
    a = ours_from_bits(xz[0], xz[1])
    records = a.canonicalize_all_complex_sign(ComplexSignVec(N_CANON))
    assert a == ours_from_bits(expected[:, :N_CANON_QUBIT], expected[:, N_CANON_QUBIT:])
    fresh = [ours_from_bits(xz[0], xz[1]) for _ in range(3)]
    runs = iter(fresh)
    t_ours, _ = best(lambda: next(runs).canonicalize_all_complex_sign(ComplexSignVec(N_CANON)))
    print(
        f"  {'tovu':<20} {t_ours * 1e3:9.1f} ms   {len(records):,} row operations"
        f"{peak_text(fresh_peak_mb(canon_setup, 'tovu', seed))}"
    )
    t, _ = best(lambda: gf2_eliminate(m))
    print(
        f"  {'numpy GF(2)':<20} {t * 1e3:9.1f} ms   ({t / t_ours:7.2f}x ours)"
        f"{peak_text(fresh_peak_mb(canon_setup, 'numpy', seed))}"
    )


def main():
    conjugation()
    canonicalization()
    return 0


if __name__ == "__main__":
    sys.exit(main())
