"""Sparse-string parsing throughput: MB/s for 10^6-string Pauli and fermionic texts and for a
separator flood (10^6 empty items, the last cut into 10^6 factors), beside Python's own str.split
over the same text as a floor of what touching every byte costs.

Run with `make bench`."""

import random
import time

from _tovu import BinarySprings, FermionSprings, PauliSprings

N_STRINGS = 1_000_000


def pauli_text(rng):
    terms = []
    for _ in range(N_STRINGS):
        qubits = rng.sample(range(100), rng.randint(1, 6))
        terms.append(" ".join(f"{rng.choice('XYZ')}{q}" for q in qubits))
    return ", ".join(terms)


def fermion_text(rng):
    terms = []
    for _ in range(N_STRINGS):
        modes = rng.sample(range(100), 4)
        terms.append(f"F{modes[0]}^ F{modes[1]}^ F{modes[2]} F{modes[3]}")
    return ", ".join(f"({rng.uniform(-1, 1):.6f}, {t})" for t in terms)


def binary_text(rng):
    return ", ".join(
        "[" + ", ".join(rng.choice("01") for _ in range(20)) + "]" for _ in range(N_STRINGS // 4)
    )


def flood_text():
    return "," * N_STRINGS + "*" * N_STRINGS


def parse_refused(cls):
    # A flood has one empty string per item and per factor: more than one part, so refused.
    def parse(text):
        try:
            cls(text)
        except ValueError:
            pass

    return parse


def best_seconds(fn, repeat=3):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    rng = random.Random(0)
    print(f"{'text':36} {'MB':>7} {'tovu MB/s':>10} {'str.split MB/s':>15}")
    for name, parse, text in [
        ("Pauli, 1e6 strings", PauliSprings, pauli_text(rng)),
        ("fermionic with coefficients, 1e6", FermionSprings, fermion_text(rng)),
        ("binary states, 2.5e5", BinarySprings, binary_text(rng)),
        ("Pauli ',' then '*' flood, 2e6", parse_refused(PauliSprings), flood_text()),
    ]:
        mb = len(text.encode()) / 1e6
        ours = best_seconds(lambda parse=parse, text=text: parse(text))
        split = best_seconds(lambda text=text: text.split(", "))
        print(f"{name:36} {mb:7.1f} {mb / ours:10.0f} {mb / split:15.0f}")


if __name__ == "__main__":
    main()
