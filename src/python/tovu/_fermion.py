"""FermionSum: a normal-ordered linear combination of fermionic ladder-operator products."""

from __future__ import annotations

import os
from collections.abc import Iterable, Iterator, Sequence
from itertools import islice
from typing import TYPE_CHECKING, Any

import numpy as np

from _tovu import (
    BravyiKitaevMapper,
    ComplexVec,
    FermionSprings,
    GeneralFermionOperatorArray,
    JordanWignerMapper,
    Map,
    Modes,
    NormalFermionOperatorArray,
    ParaparticularMapper,
    ParityMapper,
    Qubits,
)

from ._common import Complexes, collected, is_scalar, kept, to_numpy, to_vec, without_zeros
from ._pauli import PauliSum, _format_terms, _mapped

if TYPE_CHECKING:
    from ._states import FermionStates

ENCODINGS = {
    "jordan_wigner": JordanWignerMapper,
    "bravyi_kitaev": BravyiKitaevMapper,
    "parity": ParityMapper,
    "paraparticular": ParaparticularMapper,
}

Normal = NormalFermionOperatorArray


class FermionSum:
    """A linear combination of normal-ordered products of fermionic ladder operators.

    Each term is c†(i1)...c†(ip) c(j1)...c(jq) with both groups ascending, written
    ``"F1^ F3^ F0 F2"``. Input in any order is normal-ordered on the way in, equal terms are
    merged and exact zeros removed.

    >>> hop = FermionSum.from_list([("F0^ F1", -1.0), ("F1^ F0", -1.0)])
    >>> hop.is_hermitian(), hop.conserves_particle_number()
    (True, True)
    >>> FermionSum.from_list([("F0 F0^", 1.0)])
    FermionSum(2 terms on 1 modes: 1 - 1 F0^ F0)
    """

    __slots__ = ("_ops", "_coeffs", "_map")

    def __init__(self, ops: NormalFermionOperatorArray, coeffs: ComplexVec, map_: Map) -> None:
        # Internal: the three are already one canonical combination. Use the constructors.
        self._ops = ops
        self._coeffs = coeffs
        self._map = map_

    # ---- construction -------------------------------------------------------------------------

    @classmethod
    def zero(cls, n_modes: int | Modes) -> FermionSum:
        return cls(Normal(_space(n_modes)), ComplexVec(), Map())

    @classmethod
    def from_list(
        cls, terms: Iterable[tuple[str, complex]], n_modes: int | Modes | None = None
    ) -> FermionSum:
        """From ``(string, coefficient)`` pairs of raw ladder strings such as ``"F2 F0^"``."""
        pairs = list(terms)
        text = ", ".join(f"(0, {s})" for s, _ in pairs)
        return cls._from_raw(text, [c for _, c in pairs], n_modes, len(pairs))

    @classmethod
    def from_text(cls, text: str, n_modes: int | Modes | None = None) -> FermionSum:
        """From the module's sparse-string text with coefficients: ``"(0.5, F0^ F1), ..."``."""
        coeffs = ComplexVec.parse(text)
        return cls._from_raw(text, to_numpy(coeffs), n_modes, len(coeffs))

    @classmethod
    def from_ladder_strings(
        cls,
        terms: Iterable[tuple[Sequence[tuple[int, bool]], complex]],
        n_modes: int | Modes | None = None,
    ) -> FermionSum:
        """From raw strings given as lists of ``(mode, is_creation)`` pairs, leftmost first.

        >>> FermionSum.from_ladder_strings([([(1, True), (0, False)], 2.0)])
        FermionSum(1 term on 2 modes: 2 F1^ F0)
        """
        pairs = list(terms)
        text = ", ".join(
            "(0, " + " ".join(f"F{int(m)}{'^' if c else ''}" for m, c in ops) + ")"
            for ops, _ in pairs
        )
        return cls._from_raw(text, [c for _, c in pairs], n_modes, len(pairs))

    @classmethod
    def _from_raw(
        cls, text: str, coeffs: Any, n_modes: int | Modes | None, expected: int
    ) -> FermionSum:
        if expected == 0:
            return cls.zero(0 if n_modes is None else n_modes)
        springs = FermionSprings(text)
        if len(springs) != expected:
            raise ValueError("every string must be one ladder-operator product, without commas")
        modes = None if n_modes is None else _space(n_modes)
        raw = GeneralFermionOperatorArray(modes, None, springs)
        ops, values = GeneralFermionOperatorArray.lincomb_to_normal_order_complex(
            raw, to_vec(coeffs)
        )
        return cls(*collected(Normal(ops.modes), ops, values))

    @classmethod
    def from_arrays(cls, ops: NormalFermionOperatorArray, coeffs: Any) -> FermionSum:
        """From a low-level normal-ordered array and coefficients (copied; equal terms merged)."""
        values = to_vec(coeffs)
        if len(values) != len(ops):
            raise ValueError(f"{len(ops)} products but {len(values)} coefficients")
        return cls(*collected(Normal(ops.modes), ops, values))

    # ---- what it holds --------------------------------------------------------------------------

    @property
    def modes(self) -> Modes:
        return self._ops.modes

    @property
    def n_modes(self) -> int:
        return len(self._ops.modes)

    @property
    def coeffs(self) -> Complexes:
        """The coefficients, in term order, as a new NumPy array."""
        return to_numpy(self._coeffs)

    @property
    def ops(self) -> NormalFermionOperatorArray:
        """A copy of the products as a low-level array (in term order, like ``coeffs``)."""
        return self._ops.cmpnts_clone(None)

    def __len__(self) -> int:
        return len(self._ops)

    def __iter__(self) -> Iterator[tuple[str, complex]]:
        values = self.coeffs
        for i in range(len(self._ops)):
            yield self._ops.cmpnt_to_string(i), complex(values[i])

    def __repr__(self) -> str:
        n = len(self)
        shown = _format_terms(list(islice(self, 6))) + (" + ..." if n > 6 else "")
        plural = "term" if n == 1 else "terms"
        return f"FermionSum({n} {plural} on {self.n_modes} modes: {shown or '0'})"

    def __eq__(self, other: object) -> bool:
        """Equal terms with equal coefficients, whatever their order."""
        if not isinstance(other, FermionSum):
            return NotImplemented
        if self.modes != other.modes or len(self) != len(other):
            return False
        # a - b drops every term whose coefficients agree exactly (NaN never does).
        return len(self - other) == 0

    __hash__ = None  # type: ignore[assignment]

    # ---- arithmetic -----------------------------------------------------------------------------

    def _drop_zeros(self) -> None:
        # A sum can cancel a term exactly; the term then leaves.
        self._ops, self._coeffs, self._map = without_zeros(self._ops, self._coeffs, self._map)

    def copy(self) -> FermionSum:
        ops = self._ops.cmpnts_clone(None)
        return FermionSum(ops, self._coeffs.copy_slice(slice(None)), _mapped(ops))

    def __iadd__(self, other: FermionSum) -> FermionSum:
        if not isinstance(other, FermionSum):
            return NotImplemented
        self._ops.scaled_iadd_complex(self._coeffs, self._map, other._ops, other._coeffs, 1.0)
        self._drop_zeros()
        return self

    def __isub__(self, other: FermionSum) -> FermionSum:
        if not isinstance(other, FermionSum):
            return NotImplemented
        self._ops.scaled_iadd_complex(self._coeffs, self._map, other._ops, other._coeffs, -1.0)
        self._drop_zeros()
        return self

    def __add__(self, other: FermionSum) -> FermionSum:
        if not isinstance(other, FermionSum):
            return NotImplemented
        out = self.copy()
        out += other
        return out

    def __sub__(self, other: FermionSum) -> FermionSum:
        if not isinstance(other, FermionSum):
            return NotImplemented
        out = self.copy()
        out -= other
        return out

    def __neg__(self) -> FermionSum:
        return self * -1

    def __mul__(self, other: FermionSum | complex) -> FermionSum:
        if isinstance(other, FermionSum):
            ops, values = Normal.lincomb_mul_complex(
                self._ops, self._coeffs, other._ops, other._coeffs
            )
            return FermionSum(*without_zeros(ops, values, _mapped(ops)))
        if is_scalar(other):
            scaled = self.coeffs * complex(other)
            return FermionSum(*kept(self._ops, to_vec(scaled), np.not_equal(scaled, 0)))
        return NotImplemented

    def __rmul__(self, other: complex) -> FermionSum:
        return self.__mul__(other) if is_scalar(other) else NotImplemented

    def commutator(self, other: FermionSum) -> FermionSum:
        """``self * other - other * self`` in normal order."""
        ops, values = Normal.lincomb_commutator_complex(
            self._ops, self._coeffs, other._ops, other._coeffs
        )
        return FermionSum(*without_zeros(ops, values, _mapped(ops)))

    def anticommutator(self, other: FermionSum) -> FermionSum:
        """``self * other + other * self`` in normal order."""
        ops, values = Normal.lincomb_anticommutator_complex(
            self._ops, self._coeffs, other._ops, other._coeffs
        )
        return FermionSum(*without_zeros(ops, values, _mapped(ops)))

    def adjoint(self) -> FermionSum:
        """The adjoint, in normal order.

        >>> FermionSum.from_list([("F0^ F1^", 1j)]).adjoint()
        FermionSum(1 term on 2 modes: 1j F0 F1)
        """
        ops, values = Normal.lincomb_adjoint_complex(self._ops, self._coeffs)
        return FermionSum(*collected(Normal(ops.modes), ops, values))

    def simplify(self, atol: float = 0.0) -> FermionSum:
        """Without the terms whose coefficient is at most `atol` in magnitude."""
        return FermionSum(*kept(self._ops, self._coeffs, np.abs(self.coeffs) > atol))

    def is_hermitian(self, atol: float = 0.0) -> bool:
        return Normal.lincomb_is_hermitian_complex(self._ops, self._coeffs, atol)

    def conserves_particle_number(self, atol: float = 0.0) -> bool:
        return Normal.lincomb_conserves_particle_number_complex(self._ops, self._coeffs, atol)

    def n_body(self) -> int:
        """The largest n-body order of any term (half its number of operators, rounded down)."""
        return Normal.lincomb_max_n_body_complex(self._ops, self._coeffs)

    def active_modes(self) -> set[int]:
        """The modes any term acts on."""
        return Normal.lincomb_active_modes_complex(self._ops, self._coeffs)

    # ---- states and qubits ----------------------------------------------------------------------

    def apply(self, states: FermionStates) -> FermionStates:
        """The operator applied to a fermionic state (at most 64 modes).

        >>> from tovu import FermionStates
        >>> FermionSum.from_list([("F1^ F0", 1.0)]).apply(FermionStates.hartree_fock(1, 2))
        FermionStates(1 basis state on 2 modes: 1 |01>)
        """
        from ._states import FermionStates

        out, out_map, out_c = states._empty()
        self._ops.apply_to_state_complex(
            self._coeffs, states._states, states._coeffs, out, out_map, out_c
        )
        return FermionStates(out, out_c, out_map)

    def to_qubits(
        self, encoding: str = "jordan_wigner", mode_ordering: Sequence[int] | None = None
    ) -> PauliSum:
        """The operator on one qubit per mode, in one of the encodings ``"jordan_wigner"``,
        ``"bravyi_kitaev"``, ``"parity"`` or ``"paraparticular"``; with `mode_ordering`,
        position j of the encoding sits on qubit ``mode_ordering[j]``.

        >>> FermionSum.from_list([("F0^ F0", 1.0)]).to_qubits()
        PauliSum(2 terms on 1 qubits: 0.5 - 0.5 Z0)
        """
        mapper = mapper_for(encoding, self.n_modes, mode_ordering)
        paulis, values, map_ = mapper.apply_lincomb_complex(self._ops, self._coeffs)
        return PauliSum(*without_zeros(paulis, values, map_))

    # ---- storage ---------------------------------------------------------------------------------

    def save(self, path: str | os.PathLike[str]) -> None:
        """Writes the sum to a NumPy ``.npz`` file (products in this library's checked binary
        form, coefficients as an array); read it with ``FermionSum.load``."""
        _, (_, payload) = self._ops.__reduce__()
        np.savez(path, products=np.frombuffer(payload, dtype=np.uint8), coeffs=self.coeffs)

    @classmethod
    def load(cls, path: str | os.PathLike[str]) -> FermionSum:
        """Reads a file written by ``save``; nothing in it is executed (see ``PauliSum.load``)."""
        with np.load(path, allow_pickle=False) as data:
            if "products" not in data.files:
                raise ValueError("the file does not hold fermionic products")
            restore, _ = Normal().__reduce__()
            ops = restore("NormalFermionOperatorArray", data["products"].tobytes())
            if not isinstance(ops, Normal):
                raise ValueError("the file does not hold fermionic products")
            return cls.from_arrays(ops, data["coeffs"])

    def __getstate__(self) -> tuple[NormalFermionOperatorArray, ComplexVec]:
        return self._ops, self._coeffs

    def __setstate__(self, state: tuple[NormalFermionOperatorArray, ComplexVec]) -> None:
        self._ops, self._coeffs = state
        self._map = _mapped(self._ops)


def mapper_for(encoding: str, n_modes: int, mode_ordering: Sequence[int] | None = None) -> Any:
    """The mapper of an encoding on n_modes qubits."""
    try:
        cls = ENCODINGS[encoding]
    except (KeyError, TypeError):
        names = ", ".join(repr(name) for name in ENCODINGS)
        raise ValueError(f"unknown encoding {encoding!r}; choose one of {names}") from None
    ordering = None if mode_ordering is None else list(mode_ordering)
    return cls(Qubits.from_count(n_modes), ordering)


def _space(n: int | Modes) -> Modes:
    return n if isinstance(n, Modes) else Modes.from_count(n)
