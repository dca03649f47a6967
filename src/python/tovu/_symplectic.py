"""Linear algebra over GF(2) on the symplectic bits of Pauli strings: the span of a sum's strings,
the strings that commute with all of them (its Z2 symmetries), and the Clifford circuits that
bring commuting strings to the computational basis or to single-qubit Z.

A string on n qubits is the row (x | z) of 2n bits; two strings commute exactly when
x1.z2 + z1.x2 is even. A sum with m terms gives an m x 2n matrix. The one step that sees all m
rows is the search for a basis of their span (at most 2n rows): on rows packed into 64-bit words,
eight pivots at a time by table lookups (``span_basis``): about 2n / 8 passes over the rows,
each reading eight bit columns and gathering one table row per row, O(m n (1 + n / 256)) word
operations in all. Everything after it works on at most 2n rows of n bits (bool arrays), with
loops over qubits and generators only.

Circuits are recorded as gates and simulated on the rows as column operations, in list order,
with the rules of ``CliffordGateList``: H swaps x and z of its qubit; S adds x into z; CX(c, t)
adds x_c into x_t and z_t into z_c. Signs are not tracked here: ``PauliSum.conjugate_by`` gives
them exactly, and the callers read them from there.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

import numpy as np
import numpy.typing as npt

from _tovu import CliffordGate, CliffordGateList

from ._common import Complexes, expect

if TYPE_CHECKING:
    from ._pauli import PauliSum

Bits = npt.NDArray[np.bool_]
Words = npt.NDArray[np.uint64]

# Rows eliminated one column at a time before the rest are reduced by tables (at least).
_BLOCK_ROWS = 256


# ---- packed rows and the span of many rows ------------------------------------------------------


def pack(bits: Bits) -> Words:
    """Rows of bits as rows of little-endian 64-bit words (column j is bit j % 64 of word
    j // 64; the bits past the last column stay zero)."""
    rows, cols = bits.shape
    width = max(1, -(-cols // 64))
    padded = np.zeros((rows, width * 64), dtype=bool)
    padded[:, :cols] = bits
    packed = np.packbits(padded, axis=1, bitorder="little")
    return np.ascontiguousarray(packed).view("<u8").astype(np.uint64, copy=False)


def unpack(words: Words, cols: int) -> Bits:
    """The first `cols` columns of packed rows, as bools."""
    as_bytes = np.ascontiguousarray(words.astype("<u8", copy=False)).view(np.uint8)
    bits = np.unpackbits(as_bytes, axis=1, bitorder="little", count=cols)
    return bits.astype(bool)


def span_basis(bits: Bits) -> Bits:
    """A basis of the span of the rows of `bits`, in reduced row echelon form (so the span alone
    decides it, not the order or number of the rows).

    Rounds of two steps on the rows left, which always lie outside the span found so far: a
    block of them is eliminated column by column, which gives new pivot rows; every other row
    is then reduced against those, eight pivots at a time through a table of the 256 sums of
    eight pivot rows (one gather and one XOR per row and group). A round removes every row
    that the new pivots explain; each adds at least one pivot, and usually the first finds
    them all."""
    cols = bits.shape[1]
    rows = pack(bits)
    found: list[Words] = []
    while True:
        rows = rows[rows.any(axis=1)]
        if rows.shape[0] == 0:
            break
        block = max(_BLOCK_ROWS, 4 * cols)
        new, pivots = _eliminate(rows[:block].copy(), cols)
        found.append(new)
        rows = _reduce(rows[block:], new, pivots)
    if not found:
        return np.zeros((0, cols), dtype=bool)
    basis, _ = rref(unpack(np.concatenate(found, axis=0), cols))
    return basis


def _eliminate(rows: Words, cols: int) -> tuple[Words, list[int]]:
    """Pivot rows of a block of packed rows (changed in place), reduced against each other, and
    their pivot columns."""
    basis: list[Words] = []
    pivots: list[int] = []
    for c in range(cols):
        if len(basis) == rows.shape[0]:
            break
        word, bit = divmod(c, 64)
        hits = np.flatnonzero((rows[:, word] >> np.uint64(bit)) & np.uint64(1))
        if hits.size == 0:
            continue
        pivot = rows[hits[0]].copy()
        rows[hits] ^= pivot  # the pivot row itself becomes zero
        basis.append(pivot)
        pivots.append(c)
    out = np.array(basis, dtype=np.uint64).reshape(len(basis), rows.shape[1])
    # Each pivot row is zero at the pivots found before its own; clearing the later pivots
    # from the rows above them leaves each pivot in its own row only.
    for i in range(len(pivots) - 1, 0, -1):
        word, bit = divmod(pivots[i], 64)
        above = np.flatnonzero((out[:i, word] >> np.uint64(bit)) & np.uint64(1))
        out[above] ^= out[i]
    return out, pivots


def _reduce(rows: Words, basis: Words, pivots: list[int]) -> Words:
    """`rows` less their part in the span of `basis`, whose pivot columns each hold a single
    one: eight pivots at a time, the eight pivot bits of a row index a table of the sums of
    those eight basis rows."""
    rows = rows.copy()
    for start in range(0, len(pivots), 8):
        group = pivots[start : start + 8]
        index = np.zeros(rows.shape[0], dtype=np.intp)
        table = np.zeros((1 << len(group), rows.shape[1]), dtype=np.uint64)
        for j, c in enumerate(group):
            word, bit = divmod(c, 64)
            index |= (((rows[:, word] >> np.uint64(bit)) & np.uint64(1)) << np.uint64(j)).astype(
                np.intp
            )
            table[1 << j : 2 << j] = table[: 1 << j] ^ basis[start + j]
        rows ^= table[index]
    return rows


def rref(bits: Bits) -> tuple[Bits, list[int]]:
    """The reduced row echelon form of a small matrix (zero rows dropped) and its pivot
    columns."""
    m = bits.copy()
    pivots: list[int] = []
    r = 0
    for c in range(m.shape[1]):
        if r == m.shape[0]:
            break
        hits = np.flatnonzero(m[r:, c])
        if hits.size == 0:
            continue
        p = r + int(hits[0])
        if p != r:
            m[[r, p]] = m[[p, r]]
        others = m[:, c].copy()
        others[r] = False
        m[others] ^= m[r]
        pivots.append(c)
        r += 1
    return m[:r], pivots


def rank(bits: Bits) -> int:
    return len(rref(bits)[1])


def symplectic_form(a: Bits, b: Bits) -> Bits:
    """Whether row i of `a` anticommutes with row j of `b` (both (rows, 2n): x bits, z bits)."""
    n = a.shape[1] // 2
    ax, az = a[:, :n].astype(np.int64), a[:, n:].astype(np.int64)
    bx, bz = b[:, :n].astype(np.int64), b[:, n:].astype(np.int64)
    return ((ax @ bz.T + az @ bx.T) & 1).astype(bool)


def anticommuting_rows(x: Bits, z: Bits, generators: Bits) -> Bits:
    """For each generator (a row x | z), whether some row of the many strings `x`, `z`
    anticommutes with it; O(rows x words) per generator on packed bits."""
    n = x.shape[1]
    rows = pack(np.concatenate([x, z], axis=1))
    swapped = pack(np.concatenate([generators[:, n:], generators[:, :n]], axis=1))
    out = np.zeros(generators.shape[0], dtype=bool)
    for i in range(generators.shape[0]):
        folded = np.bitwise_xor.reduce(rows & swapped[i], axis=1)
        out[i] = bool(_parity(folded).any())
    return out


def _parity(words: Words) -> Words:
    """The parity of the bits of each word."""
    w = words.copy()
    for shift in (32, 16, 8, 4, 2, 1):
        w ^= w >> np.uint64(shift)
    return w & np.uint64(1)


# ---- symmetries ---------------------------------------------------------------------------------


def commutant(span: Bits) -> Bits:
    """A basis (reduced, one row per free column) of the strings that commute with every row of
    `span`: the kernel of the symplectic form against it. The columns are the x bits then the z
    bits, so the elimination takes pivots among the x bits first and the kernel's basis puts its
    free bits on z where it can (pure Z strings come out as pure Z strings)."""
    n = span.shape[1] // 2
    # v commutes with row (x | z) when z.v_x + x.v_z = 0: the rows (z | x) against v = (v_x | v_z).
    reduced, pivots = rref(np.concatenate([span[:, n:], span[:, :n]], axis=1))
    taken = set(pivots)
    # Rows free on a z bit first: the largest commuting choice keeps the earlier row of a pair,
    # so where there is a choice (the identity alone commutes with everything) Z's are kept.
    free = [c for c in range(n, 2 * n) if c not in taken] + [c for c in range(n) if c not in taken]
    kernel = np.zeros((len(free), 2 * n), dtype=bool)
    for j, f in enumerate(free):
        kernel[j, f] = True
        kernel[j, pivots] = reduced[:, f]
    return kernel


def largest_commuting(basis: Bits) -> Bits:
    """A basis of a largest subspace of the span of `basis` whose strings commute pairwise.

    Symplectic Gram-Schmidt in the order of the rows: a row that commutes with every row left
    is kept; otherwise it is kept and the first row left that anticommutes with it is dropped
    as its partner, and the rows left are corrected by the pair so that they commute with both.
    The pairs span the non-commuting part; keeping one of each pair and every central row
    reaches the largest dimension, center + pairs. Deterministic for a given basis."""
    rows = basis.copy()
    kept: list[Bits] = []
    while rows.shape[0]:
        v, rest = rows[0], rows[1:]
        against_v = symplectic_form(rest, v[None, :])[:, 0]
        if not against_v.any():
            kept.append(v)
            rows = rest
            continue
        j = int(np.flatnonzero(against_v)[0])
        w = rest[j]
        rest = np.delete(rest, j, axis=0)
        a = symplectic_form(rest, w[None, :])[:, 0]
        b = symplectic_form(rest, v[None, :])[:, 0]
        rest[a] ^= v
        rest[b] ^= w
        kept.append(v)
        rows = rest
    if not kept:
        return np.zeros((0, basis.shape[1]), dtype=bool)
    return np.array(kept, dtype=bool)


# ---- Clifford circuits --------------------------------------------------------------------------


class Circuit:
    """Gates recorded in order and applied, as column operations, to rows of strings (x and z,
    each (rows, n), changed in place). CX gates that share a control, or share a target, commute,
    so a batch of them is applied at once."""

    def __init__(self, x: Bits, z: Bits) -> None:
        self.x, self.z = x, z
        self.gates: list[tuple[Any, ...]] = []

    def h(self, q: int) -> None:
        self.x[:, q], self.z[:, q] = self.z[:, q].copy(), self.x[:, q].copy()
        self.gates.append((CliffordGate.H, q))

    def s(self, q: int) -> None:
        self.z[:, q] ^= self.x[:, q]
        self.gates.append((CliffordGate.S, q))

    def cx_from(self, c: int, targets: list[int]) -> None:
        """CX(c, t) for each t of `targets`."""
        if not targets:
            return
        self.x[:, targets] ^= self.x[:, [c]]
        self.z[:, c] ^= np.bitwise_xor.reduce(self.z[:, targets], axis=1)
        self.gates.extend((CliffordGate.CX, c, t) for t in targets)

    def cx_into(self, controls: list[int], t: int) -> None:
        """CX(c, t) for each c of `controls`."""
        if not controls:
            return
        self.z[:, controls] ^= self.z[:, [t]]
        self.x[:, t] ^= np.bitwise_xor.reduce(self.x[:, controls], axis=1)
        self.gates.extend((CliffordGate.CX, c, t) for c in controls)

    def cz_from(self, a: int, others: list[int]) -> None:
        """CZ(a, b) for each b of `others`, each as H(b) CX(a, b) H(b) (CZ gates commute)."""
        if not others:
            return
        self.z[:, others] ^= self.x[:, [a]]
        self.z[:, a] ^= np.bitwise_xor.reduce(self.x[:, others], axis=1)
        for b in others:
            self.gates.extend([(CliffordGate.H, b), (CliffordGate.CX, a, b), (CliffordGate.H, b)])

    def gate_list(self) -> CliffordGateList:
        return CliffordGateList.from_iterable(self.gates)


def diagonalize(circuit: Circuit, k: int) -> tuple[list[int], list[int]]:
    """Gates that take the first `k` rows of the circuit's strings, independent, pairwise
    commuting and in reduced row echelon form (x bits before z bits), to strings of I and Z only.

    The rows with an x pivot c: CX(c, t) clears their other x bits; CZ(c, t) then clears their
    z bits off c (the z bits of two such rows on each other's pivots agree, as they commute, so
    one CZ clears both); S clears a z bit on c itself; H on c leaves Z_c. The other rows had no
    x bit and no bit on a pivot (they commute with the first), and no gate changes them.
    At most k (n - 1) CX, 3 k (n - 1) gates for the CZs and 2 k single-qubit gates: 4 n^2 in
    all, as k <= n for commuting strings.
    Answers the pivots of the rows that had x bits and the indices of the rows that had none."""
    x, z = circuit.x, circuit.z
    x_rows = [i for i in range(k) if x[i].any()]
    z_rows = [i for i in range(k) if not x[i].any()]
    pivots = [int(np.flatnonzero(x[i])[0]) for i in x_rows]
    for i, c in zip(x_rows, pivots, strict=True):
        circuit.cx_from(c, [int(t) for t in np.flatnonzero(x[i]) if t != c])
    for i, c in zip(x_rows, pivots, strict=True):
        circuit.cz_from(c, [int(t) for t in np.flatnonzero(z[i]) if t != c])
        if z[i, c]:
            circuit.s(c)
    for c in pivots:
        circuit.h(c)
    return pivots, z_rows


def to_single_z(generators: Bits) -> tuple[Circuit, list[int]]:
    """A circuit that takes each of the k generators (independent, pairwise commuting rows
    x | z) to +-Z on a qubit of its own, and those qubits, generator by generator.

    The span's reduced basis is diagonalized (``diagonalize``); the basis rows that were pure Z
    strings are brought to single Z's by CX gates onto their pivots. The span is then the Z's on
    k qubits, and each generator a product of them: an invertible k x k matrix over GF(2), which
    column additions (CX between those qubits) bring to a permutation."""
    n = generators.shape[1] // 2
    k = generators.shape[0]
    basis, _ = rref(generators)
    rows = np.concatenate([basis, generators], axis=0)
    circuit = Circuit(rows[:, :n].copy(), rows[:, n:].copy())
    x_pivots, z_rows = diagonalize(circuit, k)
    z_part, z_pivots = rref(circuit.z[z_rows])
    for row, q in zip(z_part, z_pivots, strict=True):
        circuit.cx_into([int(t) for t in np.flatnonzero(row) if t != q], q)
    support = x_pivots + z_pivots
    z = circuit.z[k:]  # the generators' rows
    free = list(support)
    chosen: list[int] = []
    for i in range(k):
        q = next(c for c in free if z[i, c])
        free.remove(q)
        chosen.append(q)
        circuit.cx_into([c for c in support if c != q and z[i, c]], q)
    return circuit, chosen


def sign_flips(z: Bits, qubits: list[int], negative: Bits) -> Bits:
    """For each row of z bits, whether it has an odd number of Z's on the `qubits` marked
    `negative`."""
    marked = [q for q, neg in zip(qubits, negative, strict=True) if neg]
    if not marked:
        return np.zeros(z.shape[0], dtype=bool)
    return np.asarray(np.bitwise_xor.reduce(z[:, marked], axis=1), dtype=bool)


def flipped(values: Complexes, flips: Bits) -> Complexes:
    """`values` negated where `flips` (exact, NaN and inf kept)."""
    return np.where(flips, -values, values)


# ---- the operations of PauliSum -----------------------------------------------------------------


def _bits(h: PauliSum) -> Bits:
    x, z = h.to_symplectic()
    return np.concatenate([np.asarray(x, dtype=bool), np.asarray(z, dtype=bool)], axis=1)


def _not_empty(h: PauliSum, what: str) -> None:
    if len(h) == 0:
        raise ValueError(f"the zero sum has no {what}: it has no terms")


def diagonalizing_gates(h: PauliSum) -> CliffordGateList:
    _not_empty(h, "diagonalizing gates")
    span = span_basis(_bits(h))
    if symplectic_form(span, span).any():
        raise ValueError("the terms do not all commute, so no Clifford makes them all diagonal")
    n = h.n_qubits
    circuit = Circuit(span[:, :n].copy(), span[:, n:].copy())
    diagonalize(circuit, span.shape[0])
    return circuit.gate_list()


def z2_symmetries(h: PauliSum) -> PauliSum:
    _not_empty(h, "symmetries to taper")
    n = h.n_qubits
    chosen = largest_commuting(commutant(span_basis(_bits(h))))
    generators, _ = rref(chosen)
    return type(h).from_symplectic(
        generators[:, :n], generators[:, n:], np.ones(generators.shape[0]), n_qubits=h.qubits
    )


def _checked_generators(generators: PauliSum) -> Bits:
    """The bits of generators that are independent, pairwise commuting and of coefficient 1."""
    from ._pauli import PauliSum

    expect(generators, PauliSum, "the generators")
    if not np.all(generators.coeffs == 1):
        raise ValueError("every generator must have the coefficient 1")
    bits = _bits(generators)
    if symplectic_form(bits, bits).any():
        raise ValueError("the generators do not all commute with each other")
    if rank(bits) < bits.shape[0]:
        raise ValueError("the generators are not independent (one is a product of others)")
    return bits


def tapering_clifford(
    generators: PauliSum, bits: Bits | None = None
) -> tuple[CliffordGateList, list[int], Bits]:
    """The circuit, the qubit of each generator and whether its image is -Z (see
    ``PauliSum.tapering_clifford``); `bits` when the generators are already checked."""
    if bits is None:
        bits = _checked_generators(generators)
    circuit, qubits = to_single_z(bits)
    gates = circuit.gate_list()
    # The signs come from the module's own conjugation, which also checks the construction.
    images = generators.conjugate_by(gates)
    x, z = images.to_symplectic()
    want = np.zeros_like(np.asarray(z, dtype=bool))
    want[np.arange(len(qubits)), qubits] = True
    if np.asarray(x).any() or not np.array_equal(np.asarray(z, dtype=bool), want):
        raise RuntimeError("internal error: the tapering circuit did not reach single Z's")
    return gates, qubits, images.coeffs.real < 0


def _sector(sector: object, generators: PauliSum, bits: Bits) -> Bits:
    """Whether each generator's eigenvalue is -1, from signs or from a basis state."""
    from ._states import QubitStates, state_parts

    k = bits.shape[0]
    if isinstance(sector, QubitStates):
        basis, _ = state_parts(sector)
        if len(basis) != 1:
            raise ValueError(f"the sector's state must be one basis state, not {len(basis)}")
        if basis.qubits != generators.qubits:
            raise ValueError("the sector's state is on another register than the Hamiltonian")
        occupied = np.array(basis.cmpnt_get_list(0), dtype=bool)
        n = generators.n_qubits
        flips = bits[:, :n].any(axis=1)
        if flips.any():
            i = int(np.flatnonzero(flips)[0])
            raise ValueError(
                f"the sector's state is not an eigenstate of generator {i}: it flips qubits"
            )
        odd = np.bitwise_xor.reduce(bits[:, n:] & occupied, axis=1)
        return np.asarray(odd, dtype=bool).reshape(k)
    if isinstance(sector, (str, bytes)) or not hasattr(sector, "__len__"):
        raise TypeError(
            "the sector must be a sequence of signs +1 or -1 or a QubitStates, got "
            f"{type(sector).__name__}"
        )
    values = np.asarray(sector)
    if values.dtype.kind not in "iuf":
        raise TypeError(f"the sector's signs must be the numbers +1 or -1, got {values.dtype}")
    if values.shape != (k,):
        raise ValueError(f"the sector needs one sign per generator: {k}, got shape {values.shape}")
    if not np.all((values == 1) | (values == -1)):
        raise ValueError("the sector's signs must each be +1 or -1")
    return np.asarray(values == -1)


def taper(h: PauliSum, generators: PauliSum, sector: object) -> PauliSum:
    from ._pauli import PauliSum

    _not_empty(h, "sector to taper")
    expect(generators, PauliSum, "the generators")
    if generators.qubits != h.qubits:
        raise ValueError("the generators are on another register than the Hamiltonian")
    bits = _checked_generators(generators)
    negative = _sector(sector, generators, bits)
    x, z = h.to_symplectic()
    against = anticommuting_rows(np.asarray(x, dtype=bool), np.asarray(z, dtype=bool), bits)
    if against.any():
        i = int(np.flatnonzero(against)[0])
        raise ValueError(f"generator {i} does not commute with every term of the Hamiltonian")
    gates, qubits, image_negative = tapering_clifford(generators, bits)
    rotated = h.conjugate_by(gates)
    rx, rz = (np.asarray(b, dtype=bool) for b in rotated.to_symplectic())
    if rx[:, qubits].any():
        raise RuntimeError("internal error: a rotated term flips a tapered qubit")
    # Z on qubit q_i takes the value s_i * lambda_i there: the image's sign times the sector's.
    flips = sign_flips(rz, qubits, negative ^ image_negative)
    removed = set(qubits)
    keep = [q for q in range(h.n_qubits) if q not in removed]
    return type(h).from_symplectic(
        rx[:, keep], rz[:, keep], flipped(rotated.coeffs, flips), n_qubits=len(keep)
    )
