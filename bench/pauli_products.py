"""Bulk Pauli products and commutation tests of string pairs, side by side with stim and Qiskit
(when they are installed, as in `make bench`): time per pair and the ratio peer / ours, after
checking that every library computed the same strings, phases and answers."""

import os
import sys
import tempfile

import numpy as np
from file_format import array_file
from timing import best, fresh_peak_mb, peak_text, words

from _tovu import QubitPauliArray

N_PAIR = 100_000


def ours_from_bits(x, z):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "a.bin")
        with open(path, "wb") as f:
            f.write(array_file(words(x), words(z), x.shape[1]))
        return QubitPauliArray.load_from_file(path)


def random_pairs(seed, n_qubit):
    """x and z bits of the left and right strings of every pair: shape (4, pairs, qubits)."""
    rng = np.random.default_rng(seed)
    return rng.integers(0, 2, size=(4, N_PAIR, n_qubit), dtype=np.uint8).astype(bool)


def stim_strings(xs):
    import stim

    return [
        [stim.PauliString.from_numpy(xs=xs[k][i], zs=xs[k + 1][i]) for i in range(xs.shape[1])]
        for k in (0, 2)
    ]


def product_setup(library, seed, n_qubit):
    """The bulk product of `library`, ready to run (for the fresh-process peak)."""
    xs = random_pairs(seed, n_qubit)
    if library == "tovu":
        lhs, rhs = ours_from_bits(xs[0], xs[1]), ours_from_bits(xs[2], xs[3])
        return lambda: lhs.cmpnts_mul_pairwise(rhs)
    if library == "qiskit":
        from qiskit.quantum_info import PauliList

        a, b = PauliList.from_symplectic(xs[1], xs[0]), PauliList.from_symplectic(xs[3], xs[2])
        return lambda: a.dot(b)
    a, b = stim_strings(xs)
    del xs
    return lambda: [p * q for p, q in zip(a, b, strict=True)]


def phases_of(signs):
    return np.array([signs[i].to_phase() for i in range(len(signs))], dtype=np.uint8)


def ours(lhs, rhs):
    t_mul, (product, phases) = best(lambda: lhs.cmpnts_mul_pairwise(rhs))

    def commute():
        _, forward = lhs.cmpnts_mul_pairwise(rhs)
        _, backward = rhs.cmpnts_mul_pairwise(lhs)
        return forward, backward

    t_comm, (forward, backward) = best(commute)
    commutes = phases_of(forward) == phases_of(backward)
    return t_mul, t_comm, product, phases_of(phases), commutes


def row(name, n_qubit, t_mul, t_comm, ref_mul, ref_comm, peak):
    print(
        f"  {name:<8} {n_qubit:>5} qubits: product {t_mul / N_PAIR * 1e9:8.1f} ns/pair "
        f"({t_mul / ref_mul:6.2f}x ours)   commutes {t_comm / N_PAIR * 1e9:8.1f} ns/pair "
        f"({t_comm / ref_comm:6.2f}x ours){peak_text(peak)}"
    )


def qiskit_times(xs, expected_x, expected_z, phases, commutes):
    from qiskit.quantum_info import PauliList

    a = PauliList.from_symplectic(xs[1], xs[0])
    b = PauliList.from_symplectic(xs[3], xs[2])
    t_mul, product = best(lambda: a.dot(b))
    t_comm, answers = best(lambda: a.commutes(b))
    # Qiskit's group phase q stands for (-i)^q in front of the string.
    assert np.array_equal(product.x, expected_x) and np.array_equal(product.z, expected_z)
    assert np.array_equal((-product.phase) % 4, phases), "qiskit: phases differ"
    assert np.array_equal(np.asarray(answers), commutes), "qiskit: commutation differs"
    return t_mul, t_comm


def stim_times(xs, phases, commutes):
    a, b = stim_strings(xs)
    t_mul, product = best(lambda: [p * q for p, q in zip(a, b, strict=True)])
    t_comm, answers = best(lambda: [p.commutes(q) for p, q in zip(a, b, strict=True)])
    signs = np.array([{1: 0, 1j: 1, -1: 2, -1j: 3}[p.sign] for p in product])
    assert np.array_equal(signs, phases), "stim: phases differ"
    assert np.array_equal(np.array(answers), commutes), "stim: commutation differs"
    return t_mul, t_comm


def main():
    print(
        f"Products and commutation of {N_PAIR:,} random string pairs (ratio: peer / ours;"
        " peak of the products: fresh process)"
    )
    for seed, n_qubit in enumerate((100, 1000)):
        xs = random_pairs(seed, n_qubit)
        lhs, rhs = ours_from_bits(xs[0], xs[1]), ours_from_bits(xs[2], xs[3])
        t_mul, t_comm, product, phases, commutes = ours(lhs, rhs)
        peak = fresh_peak_mb(product_setup, "tovu", seed, n_qubit)
        row("tovu", n_qubit, t_mul, t_comm, t_mul, t_comm, peak)
        expected_x, expected_z = xs[0] ^ xs[2], xs[1] ^ xs[3]
        assert product == ours_from_bits(expected_x, expected_z), "tovu: product strings differ"
        peers = [
            ("qiskit", lambda: qiskit_times(xs, expected_x, expected_z, phases, commutes)),  # noqa: B023
            ("stim", lambda: stim_times(xs, phases, commutes)),  # noqa: B023
        ]
        for name, run in peers:
            try:
                t_peer_mul, t_peer_comm = run()
            except ImportError:
                print(f"  {name} is not installed")
            else:
                peak = fresh_peak_mb(product_setup, name, seed, n_qubit)
                row(name, n_qubit, t_peer_mul, t_peer_comm, t_mul, t_comm, peak)
    return 0


if __name__ == "__main__":
    sys.exit(main())
