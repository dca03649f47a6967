"""PauliSum: a linear combination of Pauli strings whose strings, coefficients and map always
stay in step."""

from __future__ import annotations

import os
from collections.abc import Iterable, Iterator
from itertools import islice
from typing import TYPE_CHECKING, Any, cast

import numpy as np
import scipy.sparse

from _tovu import ComplexVec, Map, PauliSprings, QubitPauliArray, Qubits

from ._common import Complexes, collected, is_scalar, kept, to_numpy, to_vec, without_zeros

if TYPE_CHECKING:
    from ._states import QubitStates

_SHOWN = 6  # terms a repr shows


class PauliSum:
    """A linear combination of Pauli strings on a register of qubits.

    Equal strings are merged as terms come in and a term whose coefficient becomes exactly zero
    is removed, so the terms are always distinct and non-zero. Strings are written as in
    ``"X0 Y1 Z3"`` (qubit numbers of the register; the empty string is the identity).

    >>> h = PauliSum.from_list([("Z0 Z1", 0.5), ("X0", 0.3), ("X0", 0.2)])
    >>> h
    PauliSum(2 terms on 2 qubits: 0.5 Z0 Z1 + 0.5 X0)
    >>> h * h  # Z0 Z1 and X0 anticommute: the cross terms cancel exactly
    PauliSum(1 term on 2 qubits: 0.5)
    """

    __slots__ = ("_paulis", "_coeffs", "_map")

    def __init__(self, paulis: QubitPauliArray, coeffs: ComplexVec, map_: Map) -> None:
        # Internal: the three are already one canonical combination. Use the constructors.
        self._paulis = paulis
        self._coeffs = coeffs
        self._map = map_

    # ---- construction -------------------------------------------------------------------------

    @classmethod
    def _collect(cls, paulis: QubitPauliArray, coeffs: ComplexVec) -> PauliSum:
        if len(coeffs) != len(paulis):
            raise ValueError(f"{len(paulis)} strings but {len(coeffs)} coefficients")
        return cls(*collected(QubitPauliArray(paulis.qubits), paulis, coeffs))

    @classmethod
    def zero(cls, n_qubits: int | Qubits) -> PauliSum:
        """The empty sum on a register (a number of qubits or a ``Qubits``).

        >>> len(PauliSum.zero(3))
        0
        """
        return cls(QubitPauliArray(_register(n_qubits)), ComplexVec(), Map())

    @classmethod
    def from_list(
        cls, terms: Iterable[tuple[str, complex]], n_qubits: int | Qubits | None = None
    ) -> PauliSum:
        """From ``(string, coefficient)`` pairs. Without `n_qubits`, the register counts from 0
        to the highest qubit named.

        >>> PauliSum.from_list([("X0 X1", 1), ("", -2)], n_qubits=3)
        PauliSum(2 terms on 3 qubits: 1 X0 X1 - 2)
        """
        pairs = list(terms)
        text = ", ".join(f"(0, {s})" for s, _ in pairs)
        coeffs = [c for _, c in pairs]
        return cls._from_springs(text, coeffs, n_qubits, len(pairs))

    @classmethod
    def from_text(cls, text: str, n_qubits: int | Qubits | None = None) -> PauliSum:
        """From the module's sparse-string text with coefficients.

        >>> PauliSum.from_text("(0.5, Z0 Z1), (1j, X2)")
        PauliSum(2 terms on 3 qubits: 0.5 Z0 Z1 + 1j X2)
        """
        coeffs = ComplexVec.parse(text)
        return cls._from_springs(text, to_numpy(coeffs), n_qubits, len(coeffs))

    @classmethod
    def _from_springs(
        cls, text: str, coeffs: Any, n_qubits: int | Qubits | None, expected: int
    ) -> PauliSum:
        if expected == 0:
            return cls.zero(0 if n_qubits is None else n_qubits)
        springs = PauliSprings(text)
        if len(springs) != expected:
            raise ValueError("every string must be one Pauli string, without commas")
        qubits = None if n_qubits is None else _register(n_qubits)
        paulis, phases = QubitPauliArray.with_phases(qubits, springs)
        # Repeated qubits in a string ("X0 Y0") leave a power of i on the product.
        values = to_numpy(to_vec(coeffs)) * (1j ** phases.to_phases().astype(np.int64))
        return cls._collect(paulis, to_vec(values))

    @classmethod
    def from_symplectic(
        cls, x: Any, z: Any, coeffs: Any, n_qubits: int | Qubits | None = None
    ) -> PauliSum:
        """From symplectic bits: `x` and `z` of shape (terms, qubits), bit (i, k) for qubit k
        of term i (X = (1, 0), Y = (1, 1), Z = (0, 1)), and one coefficient per term.

        >>> PauliSum.from_symplectic([[1, 1]], [[0, 1]], [2.0])
        PauliSum(1 term on 2 qubits: 2 X0 Y1)
        """
        xs, zs = np.asarray(x, dtype=bool), np.asarray(z, dtype=bool)
        if xs.shape != zs.shape or xs.ndim != 2:
            raise ValueError(f"x and z must have one shape (terms, qubits): {xs.shape}, {zs.shape}")
        qubits = _register(xs.shape[1] if n_qubits is None else n_qubits)
        if len(qubits) != xs.shape[1]:
            raise ValueError(f"{xs.shape[1]} columns of bits for {len(qubits)} qubits")
        paulis = QubitPauliArray.from_symplectic(qubits, xs, zs)
        return cls._collect(paulis, to_vec(coeffs))

    @classmethod
    def from_file(cls, path: str | os.PathLike[str], coeffs: Any) -> PauliSum:
        """From a Pauli array file (``QubitPauliArray.save_to_file``) and its coefficients."""
        return cls._collect(QubitPauliArray.load_from_file(path), to_vec(coeffs))

    @classmethod
    def from_arrays(cls, paulis: QubitPauliArray, coeffs: Any) -> PauliSum:
        """From a low-level array and coefficients (copied; equal strings are merged)."""
        return cls._collect(paulis, to_vec(coeffs))

    # ---- what it holds --------------------------------------------------------------------------

    @property
    def qubits(self) -> Qubits:
        """The register."""
        return self._paulis.qubits

    @property
    def n_qubits(self) -> int:
        return len(self._paulis.qubits)

    @property
    def coeffs(self) -> Complexes:
        """The coefficients, in term order, as a new NumPy array."""
        return to_numpy(self._coeffs)

    @property
    def paulis(self) -> QubitPauliArray:
        """A copy of the strings as a low-level array."""
        return self._paulis.cmpnts_clone(None)

    def to_symplectic(self) -> tuple[Any, Any]:
        """The strings as two bool arrays ``x``, ``z`` of shape (terms, qubits)."""
        x, z = self._paulis.to_symplectic()
        return x, z

    def __len__(self) -> int:
        return len(self._paulis)

    def __iter__(self) -> Iterator[tuple[str, complex]]:
        """``(string, coefficient)`` for every term, in term order."""
        values = self.coeffs
        for i in range(len(self._paulis)):
            yield self._paulis.cmpnt_to_string(i), complex(values[i])

    def __repr__(self) -> str:
        n = len(self)
        terms = list(islice(self, _SHOWN))
        shown = _format_terms(terms) + (" + ..." if n > _SHOWN else "")
        plural = "term" if n == 1 else "terms"
        return f"PauliSum({n} {plural} on {self.n_qubits} qubits: {shown or '0'})"

    # ---- comparison -----------------------------------------------------------------------------

    def __eq__(self, other: object) -> bool:
        """Equal terms with equal coefficients, whatever their order."""
        if not isinstance(other, PauliSum):
            return NotImplemented
        if self.qubits != other.qubits or len(self) != len(other):
            return False
        a, ac = self._sorted()
        b, bc = other._sorted()
        return bool(a == b and np.array_equal(to_numpy(ac), to_numpy(bc)))

    __hash__ = None  # type: ignore[assignment]

    def _sorted(self) -> tuple[QubitPauliArray, ComplexVec]:
        paulis = self._paulis.cmpnts_clone(None)
        coeffs = self._coeffs.copy_slice(slice(None))
        paulis.lexicographic_sort_with_complex_vec(coeffs, True)
        return paulis, coeffs

    # ---- arithmetic -----------------------------------------------------------------------------

    def _drop_zeros(self) -> None:
        # A sum can cancel a term exactly; the term then leaves.
        self._paulis, self._coeffs, self._map = without_zeros(self._paulis, self._coeffs, self._map)

    def copy(self) -> PauliSum:
        """An independent copy."""
        paulis = self._paulis.cmpnts_clone(None)
        map_ = Map()
        paulis.refresh_map(map_)
        return PauliSum(paulis, self._coeffs.copy_slice(slice(None)), map_)

    def __iadd__(self, other: PauliSum) -> PauliSum:
        if not isinstance(other, PauliSum):
            return NotImplemented
        self._paulis.scaled_iadd_complex(self._coeffs, self._map, other._paulis, other._coeffs, 1.0)
        self._drop_zeros()
        return self

    def __isub__(self, other: PauliSum) -> PauliSum:
        if not isinstance(other, PauliSum):
            return NotImplemented
        self._paulis.scaled_iadd_complex(
            self._coeffs, self._map, other._paulis, other._coeffs, -1.0
        )
        self._drop_zeros()
        return self

    def __add__(self, other: PauliSum) -> PauliSum:
        if not isinstance(other, PauliSum):
            return NotImplemented
        out = self.copy()
        out += other
        return out

    def __sub__(self, other: PauliSum) -> PauliSum:
        if not isinstance(other, PauliSum):
            return NotImplemented
        out = self.copy()
        out -= other
        return out

    def __neg__(self) -> PauliSum:
        return self * -1

    def __mul__(self, other: PauliSum | complex) -> PauliSum:
        if isinstance(other, PauliSum):
            out, out_map, out_c = QubitPauliArray(self.qubits), Map(), ComplexVec()
            QubitPauliArray.lincomb_mul_complex(
                self._paulis, self._coeffs, other._paulis, other._coeffs, out, out_map, out_c
            )
            return PauliSum(*without_zeros(out, out_c, out_map))
        if is_scalar(other):
            return self._scaled(complex(other))
        return NotImplemented

    def __rmul__(self, other: complex) -> PauliSum:
        if is_scalar(other):
            return self._scaled(complex(other))
        return NotImplemented

    def __imul__(self, other: PauliSum | complex) -> PauliSum:
        product = self * other
        if product is NotImplemented:
            return NotImplemented
        self._paulis, self._coeffs, self._map = product._paulis, product._coeffs, product._map
        return self

    def _scaled(self, scalar: complex) -> PauliSum:
        values = self.coeffs * scalar
        # A product can underflow to zero: such terms leave, like every exact zero.
        return PauliSum(*kept(self._paulis, to_vec(values), np.not_equal(values, 0)))

    def simplify(self, atol: float = 0.0) -> PauliSum:
        """Without the terms whose coefficient is at most `atol` in magnitude.

        >>> PauliSum.from_list([("X0", 1.0), ("Z0", 1e-15)]).simplify(1e-12)
        PauliSum(1 term on 1 qubits: 1 X0)
        """
        values = self.coeffs
        return PauliSum(*kept(self._paulis, self._coeffs, np.abs(values) > atol))

    def adjoint(self) -> PauliSum:
        """The adjoint: Pauli strings are Hermitian, so only the coefficients are conjugated."""
        return PauliSum(self.paulis, to_vec(self.coeffs.conj()), _mapped(self.paulis))

    def commutator(self, other: PauliSum) -> PauliSum:
        """``self * other - other * self``."""
        return self * other - other * self

    def commutes(self, other: PauliSum, atol: float = 0.0) -> bool:
        """Whether the commutator vanishes (every coefficient at most `atol`).

        >>> PauliSum.from_text("(1, X0 X1)").commutes(PauliSum.from_text("(1, Z0 Z1)"))
        True
        """
        return len(self.commutator(other).simplify(atol)) == 0

    def conjugate_by(self, gates: Any) -> PauliSum:
        """``G self G†`` for a Clifford circuit G (a ``CliffordGateList``, gates applied in
        list order)."""
        paulis = self._paulis.cmpnts_clone(None)
        signs = paulis.conj_clifford_list(gates)
        values = np.where(signs.to_phases(), -1, 1) * self.coeffs
        return PauliSum(paulis, to_vec(values), _mapped(paulis))

    def sort(self) -> None:
        """Sorts the terms in place by their strings (the map stays in step)."""
        self._paulis.lexicographic_sort_with_complex_vec(self._coeffs, True)
        self._paulis.refresh_map(self._map)

    # ---- matrices and states --------------------------------------------------------------------

    def to_sparse(self, big_endian: bool = False) -> scipy.sparse.csr_matrix:
        """The matrix as SciPy CSR; qubit 0 is the least significant bit of the index unless
        `big_endian`.

        >>> PauliSum.from_text("(1, X0)").to_sparse().toarray().real
        array([[0., 1.],
               [1., 0.]])
        """
        matrix = QubitPauliArray.lincomb_to_sparse_complex(self._paulis, self._coeffs, big_endian)
        return cast(scipy.sparse.csr_matrix, matrix)

    def to_dense(self, big_endian: bool = False) -> Complexes:
        """The matrix as a dense NumPy array."""
        return np.asarray(self.to_sparse(big_endian).toarray())

    def apply(self, states: QubitStates) -> QubitStates:
        """The operator applied to a state.

        >>> from tovu import QubitStates
        >>> PauliSum.from_text("(1, X0)").apply(QubitStates.from_occupations([[0, 0]]))
        QubitStates(1 basis state on 2 qubits: 1 |10>)
        """
        from ._states import QubitStates

        out, out_map, out_c = states._empty()
        self._paulis.apply_to_state_complex(
            self._coeffs, states._states, states._coeffs, out, out_map, out_c
        )
        return QubitStates(out, out_c, out_map)

    def expectation(self, states: QubitStates) -> complex:
        """<psi| self |psi> for the state psi (not divided by its norm)."""
        return self._paulis.mat_elem_complex(
            self._coeffs, states._states, states._coeffs, states._states, states._coeffs
        )

    # ---- storage ---------------------------------------------------------------------------------

    def save(self, path: str | os.PathLike[str]) -> None:
        """Writes the sum to a NumPy ``.npz`` file (strings in this library's checked binary
        form, coefficients as an array); read it with ``PauliSum.load``."""
        _, (_, payload) = self._paulis.__reduce__()
        np.savez(path, strings=np.frombuffer(payload, dtype=np.uint8), coeffs=self.coeffs)

    @classmethod
    def load(cls, path: str | os.PathLike[str]) -> PauliSum:
        """Reads a file written by ``save``. Nothing in the file is executed: the strings are
        decoded and checked by this library, the coefficients are plain numbers."""
        with np.load(path, allow_pickle=False) as data:
            paulis = _restore_paulis(data["strings"].tobytes())
            return cls._collect(paulis, to_vec(data["coeffs"]))

    def __getstate__(self) -> tuple[QubitPauliArray, ComplexVec]:
        return self._paulis, self._coeffs

    def __setstate__(self, state: tuple[QubitPauliArray, ComplexVec]) -> None:
        self._paulis, self._coeffs = state
        self._map = _mapped(self._paulis)


def _restore_paulis(payload: bytes) -> QubitPauliArray:
    # The module's own decoder of the pickled form (what a reduction names), called directly:
    # it reads only this library's checked binary form, never arbitrary pickle opcodes.
    restore, _ = QubitPauliArray().__reduce__()
    paulis = restore("QubitPauliArray", payload)
    if not isinstance(paulis, QubitPauliArray):
        raise ValueError("the file does not hold Pauli strings")
    return paulis


def _register(n: int | Qubits) -> Qubits:
    return n if isinstance(n, Qubits) else Qubits.from_count(n)


def _mapped(array: Any) -> Map:
    map_ = Map()
    array.refresh_map(map_)
    return map_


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
