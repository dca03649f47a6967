"""QubitStates and FermionStates: sparse state vectors, basis states with amplitudes.

Package hooks (documented, used by the operator classes): ``state_parts(states)`` gives the basis
array and the amplitudes (shared: read them only), ``States.empty_parts(space)`` the empty objects
a kernel fills, and ``States._without_zeros`` the state made of what it filled.
"""

from __future__ import annotations

from collections.abc import Iterable, Iterator, Sequence
from math import comb
from typing import TYPE_CHECKING, Any, cast

import numpy as np

from _tovu import (
    BinarySprings,
    ComplexVec,
    FermionStateArray,
    Map,
    Modes,
    Qubits,
    QubitStateArray,
)

from ._common import Complexes, as_count, divided, expect, to_numpy, to_vec
from ._sum import Combination

if TYPE_CHECKING:
    from typing_extensions import Self


_SHOWN = 6
# Sectors listed beyond this many states would take more memory than a machine has.
_MAX_SECTOR = 1 << 33


class States(Combination):
    """Basis states with complex amplitudes; equal basis states merged, exact zeros removed (the
    common base of ``QubitStates`` and ``FermionStates``)."""

    __slots__ = ()

    @classmethod
    def empty_parts(cls, space: Any) -> tuple[Any, Map, ComplexVec]:
        """An empty basis array on `space`, a map and a coefficient vector, for a kernel to fill
        (how the operator classes apply themselves to states).

        >>> from _tovu import Qubits
        >>> from tovu import QubitStates
        >>> basis, index, amplitudes = QubitStates.empty_parts(Qubits.from_count(2))
        >>> type(basis).__name__, len(basis), len(amplitudes)
        ('QubitStateArray', 0, 0)
        """
        return cls._array_class(space), Map(), ComplexVec()

    @classmethod
    def from_occupations(
        cls,
        occupations: Iterable[Sequence[int] | Sequence[bool]],
        amplitudes: Any = None,
        n: Any = None,
    ) -> Self:
        """From lists of 0/1 (position 0 first), with amplitudes (1 each by default); equal
        basis states are summed.

        >>> from tovu import QubitStates
        >>> QubitStates.from_occupations([[1, 0], [1, 0]], [0.5, 0.25])
        QubitStates(1 basis state on 2 qubits: 0.75 |10>)
        """
        rows = [[int(bool(b)) for b in occ] for occ in occupations]
        values = to_vec(np.ones(len(rows)) if amplitudes is None else amplitudes)
        if len(values) != len(rows):
            raise ValueError(f"{len(rows)} basis states but {len(values)} amplitudes")
        width = max((len(r) for r in rows), default=0)
        space = cls._as_space(width if n is None else n, "n")
        if any(len(r) > len(space) for r in rows):
            raise ValueError(f"an occupation list is longer than the {len(space)} positions")
        if not rows:
            return cls._zero_on(space)
        text = ", ".join("[" + ", ".join(map(str, r)) + "]" for r in rows)
        return cls._canonical(cls._array_class(space, BinarySprings(text)), values)

    @classmethod
    def from_dense(cls, vector: Any, n: Any = None, big_endian: bool = False) -> Self:
        """From a dense vector of 2^n amplitudes (position 0 the least significant bit of the
        index unless `big_endian`); without `n` it is read off the length, which must be a power
        of two.

        >>> from tovu import QubitStates
        >>> QubitStates.from_dense([0, 1, 0, 0])
        QubitStates(1 basis state on 2 qubits: 1 |10>)
        """
        values = np.ascontiguousarray(vector, dtype=np.complex128)
        if values.ndim != 1:
            raise ValueError(f"a dense state is one-dimensional, got shape {values.shape}")
        size = values.size
        if size == 0 or size & (size - 1):
            raise ValueError(f"a dense state has 2^n amplitudes, not {size}")
        width = size.bit_length() - 1
        space = cls._as_space(width if n is None else n, "n")
        if len(space) != width:
            raise ValueError(
                f"{size} amplitudes are not the 2^{len(space)} of {len(space)} positions"
            )
        out, out_map, out_coeffs = cls.empty_parts(space)
        out.from_dense_complex(out_map, out_coeffs, values, bool(big_endian))
        return cls._without_zeros(out, out_coeffs, out_map)

    @classmethod
    def from_indices(cls, indices: Any, amplitudes: Any, n: Any) -> Self:
        """From basis states given as indices (position k is bit k of an index, as in
        ``to_dense``) and their amplitudes, on `n` positions (a count or a register); equal
        indices are summed and exact zeros left out. Costs the number of indices, not 2^n, so a
        sector of a large register stays cheap.

        >>> from tovu import FermionStates
        >>> FermionStates.from_indices([3, 5], [0.6, 0.8], 3)
        FermionStates(2 basis states on 3 modes: 0.6 |110> + 0.8 |101>)
        """
        space = cls._as_space(n, "n")
        width = len(space)
        index = np.asarray(indices)
        if index.ndim != 1 or (index.size and index.dtype.kind not in "iu"):
            raise TypeError("indices must be a one-dimensional sequence of integers")
        index = index.astype(np.int64)
        values = to_vec(amplitudes)
        if len(values) != index.size:
            raise ValueError(f"{index.size} indices but {len(values)} amplitudes")
        if width > 62 or (index.size and (index.min() < 0 or index.max() >= 1 << width)):
            raise ValueError(f"an index is not a basis state of {width} positions")
        if index.size == 0:
            return cls._zero_on(space)
        array = cls._array_class(space)
        array.extend_from_indices(index.astype(np.uint64))
        return cls._canonical(array, values)

    def to_dense(self, big_endian: bool = False) -> Complexes:
        """The dense vector of 2^n amplitudes.

        >>> from tovu import QubitStates
        >>> QubitStates.from_occupations([[0, 1]]).to_dense().real
        array([0., 0., 1., 0.])
        """
        return np.array(self._array.to_dense_complex(self._coeffs, bool(big_endian)))

    @property
    def amplitudes(self) -> Complexes:
        """The amplitudes, in basis-state order, as a new NumPy array.

        >>> from tovu import QubitStates
        >>> QubitStates.from_occupations([[0], [1]], [0.6, 0.8j]).amplitudes
        array([0.6+0.j , 0. +0.8j])
        """
        return to_numpy(self._coeffs)

    def vdot(self, other: Self) -> complex:
        """<self|other>, the first argument conjugated; both on one register.

        >>> from tovu import QubitStates
        >>> a = QubitStates.from_occupations([[0], [1]], [1, 1j])
        >>> a.vdot(a)
        (2+0j)
        """
        expect(other, type(self), "the other state")
        if other.space != self.space:
            raise ValueError(f"the states lie on different {self._space_word}")
        return complex(
            self._array.vdot_complex(self._map, self._coeffs, other._array, other._coeffs)
        )

    def norm(self) -> float:
        """The 2-norm of the amplitudes, scaled so that neither huge nor tiny amplitudes overflow
        or underflow on the way.

        >>> from tovu import QubitStates
        >>> round(QubitStates.from_occupations([[0], [1]], [3e200, 4e200]).norm() / 1e200, 12)
        5.0
        """
        magnitudes = np.abs(self.amplitudes)
        if magnitudes.size == 0:
            return 0.0
        largest = float(magnitudes.max())
        if largest == 0 or not np.isfinite(largest):
            return float(np.nan if np.isnan(magnitudes).any() else largest)
        # Scaled by a power of two near the largest magnitude: exact, and the squares then
        # neither overflow nor underflow to zero.
        _, exponent = np.frexp(largest)
        scaled = np.ldexp(magnitudes, -exponent)
        return float(np.ldexp(np.sqrt(np.sum(np.square(scaled))), exponent))

    def normalized(self) -> Self:
        """The state divided by its norm.

        >>> from tovu import QubitStates
        >>> QubitStates.from_occupations([[0]], [1e-200]).normalized()
        QubitStates(1 basis state on 1 qubits: 1 |0>)
        """
        norm = self.norm()
        if norm == 0:
            raise ValueError("the zero state has no direction")
        if not np.isfinite(norm):
            raise ValueError("a state with an infinite or NaN amplitude has no norm to divide by")
        values = divided(self.amplitudes, complex(norm))
        keep = values != 0
        positions = np.flatnonzero(keep)
        return self._trusted(self._array.cmpnts_clone(positions.tolist()), to_vec(values[keep]))

    def __iter__(self) -> Iterator[tuple[str, complex]]:
        """``(basis state, amplitude)`` for every basis state, in order."""
        values = self.amplitudes
        for i in range(len(self._array)):
            yield self._array.cmpnt_to_string(i), complex(values[i])

    def __eq__(self, other: object) -> bool:
        """The same register and basis states with exactly equal amplitudes, in any order."""
        if type(other) is not type(self):
            return NotImplemented
        assert isinstance(other, States)
        if other.space != self.space or len(other) != len(self):
            return False
        union, map_ = self._array.cmpnts_clone(None), Map()
        union.refresh_map(map_)
        theirs = to_vec(np.zeros(len(self), dtype=np.complex128))
        union.scaled_iadd_complex(theirs, map_, other._array, other._coeffs, 1.0)
        return len(union) == len(self) and bool(np.all(to_numpy(theirs) == self.amplitudes))

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        n = len(self)
        parts = []
        for k, (bits, c) in enumerate(self):
            if k == _SHOWN:
                parts.append("...")
                break
            label = bits.strip("[]").replace(", ", "")
            parts.append(f"{c.real:g} |{label}>" if c.imag == 0 else f"({c:g}) |{label}>")
        plural = "basis state" if n == 1 else "basis states"
        name = type(self).__name__
        width = len(self.space)
        return f"{name}({n} {plural} on {width} {self._space_word}: {' + '.join(parts) or '0'})"


def state_parts(states: States) -> tuple[Any, ComplexVec]:
    """The basis array and amplitudes of a state, shared with it: read them, never write."""
    return states._array, states._coeffs


class QubitStates(States):
    """A state of qubits as computational basis states with amplitudes.

    >>> psi = QubitStates.from_occupations([[0, 0], [1, 1]], [1, 1]).normalized()
    >>> psi
    QubitStates(2 basis states on 2 qubits: 0.707107 |00> + 0.707107 |11>)
    >>> round(psi.vdot(psi).real, 12)
    1.0
    """

    __slots__ = ()
    _array_class = QubitStateArray
    _space_class = Qubits
    _space_word = "qubits"

    def __init__(self, n_qubits: int | Qubits = 0) -> None:
        """The zero state (no basis state) on `n_qubits` qubits.

        >>> QubitStates(2)
        QubitStates(0 basis states on 2 qubits: 0)
        """
        self._init_zero(n_qubits, "n_qubits")

    @classmethod
    def _space_of(cls, array: QubitStateArray) -> Qubits:
        return array.qubits

    @property
    def qubits(self) -> Qubits:
        """The register.

        >>> len(QubitStates.from_occupations([[0, 1, 1]]).qubits)
        3
        """
        return cast(Qubits, self._array.qubits)


class FermionStates(States):
    """A fermionic state as occupation-number basis states with amplitudes.

    >>> FermionStates.hartree_fock(2, 4)
    FermionStates(1 basis state on 4 modes: 1 |1100>)
    """

    __slots__ = ()
    _array_class = FermionStateArray
    _space_class = Modes
    _space_word = "modes"

    def __init__(self, n_modes: int | Modes = 0) -> None:
        """The zero state (no basis state) on `n_modes` modes.

        >>> FermionStates(3)
        FermionStates(0 basis states on 3 modes: 0)
        """
        self._init_zero(n_modes, "n_modes")

    @classmethod
    def _space_of(cls, array: FermionStateArray) -> Modes:
        return array.modes

    @property
    def modes(self) -> Modes:
        """The mode space.

        >>> len(FermionStates.hartree_fock(2, 6).modes)
        6
        """
        return cast(Modes, self._array.modes)

    def to_qubits(
        self, encoding: str = "jordan_wigner", mode_ordering: Sequence[int] | None = None
    ) -> QubitStates:
        """The state on one qubit per mode under an encoding, as ``FermionSum.to_qubits`` maps
        operators (each basis state maps to one basis state; the amplitudes stay). Costs one call
        per basis state.

        >>> FermionStates.hartree_fock(2, 4).to_qubits("parity")
        QubitStates(1 basis state on 4 qubits: 1 |1000>)
        """
        from ._fermion import mapper_for

        mapper = mapper_for(encoding, len(self.modes), mode_ordering)
        out = QubitStateArray(Qubits.from_count(len(self.modes)))
        for i in range(len(self._array)):
            out.extend(mapper.apply_state(self._array, i))
        return QubitStates._canonical(out, self._coeffs)

    @classmethod
    def hartree_fock(cls, n_electrons: int, n_modes: int | Modes) -> FermionStates:
        """The basis state with the lowest `n_electrons` modes occupied.

        >>> FermionStates.hartree_fock(1, 3)
        FermionStates(1 basis state on 3 modes: 1 |100>)
        """
        modes = cls._as_space(n_modes, "n_modes")
        if isinstance(n_electrons, bool) or not isinstance(n_electrons, (int, np.integer)):
            raise TypeError(f"n_electrons must be an integer, got {type(n_electrons).__name__}")
        if not 0 <= n_electrons <= len(modes):
            raise ValueError(f"{n_electrons} electrons do not fit {len(modes)} modes")
        occupied = [1] * int(n_electrons) + [0] * (len(modes) - int(n_electrons))
        return cls.from_occupations([occupied], n=modes)


def sector_indices(n_modes: int, n_electrons: int, sz: float | None = None) -> Any:
    """The basis states of `n_modes` positions with `n_electrons` of them set (occupied modes,
    or qubits in state 1), as indices (position k is bit k of an index) in increasing order: the
    basis of ``FermionSum.to_sparse(n_electrons)`` and ``PauliSum.to_sparse(hamming_weight=...)``.
    With `sz`, only those whose spin projection is `sz` (spin orbitals interleaved: mode 2p spin
    up, 2p + 1 spin down; sz = (up - down) / 2). Costs the number of such states, not 2^n.

    >>> sector_indices(3, 2).tolist()
    [3, 5, 6]
    >>> sector_indices(4, 2, sz=0).tolist()  # one electron up (even mode), one down (odd mode)
    [3, 6, 9, 12]
    """
    n, k = as_count(n_modes, "n_modes"), as_count(n_electrons, "n_electrons")
    n_down = spin_down_count(n, k, sz)
    if n > 62 or comb(n, k) > _MAX_SECTOR:
        raise ValueError(f"the {comb(n, k)} states of {k} in {n} positions are too many to list")
    # by_count[j]: the states of the positions seen so far with j set, in increasing order; a
    # new highest position puts the states that set it after those that do not.
    by_count = [np.zeros(1, dtype=np.int64)] + [np.zeros(0, dtype=np.int64)] * k
    for position in range(n):
        bit = np.int64(1) << np.int64(position)
        for j in range(min(position + 1, k), 0, -1):
            by_count[j] = np.concatenate([by_count[j], by_count[j - 1] | bit])
    states = by_count[k]
    if n_down is None:
        return states
    down = np.zeros(states.size, dtype=np.int64)
    for position in range(1, n, 2):
        down += (states >> position) & 1
    return states[down == n_down]


def spin_down_count(n_modes: int, n_electrons: int, sz: float | None) -> int | None:
    """The number of spin-down electrons (on odd modes) among `n_electrons` in `n_modes` spin
    orbitals when their spin projection is `sz`; None without `sz`. Refuses what no state has.

    >>> spin_down_count(8, 4, -1)
    3
    """
    if n_electrons > n_modes:
        raise ValueError(f"{n_electrons} electrons do not fit {n_modes} modes")
    if sz is None:
        return None
    if isinstance(sz, bool) or not isinstance(sz, (int, float, np.integer, np.floating)):
        raise TypeError(f"sz must be a number, got {type(sz).__name__}")
    twice = 2 * float(sz)
    if not twice.is_integer() or (n_electrons - twice) % 2 != 0:
        raise ValueError(f"sz = {sz} is not the spin projection of {n_electrons} electrons")
    n_down = int(n_electrons - twice) // 2
    n_up = n_electrons - n_down
    if not (0 <= n_down <= n_modes // 2 and 0 <= n_up <= (n_modes + 1) // 2):
        raise ValueError(
            f"no state of {n_electrons} electrons in {n_modes} spin orbitals has sz = {sz}"
        )
    return n_down
