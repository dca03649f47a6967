"""FermionSum: a normal-ordered linear combination of fermionic ladder-operator products, and the
fermion-to-qubit encodings."""

from __future__ import annotations

import operator
from collections.abc import Iterable, Sequence
from math import comb
from typing import TYPE_CHECKING, Any, cast

import numpy as np

from _tovu import (
    BravyiKitaevMapper,
    ComplexVec,
    FermionSprings,
    GeneralFermionOperatorArray,
    JordanWignerMapper,
    Modes,
    NormalFermionOperatorArray,
    ParaparticularMapper,
    ParityMapper,
    Qubits,
)

from ._common import Complexes, as_count, as_tolerance, expect, is_scalar, to_numpy, to_vec
from ._linear import Apply, TermsOperator
from ._pauli import PauliSum, _pairs
from ._states import sector_indices, spin_down_count
from ._sum import TermSum

if TYPE_CHECKING:
    from ._states import FermionStates


def _dense_apply(h: FermionSum, n_set: int | None, n_down: int | None) -> Apply:
    """How `h`, as it is now (the closure keeps its own copy), multiplies dense columns."""
    array, coeffs = h.ops, to_vec(h.coeffs)

    def apply(x: Any) -> Any:
        return Normal.lincomb_apply_dense_complex(array, coeffs, x, n_set, n_down)

    return apply


#: The fermion-to-qubit encodings by name, each a low-level mapper class: the names that
#: ``FermionSum.to_qubits`` and ``FermionStates.to_qubits`` take.
ENCODINGS = {
    "jordan_wigner": JordanWignerMapper,
    "bravyi_kitaev": BravyiKitaevMapper,
    "parity": ParityMapper,
    "paraparticular": ParaparticularMapper,
}

Normal = NormalFermionOperatorArray

# What to_qubits drops by default: coefficients that exact arithmetic makes zero come out of
# floating point near 1e-17 times the operator's scale.
ROUNDING_ATOL = 1e-12
General = GeneralFermionOperatorArray


class FermionSum(TermSum):
    """A linear combination of normal-ordered products of fermionic ladder operators.

    Each term is c†(i1)...c†(ip) c(j1)...c(jq) with both groups ascending, written
    ``"F1^ F3^ F0 F2"``. Input in any order is normal-ordered on the way in, equal terms are
    merged and exact zeros removed. ``FermionSum(n_modes)`` is the zero sum; arithmetic,
    comparison, indexing, copies, pickling and files work as for ``PauliSum``.

    >>> hop = FermionSum.from_list([("F0^ F1", -1.0), ("F1^ F0", -1.0)])
    >>> hop.is_hermitian(), hop.conserves_particle_number()
    (True, True)
    >>> FermionSum.from_list([("F0 F0^", 1.0)])
    FermionSum(2 terms on 1 modes: 1 - 1 F0^ F0)
    """

    __slots__ = ()
    _array_class = NormalFermionOperatorArray
    _space_class = Modes
    _space_word = "modes"
    _file_key = "products"

    def __init__(self, n_modes: int | Modes = 0) -> None:
        """The zero sum on `n_modes` modes (a count or a ``Modes`` space).

        >>> FermionSum(4)
        FermionSum(0 terms on 4 modes: 0)
        """
        self._init_zero(n_modes, "n_modes")

    # ---- hooks ---------------------------------------------------------------------------------

    @classmethod
    def _space_of(cls, array: NormalFermionOperatorArray) -> Modes:
        return array.modes

    @classmethod
    def _widened(cls, array: NormalFermionOperatorArray, n: int) -> NormalFermionOperatorArray:
        return array.widened(n)

    def _product(self, other: FermionSum) -> FermionSum:
        ops, values = Normal.lincomb_mul_complex(
            self._array, self._coeffs, other._array, other._coeffs
        )
        return self._without_zeros(ops, values, None)

    # ---- construction --------------------------------------------------------------------------

    @classmethod
    def zero(cls, n_modes: int | Modes) -> FermionSum:
        """The empty sum on `n_modes` modes (the same as ``FermionSum(n_modes)``).

        >>> len(FermionSum.zero(2))
        0
        """
        return cls(n_modes)

    @classmethod
    def from_list(
        cls, terms: Iterable[tuple[str, complex]], n_modes: int | Modes | None = None
    ) -> FermionSum:
        """From ``(string, coefficient)`` pairs of raw ladder strings such as ``"F2 F0^"``
        (normal-ordered on the way in). Without `n_modes`, the modes count from 0 to the highest
        named.

        >>> FermionSum.from_list([("F1 F0^", 2.0)])
        FermionSum(1 term on 2 modes: -2 F0^ F1)
        """
        strings, coeffs = _pairs(terms)
        if not strings:
            return cls(0 if n_modes is None else n_modes)
        springs = FermionSprings(", ".join(f"(0, {s})" for s in strings))
        if len(springs) != len(strings):
            raise ValueError("every string must be one ladder-operator product, without commas")
        return cls._from_springs(springs, coeffs, n_modes)

    @classmethod
    def from_text(cls, text: str, n_modes: int | Modes | None = None) -> FermionSum:
        """From the module's sparse-string text with coefficients: ``"(0.5, F0^ F1), ..."``.

        >>> FermionSum.from_text("(0.5, F0^ F1), (0.5, F1^ F0)")
        FermionSum(2 terms on 2 modes: 0.5 F0^ F1 + 0.5 F1^ F0)
        """
        expect(text, str, "the text")
        coeffs = ComplexVec.parse(text)
        if len(coeffs) == 0:
            return cls(0 if n_modes is None else n_modes)
        return cls._from_springs(FermionSprings(text), to_numpy(coeffs), n_modes)

    @classmethod
    def _from_springs(
        cls, springs: FermionSprings, coeffs: Complexes, n_modes: int | Modes | None
    ) -> FermionSum:
        modes = None if n_modes is None else cls._as_space(n_modes, "n_modes")
        return cls._normal_ordered(General(modes, None, springs), to_vec(coeffs))

    @classmethod
    def _normal_ordered(cls, raw: GeneralFermionOperatorArray, coeffs: ComplexVec) -> FermionSum:
        ops, values = General.lincomb_to_normal_order_complex(raw, coeffs)
        return cls._canonical(ops, values)

    @classmethod
    def from_ladder_strings(
        cls,
        terms: Iterable[tuple[Sequence[tuple[int, bool]], complex]],
        n_modes: int | Modes | None = None,
    ) -> FermionSum:
        """From raw strings given as lists of ``(mode, is_creation)`` pairs, leftmost first
        (normal-ordered on the way in).

        >>> FermionSum.from_ladder_strings([([(1, True), (0, False)], 2.0)])
        FermionSum(1 term on 2 modes: 2 F1^ F0)
        """
        strings, coeffs, highest = _ladder_strings(terms)
        modes = cls._as_space(highest + 1 if n_modes is None else n_modes, "n_modes")
        if highest >= len(modes):
            raise ValueError(f"mode {highest} is not one of the {len(modes)} modes")
        longest = max((len(m) for m, _ in strings), default=0)
        raw = General(modes, longest, None)
        raw.resize(len(strings))
        for i, (mode_list, flags) in enumerate(strings):
            _set_ops(raw, i, mode_list, flags)
        return cls._normal_ordered(raw, to_vec(coeffs))

    @classmethod
    def from_integrals(
        cls,
        constant: complex,
        one_body: Any,
        two_body: Any,
        *,
        spin_orbitals: bool = False,
        notation: str = "chemist",
    ) -> FermionSum:
        """The electronic Hamiltonian of integrals,
        ``H = constant + sum h_pq a+_p a_q + 1/2 sum <pq|rs> a+_p a+_q a_s a_r``, normal-ordered,
        each term once and terms whose integrals cancel exactly left out; built in one pass of
        compiled code.

        `one_body` is (n, n) and `two_body` (n, n, n, n), real or complex. Over spatial orbitals
        (the default) the result is on 2n spin orbitals, interleaved: mode 2p is orbital p with
        spin up, 2p + 1 with spin down, and the integrals are taken as diagonal in spin. With
        `spin_orbitals` the arrays are already over spin orbitals. `notation` ``"chemist"`` reads
        ``two_body[p, q, r, s]`` as (pq|rs), as PySCF's ``ao2mo`` gives it; ``"physicist"`` as
        <pq|rs>.

        >>> import numpy as np
        >>> h = FermionSum.from_integrals(0.5, np.array([[-1.0]]), np.array([[[[0.25]]]]))
        >>> h
        FermionSum(4 terms on 2 modes: 0.5 - 1 F0^ F0 - 1 F1^ F1 - 0.25 F0^ F1^ F0 F1)
        """
        if notation not in ("chemist", "physicist"):
            raise ValueError(f"notation must be 'chemist' or 'physicist', got {notation!r}")
        if not isinstance(spin_orbitals, bool):
            raise TypeError("spin_orbitals must be a bool")
        if not is_scalar(constant):
            raise TypeError(f"constant must be a number, got {type(constant).__name__}")
        one = _integral_array(one_body, 2, "one_body")
        two = _integral_array(two_body, 4, "two_body")
        n = one.shape[0]
        if two.shape != (n,) * 4:
            raise ValueError(
                f"two_body must have shape {(n,) * 4} to match one_body, got {two.shape}"
            )
        real = np.isrealobj(one) and np.isrealobj(two) and complex(constant).imag == 0
        physicist = notation == "physicist"
        if real:
            one_r = np.ascontiguousarray(one, dtype=np.float64).ravel()
            two_r = np.ascontiguousarray(two, dtype=np.float64).ravel()
            value = complex(constant).real
            ops, values = Normal.from_integrals_real(
                value, n, one_r, two_r, spin_orbitals, physicist
            )
            coeffs = to_vec(np.asarray(values))
        else:
            one_c = np.ascontiguousarray(one, dtype=np.complex128).ravel()
            two_c = np.ascontiguousarray(two, dtype=np.complex128).ravel()
            ops, coeffs = Normal.from_integrals_complex(
                complex(constant), n, one_c, two_c, spin_orbitals, physicist
            )
        return cls._trusted(ops, coeffs)  # every term once, none zero

    # ---- what it holds -------------------------------------------------------------------------

    @property
    def modes(self) -> Modes:
        """The mode space.

        >>> from _tovu import Modes
        >>> FermionSum.from_text("(1, F3^ F0)").modes == Modes.from_count(4)
        True
        """
        return cast(Modes, self._array.modes)

    @property
    def n_modes(self) -> int:
        """The number of modes.

        >>> FermionSum.from_text("(1, F3^ F0)").n_modes
        4
        """
        return len(self._array.modes)

    @property
    def ops(self) -> NormalFermionOperatorArray:
        """A copy of the products as a low-level array (in term order, like ``coeffs``).

        >>> ops = FermionSum.from_text("(1, F1 F0^)").ops
        >>> ops.cmpnt_to_string(0), ops.cmpnt_get_sets(0)
        ('F0^ F1', ([0], [1]))
        """
        return cast(NormalFermionOperatorArray, self._array.cmpnts_clone(None))

    # ---- algebra -------------------------------------------------------------------------------

    def _binary(self, other: FermionSum, kernel: Any) -> FermionSum:
        expect(other, FermionSum, "the other operator")
        left, right = self._aligned(other)
        ops, values = kernel(left._array, left._coeffs, right._array, right._coeffs)
        return self._without_zeros(ops, values, None)

    def commutator(self, other: FermionSum) -> FermionSum:
        """``self * other - other * self`` in normal order.

        >>> a = FermionSum.from_list([("F0^ F1", 1.0)])
        >>> a.commutator(a.adjoint())
        FermionSum(2 terms on 2 modes: 1 F0^ F0 - 1 F1^ F1)
        """
        return self._binary(other, Normal.lincomb_commutator_complex)

    def anticommutator(self, other: FermionSum) -> FermionSum:
        """``self * other + other * self`` in normal order.

        >>> FermionSum.from_list([("F0", 1.0)]).anticommutator(FermionSum.from_list([("F0^", 1.0)]))
        FermionSum(1 term on 1 modes: 1)
        """
        return self._binary(other, Normal.lincomb_anticommutator_complex)

    def adjoint(self) -> FermionSum:
        """The adjoint, in normal order.

        >>> FermionSum.from_list([("F0^ F1^", 1j)]).adjoint()
        FermionSum(1 term on 2 modes: 1j F0 F1)
        """
        ops, values = Normal.lincomb_adjoint_complex(self._array, self._coeffs)
        return self._canonical(ops, values)

    def is_hermitian(self, atol: float = 0.0) -> bool:
        """Whether the sum equals its adjoint within `atol` per coefficient.

        >>> FermionSum.from_list([("F0^ F1", 1.0)]).is_hermitian()
        False
        """
        return bool(
            Normal.lincomb_is_hermitian_complex(self._array, self._coeffs, as_tolerance(atol))
        )

    def conserves_particle_number(self, atol: float = 0.0) -> bool:
        """Whether every term with a coefficient above `atol` keeps the number of particles.

        >>> FermionSum.from_list([("F0^ F1^", 1.0)]).conserves_particle_number()
        False
        """
        return bool(
            Normal.lincomb_conserves_particle_number_complex(
                self._array, self._coeffs, as_tolerance(atol)
            )
        )

    def n_body(self) -> int:
        """The largest n-body order of any term (half its number of operators, rounded down).

        >>> FermionSum.from_list([("F0^ F1^ F1 F0", 1.0)]).n_body()
        2
        """
        return int(Normal.lincomb_max_n_body_complex(self._array, self._coeffs))

    def active_modes(self) -> set[int]:
        """The modes any term acts on.

        >>> sorted(FermionSum.from_list([("F3^ F1", 1.0)]).active_modes())
        [1, 3]
        """
        return set(Normal.lincomb_active_modes_complex(self._array, self._coeffs))

    # ---- states and qubits ---------------------------------------------------------------------

    def apply(self, states: FermionStates) -> FermionStates:
        """The operator applied to a fermionic state on its modes or on a larger count of modes
        (at most 64 modes).

        >>> from tovu import FermionStates
        >>> FermionSum.from_list([("F1^ F0", 1.0)]).apply(FermionStates.hartree_fock(1, 2))
        FermionStates(1 basis state on 2 modes: 1 |01>)
        """
        from ._states import FermionStates, state_parts

        expect(states, FermionStates, "the state")
        op = self._on_space(states.modes)
        basis, amplitudes = state_parts(states)
        out, out_map, out_coeffs = FermionStates.empty_parts(states.modes)
        op._array.apply_to_state_complex(op._coeffs, basis, amplitudes, out, out_map, out_coeffs)
        return FermionStates._without_zeros(out, out_coeffs, out_map)

    def to_sparse(
        self,
        n_electrons: int | None = None,
        atol: float = ROUNDING_ATOL,
        *,
        sz: float | None = None,
    ) -> Any:
        """The matrix on the occupation basis as SciPy CSR: basis state index b has mode k
        occupied where bit k of b is 1 (the Jordan-Wigner convention for the signs). The entries
        are float64 when all of them are real (a real Hamiltonian's), else complex128.

        Without `n_electrons`, the whole space's matrix, that of
        ``to_qubits("jordan_wigner", atol=atol)``. With `n_electrons`, only the basis states with
        that many electrons, in the order of ``sector_indices(n_modes, n_electrons)``, built
        straight from the products (no qubit image, and never the whole space's matrix); parts of
        the operator that change the number of electrons are dropped. With `sz` as well, only
        the states of that spin projection (``sector_indices(n_modes, n_electrons, sz)``; spin
        orbitals interleaved, mode 2p spin up and 2p + 1 spin down), a third of the states of a
        singlet's sector. Either way, terms whose
        coefficient is at most `atol` in magnitude are left out (by default ``ROUNDING_ATOL``,
        which removes the residues of rounding that integrals carry, such as the 1e-17 of a
        symmetry-forbidden integral; ``atol=0`` keeps every term), and entries that sum to exactly
        zero are not stored.

        >>> FermionSum.from_list([("F0^ F1", 1.0), ("F1^ F0", 1.0)]).to_sparse(1).toarray()
        array([[0., 1.],
               [1., 0.]])
        """
        tolerance = as_tolerance(atol)
        if sz is not None and n_electrons is None:
            raise ValueError("a spin projection sz needs n_electrons")
        if n_electrons is None:
            matrix = self.to_qubits("jordan_wigner", atol=tolerance).to_sparse()
            return matrix.real.tocsr() if not np.any(matrix.data.imag) else matrix
        count = as_count(n_electrons, "n_electrons")
        n_down = spin_down_count(self.n_modes, count, sz)
        kept = self._without_small(tolerance) if tolerance > 0 else self
        return Normal.lincomb_sector_to_sparse_complex(kept._array, kept._coeffs, count, n_down)

    def as_linear_operator(
        self,
        n_electrons: int | None = None,
        atol: float = ROUNDING_ATOL,
        *,
        sz: float | None = None,
    ) -> TermsOperator:
        """The operator as a SciPy ``LinearOperator`` on dense NumPy vectors, without its matrix:
        ``matvec``, ``matmat`` and ``@`` equal ``to_sparse(n_electrons, atol, sz=sz) @ v`` (to
        rounding), in the same basis: the whole occupation space with the Jordan-Wigner signs
        (bit k of an index is mode k), or with `n_electrons` (and `sz`) the states of
        ``sector_indices(n_modes, n_electrons, sz)`` in that order. Terms whose coefficient is at
        most `atol` in magnitude are left out, as ``to_sparse`` does. On the whole space this is
        ``to_qubits("jordan_wigner", atol=atol).as_linear_operator()``; in a sector the products
        come straight from the ladder-operator products (no qubit image). Either way they run on
        ``TOVU_NUM_THREADS`` threads, the same result to the bit on any number; ``rmatvec``
        applies the adjoint.

        A product in a sector costs about as much as building the sector's matrix (each row
        looks for its entries the same way): where that matrix fits in memory and many products
        are needed, ``to_sparse`` once is faster; this is for sectors whose matrix does not fit.

        The dtype is float64 when every term contributes a real value (a real Hamiltonian's),
        else complex128. Inputs are
        float64 or complex128 vectors (or (n, k) arrays of columns, in any memory layout); other
        dtypes raise TypeError and a wrong length ValueError. The sum is copied: later changes to
        it do not reach the operator.

        >>> from scipy.sparse.linalg import eigsh
        >>> from tovu.chem import fermi_hubbard
        >>> h = fermi_hubbard(2, 2, 1.0, 4.0).as_linear_operator(4, sz=0)
        >>> h.shape, round(float(eigsh(h, k=1, which="SA")[0][0]), 6)
        ((36, 36), -2.102748)
        """
        tolerance = as_tolerance(atol)
        if sz is not None and n_electrons is None:
            raise ValueError("a spin projection sz needs n_electrons")
        n = self.n_modes
        if n_electrons is None:
            # The Jordan-Wigner strings, as to_sparse() takes them: their groups of equal X
            # patterns differ only at a few positions each, which the kernel turns into a few
            # operations a row, where the ladder products' number-operator factors do not.
            return self.to_qubits("jordan_wigner", atol=tolerance).as_linear_operator()
        n_set = as_count(n_electrons, "n_electrons")
        n_down = spin_down_count(n, n_set, sz)
        if n >= 64:
            raise ValueError(
                f"states of {n_set} electrons are indexed on at most 63 modes, not {n}"
            )
        dim = (
            comb(n, n_set)
            if n_down is None
            else comb((n + 1) // 2, n_set - n_down) * comb(n // 2, n_down)
        )
        kept = self.simplify(tolerance) if tolerance > 0 else self
        adjoint = kept.adjoint()
        return TermsOperator(
            _dense_apply(kept, n_set, n_down), lambda: _dense_apply(adjoint, n_set, n_down), dim
        )

    def ground_state(
        self, n_electrons: int, k: int = 1, *, sz: float | None = None
    ) -> tuple[Any, list[FermionStates]]:
        """The `k` lowest eigenvalues of this Hermitian operator among the states of
        `n_electrons` electrons (and spin projection `sz`, if given), in increasing order, and
        their eigenstates as ``FermionStates`` (normalised; each state's overall phase is the
        solver's). The sector's matrix is built directly (``to_sparse(n_electrons, sz=sz)``) and
        solved with SciPy's Lanczos solver (dense for sectors of at most 64 states).

        >>> from tovu.chem import fermi_hubbard
        >>> energies, states = fermi_hubbard(2, 1, 1.0, 4.0).ground_state(2)
        >>> round(float(energies[0]), 6)  # (U - sqrt(U^2 + 16 t^2)) / 2
        -0.828427
        """
        from scipy.sparse.linalg import eigsh

        from ._states import FermionStates

        count = as_count(k, "k")
        electrons = as_count(n_electrons, "n_electrons")
        basis = sector_indices(self.n_modes, electrons, sz)
        dim = len(basis)
        if not 1 <= count <= dim:
            raise ValueError(f"k must be between 1 and the sector's {dim} states, got {count}")
        largest = float(np.max(np.abs(self.coeffs), initial=0.0))
        if not self.is_hermitian(1e-9 * max(1.0, largest)):
            raise ValueError("the operator is not Hermitian: its ground state is not defined")
        matrix = self.to_sparse(electrons, sz=sz)
        if dim <= 64 or count >= dim - 1:
            values, vectors = np.linalg.eigh(matrix.toarray())
            values, vectors = values[:count], vectors[:, :count]
        else:
            # Started from the basis state of the lowest diagonal entry (a molecule's
            # Hartree-Fock determinant) with a little of every state, the solver needs about a
            # fifth fewer products than from a random start; the fixed seed keeps runs alike.
            start = 1e-3 * np.random.default_rng(0).standard_normal(dim)
            start[int(np.argmin(matrix.diagonal().real))] += 1.0
            values, vectors = eigsh(matrix, k=count, which="SA", v0=start.astype(matrix.dtype))
            order = np.argsort(values)
            values, vectors = values[order], vectors[:, order]
        states = [
            FermionStates.from_indices(basis, vectors[:, j], self.modes) for j in range(count)
        ]
        return values, states

    def to_qubits(
        self,
        encoding: str = "jordan_wigner",
        mode_ordering: Sequence[int] | None = None,
        atol: float = ROUNDING_ATOL,
    ) -> PauliSum:
        """The operator on one qubit per mode, in one of the encodings ``"jordan_wigner"``,
        ``"bravyi_kitaev"``, ``"parity"`` or ``"paraparticular"``; with `mode_ordering` (a
        permutation of the modes' positions), position j of the encoding sits on qubit
        ``mode_ordering[j]``. Terms whose coefficient is at most `atol` in magnitude are dropped:
        by default ``ROUNDING_ATOL`` (1e-12), which removes the residues of rounding (strings
        whose contributions cancel exactly in exact arithmetic); ``atol=0`` keeps every term that
        is not exactly zero.

        >>> FermionSum.from_list([("F0^ F0", 1.0)]).to_qubits()
        PauliSum(2 terms on 1 qubits: 0.5 - 0.5 Z0)
        """
        tolerance = as_tolerance(atol)
        mapper = mapper_for(encoding, self.n_modes, mode_ordering)
        paulis, values, map_ = mapper.apply_lincomb_complex(self._array, self._coeffs)
        mapped = PauliSum._without_zeros(paulis, values, map_)
        return mapped._without_small(tolerance) if tolerance > 0 else mapped


def mapper_for(encoding: str, n_modes: int, mode_ordering: Sequence[int] | None = None) -> Any:
    """The low-level mapper of `encoding` on `n_modes` qubits; `mode_ordering` must place every
    position on its own qubit (a permutation of ``range(n_modes)``).

    >>> type(mapper_for("parity", 3)).__name__
    'ParityMapper'
    """
    if not isinstance(encoding, str) or encoding not in ENCODINGS:
        names = ", ".join(repr(name) for name in ENCODINGS)
        raise ValueError(f"unknown encoding {encoding!r}; choose one of {names}")
    ordering = None if mode_ordering is None else _permutation(mode_ordering, n_modes)
    return ENCODINGS[encoding](Qubits.from_count(n_modes), ordering)


def _permutation(mode_ordering: Sequence[int], n: int) -> list[int]:
    if isinstance(mode_ordering, (str, bytes)) or not isinstance(mode_ordering, Iterable):
        raise TypeError(f"mode_ordering must be a sequence of integers, got {mode_ordering!r}")
    ordering = [as_count(q, "every entry of mode_ordering") for q in mode_ordering]
    if sorted(ordering) != list(range(n)):
        raise ValueError(
            f"mode_ordering must hold each of the qubits 0 .. {n - 1} exactly once, got {ordering}"
        )
    return ordering


def _ladder_strings(
    terms: Iterable[tuple[Sequence[tuple[int, bool]], complex]],
) -> tuple[list[tuple[Sequence[Any], Sequence[Any]]], Complexes, int]:
    """The modes, flags and coefficient of each ``(ladder string, coefficient)`` pair, and the
    highest mode named (-1 for none). The modes and flags are checked where they are stored."""
    strings: list[tuple[Sequence[Any], Sequence[Any]]] = []
    coeffs: list[Any] = []
    highest = -1
    if isinstance(terms, (str, bytes)) or not hasattr(terms, "__iter__"):
        raise TypeError(
            f"terms must be an iterable of (ladder string, coefficient) pairs: {terms!r}"
        )
    for item in terms:
        try:
            ops, c = item
            modes, flags = zip(*ops, strict=True) if len(ops) else ((), ())
            highest = max(highest, *modes) if modes else highest
        except (TypeError, ValueError):
            raise TypeError(
                "every term must be a (ladder string, coefficient) pair whose string is a list of "
                f"(mode, is_creation) pairs, got {item!r}"
            ) from None
        strings.append((modes, flags))
        coeffs.append(c)
    values = to_numpy(to_vec(coeffs)) if coeffs else np.zeros(0, dtype=np.complex128)
    return strings, values, int(highest)


def _set_ops(raw: GeneralFermionOperatorArray, i: int, modes: Any, flags: Any) -> None:
    try:
        raw.cmpnt_set_from_ops(i, modes, flags)
    except TypeError as error:
        if "'adj'" not in str(error):
            raise
        # Flags given as 0/1 or NumPy bools: read as truth values, as they always were.
        raw.cmpnt_set_from_ops(i, modes, [operator.truth(f) for f in flags])


def _integral_array(values: Any, ndim: int, name: str) -> Any:
    """An array of integrals of `ndim` equal sides, real or complex numbers."""
    array = np.asarray(values)
    if array.dtype.kind not in "biufc" or array.dtype.kind == "b":
        raise TypeError(f"{name} must hold real or complex numbers, got dtype {array.dtype}")
    if array.ndim != ndim or len(set(array.shape)) > 1:
        raise ValueError(f"{name} must have {ndim} equal sides, got shape {array.shape}")
    return array
