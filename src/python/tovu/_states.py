"""QubitStates and FermionStates: sparse state vectors, basis states with amplitudes."""

from __future__ import annotations

from collections.abc import Iterable, Iterator, Sequence
from typing import Any, Generic, TypeVar, cast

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

from ._common import Complexes, collected, kept, to_numpy, to_vec

S = TypeVar("S", QubitStateArray, FermionStateArray)

_SHOWN = 6


class _States(Generic[S]):
    """Basis states with complex amplitudes; equal basis states merged, exact zeros removed."""

    __slots__ = ("_states", "_coeffs", "_map")
    _kind = "qubits"
    _states: S

    def __init__(self, states: S, coeffs: ComplexVec, map_: Map) -> None:
        # Internal: the three are already one canonical combination. Use the constructors.
        self._states = states
        self._coeffs = coeffs
        self._map = map_

    @classmethod
    def _space(cls, n: Any) -> Any:
        raise NotImplementedError

    @classmethod
    def _array(cls, space: Any, springs: BinarySprings | None = None) -> S:
        raise NotImplementedError

    def _empty(self) -> tuple[S, Map, ComplexVec]:
        return self._array(self._space_of()), Map(), ComplexVec()

    def _space_of(self) -> Any:
        raise NotImplementedError

    @classmethod
    def _collect(cls, states: S, coeffs: ComplexVec) -> Any:
        if len(coeffs) != len(states):
            raise ValueError(f"{len(states)} basis states but {len(coeffs)} amplitudes")
        return cls(*collected(cls._array(cls._space_of_array(states)), states, coeffs))

    @classmethod
    def _space_of_array(cls, states: S) -> Any:
        raise NotImplementedError

    @classmethod
    def from_occupations(
        cls,
        occupations: Iterable[Sequence[int] | Sequence[bool]],
        amplitudes: Any = None,
        n: Any = None,
    ) -> Any:
        """From lists of 0/1 (position 0 first), with amplitudes (1 each by default)."""
        rows = [[int(bool(b)) for b in occ] for occ in occupations]
        values = np.ones(len(rows)) if amplitudes is None else amplitudes
        width = max((len(r) for r in rows), default=0) if n is None else None
        space = cls._space(width if n is None else n)
        if not rows:
            return cls(cls._array(space), ComplexVec(), Map())
        text = ", ".join("[" + ", ".join(map(str, r)) + "]" for r in rows)
        return cls._collect(cls._array(space, BinarySprings(text)), to_vec(values))

    @classmethod
    def from_dense(cls, vector: Any, n: Any = None, big_endian: bool = False) -> Any:
        """From a dense vector of 2^n amplitudes (position 0 the least significant bit of the
        index unless `big_endian`)."""
        values = np.ascontiguousarray(vector, dtype=np.complex128)
        if n is None:
            n = max(int(values.size - 1).bit_length(), 1)
        out, out_map, out_c = cls._array(cls._space(n)), Map(), ComplexVec()
        out.from_dense_complex(out_map, out_c, values.tolist(), big_endian)
        return cls(out, out_c, out_map)

    def to_dense(self, big_endian: bool = False) -> Complexes:
        """The dense vector of 2^n amplitudes."""
        return np.array(self._states.to_dense_complex(self._coeffs, big_endian))

    @property
    def amplitudes(self) -> Complexes:
        return to_numpy(self._coeffs)

    def vdot(self, other: Any) -> complex:
        """<self|other>, the first argument conjugated."""
        return complex(
            self._states.vdot_complex(self._map, self._coeffs, other._states, other._coeffs)
        )

    def norm(self) -> float:
        """The 2-norm of the amplitudes."""
        return float(np.sqrt(self._coeffs.norm_slice(slice(None), True)))

    def normalized(self) -> Any:
        """The state divided by its norm."""
        norm = self.norm()
        if norm == 0:
            raise ValueError("the zero state has no direction")
        values = self.amplitudes / norm
        return type(self)(*kept(self._states, to_vec(values), values != 0))

    def __len__(self) -> int:
        return len(self._states)

    def __iter__(self) -> Iterator[tuple[str, complex]]:
        values = self.amplitudes
        for i in range(len(self._states)):
            yield self._states.cmpnt_to_string(i), complex(values[i])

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
        return f"{name}({n} {plural} on {self._width()} {self._kind}: {' + '.join(parts) or '0'})"

    def _width(self) -> int:
        raise NotImplementedError

    def __getstate__(self) -> tuple[S, ComplexVec]:
        return self._states, self._coeffs

    def __setstate__(self, state: tuple[S, ComplexVec]) -> None:
        self._states, self._coeffs = state
        self._map = Map()
        self._states.refresh_map(self._map)


class QubitStates(_States[QubitStateArray]):
    """A state of qubits as computational basis states with amplitudes.

    >>> psi = QubitStates.from_occupations([[0, 0], [1, 1]], [1, 1]).normalized()
    >>> psi
    QubitStates(2 basis states on 2 qubits: 0.707107 |00> + 0.707107 |11>)
    >>> round(psi.vdot(psi).real, 12)
    1.0
    """

    __slots__ = ()

    @classmethod
    def _space(cls, n: int | Qubits) -> Qubits:
        return n if isinstance(n, Qubits) else Qubits.from_count(n)

    @classmethod
    def _array(cls, space: Qubits, springs: BinarySprings | None = None) -> QubitStateArray:
        return QubitStateArray(space, springs)

    @classmethod
    def _space_of_array(cls, states: QubitStateArray) -> Qubits:
        return states.qubits

    def _space_of(self) -> Qubits:
        return self._states.qubits

    def _width(self) -> int:
        return len(self._states.qubits)


class FermionStates(_States[FermionStateArray]):
    """A fermionic state as occupation-number basis states with amplitudes.

    >>> FermionStates.hartree_fock(2, 4)
    FermionStates(1 basis state on 4 modes: 1 |1100>)
    """

    __slots__ = ()
    _kind = "modes"

    @classmethod
    def _space(cls, n: int | Modes) -> Modes:
        return n if isinstance(n, Modes) else Modes.from_count(n)

    @classmethod
    def _array(cls, space: Modes, springs: BinarySprings | None = None) -> FermionStateArray:
        return FermionStateArray(space, springs)

    @classmethod
    def _space_of_array(cls, states: FermionStateArray) -> Modes:
        return states.modes

    def _space_of(self) -> Modes:
        return self._states.modes

    def _width(self) -> int:
        return len(self._states.modes)

    @property
    def modes(self) -> Modes:
        return self._states.modes

    @classmethod
    def hartree_fock(cls, n_electrons: int, n_modes: int | Modes) -> FermionStates:
        """The basis state with the lowest `n_electrons` modes occupied."""
        modes = cls._space(n_modes)
        if not 0 <= n_electrons <= len(modes):
            raise ValueError(f"{n_electrons} electrons do not fit {len(modes)} modes")
        occupied = [1] * n_electrons + [0] * (len(modes) - n_electrons)
        return cast(FermionStates, cls.from_occupations([occupied], n=modes))
