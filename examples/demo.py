"""Tovu at work: build qubit Hamiltonians from text, combine them as linear combinations, check
them against dense NumPy matrices, store them in the binary format, and scale up.

Run with `make demo`.
"""

import os
import sys
import tempfile
import time
from functools import reduce

import numpy as np

from _tovu import (
    ComplexVec,
    Map,
    PauliMatrix,
    PauliSprings,
    QubitPauliArray,
    Qubits,
    QubitStateArray,
    RealVec,
)

FAILED = []


def check(name, ok):
    """Prints a check's outcome; any failure makes the demo exit non-zero."""
    print(f"  {name}: {'ok' if ok else 'FAILED'}")
    if not ok:
        FAILED.append(name)


PAULI = {
    "I": np.eye(2),
    "X": np.array([[0, 1], [1, 0]], dtype=complex),
    "Y": np.array([[0, -1j], [1j, 0]]),
    "Z": np.diag([1.0, -1.0]).astype(complex),
}


def dense(array, coeffs):
    """The dense matrix of a linear combination (qubit 0 the least significant factor)."""
    n = len(array.qubits)
    total = np.zeros((2**n, 2**n), dtype=complex)
    for i in range(len(array)):
        factors = [PAULI[str(p)] for p in reversed(array.cmpnt_get_list(i))]
        total += coeffs[i] * reduce(np.kron, factors, np.eye(1))
    return total


def operator(text, n_qubit):
    """A Hamiltonian written as '(c, P...), ...': the Pauli strings and their coefficients."""
    return QubitPauliArray(Qubits.from_count(n_qubit), PauliSprings(text)), RealVec.parse(text)


def ising_text(n, j, h):
    bonds = [f"({-j}, Z{k} Z{(k + 1) % n})" for k in range(n)]
    fields = [f"({-h}, X{k})" for k in range(n)]
    return ", ".join(bonds + fields)


def heisenberg_text(n, j):
    return ", ".join(f"({j}, {p}{k} {p}{(k + 1) % n})" for k in range(n) for p in "XYZ")


print("== Two spin chains on 8 qubits, as text ==")
n = 8
ising, ising_c = operator(ising_text(n, 1.0, 0.7), n)
heis, heis_c = operator(heisenberg_text(n, 0.25), n)
print(f"transverse-field Ising: {len(ising)} terms, e.g. {ising.cmpnt_to_string(0)!r}")
print(f"Heisenberg:             {len(heis)} terms, e.g. {heis.cmpnt_to_string(1)!r}")

# H = Ising + Heisenberg: scaled in-place addition through a content map, so the shared ZZ
# bonds merge into one term each.
total, total_map, total_c = ising.collect_terms_real(ising_c, True)
total.scaled_iadd_real(total_c, total_map, heis, heis_c, 1.0)
print(f"Ising + Heisenberg:     {len(total)} distinct terms (the ZZ bonds merged)")
h_total = dense(total, total_c.to_array())

# H - Heisenberg: the XX and YY terms cancel to exactly zero and are dropped on cleanup.
total.scaled_iadd_real(total_c, total_map, heis, heis_c, -1.0)
back, _, back_c = total.copy_terms_real(total_c, True)
print(f"... minus Heisenberg:   {len(back)} terms after dropping exact zeros")

print("\n== Checked against dense matrices ==")
h_ising, h_heis = dense(ising, ising_c.to_array()), dense(heis, heis_c.to_array())
check(
    "dense(Ising + Heisenberg) == dense(Ising) + dense(Heisenberg)",
    np.allclose(h_total, h_ising + h_heis),
)
check("round trip back to Ising is exact", np.array_equal(dense(back, back_c.to_array()), h_ising))
energies = np.linalg.eigvalsh(h_ising)
print(f"Ising ground-state energy (J=1, h=0.7, 8 sites): {energies[0]:.6f}")

print("\n== Operator algebra ==")
# H^2 as a product of linear combinations: equal strings merge, cancelling ones are dropped.
square, square_map, square_c = QubitPauliArray(ising.qubits), Map(), ComplexVec()
QubitPauliArray.lincomb_mul_real(ising, ising_c, ising, ising_c, square, square_map, square_c)
print(f"Ising^2: {len(square)} distinct terms from {len(ising) ** 2} products")
check(
    "dense(Ising^2) == dense(Ising) @ dense(Ising)",
    np.allclose(dense(square, square_c.to_array()), h_ising @ h_ising),
)
sparse = QubitPauliArray.lincomb_to_sparse_real(ising, ising_c, False)
check("sparse matrix == dense matrix", np.allclose(sparse.toarray(), h_ising))
commuting = ising.compatibility_matrix()
print(f"commuting pairs among the {len(ising)} Ising terms: {int(commuting.sum())}")

# The ground state as basis states with coefficients: from the dense vector and back.
ground = np.linalg.eigh(h_ising)[1][:, 0].real
state, state_map, state_c = QubitStateArray(ising.qubits), Map(), RealVec()
state.from_dense_real(state_map, state_c, list(ground), False)
print(f"ground state: {len(state)} basis states with non-zero amplitude")
check("dense vector round trip", np.allclose(state.to_dense_real(state_c, False), ground))
check("<psi|psi> == 1", abs(state.vdot_real(state_map, state_c, state, state_c) - 1.0) < 1e-12)
energy = ground @ (sparse @ ground)
check("<psi|H|psi> == lowest eigenvalue", abs(energy.real - energies[0]) < 1e-9)
image, image_map, image_c = QubitStateArray(ising.qubits), Map(), ComplexVec()
ising.apply_to_state_real(ising_c, state, state_c, image, image_map, image_c)
check(
    "H applied to psi == E psi",
    np.allclose(image.to_dense_complex(image_c, False), energies[0] * ground),
)
expectation = ising.mat_elem_real(ising_c, state, state_c, state, state_c)
check("matrix element <psi|H|psi> == E", abs(expectation - energies[0]) < 1e-9)

print("\n== Exact phases of products written in the text ==")
array, phases = QubitPauliArray.with_phases(None, PauliSprings("X0 Y0, Y1 X1 Z1, Z2 Z2"))
for i in range(len(array)):
    print(f"  string {i}: stored {array.cmpnt_to_string(i)!r:8} with phase {phases[i]}")

print("\n== Binary file ==")
with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, "ising.bin")
    ising.save_to_file(path)
    loaded = QubitPauliArray.load_from_file(path)
    print(f"{len(ising)} strings on {n} qubits: {os.path.getsize(path)} bytes")
    check("reloads equal", loaded == ising)

print("\n== At scale ==")
rng = np.random.default_rng(7)
n_term, n_qubit = 1_000_000, 100
letters = np.array(list("XYZ"))
text = ", ".join(
    " ".join(
        f"{p}{q}"
        for p, q in zip(
            letters[rng.integers(0, 3, 6)], rng.choice(n_qubit, 6, replace=False), strict=True
        )
    )
    for _ in range(n_term // 2)
)
start = time.perf_counter()
big = QubitPauliArray(Qubits.from_count(n_qubit), PauliSprings(text))
built = time.perf_counter() - start
doubled = big.cmpnts_clone(list(range(len(big))) * 2)  # every term twice
coeffs = RealVec.from_array(rng.standard_normal(len(doubled)))
start = time.perf_counter()
merged, merged_map, merged_c = doubled.collect_terms_real(coeffs, True)
collected = time.perf_counter() - start
print(
    f"parse + build {len(big):,} strings on {n_qubit} qubits: {built:.2f} s "
    f"({len(text) / built / 1e6:.0f} MB/s of text)"
)
print(
    f"collect {len(doubled):,} terms into {len(merged):,}: {collected:.2f} s; "
    f"{(merged.__sizeof__() + merged_map.__sizeof__() + merged_c.__sizeof__()) / len(merged):.0f} "
    "bytes per term with its map and coefficient"
)
probe = merged.cmpnts_clone([12345])
print("content lookup of term 12345:", merged.mapped_lookup(merged_map, probe, 0))
print("PauliMatrix.ALL:", PauliMatrix.ALL, "| empty map:", len(Map()))

if FAILED:
    print(f"\n{len(FAILED)} check(s) failed: {', '.join(FAILED)}")
    sys.exit(1)
print("\nAll checks passed.")
