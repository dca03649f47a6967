"""Pauli string arrays: building from text, collecting duplicate terms, map operations per call,
and memory per term. Run with `make bench`."""

import random
import sys
import time
import timeit

import numpy as np

from _tovu import Map, PauliSprings, QubitPauliArray, Qubits, RealVec

N = 1_000_000
N_QUBIT = 100


def seconds(fn):
    start = time.perf_counter()
    result = fn()
    return time.perf_counter() - start, result


def random_text(rng, n, n_qubit, weight=8):
    return ", ".join(
        " ".join(f"{rng.choice('XYZ')}{q}" for q in rng.sample(range(n_qubit), weight))
        for _ in range(n)
    )


def main():
    rng = random.Random(0)
    text = random_text(rng, N, N_QUBIT)
    qubits = Qubits.from_count(N_QUBIT)

    t_parse, springs = seconds(lambda: PauliSprings(text))
    t_build, array = seconds(lambda: QubitPauliArray(qubits, springs))
    print(f"1e6 random {N_QUBIT}-qubit strings (weight 8), {len(text) / 1e6:.1f} MB of text:")
    print(f"  parse {t_parse * 1e3:7.1f} ms   build array {t_build * 1e3:7.1f} ms")
    words = 2 * ((N_QUBIT + 63) // 64)
    print(
        f"  array: {sys.getsizeof(array) / N:.1f} bytes per string "
        f"({words} words = {8 * words} bytes of payload)"
    )

    # Half the terms repeat earlier ones.
    half = array.cmpnts_clone(list(range(N // 2)))
    doubled = half.cmpnts_clone(
        list(range(N // 2)) + [rng.randrange(N // 2) for _ in range(N // 2)]
    )
    coeffs = RealVec.from_array(np.random.default_rng(0).standard_normal(N))
    t_collect = min(seconds(lambda: doubled.collect_terms_real(coeffs, True))[0] for _ in range(5))
    terms, term_map, summed = doubled.collect_terms_real(coeffs, True)
    print(f"collect_terms_real of 1e6 terms, 50% duplicates: {t_collect * 1e3:.1f} ms")
    print(
        f"  map: {sys.getsizeof(term_map) / len(term_map):.1f} bytes per entry; "
        f"terms: {(sys.getsizeof(terms) + sys.getsizeof(summed)) / len(terms):.1f} bytes per term"
    )

    probe = half.cmpnts_clone([0])
    missing = QubitPauliArray(qubits, PauliSprings("X99 Y98 Z97 X96 Y95 Z94 X93 Y92 Z91"))
    target = half.cmpnts_clone(None)
    target_map = Map()
    target.refresh_map(target_map)
    calls = 200_000
    for what, stmt in [
        ("mapped_lookup (hit)", lambda: target.mapped_lookup(target_map, probe, 0)),
        ("mapped_lookup (miss)", lambda: target.mapped_lookup(target_map, missing, 0)),
        ("mapped_insert (present)", lambda: target.mapped_insert(target_map, probe, 0)),
        ("dict.get (reference)", lambda: target_map and {1: 2}.get(1)),
    ]:
        t = min(timeit.repeat(stmt, number=calls, repeat=3)) / calls * 1e9
        print(f"  {what:28} {t:7.1f} ns per call")


if __name__ == "__main__":
    main()
