"""PauliSum: a linear combination of Pauli strings on a register of qubits."""

from __future__ import annotations

from collections.abc import Callable, Iterable
from math import comb
from typing import TYPE_CHECKING, Any, cast

import numpy as np
import scipy.sparse

from _tovu import CliffordGateList, ComplexVec, Map, PauliSprings, QubitPauliArray, Qubits

from . import _symplectic
from ._common import (
    Complexes,
    Path,
    as_count,
    as_tolerance,
    expect,
    times_i_power,
    to_numpy,
    to_vec,
)
from ._grouping import check_qubit_wise, split_by_group
from ._linear import Apply, TermsOperator, dense_operand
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
        try:
            qubits = None if n_qubits is None else cls._as_space(n_qubits, "n_qubits")
        except Exception:
            # The text is read before the register is looked at: a bad text is the error reported.
            ComplexVec.parse(text)
            PauliSprings(text)
            raise
        # One pass in the core: coefficients and strings read into rows, the phases of repeated
        # qubits folded into the coefficients, equal strings summed, exact zeros removed.
        array, map_, coeffs = QubitPauliArray.terms_from_text(text, qubits)
        return cls._trusted(array, coeffs, map_)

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
        """From a Pauli array file (``QubitPauliArray.save_to_file``) and its coefficients.

        >>> import os, tempfile
        >>> with tempfile.TemporaryDirectory() as folder:
        ...     path = os.path.join(folder, "strings.bin")
        ...     PauliSum.from_text("(1, X0), (1, Z1)").paulis.save_to_file(path)
        ...     PauliSum.from_file(path, [0.5, -0.5])
        PauliSum(2 terms on 2 qubits: 0.5 X0 - 0.5 Z1)
        """
        return cls._canonical(QubitPauliArray.load_from_file(path), to_vec(coeffs))

    # ---- what it holds -------------------------------------------------------------------------

    @property
    def qubits(self) -> Qubits:
        """The register.

        >>> len(PauliSum.from_text("(1, X4)").qubits)
        5
        """
        return cast(Qubits, self._array.qubits)

    @property
    def n_qubits(self) -> int:
        """The number of qubits of the register.

        >>> PauliSum.from_text("(1, X0 Z2)").n_qubits
        3
        """
        return len(self._array.qubits)

    @property
    def paulis(self) -> QubitPauliArray:
        """A copy of the strings as a low-level array, in term order.

        >>> paulis = PauliSum.from_text("(1, X0 Z2), (2, Y1)").paulis
        >>> [paulis.cmpnt_to_string(i) for i in range(len(paulis))]
        ['X0 Z2', 'Y1']
        """
        return cast(QubitPauliArray, self._array.cmpnts_clone(None))

    def to_symplectic(self) -> tuple[Any, Any]:
        """The strings as two bool arrays ``x``, ``z`` of shape (terms, qubits).

        >>> x, z = PauliSum.from_text("(1, X0 Y1), (1, Z1)").to_symplectic()
        >>> x.astype(int).tolist(), z.astype(int).tolist()
        ([[1, 1], [0, 0]], [[0, 1], [0, 1]])
        """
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
        list order), signs exact. A short circuit is applied gate by gate to 64 strings at a
        time; a long one (tens of thousands of gates on 100 qubits) is first turned into the
        images of X and Z on every qubit, so its cost stops growing with the gates.

        >>> from _tovu import CliffordGate, CliffordGateList
        >>> hadamard = CliffordGateList.from_iterable([(CliffordGate.H, 0)])
        >>> PauliSum.from_text("(1, X0), (2, Y0)").conjugate_by(hadamard)
        PauliSum(2 terms on 1 qubits: 1 Z0 - 2 Y0)
        """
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
        """Sorts the terms in place by their symplectic words, the X bits first and then the Z
        bits, each compared as a number (the map stays in step).

        >>> h = PauliSum.from_text("(1, Y0), (2, X0), (3, Z0)")
        >>> h.sort()
        >>> [string for string, _ in h]
        ['Z0', 'X0', 'Y0']
        """
        array, coeffs = self._array.cmpnts_clone(None), self._coeffs.copy_slice(slice(None))
        array.lexicographic_sort_with_complex_vec(coeffs, True)
        done = self._trusted(array, coeffs)
        self._array, self._coeffs, self._map = done._array, done._coeffs, done._map

    # ---- matrices and states -------------------------------------------------------------------

    def to_sparse(
        self, big_endian: bool = False, *, hamming_weight: int | None = None
    ) -> scipy.sparse.csr_matrix:
        """The matrix as SciPy CSR; qubit 0 is the least significant bit of the index unless
        `big_endian`. Entries are complex128.

        With `hamming_weight` w, the matrix among the basis states with w qubits in state 1 only,
        in the order of ``sector_indices(n_qubits, w)`` (increasing index, qubit 0 the least
        significant bit), built directly without the whole space's matrix: the states of w
        particles under the Jordan-Wigner encoding. Parts of the operator that leave those states
        are dropped; entries that sum to exactly zero are left out; the entries are float64 when
        every term contributes a real value (a real Hamiltonian's), else complex128.

        >>> PauliSum.from_text("(1, X0)").to_sparse().toarray().real
        array([[0., 1.],
               [1., 0.]])
        >>> hopping = PauliSum.from_text("(0.5, X0 X1), (0.5, Y0 Y1), (1, Z0)")
        >>> hopping.to_sparse(hamming_weight=1).toarray()  # the states |10> and |01>
        array([[-1.,  1.],
               [ 1.,  1.]])
        """
        if hamming_weight is not None:
            if big_endian:
                raise ValueError("a matrix among states of one Hamming weight is little-endian")
            weight = as_count(hamming_weight, "hamming_weight")
            if weight > self.n_qubits:
                raise ValueError(f"a Hamming weight of {weight} exceeds the {self.n_qubits} qubits")
            sector = QubitPauliArray.lincomb_sector_to_sparse_complex(
                self._array, self._coeffs, weight
            )
            return cast(scipy.sparse.csr_matrix, sector)
        matrix = QubitPauliArray.lincomb_to_sparse_complex(
            self._array, self._coeffs, bool(big_endian)
        )
        return cast(scipy.sparse.csr_matrix, matrix)

    def as_linear_operator(self, *, hamming_weight: int | None = None) -> TermsOperator:
        """The operator as a SciPy ``LinearOperator`` on dense NumPy vectors, without its matrix:
        ``matvec``, ``matmat`` and ``@`` equal ``to_sparse(hamming_weight=hamming_weight) @ v``
        (to rounding), in the same basis (index bit k is qubit k; with `hamming_weight` w, the
        states of ``sector_indices(n_qubits, w)`` in that order). Each product runs on
        ``TOVU_NUM_THREADS`` threads (the same result to the bit on any number), in time linear in
        the dimension and the number of distinct X patterns; vectors of 2^26 entries and more are
        within reach where the sparse matrix is not. ``rmatvec`` applies the adjoint. A product
        among the states of one Hamming weight costs about one build of that sector's matrix: when
        the matrix fits and many products are needed, ``to_sparse`` once is faster.

        The dtype is float64 when every term contributes a real value (as ``to_sparse`` decides
        for a sector), else complex128. Inputs are float64 or complex128 vectors (or (n, k)
        arrays of columns, in any memory layout); a complex vector on a real operator gives a
        complex result; other dtypes raise TypeError and a wrong length ValueError. The sum is
        copied: later changes to it do not reach the operator. Solvers take it directly, as
        ``scipy.sparse.linalg.eigsh(h.as_linear_operator(), k=1, which="SA")``.

        >>> h = PauliSum.from_text("(0.5, X0 X1), (0.5, Y0 Y1), (1, Z0)")
        >>> h.as_linear_operator() @ np.array([0.0, 1.0, 0.0, 0.0])  # Z0 and a hop on index 1
        array([ 0., -1.,  1.,  0.])
        >>> h.as_linear_operator(hamming_weight=1).matvec(np.array([1.0, 0.0]))
        array([-1.,  1.])
        """
        n = self.n_qubits
        if hamming_weight is None:
            if n > _MAX_DENSE_QUBITS:
                raise ValueError(
                    f"a vector on {n} qubits has 2^{n} entries: no index reaches them (at most "
                    f"{_MAX_DENSE_QUBITS} qubits)"
                )
            dim, n_set = 1 << n, None
        else:
            n_set = as_count(hamming_weight, "hamming_weight")
            if n_set > n:
                raise ValueError(f"a Hamming weight of {n_set} exceeds the {n} qubits")
            if n >= 64:
                raise ValueError(
                    f"states of a Hamming weight are indexed on at most 63 qubits, not {n}"
                )
            dim = comb(n, n_set)
        return TermsOperator(_dense_apply(self, n_set), _adjoint_apply(self, n_set), dim)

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

    def expectation(self, states: QubitStates | Any) -> complex:
        """``<psi| self |psi>`` for the state psi (not divided by its norm): a ``QubitStates``, in
        time linear in the number of basis states and terms; or a dense state, a one-dimensional
        float64 or complex128 NumPy array of 2^n_qubits amplitudes (index bit k is qubit k), in
        one pass over the vector per distinct X pattern on ``TOVU_NUM_THREADS`` threads, without
        storing ``self @ psi`` (the same result to the bit on any number of threads).

        >>> from tovu import QubitStates
        >>> psi = QubitStates.from_occupations([[0], [1]], [1, 1]).normalized()
        >>> round(PauliSum.from_text("(1, X0)").expectation(psi).real, 12)
        1.0
        >>> PauliSum.from_text("(1, Z0), (2, Z1)").expectation(np.array([0.0, 1.0, 0.0, 0.0]))
        (1+0j)
        """
        if isinstance(states, np.ndarray):
            if states.ndim != 1:
                raise ValueError(
                    f"a dense state is a one-dimensional array, got {states.ndim} dimensions"
                )
            n = self.n_qubits
            if n > _MAX_DENSE_QUBITS or states.shape[0] != 1 << n:
                raise ValueError(
                    f"a dense state on {n} qubits has 2^{n} amplitudes, got {states.shape[0]}"
                )
            value = QubitPauliArray.lincomb_expectation_dense_complex(
                self._array, self._coeffs, dense_operand(states)
            )
            return complex(value)
        from ._states import QubitStates

        expect(states, (QubitStates, np.ndarray), "the state")
        applied = self.apply(states)
        return states.vdot(applied)

    # ---- symmetries and tapering ---------------------------------------------------------------

    def diagonalizing_gates(self) -> CliffordGateList:
        """Clifford gates (H, S and CX) after which every term is a string of I and Z only:
        ``self.conjugate_by(gates)`` is diagonal. The terms must commute pairwise (ValueError
        otherwise, and for the zero sum).

        Construction: a basis of the span of the terms' symplectic bits (x | z) in reduced row
        echelon form, x bits first. A basis string with an x pivot on qubit c gets CX(c, t) for
        its other X's, then CZ(c, t) (as H CX H) for its Z's off c, S when it has Y on c, and H
        on c, which leaves Z on c; the basis strings without X's have nothing on those pivots
        (they commute with the others) and stay as they are. At most 4 n^2 gates on n qubits;
        finding the span costs O(terms x n (1 + n / 256)) word operations.

        >>> h = PauliSum.from_text("(1, X0 X1), (1, Z0 Z1), (-1, Y0 Y1)")
        >>> h.conjugate_by(h.diagonalizing_gates())
        PauliSum(3 terms on 2 qubits: 1 Z0 + 1 Z1 + 1 Z0 Z1)
        """
        return _symplectic.diagonalizing_gates(self)

    def z2_symmetries(self) -> PauliSum:
        """Generators of the Pauli symmetries used to taper qubits: independent strings that
        commute with every term and with each other, one term each with coefficient 1, on the
        same register. Each generator removes one qubit in ``taper``.

        They span a largest commuting subspace of the strings that commute with every term (the
        kernel of the symplectic form against the terms, over GF(2)). For molecular Hamiltonians
        that kernel is commutative and all of it is returned; when it is not, a largest
        commuting part is chosen by symplectic Gram-Schmidt over the kernel's reduced basis,
        rows free on a Z bit first. The answer is that subspace's basis in reduced row echelon
        form (x bits then z bits): it depends only on the span of the terms, never on their
        order or coefficients. The identity alone commutes with everything: its answer is Z on
        every qubit (tapering then leaves a number). The zero sum is refused (ValueError).

        >>> PauliSum.from_text("(1, X0), (1, Z0)").z2_symmetries()
        PauliSum(0 terms on 1 qubits: 0)
        >>> PauliSum.from_text("(1, Z0 Z1), (0.5, X0 X1)").z2_symmetries()
        PauliSum(2 terms on 2 qubits: 1 X0 X1 + 1 Z0 Z1)
        """
        return _symplectic.z2_symmetries(self)

    def tapering_clifford(self) -> tuple[CliffordGateList, list[int]]:
        """For this sum as tapering generators (independent, pairwise commuting strings with
        coefficient 1, as ``z2_symmetries`` gives): gates U (H, S, CX) and qubits q such that
        U g_i U† = +-Z on qubit q[i] for the i-th term g_i (gates applied in list order, as in
        ``conjugate_by``). ``taper`` uses this circuit. A state run through U (in a circuit
        library, say) lands in the tapered frame: on a sector's states, qubit q[i] holds the
        value of U g_i U†, and the other qubits, in their order, are the tapered register.
        Raises ValueError unless the terms are independent, pairwise commuting and of
        coefficient 1.

        >>> gates, qubits = PauliSum.from_text("(1, X0 X1)").tapering_clifford()
        >>> qubits, PauliSum.from_text("(1, X0 X1)").conjugate_by(gates)
        ([0], PauliSum(1 term on 2 qubits: 1 Z0))
        """
        gates, qubits, _ = _symplectic.tapering_clifford(self)
        return gates, qubits

    def taper(self, generators: PauliSum, sector: Any) -> PauliSum:
        """The sum on n - k qubits that acts as this one does on a symmetry sector of the k
        `generators` (each commuting with every term; see ``z2_symmetries`` and
        ``tapering_clifford``). The sector is k signs +1 or -1, the eigenvalue of each generator
        in term order, or a ``QubitStates`` holding one basis state that is an eigenstate of
        every generator (the mapped Hartree-Fock state, for instance), whose eigenvalues then
        give the signs. The spectrum of the result is that of this sum restricted to the
        sector; the union over all 2^k sectors is the whole spectrum.

        Construction: with U from ``tapering_clifford``, every term of U self U† has I or Z on
        the qubits q[i]; each Z there is replaced by its value in the sector (the sign of U g_i
        U† times the generator's eigenvalue), and those qubits are dropped. The remaining
        qubits keep their order and are numbered 0 to n - k - 1 on a new register of n - k
        qubits.

        >>> h = PauliSum.from_text("(1, Z0 Z1), (0.5, X0 X1)")
        >>> h.taper(h.z2_symmetries(), [1, -1])
        PauliSum(1 term on 0 qubits: -0.5)
        """
        return _symplectic.taper(self, generators, sector)


#: The most qubits of a dense vector: 2^62 entries is already past any index.
_MAX_DENSE_QUBITS = 62


def _dense_apply(h: PauliSum, n_set: int | None) -> Apply:
    """How `h`, as it is now (the closure keeps copies of its arrays), multiplies dense columns."""
    array, coeffs = h.paulis, to_vec(h.coeffs)

    def apply(x: Any) -> Any:
        return QubitPauliArray.lincomb_apply_dense_complex(array, coeffs, x, n_set)

    return apply


def _adjoint_apply(h: PauliSum, n_set: int | None) -> Callable[[], Apply]:
    """The adjoint's product, made when first asked for from a copy of `h` taken now."""
    adjoint = h.adjoint()
    return lambda: _dense_apply(adjoint, n_set)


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
