"""TermSum: the base of PauliSum and FermionSum. A sum holds three low-level objects that always
stay in step: a component array (its terms, all distinct), a coefficient vector (no exact zero)
and the content map of the array. Everything that does not depend on the kind of term lives
here: arithmetic, comparison, copies, indexing, pickling, files and the repr. A kind says what
differs through a few class-level hooks (the array class, the register, the product, the text of
the register, widening).

Package hooks (used by the other modules of the package instead of the attributes):
``_canonical`` builds a sum from any array and coefficients, ``_trusted`` from parts already in
canonical form, and ``_without_zeros`` from what a kernel filled.
"""

from __future__ import annotations

import operator
from collections.abc import Iterable, Iterator
from itertools import islice
from typing import TYPE_CHECKING, Any, ClassVar

import numpy as np

from _tovu import ComplexVec, Map

from ._common import (
    Complexes,
    Path,
    as_count,
    as_tolerance,
    divided,
    expect,
    has_zero,
    is_scalar,
    scaled,
    to_numpy,
    to_vec,
    write_atomically,
)

if TYPE_CHECKING:
    from typing_extensions import Self


_SHOWN = 6  # terms a repr shows


class Combination:
    """Components with coefficients in canonical form: distinct components, no exact zero, and
    the content map in step. The storage, construction, copies and pickling of sums and states."""

    __slots__ = ("_array", "_coeffs", "_map")

    _array_class: ClassVar[Any]  # the low-level component array
    _space_class: ClassVar[Any]  # the register class (Qubits or Modes)
    _space_word: ClassVar[str]  # "qubits" or "modes"

    @classmethod
    def _space_of(cls, array: Any) -> Any:
        raise NotImplementedError

    # ---- construction --------------------------------------------------------------------------

    def _init_zero(self, n: object, name: str) -> None:
        space = self._as_space(n, name)
        self._array, self._coeffs, self._map = self._array_class(space), ComplexVec(), Map()

    @classmethod
    def _as_space(cls, n: object, name: str) -> Any:
        """A register given as itself or as a count."""
        if isinstance(n, cls._space_class):
            return n
        if isinstance(n, bool) or not hasattr(type(n), "__index__"):
            raise TypeError(
                f"{name} must be a number of {cls._space_word} or a "
                f"{cls._space_class.__name__}, got {type(n).__name__}"
            )
        return cls._space_class.from_count(as_count(n, name))

    @classmethod
    def _trusted(cls, array: Any, coeffs: ComplexVec, map_: Map | None = None) -> Self:
        """A sum of parts already in canonical form (distinct terms, no exact zero); the map is
        built when not given."""
        out = cls.__new__(cls)
        if map_ is None:
            map_ = Map()
            array.refresh_map(map_)
        out._array, out._coeffs, out._map = array, coeffs, map_
        return out

    @classmethod
    def _canonical(cls, array: Any, coeffs: ComplexVec) -> Self:
        """The sum of the terms of `array` with `coeffs` (which are not changed): equal terms
        summed in order of first appearance, exact zeros removed."""
        if len(coeffs) != len(array):
            raise ValueError(f"{len(array)} terms but {len(coeffs)} coefficients")
        out, map_, out_coeffs = array.collect_terms_complex(coeffs, True)
        return cls._without_zeros(out, out_coeffs, map_)

    @classmethod
    def _without_zeros(cls, array: Any, coeffs: ComplexVec, map_: Map | None) -> Self:
        """The terms whose coefficient is not exactly zero (a term that cancelled, or a product
        that underflowed, leaves)."""
        if has_zero(coeffs):
            array, map_, coeffs = array.copy_terms_complex(coeffs, True)
        return cls._trusted(array, coeffs, map_)

    @classmethod
    def _zero_on(cls, space: Any) -> Self:
        return cls._trusted(cls._array_class(space), ComplexVec(), Map())

    @classmethod
    def _identity_on(cls, space: Any, scalar: complex) -> Self:
        """`scalar` times the identity on `space`: one term, or none when `scalar` is zero."""
        array = cls._array_class(space)
        if scalar == 0:
            return cls._trusted(array, ComplexVec(), Map())
        array.append_clear()  # the empty product: the identity
        return cls._trusted(array, to_vec([scalar]))

    @property
    def space(self) -> Any:
        """The register (a ``Qubits`` or ``Modes``).

        >>> from _tovu import Qubits
        >>> from tovu import PauliSum
        >>> PauliSum(3).space == Qubits.from_count(3)
        True
        """
        return self._space_of(self._array)

    def __len__(self) -> int:
        return len(self._array)

    # ---- copies --------------------------------------------------------------------------------

    def copy(self) -> Self:
        """An independent copy (changing one in place never changes the other).

        >>> from tovu import PauliSum
        >>> h = PauliSum.from_text("(1, X0)")
        >>> g = h.copy()
        >>> g += PauliSum.from_text("(1, Z0)")
        >>> len(h), len(g)
        (1, 2)
        """
        return self._trusted(self._array.cmpnts_clone(None), self._coeffs.copy_slice(slice(None)))

    def __copy__(self) -> Self:
        return self.copy()

    def __deepcopy__(self, memo: dict[int, Any]) -> Self:
        return self.copy()

    # ---- pickling ------------------------------------------------------------------------------

    def __getstate__(self) -> tuple[Any, ComplexVec]:
        return self._array, self._coeffs

    def __setstate__(self, state: object) -> None:
        # Whatever arrives is checked like input: the low-level objects decode and check their own
        # binary form, and the combination is brought to canonical form (repeated terms summed,
        # exact zeros removed) before anything of this object changes.
        if not (
            isinstance(state, tuple)
            and len(state) == 2
            and isinstance(state[0], self._array_class)
            and isinstance(state[1], ComplexVec)
        ):
            raise ValueError(f"not the pickled state of a {type(self).__name__}")
        done = self._canonical(state[0], state[1])
        self._array, self._coeffs, self._map = done._array, done._coeffs, done._map


class TermSum(Combination):
    """A linear combination of distinct terms with non-zero coefficients on one register (the
    common base of ``PauliSum`` and ``FermionSum``; see those classes)."""

    __slots__ = ()

    # ---- hooks: what each kind says for itself ------------------------------------------------
    _file_key: ClassVar[str]  # the name of the components in a saved file

    @classmethod
    def _widened(cls, array: Any, n: int) -> Any:
        """A copy of `array` on the count register of `n` (at least its own)."""
        raise NotImplementedError

    def _product(self, other: Self) -> Self:
        raise NotImplementedError

    @classmethod
    def from_arrays(cls, array: Any, coeffs: Any) -> Self:
        """From a low-level component array and one coefficient per component (both copied;
        equal components are summed, exact zeros removed).

        >>> from _tovu import PauliSprings, QubitPauliArray
        >>> from tovu import PauliSum
        >>> PauliSum.from_arrays(QubitPauliArray(springs=PauliSprings("X0, Z1, X0")), [1, 2, 3])
        PauliSum(2 terms on 2 qubits: 4 X0 + 2 Z1)
        """
        expect(array, cls._array_class, "the components")
        return cls._canonical(array, to_vec(coeffs))

    @classmethod
    def concatenate(cls, sums: Iterable[Self]) -> Self:
        """The sum of `sums` (at least one, all on one register). When they share no term, as the
        parts of ``split_by_hash`` do, their terms are joined in order without a lookup of one in
        another; otherwise equal terms are summed as by ``+``.

        >>> from tovu import PauliSum
        >>> h = PauliSum.from_text("(1, X0), (2, Y0), (3, Z0)")
        >>> PauliSum.concatenate(h.split_by_hash(2)) == h
        True
        """
        parts = list(sums)
        if not parts:
            raise ValueError("concatenate needs at least one sum")
        for part in parts:
            expect(part, cls, "every sum")
        space = parts[0].space
        if any(part.space != space for part in parts):
            raise ValueError(f"the sums act on different {cls._space_word}")
        array, coeffs = cls._array_class(space), ComplexVec()
        for part in parts:
            array.extend(part._array)
            coeffs.extend_external(part._coeffs)
        hashes = array.cmpnts_hashes()
        if len(np.unique(hashes)) == len(hashes):
            return cls._trusted(array, coeffs)  # distinct hashes: distinct terms
        return cls._canonical(array, coeffs)

    # ---- what it holds -------------------------------------------------------------------------

    @property
    def coeffs(self) -> Complexes:
        """The coefficients, in term order, as a new NumPy array.

        >>> from tovu import PauliSum
        >>> PauliSum.from_text("(0.5, X0), (2j, Z0)").coeffs
        array([0.5+0.j, 0. +2.j])
        """
        return to_numpy(self._coeffs)

    def __iter__(self) -> Iterator[tuple[str, complex]]:
        """``(string, coefficient)`` for every term, in term order."""
        values = self.coeffs
        for i in range(len(self._array)):
            yield self._array.cmpnt_to_string(i), complex(values[i])

    def __getitem__(self, index: int | slice) -> Any:
        """Term `index` as ``(string, coefficient)``, or a slice of the terms as a new sum."""
        n = len(self)
        if isinstance(index, slice):
            array = self._array.cmpnts_clone(range(*index.indices(n)))
            coeffs = self._coeffs.copy_slice(index)
            return self._trusted(array, coeffs)  # a selection of distinct terms stays distinct
        if isinstance(index, bool) or not hasattr(type(index), "__index__"):
            raise TypeError(f"terms are indexed by integers or slices, not {type(index).__name__}")
        i = operator.index(index)
        if not -n <= i < n:
            raise IndexError(f"term {i} of a sum of {n} terms")
        i %= n
        # One element, not a copy of every coefficient: indexing in a loop stays linear.
        return self._array.cmpnt_to_string(i), complex(self._coeffs[i])

    def __repr__(self) -> str:
        n = len(self)
        shown = _format_terms(list(islice(self, _SHOWN))) + (" + ..." if n > _SHOWN else "")
        plural = "term" if n == 1 else "terms"
        width = len(self.space)
        return f"{type(self).__name__}({n} {plural} on {width} {self._space_word}: {shown or '0'})"

    # ---- comparison ----------------------------------------------------------------------------

    def _beside(self, other: Self) -> tuple[Complexes, Complexes]:
        """The coefficients of both sums over the union of their terms (this sum's terms first),
        0 where a sum lacks a term. Both must be on one register."""
        union, map_ = self._array.cmpnts_clone(None), Map()
        union.refresh_map(map_)
        theirs = to_vec(np.zeros(len(self), dtype=np.complex128))
        union.scaled_iadd_complex(theirs, map_, other._array, other._coeffs, 1.0)
        ours = np.zeros(len(union), dtype=np.complex128)
        ours[: len(self)] = to_numpy(self._coeffs)
        return ours, to_numpy(theirs)

    def __eq__(self, other: object) -> bool:
        """The same register and the same terms with exactly equal coefficients, in any order (a
        NaN coefficient equals nothing, as in floating point)."""
        if type(other) is not type(self):
            return NotImplemented
        assert isinstance(other, TermSum)
        if self.space != other.space or len(self) != len(other):
            return False
        ours, theirs = self._beside(other)
        return len(ours) == len(self) and bool(np.all(ours == theirs))

    __hash__ = None  # type: ignore[assignment]

    def allclose(self, other: Self, rtol: float = 1e-05, atol: float = 1e-08) -> bool:
        """Whether every coefficient is within ``atol + rtol * |other's|`` of the other sum's on
        the same term (a term missing from a sum counts as 0), as ``numpy.allclose``; the two must
        be on one register (after widening a count register, as for ``+``). NaN is never close.

        >>> from tovu import PauliSum
        >>> a = PauliSum.from_list([("X0", 1.0), ("Z0", 1e-12)])
        >>> a.allclose(PauliSum.from_list([("X0", 1.0 + 1e-10)])), a == a.copy()
        (True, True)
        """
        expect(other, type(self), "the other sum")
        rtol, atol = as_tolerance(rtol, "rtol"), as_tolerance(atol, "atol")
        left, right = self._aligned(other)
        ours, theirs = left._beside(right)
        return bool(np.allclose(ours, theirs, rtol=rtol, atol=atol))

    # ---- registers -----------------------------------------------------------------------------

    def _is_count(self) -> bool:
        space = self.space
        return bool(space == self._space_class.from_count(len(space)))

    def _aligned(self, other: Self) -> tuple[Self, Self]:
        """Both sums on one register: the same objects when they share it; else the one on the
        smaller count register widened to the larger (a count register holds every smaller one)."""
        if self.space == other.space:
            return self, other
        if not (self._is_count() and other._is_count()):
            raise ValueError(
                f"the operands act on different {self._space_word} and neither register is "
                f"a count from 0 that holds the other"
            )
        n = max(len(self.space), len(other.space))
        return self._widened_to(n), other._widened_to(n)

    def _on_space(self, space: Any) -> Self:
        """This operator on `space` (a state's register): itself, or widened when both count from
        0 and `space` is the larger."""
        n, own = len(space), len(self.space)
        if space == self.space:
            return self
        if self._is_count() and space == self._space_class.from_count(n) and n > own:
            return self._widened_to(n)
        raise ValueError(
            f"the operator acts on {own} {self._space_word}, the state on {n}: the state's "
            f"register must be the operator's or a count from 0 that holds it"
        )

    def _widened_to(self, n: int) -> Self:
        if len(self.space) == n:
            return self
        return self._trusted(self._widened(self._array, n), self._coeffs.copy_slice(slice(None)))

    # ---- arithmetic ----------------------------------------------------------------------------

    def _operand(self, other: object) -> Self | None:
        """`other` as a sum of this class: a scalar is that multiple of the identity; None when
        it is neither."""
        if isinstance(other, type(self)):
            return other
        if is_scalar(other):
            return self._identity_on(self.space, complex(other))  # type: ignore[call-overload]
        return None

    def _add_in_place(self, other: TermSum, sign: float) -> None:
        left, right = self._aligned(other)
        if right._array is left._array:
            right = right.copy()  # h += h: the array cannot be read while it is written
        # The addition into the objects either completes or leaves them as they were (when `left`
        # is a widened copy, self's own objects are not touched at all); the terms that cancelled
        # then leave into new objects, and self takes the result in one step.
        array, coeffs, map_ = left._array, left._coeffs, left._map
        array.scaled_iadd_complex(coeffs, map_, right._array, right._coeffs, sign)
        done = self._without_zeros(array, coeffs, map_)
        self._array, self._coeffs, self._map = done._array, done._coeffs, done._map

    def __iadd__(self, other: Self | complex) -> Self:
        operand = self._operand(other)
        if operand is None:
            return NotImplemented
        self._add_in_place(operand, 1.0)
        return self

    def __isub__(self, other: Self | complex) -> Self:
        operand = self._operand(other)
        if operand is None:
            return NotImplemented
        self._add_in_place(operand, -1.0)
        return self

    def __add__(self, other: Self | complex) -> Self:
        operand = self._operand(other)
        if operand is None:
            return NotImplemented
        out = self.copy()
        out._add_in_place(operand, 1.0)
        return out

    def __radd__(self, other: complex) -> Self:
        # Only scalars reach here (a sum on the left adds itself); sum([...]) starts with 0.
        return self.__add__(other) if is_scalar(other) else NotImplemented

    def __sub__(self, other: Self | complex) -> Self:
        operand = self._operand(other)
        if operand is None:
            return NotImplemented
        out = self.copy()
        out._add_in_place(operand, -1.0)
        return out

    def __rsub__(self, other: complex) -> Self:
        return (-self).__add__(other) if is_scalar(other) else NotImplemented

    def __neg__(self) -> Self:
        return self._scaled(-1.0)

    def __pos__(self) -> Self:
        return self.copy()

    def __mul__(self, other: Self | complex) -> Self:
        if isinstance(other, type(self)):
            left, right = self._aligned(other)
            return left._product(right)
        if is_scalar(other):
            return self._scaled(complex(other))  # type: ignore[arg-type]
        return NotImplemented

    def __rmul__(self, other: complex) -> Self:
        if not is_scalar(other):
            return NotImplemented
        return self._scaled(complex(other))

    def __imul__(self, other: Self | complex) -> Self:
        product = self.__mul__(other)
        if product is NotImplemented:
            return NotImplemented
        self._array, self._coeffs, self._map = product._array, product._coeffs, product._map
        return self

    def __truediv__(self, other: complex) -> Self:
        if not is_scalar(other):
            return NotImplemented
        values = divided(self.coeffs, complex(other))
        return self._with_values(values)

    def _scaled(self, scalar: complex) -> Self:
        return self._with_values(scaled(self.coeffs, scalar))

    def _with_values(self, values: Complexes) -> Self:
        """The same terms with new coefficients; those that became exactly zero leave."""
        keep = values != 0
        if bool(np.all(keep)):
            return self._trusted(self._array.cmpnts_clone(None), to_vec(values))
        return self._kept(keep, values)

    def _kept(self, keep: Any, values: Complexes | None = None) -> Self:
        """The terms where `keep` is true, in order (with `values` instead of the coefficients)."""
        positions = np.flatnonzero(keep)
        source = self.coeffs if values is None else values
        array = self._array.cmpnts_clone(positions.tolist())
        return self._trusted(array, to_vec(source[positions]))

    def simplify(self, atol: float = 0.0) -> Self:
        """Without the terms whose coefficient is at most `atol` in magnitude; a NaN coefficient
        is not "at most" anything and stays.

        >>> from tovu import PauliSum
        >>> PauliSum.from_list([("X0", 1.0), ("Z0", 1e-15)]).simplify(1e-12)
        PauliSum(1 term on 1 qubits: 1 X0)
        """
        tolerance = as_tolerance(atol)
        return self._kept(~(np.abs(self.coeffs) <= tolerance))

    def _without_small(self, tolerance: float) -> Self:
        """``simplify(tolerance)`` for a sum that nobody else holds (just made, or only read):
        itself when no term is dropped, which saves the copy."""
        small = np.abs(self.coeffs) <= tolerance
        return self._kept(~small) if small.any() else self

    def commutes(self, other: Self, atol: float = 0.0) -> bool:
        """Whether the commutator vanishes: every coefficient at most `atol` in magnitude (a NaN
        coefficient never is).

        >>> from tovu import PauliSum
        >>> PauliSum.from_text("(1, X0 X1)").commutes(PauliSum.from_text("(1, Z0 Z1)"))
        True
        """
        tolerance = as_tolerance(atol)
        return len(self.commutator(other)._without_small(tolerance)) == 0

    def commutator(self, other: Self) -> Self:
        """``self * other - other * self``.

        >>> from tovu import PauliSum
        >>> PauliSum.from_text("(1, X0)").commutator(PauliSum.from_text("(1, Y0)"))
        PauliSum(1 term on 1 qubits: 2j Z0)
        """
        expect(other, type(self), "the other operator")
        return self * other - other * self

    # ---- pickling and files --------------------------------------------------------------------

    def save(self, path: Path) -> None:
        """Writes the sum to a NumPy ``.npz`` file under exactly the name `path` (components in
        this library's checked binary form, coefficients as an array); read it with ``load``. The
        file is written beside and renamed into place, so a save that fails leaves an old file as
        it was.

        >>> import os, tempfile
        >>> from tovu import PauliSum
        >>> h = PauliSum.from_text("(0.5, X0 Y1), (-1, Z2)")
        >>> with tempfile.TemporaryDirectory() as folder:
        ...     path = os.path.join(folder, "h.npz")
        ...     h.save(path)
        ...     PauliSum.load(path) == h
        True
        """
        _, (_, payload) = self._array.__reduce__()
        components = np.frombuffer(payload, dtype=np.uint8)
        coeffs = self.coeffs
        arrays: dict[str, Any] = {self._file_key: components, "coeffs": coeffs}
        write_atomically(path, lambda file: np.savez(file, **arrays))

    @classmethod
    def load(cls, path: Path) -> Self:
        """Reads a file written by ``save``. Nothing in the file is executed: the components are
        decoded and checked by this library, the coefficients are plain numbers, and repeated
        terms are summed as by every constructor.

        >>> import os, tempfile
        >>> from tovu import FermionSum
        >>> h = FermionSum.from_text("(1, F0^ F1), (1, F1^ F0)")
        >>> with tempfile.TemporaryDirectory() as folder:
        ...     h.save(os.path.join(folder, "h.npz"))
        ...     FermionSum.load(os.path.join(folder, "h.npz"))
        FermionSum(2 terms on 2 modes: 1 F0^ F1 + 1 F1^ F0)
        """
        with np.load(path, allow_pickle=False) as data:
            if cls._file_key not in data.files or "coeffs" not in data.files:
                raise ValueError(f"the file does not hold a {cls.__name__}")
            payload = data[cls._file_key].tobytes()
            coeffs = data["coeffs"]
        restore, _ = cls._array_class().__reduce__()
        array = restore(cls._array_class.__name__, payload)
        if not isinstance(array, cls._array_class):
            raise ValueError(f"the file does not hold a {cls.__name__}")
        if not isinstance(coeffs, np.ndarray) or coeffs.dtype.kind not in "iufc":
            raise ValueError("the file's coefficients are not numbers")
        return cls._canonical(array, to_vec(coeffs))

    # ---- package hooks -------------------------------------------------------------------------

    def split_by_hash(self, n_parts: int) -> list[Self]:
        """The terms cut into `n_parts` sums by the content hash of each term, each in term order:
        equal terms of different sums always land in parts with the same number, so the parts with
        one number can be added on their own (``tovu.dask`` merges large sums this way).

        >>> from tovu import PauliSum
        >>> [len(p) for p in PauliSum.from_text("(1, X0), (2, Y0), (3, Z0)").split_by_hash(1)]
        [3]
        """
        n = as_count(n_parts, "n_parts")
        if n < 1:
            raise ValueError("n_parts must be at least 1")
        if n == 1:
            return [self.copy()]
        return [self._trusted(a, c) for a, c in self._array.split_terms_complex(self._coeffs, n)]


def _number(c: complex) -> str:
    if c.imag == 0:
        return f"{c.real:g}"
    if c.real == 0:
        return f"{c.imag:g}j"
    return f"({c.real:g}{c.imag:+g}j)"


def _format_terms(terms: list[tuple[str, complex]]) -> str:
    out = ""
    for k, (string, c) in enumerate(terms):
        text = _number(c)
        if k > 0:
            out += " - " if text.startswith("-") else " + "
            text = text.removeprefix("-")
        out += f"{text} {string}".rstrip()
    return out
