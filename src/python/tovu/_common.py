"""What the operator and state classes share: coefficient vectors to and from NumPy, and the
canonical form of a linear combination (distinct components, no exact zeros)."""

from __future__ import annotations

from typing import Any, Protocol, TypeVar

import numpy as np
import numpy.typing as npt

from _tovu import ComplexVec, Map

Complexes = npt.NDArray[np.complex128]


def to_vec(values: Any) -> ComplexVec:
    """A new coefficient vector holding `values` (anything NumPy reads as complex numbers)."""
    array = np.ascontiguousarray(values, dtype=np.complex128)
    if array.ndim != 1:
        raise ValueError(f"coefficients must be one-dimensional, got shape {array.shape}")
    return ComplexVec.from_array(array)


def to_numpy(vec: ComplexVec) -> Complexes:
    """The coefficients as a new NumPy array (one copy from the vector's buffer). A copy rather
    than a view: a live view holds a borrow of the vector, which would refuse later changes."""
    with memoryview(vec) as view:
        values = np.frombuffer(view, dtype=np.complex128)
        out = values.copy()
        del values  # the memoryview is released only once nothing exports from it
    return out


def has_zero(vec: ComplexVec) -> bool:
    """Whether some coefficient is exactly zero (read through a view, nothing copied)."""
    with memoryview(vec) as view:
        values = np.frombuffer(view, dtype=np.complex128)
        found = bool(np.any(values == 0))
        del values
    return found


class Array(Protocol):
    """What the low-level component arrays offer that the canonical form needs."""

    def __len__(self) -> int: ...
    def cmpnts_clone(self, indices: Any) -> Any: ...
    def refresh_map(self, map: Map) -> None: ...
    def scaled_iadd_complex(
        self, coeffs: ComplexVec, map: Map, rhs: Any, rhs_coeffs: ComplexVec, scalar: complex
    ) -> None: ...


A = TypeVar("A", bound=Array)


def collected(empty: A, array: A, coeffs: ComplexVec) -> tuple[A, ComplexVec, Map]:
    """`array` with `coeffs` in canonical form, built into `empty` (an empty array on the same
    space): equal components summed in order of first appearance, exact zeros removed."""
    out_coeffs, out_map = ComplexVec(), Map()
    empty.scaled_iadd_complex(out_coeffs, out_map, array, coeffs, 1.0)
    return without_zeros(empty, out_coeffs, out_map)


def without_zeros(array: A, coeffs: ComplexVec, map_: Map) -> tuple[A, ComplexVec, Map]:
    """The combination without its exactly zero terms (a term given with coefficient 0, or a
    product that underflowed); the same objects when there is none."""
    if not has_zero(coeffs):
        return array, coeffs, map_
    values = to_numpy(coeffs)
    return kept(array, coeffs, np.not_equal(values, 0))


def kept(array: A, coeffs: ComplexVec, keep: npt.NDArray[np.bool_]) -> tuple[A, ComplexVec, Map]:
    """The terms where `keep` is true, in order, with a new map."""
    indices = np.flatnonzero(keep)
    out = array.cmpnts_clone(indices.tolist())
    out_coeffs = to_vec(to_numpy(coeffs)[indices])
    out_map = Map()
    out.refresh_map(out_map)
    return out, out_coeffs, out_map


def is_scalar(value: object) -> bool:
    return isinstance(value, (int, float, complex, np.number)) and not isinstance(value, bool)
