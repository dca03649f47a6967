"""Bulk products and commutation tests of Pauli string pairs beside Qiskit (`PauliList`), a few
lines of NumPy on packed 64-bit words, and stim (when installed, as in `make bench`): every
library must give the same strings, the same phases and the same answers.

stim has no call that multiplies or tests many pairs at once. Its rows are its two routes: one
`PauliString` call per pair (10^5 Python calls, named so in the table), and, for products only,
its bit-parallel `FlipSimulator`, whose Pauli frames of the left strings take the right strings
as a second layer of flips: the same strings, without phases (frames carry no signs)."""

import numpy as np
from timing import words
from workload import OURS, Workload

from _tovu import QubitPauliArray, Qubits

N_PAIR = 100_000
NUMPY = "numpy packed words"
STIM_FRAMES = "stim FlipSimulator, no signs"
STIM_PER_PAIR = "stim, one call per pair"
LIBRARIES = {
    "product": [OURS, NUMPY, "qiskit", STIM_FRAMES, STIM_PER_PAIR],
    "commutes": [OURS, NUMPY, "qiskit", STIM_PER_PAIR],
}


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


def numpy_product(x1, z1, x2, z2):
    """The product of the strings i^(x.z) X^x Z^z, a row of words each: with Y = iXZ on every
    qubit, moving Z^z1 past X^x2 gives (-1)^(z1.x2), so the exponent of i in front of the
    product string is x1.z1 + x2.z2 + 2 z1.x2 - x3.z3 (mod 4), each term a popcount."""
    x3, z3 = x1 ^ x2, z1 ^ z2

    def count(words):
        return np.bitwise_count(words).sum(axis=1, dtype=np.int64)

    phases = (count(x1 & z1) + count(x2 & z2) + 2 * count(z1 & x2) - count(x3 & z3)) & 3
    return x3, z3, phases


def numpy_commutes(x1, z1, x2, z2):
    """Two strings commute when the symplectic form x1.z2 + z1.x2 is even."""
    return (np.bitwise_count((x1 & z2) ^ (z1 & x2)).sum(axis=1, dtype=np.int64) & 1) == 0


def stim_frames_setup(xs):
    """A simulator whose frames hold the left strings; each run copies it and flips in the right
    strings (the only batched way into stim's frames is a mask of bools, qubits by instances)."""
    import stim

    n_qubit = xs.shape[2]
    masks = [np.ascontiguousarray(xs[k].T) for k in range(4)]
    left = stim.FlipSimulator(
        batch_size=N_PAIR, num_qubits=n_qubit, disable_stabilizer_randomization=True
    )
    left.broadcast_pauli_errors(pauli="X", mask=masks[0])
    left.broadcast_pauli_errors(pauli="Z", mask=masks[1])
    right_x, right_z = masks[2], masks[3]
    del masks

    def run():
        out = left.copy()
        out.broadcast_pauli_errors(pauli="X", mask=right_x)
        out.broadcast_pauli_errors(pauli="Z", mask=right_z)
        return out

    return run


def setup(library, operation, n_qubit):
    xs = random_pairs(n_qubit)
    if library == OURS:
        qubits = Qubits.from_count(n_qubit)
        lhs = QubitPauliArray.from_symplectic(qubits, xs[0], xs[1])
        rhs = QubitPauliArray.from_symplectic(qubits, xs[2], xs[3])
        if operation == "product":
            return lambda: lhs.cmpnts_mul_pairwise(rhs)

        return lambda: lhs.cmpnts_commute_pairwise(rhs)
    if library == NUMPY:
        packed = [words(xs[k]) for k in range(4)]
        kernel = numpy_product if operation == "product" else numpy_commutes
        return lambda: kernel(*packed)
    if library == "qiskit":
        from qiskit.quantum_info import PauliList

        a, b = PauliList.from_symplectic(xs[1], xs[0]), PauliList.from_symplectic(xs[3], xs[2])
        return (lambda: a.dot(b)) if operation == "product" else (lambda: a.commutes(b))
    if library == STIM_FRAMES:
        return stim_frames_setup(xs)
    a, b = stim_strings(xs)
    del xs
    if operation == "product":
        return lambda: [p * q for p, q in zip(a, b, strict=True)]
    return lambda: [p.commutes(q) for p, q in zip(a, b, strict=True)]


STIM_PHASE = {1: 0, 1j: 1, -1: 2, -1j: 3}


def unpack(words, n_qubit):
    return np.unpackbits(words.view(np.uint8), axis=1, count=n_qubit, bitorder="little").astype(
        bool
    )


def product_answer(library, result):
    """{"x": bytes, "z": bytes, "phases": bytes}: the phase k for i^k in front of the string; a
    route that keeps no signs gives no "phases"."""
    if library == OURS:
        strings, phases = result
        x, z = strings.to_symplectic()
        return {
            "x": x.tobytes(),
            "z": z.tobytes(),
            "phases": phases.to_phases().astype(np.uint8).tobytes(),
        }
    if library == NUMPY:
        x, z, phases = result
        # The unpacked width is the padding's: the answer is checked against ours, whose width
        # is the qubit count, so a stray bit in the padding would show.
        n_qubit = x.shape[1] * 64
        return {
            "x": unpack(x, n_qubit).tobytes(),
            "z": unpack(z, n_qubit).tobytes(),
            "phases": phases.astype(np.uint8).tobytes(),
            "padded": True,
        }
    if library == "qiskit":
        # Qiskit's group phase q stands for (-i)^q.
        phases = ((-result.phase) % 4).astype(np.uint8)
        return {"x": result.x.tobytes(), "z": result.z.tobytes(), "phases": phases.tobytes()}
    if library == STIM_FRAMES:
        x, z, *_ = result.to_numpy(output_xs=True, output_zs=True, transpose=True)
        assert x.shape[0] == N_PAIR, f"stim frames come out as {x.shape}"
        return {"x": x.tobytes(), "z": z.tobytes()}
    x = np.array([p.to_numpy()[0] for p in result])
    z = np.array([p.to_numpy()[1] for p in result])
    phases = np.array([STIM_PHASE[p.sign] for p in result], dtype=np.uint8)
    return {"x": x.tobytes(), "z": z.tobytes(), "phases": phases.tobytes()}


def same_product(ours, theirs, where):
    """The same strings, and the same phases unless the route keeps none."""
    if theirs.get("padded"):
        # Rows padded to whole words: compare the qubits' bits, the padding must be zero.
        n_row = len(ours["phases"])
        n_qubit = len(ours["x"]) // n_row
        for key in ("x", "z"):
            rows = np.frombuffer(theirs[key], dtype=bool).reshape(n_row, -1)
            assert not rows[:, n_qubit:].any(), f"{where}: bits set past the last qubit"
            theirs = {**theirs, key: rows[:, :n_qubit].tobytes()}
    for key in ("x", "z", "phases"):
        if key == "phases" and key not in theirs:
            continue
        assert ours[key] == theirs[key], f"{where}: different {key}"


def commutes_answer(library, result):
    return np.asarray(result, dtype=bool).tobytes()


def same_commutes(ours, theirs, where):
    assert ours == theirs, f"{where}: different answers"


def workloads():
    return [
        Workload(
            f"Pauli {title} of string pairs",
            f"{N_PAIR:,} pairs on {n_qubit:,} qubits",
            setup,
            (operation, n_qubit),
            LIBRARIES[operation],
            answer,
            same,
        )
        for operation, title, answer, same in [
            ("product", "products", product_answer, same_product),
            ("commutes", "commutation tests", commutes_answer, same_commutes),
        ]
        for n_qubit in (100, 1000)
    ]
