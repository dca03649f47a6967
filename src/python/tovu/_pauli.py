"""PauliSum: a linear combination of Pauli strings on a register of qubits."""

from __future__ import annotations

from collections.abc import Iterable
from typing import TYPE_CHECKING, Any, cast

import numpy as np
import scipy.sparse

from _tovu import CliffordGateList, ComplexVec, Map, PauliSprings, QubitPauliArray, Qubits

from ._common import Complexes, Path, as_tolerance, expect, times_i_power, to_numpy, to_vec
from ._grouping import check_qubit_wise, split_by_group
from ._sum import TermSum

if TYPE_CHECKING:
    from ._states import QubitStates


class PauliSum(TermSum):
    """A linear combination of Pauli strings on a register of qubits.

    Equal strings are merged as terms come in and a term whose coefficient becomes exactly zero
    is removed, so the terms are always distinct and non-zero. Strings are written as in
    ``"X0 Y1 Z3"`` (qubit numbers of the register; the empty string is the identity).
    ``PauliSum(n_qubits)`` is the zero sum; the ``from_*`` class methods build from pairs, text,
    symplectic bits, arrays and files. Sums add, subtract and multiply with each other and with
    numbers (a number is that multiple of the identity); sums on count registers of different
    sizes are combined on the larger one. ``h[i]`` is a term as ``(string, coefficient)`` and
    ``h[a:b]`` a sum of some terms; ``==`` is exact and ``allclose`` compares within a tolerance.

    >>> h = PauliSum.from_list([("Z0 Z1", 0.5), ("X0", 0.3), ("X0", 0.2)])
    >>> h
    PauliSum(2 terms on 2 qubits: 0.5 Z0 Z1 + 0.5 X0)
    >>> h * h  # Z0 Z1 and X0 anticommute: the cross terms cancel exactly
    PauliSum(1 term on 2 qubits: 0.5)
    >>> h + 1, h[1], len(sum([h, h, -2 * h]))
    (PauliSum(3 terms on 2 qubits: 0.5 Z0 Z1 + 0.5 X0 + 1), ('X0', (0.5+0j)), 0)
    """

    __slots__ = ()
    _array_class = QubitPauliArray
    _space_class = Qubits
    _space_word = "qubits"
    _file_key = "strings"

    def __init__(self, n_qubits: int | Qubits = 0) -> None:
        """The zero sum on `n_qubits` qubits (a count or a ``Qubits`` register).

        >>> PauliSum(3)
        PauliSum(0 terms on 3 qubits: 0)
        """
        self._init_zero(n_qubits, "n_qubits")

    # ---- hooks ---------------------------------------------------------------------------------

    @classmethod
    def _space_of(cls, array: QubitPauliArray) -> Qubits:
        return array.qubits

    @classmethod
    def _widened(cls, array: QubitPauliArray, n: int) -> QubitPauliArray:
        return array.standardized(n)

    def _product(self, other: PauliSum) -> PauliSum:
        out, out_map, out_coeffs = QubitPauliArray(self.qubits), Map(), ComplexVec()
        QubitPauliArray.lincomb_mul_complex(
            self._array, self._coeffs, other._array, other._coeffs, out, out_map, out_coeffs
        )
        return self._without_zeros(out, out_coeffs, out_map)

    # ---- construction --------------------------------------------------------------------------

    @classmethod
    def zero(cls, n_qubits: int | Qubits) -> PauliSum:
        """The empty sum on a register (the same as ``PauliSum(n_qubits)``).

        >>> len(PauliSum.zero(3))
        0
        """
        return cls(n_qubits)

    @classmethod
    def from_list(
        cls, terms: Iterable[tuple[str, complex]], n_qubits: int | Qubits | None = None
    ) -> PauliSum:
        """From ``(string, coefficient)`` pairs. Without `n_qubits`, the register counts from 0
        to the highest qubit named.

        >>> PauliSum.from_list([("X0 X1", 1), ("", -2)], n_qubits=3)
        PauliSum(2 terms on 3 qubits: 1 X0 X1 - 2)
        """
        strings, coeffs = _pairs(terms)
        return cls._from_strings(strings, coeffs, n_qubits)

    @classmethod
    def from_text(cls, text: str, n_qubits: int | Qubits | None = None) -> PauliSum:
        """From the module's sparse-string text with coefficients.

        >>> PauliSum.from_text("(0.5, Z0 Z1), (1j, X2)")
        PauliSum(2 terms on 3 qubits: 0.5 Z0 Z1 + 1j X2)
        """
        expect(text, str, "the text")
        coeffs = ComplexVec.parse(text)
        if len(coeffs) == 0:
            return cls(0 if n_qubits is None else n_qubits)
        return cls._from_springs(PauliSprings(text), to_numpy(coeffs), n_qubits)

    @classmethod
    def _from_strings(
        cls, strings: list[str], coeffs: Complexes, n_qubits: int | Qubits | None
    ) -> PauliSum:
        if not strings:
            return cls(0 if n_qubits is None else n_qubits)
        # Each string is one item of the module's text; a string that reads as more or fewer
        # items (a comma, a bracket) is refused below by the count.
        springs = PauliSprings(", ".join(f"(0, {s})" for s in strings))
        if len(springs) != len(strings):
            raise ValueError("every string must be one Pauli string, without commas or brackets")
        return cls._from_springs(springs, coeffs, n_qubits)

    @classmethod
    def _from_springs(
        cls, springs: PauliSprings, coeffs: Complexes, n_qubits: int | Qubits | None
    ) -> PauliSum:
        qubits = None if n_qubits is None else cls._as_space(n_qubits, "n_qubits")
        paulis, phases = QubitPauliArray.with_phases(qubits, springs)
        # Repeated qubits in a string ("X0 Y0") leave a power of i on the product.
        values = times_i_power(coeffs, phases.to_phases().astype(np.int64))
        return cls._canonical(paulis, to_vec(values))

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
        qubits = cls._as_space(xs.shape[1] if n_qubits is None else n_qubits, "n_qubits")
        if len(qubits) != xs.shape[1]:
            raise ValueError(f"{xs.shape[1]} columns of bits for {len(qubits)} qubits")
        values = to_vec(coeffs)
        if len(values) != xs.shape[0]:
            raise ValueError(f"{xs.shape[0]} strings but {len(values)} coefficients")
        return cls._canonical(QubitPauliArray.from_symplectic(qubits, xs, zs), values)

    @classmethod
    def from_file(cls, path: Path, coeffs: Any) -> PauliSum:
        """From a Pauli array file (``QubitPauliArray.save_to_file``) and its coefficients."""
        return cls._canonical(QubitPauliArray.load_from_file(path), to_vec(coeffs))

    # ---- what it holds -------------------------------------------------------------------------

    @property
    def qubits(self) -> Qubits:
        """The register."""
        return cast(Qubits, self._array.qubits)

    @property
    def n_qubits(self) -> int:
        """The number of qubits of the register."""
        return len(self._array.qubits)

    @property
    def paulis(self) -> QubitPauliArray:
        """A copy of the strings as a low-level array, in term order."""
        return cast(QubitPauliArray, self._array.cmpnts_clone(None))

    def to_symplectic(self) -> tuple[Any, Any]:
        """The strings as two bool arrays ``x``, ``z`` of shape (terms, qubits)."""
        x, z = self._array.to_symplectic()
        return x, z

    # ---- algebra -------------------------------------------------------------------------------

    def adjoint(self) -> PauliSum:
        """The adjoint: Pauli strings are Hermitian, so only the coefficients are conjugated.

        >>> PauliSum.from_text("(1j, X0)").adjoint()
        PauliSum(1 term on 1 qubits: -1j X0)
        """
        return self._trusted(self._array.cmpnts_clone(None), to_vec(self.coeffs.conj()))

    def is_hermitian(self, atol: float = 0.0) -> bool:
        """Whether the sum equals its adjoint within `atol`: every coefficient's imaginary part
        at most ``atol / 2`` in magnitude (the strings are Hermitian and distinct).

        >>> PauliSum.from_text("(1, X0), (1j, Y0 Z1)").is_hermitian()
        False
        """
        tolerance = as_tolerance(atol)
        values = self.coeffs  # a NaN coefficient is not known to be real
        return bool(np.all(2 * np.abs(values.imag) <= tolerance) and not np.isnan(values).any())

    def conjugate_by(self, gates: CliffordGateList) -> PauliSum:
        """``G self G†`` for a Clifford circuit G (a ``CliffordGateList``, gates applied in
        list order)."""
        expect(gates, CliffordGateList, "gates")
        paulis = self._array.cmpnts_clone(None)
        signs = paulis.conj_clifford_list(gates)
        values = np.where(signs.to_phases(), -self.coeffs, self.coeffs)
        return self._trusted(paulis, to_vec(values))

    def group_commuting(self, qubit_wise: bool = False) -> list[PauliSum]:
        """The terms split into groups that can be measured together: every pair of strings in
        a group commutes (with `qubit_wise`, on every qubit the two letters are equal or one is
        I). Every term is in exactly one group, with its coefficient, so the groups add up to
        this sum; each group is a sum on this register, its terms in this sum's order.

        Groups are numbered in order of their largest ``|coefficient|``, and the identity term
        is in the first group. Few groups, found without comparing every pair of strings: the
        strings are placed one by one, each in the first group all of whose members accept it
        (heaviest first; qubit-wise, the strings with most letters first), then placed again
        group by group, the groups taken in new orders, as long as that brings fewer groups
        (it never brings more). The same sum, its terms in the same order, always gives the same
        groups.

        >>> h = PauliSum.from_text("(1, Z0 Z1), (0.5, X0 X1), (0.25, Z0), (2, )")
        >>> groups = h.group_commuting()
        >>> groups[0]
        PauliSum(3 terms on 2 qubits: 1 Z0 Z1 + 0.25 Z0 + 2)
        >>> groups[1], sum(groups) == h
        (PauliSum(1 term on 2 qubits: 0.5 X0 X1), True)
        """
        flag = check_qubit_wise(qubit_wise)
        labels = QubitPauliArray.lincomb_group_commuting_complex(self._array, self._coeffs, flag)
        return split_by_group(type(self), self._array, self.coeffs, labels)

    def sort(self) -> None:
        """Sorts the terms in place by their strings (the map stays in step)."""
        array, coeffs = self._array.cmpnts_clone(None), self._coeffs.copy_slice(slice(None))
        array.lexicographic_sort_with_complex_vec(coeffs, True)
        done = self._trusted(array, coeffs)
        self._array, self._coeffs, self._map = done._array, done._coeffs, done._map

    # ---- matrices and states -------------------------------------------------------------------

    def to_sparse(self, big_endian: bool = False) -> scipy.sparse.csr_matrix:
        """The matrix as SciPy CSR; qubit 0 is the least significant bit of the index unless
        `big_endian`.

        >>> PauliSum.from_text("(1, X0)").to_sparse().toarray().real
        array([[0., 1.],
               [1., 0.]])
        """
        matrix = QubitPauliArray.lincomb_to_sparse_complex(
            self._array, self._coeffs, bool(big_endian)
        )
        return cast(scipy.sparse.csr_matrix, matrix)

    def to_dense(self, big_endian: bool = False) -> Complexes:
        """The matrix as a dense NumPy array.

        >>> PauliSum.from_text("(2, Z0)").to_dense().real
        array([[ 2.,  0.],
               [ 0., -2.]])
        """
        return np.asarray(self.to_sparse(big_endian).toarray())

    def apply(self, states: QubitStates) -> QubitStates:
        """The operator applied to a state on its register (or on a larger count register).

        >>> from tovu import QubitStates
        >>> PauliSum.from_text("(1, X0)").apply(QubitStates.from_occupations([[0, 0]]))
        QubitStates(1 basis state on 2 qubits: 1 |10>)
        """
        from ._states import QubitStates, state_parts

        expect(states, QubitStates, "the state")
        op = self._on_space(states.qubits)
        basis, amplitudes = state_parts(states)
        out, out_map, out_coeffs = QubitStates.empty_parts(states.qubits)
        op._array.apply_to_state_complex(op._coeffs, basis, amplitudes, out, out_map, out_coeffs)
        return QubitStates._without_zeros(out, out_coeffs, out_map)

    def expectation(self, states: QubitStates) -> complex:
        """<psi| self |psi> for the state psi (not divided by its norm), in time linear in the
        number of basis states and terms.

        >>> from tovu import QubitStates
        >>> psi = QubitStates.from_occupations([[0], [1]], [1, 1]).normalized()
        >>> round(PauliSum.from_text("(1, X0)").expectation(psi).real, 12)
        1.0
        """
        applied = self.apply(states)
        return states.vdot(applied)


def _pairs(terms: Iterable[tuple[Any, Any]]) -> tuple[list[str], Complexes]:
    """The strings and coefficients of ``(string, coefficient)`` pairs, checked."""
    strings: list[str] = []
    coeffs: list[Any] = []
    if isinstance(terms, (str, bytes)) or not hasattr(terms, "__iter__"):
        raise TypeError(f"terms must be an iterable of (string, coefficient) pairs, got {terms!r}")
    for item in terms:
        if not (isinstance(item, (tuple, list)) and len(item) == 2 and isinstance(item[0], str)):
            raise TypeError(f"every term must be a (string, coefficient) pair, got {item!r}")
        strings.append(item[0])
        coeffs.append(item[1])
    values = to_numpy(to_vec(coeffs)) if coeffs else np.zeros(0, dtype=np.complex128)
    return strings, values
