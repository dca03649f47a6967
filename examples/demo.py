"""A tour of what Tovu offers so far: qubit registers and the symplectic encoding of Paulis.

Run with `make demo`.
"""

import numpy as np

from _tovu import PauliMatrix, Qubits, SymplecticPart

print("== Qubit registers ==")
# An active space picked out of a larger register: its qubit numbers, in order.
active = Qubits.from_inds([4, 5, 6, 7])
print(
    f"qubits 4..7 as an index list: {len(active)} qubits;",
    "same as from_offset(4, 4):",
    active == Qubits.from_offset(4, 4),
)
print(
    "from_inds([0, 1, 2]) is the count register of 3:",
    Qubits.from_inds([0, 1, 2]) == Qubits.from_count(3),
)
print(
    "order matters: from_inds([1, 0]) == from_count(2):",
    Qubits.from_inds([1, 0]) == Qubits.from_count(2),
)
try:
    Qubits.from_inds([3, 8, 3])
except IndexError as err:
    print("a repeated qubit is refused:", err)

print("\n== Qubits needed for a Hilbert space ==")
for dim in [1, 2, 3, 1000, 2**20, 2**20 + 1, 2**64 - 1]:
    print(f"  dim {dim:>22,}: {len(Qubits.from_hilbert_space_dim(dim)):>2} qubits")

print("\n== The symplectic encoding of single-qubit Paulis ==")
# Each Pauli is stored as two bits, an X bit and a Z bit, with Y = i X Z: the matrix is
# i^(x*z) X^x Z^z. Check that against the 2x2 matrices.
mats = {
    "I": np.eye(2),
    "X": np.array([[0, 1], [1, 0]]),
    "Y": np.array([[0, -1j], [1j, 0]]),
    "Z": np.array([[1, 0], [0, -1]]),
}
for p in PauliMatrix.ALL:
    x, z = int(p) in (1, 2), int(p) in (2, 3)
    rebuilt = (
        1j ** (x * z) * np.linalg.matrix_power(mats["X"], x) @ np.linalg.matrix_power(mats["Z"], z)
    )
    agrees = np.allclose(rebuilt, mats[str(p)])
    print(f"  {p} = {int(p)}: x={int(x)} z={int(z)}  i^(xz) X^x Z^z == {p}: {agrees}")
print("symplectic parts:", ", ".join(f"{part}={int(part)}" for part in SymplecticPart.ALL))


# Products of Paulis are exclusive ors of their bits, up to a phase.
def bits(p):
    return int(p) in (1, 2), int(p) in (2, 3)


by_bits = {bits(p): p for p in PauliMatrix.ALL}
print("\nproducts as exclusive ors of the bits (phase aside):")
for a in PauliMatrix.ALL[1:]:
    row = []
    for b in PauliMatrix.ALL[1:]:
        (xa, za), (xb, zb) = bits(a), bits(b)
        product = by_bits[(xa ^ xb, za ^ zb)]
        assert np.allclose(np.abs(mats[str(a)] @ mats[str(b)]), np.abs(mats[str(product)]))
        row.append(f"{a}{b}~{product}")
    print("  " + "  ".join(row))
