"""Conversions to and from the objects of other quantum libraries: OpenFermion, Qiskit, Qiskit
Nature, stim and PennyLane. Each library is imported only when its conversion is called; none is a
dependency.

Conventions handled here: OpenFermion and PennyLane name qubits and modes by number like this
library; Qiskit labels put qubit 0 last (little-endian), while its symplectic bit arrays, which
the conversions use, have qubit k in column k as here; stim strings and Qiskit's Pauli lists carry
their own sign or phase, which is folded into the coefficient exactly. Fermionic products keep
their order: every library reads a term as the product of its ladder operators from left to
right, and this library normal-orders what comes in.

PennyLane has one pair of functions per kind of operator, ``to_pennylane`` and ``from_pennylane``
for Pauli sums and ``to_pennylane_fermi`` and ``from_pennylane_fermi`` for fermionic sums, so that
each result has one type and each count is named for what it counts; each function refuses the
other kind and names the function that converts it.

>>> from tovu import PauliSum
>>> op = PauliSum.from_text("(0.5, X0 Z2), (-1j, Y1)")
>>> pairs(op)
[('X0 Z2', (0.5+0j)), ('Y1', -1j)]
"""

from __future__ import annotations

from typing import Any

import numpy as np

from ._common import as_count, expect, times_i_power, to_numpy, to_vec
from ._fermion import FermionSum
from ._pauli import PauliSum


def pairs(op: PauliSum | FermionSum) -> list[tuple[str, complex]]:
    """The terms as ``(string, coefficient)`` pairs, in term order.

    >>> pairs(FermionSum.from_text("(2, F0^ F1), (0.5, F1^ F1)"))
    [('F0^ F1', (2+0j)), ('F1^ F1', (0.5+0j))]
    """
    expect(op, (PauliSum, FermionSum), "the operator")
    return list(op)


def _products(op: FermionSum) -> list[tuple[list[int], list[int], complex]]:
    """The terms of a fermionic sum as ``(creation modes, annihilation modes, coefficient)``, each
    list of modes ascending (the term is the creations in that order, then the annihilations), in
    term order."""
    ops, coeffs = op.ops, op.coeffs
    return [(*ops.cmpnt_get_sets(i), complex(c)) for i, c in enumerate(coeffs)]


def _letters(string: str) -> list[tuple[int, str]]:
    """``"X0 Z2"`` as ``[(0, "X"), (2, "Z")]``."""
    return [(int(part[1:]), part[0]) for part in string.split()]


def _ladder(creations: list[int], annihilations: list[int]) -> list[tuple[int, bool]]:
    """A normal-ordered product as ``(mode, is_creation)`` pairs, leftmost first."""
    return [(m, True) for m in creations] + [(m, False) for m in annihilations]


def _wire(w: Any) -> int:
    """A PennyLane wire label as a qubit or mode number; ValueError for any other label."""
    if isinstance(w, bool) or not hasattr(type(w), "__index__"):
        raise ValueError(f"wire {w!r} is not a qubit number (an integer)")
    return int(w)


# ---- OpenFermion ---------------------------------------------------------------------------------


def to_openfermion(op: PauliSum | FermionSum) -> Any:
    """An OpenFermion ``QubitOperator`` (from a ``PauliSum``) or ``FermionOperator`` (from a
    ``FermionSum``, each term in this library's normal order).

    >>> import openfermion
    >>> to_openfermion(FermionSum.from_text("(2, F1 F0^)"))
    (-2+0j) [0^ 1]
    """
    expect(op, (PauliSum, FermionSum), "the operator")
    import openfermion

    if isinstance(op, PauliSum):
        out = openfermion.QubitOperator()
        for string, c in op:
            out += openfermion.QubitOperator(tuple(_letters(string)), c)
        return out
    fout = openfermion.FermionOperator()
    for cre, ann, c in _products(op):
        ladder = tuple((m, int(creation)) for m, creation in _ladder(cre, ann))
        fout += openfermion.FermionOperator(ladder, c)
    return fout


def from_openfermion(op: Any, n: int | None = None) -> PauliSum | FermionSum:
    """A ``PauliSum`` from a ``QubitOperator``, or a ``FermionSum`` (normal-ordered) from a
    ``FermionOperator`` or an ``InteractionOperator``. `n` is the number of qubits or modes: by
    default one more than the highest index, and for an ``InteractionOperator`` the size of its
    tensors (a larger `n` adds modes on which the operator does nothing).

    An ``InteractionOperator`` holds ``constant + sum T1[p, q] a+_p a_q + sum T2[p, q, r, s]
    a+_p a+_q a_r a_s`` over spin orbitals; it is built through ``FermionSum.from_integrals`` in
    one call, its two-body tensor read as ``<pq|rs> = 2 T2[p, q, s, r]`` (doubling and swapping
    two axes are exact).

    >>> import openfermion
    >>> from_openfermion(openfermion.QubitOperator("X0 Y1", 0.5))
    PauliSum(1 term on 2 qubits: 0.5 X0 Y1)
    >>> from_openfermion(openfermion.FermionOperator("1 0^", 2.0))
    FermionSum(1 term on 2 modes: -2 F0^ F1)
    """
    import openfermion

    if isinstance(op, openfermion.QubitOperator):
        terms = [(" ".join(f"{p}{q}" for q, p in term), c) for term, c in op.terms.items()]
        return PauliSum.from_list(terms, n_qubits=n)
    if isinstance(op, openfermion.FermionOperator):
        raw = [([(int(m), bool(a)) for m, a in term], c) for term, c in op.terms.items()]
        return FermionSum.from_ladder_strings(raw, n_modes=n)
    if isinstance(op, openfermion.InteractionOperator):
        return _from_interaction_operator(op, n)
    raise TypeError(
        "the operator must be a QubitOperator, FermionOperator or InteractionOperator, "
        f"got {type(op).__name__}"
    )


def _from_interaction_operator(op: Any, n: int | None) -> FermionSum:
    one = np.asarray(op.one_body_tensor)
    two = np.asarray(op.two_body_tensor)
    # OpenFermion's T2[p, q, r, s] multiplies a+_p a+_q a_r a_s; from_integrals takes
    # 1/2 <pq|rs> a+_p a+_q a_s a_r: the same operator with <pq|rs> = 2 T2[p, q, s, r].
    physicist = 2 * two.transpose(0, 1, 3, 2)
    out = FermionSum.from_integrals(
        complex(op.constant), one, physicist, spin_orbitals=True, notation="physicist"
    )
    if n is None:
        return out
    count = as_count(n, "n")
    if count < out.n_modes:
        raise ValueError(
            f"the InteractionOperator acts on {out.n_modes} modes, more than n = {count}"
        )
    return out._widened_to(count)


# ---- Qiskit --------------------------------------------------------------------------------------


def to_qiskit(op: PauliSum) -> Any:
    """A Qiskit ``SparsePauliOp`` on the same number of qubits, one Pauli per term in term order
    (the zero sum becomes the identity with coefficient 0, as Qiskit holds at least one term).
    Built from the symplectic bit arrays, without strings.

    >>> import qiskit
    >>> to_qiskit(PauliSum.from_text("(0.5, X0 Z2), (-1j, Y1)"))
    SparsePauliOp(['ZIX', 'IYI'],
                  coeffs=[0.5+0.j, 0. -1.j])
    """
    expect(op, PauliSum, "the operator")
    from qiskit.quantum_info import PauliList, SparsePauliOp

    x, z = op.to_symplectic()
    coeffs = op.coeffs
    if len(op) == 0:
        x = z = np.zeros((1, op.n_qubits), dtype=bool)
        coeffs = np.zeros(1, dtype=np.complex128)
    # from_symplectic takes (z, x) and a group phase of 0: each row is exactly the product of
    # its letters, Y included, which is what SparsePauliOp keeps when told to take the phases
    # as they are.
    paulis = PauliList.from_symplectic(z, x)
    return SparsePauliOp(paulis, coeffs, ignore_pauli_phase=True, copy=False)


def from_qiskit(op: Any) -> PauliSum:
    """A ``PauliSum`` from a ``SparsePauliOp``, read from its symplectic bit arrays; the phase of
    each Pauli (a power of -i) is folded into its coefficient exactly and repeated Paulis are
    summed.

    >>> from qiskit.quantum_info import SparsePauliOp
    >>> from_qiskit(SparsePauliOp.from_list([("ZX", 1.0), ("IY", 2.0)]))  # qubit 0 last
    PauliSum(2 terms on 2 qubits: 1 X0 Z1 + 2 Y0)
    """
    from qiskit.quantum_info import SparsePauliOp

    expect(op, SparsePauliOp, "the operator")
    paulis = op.paulis
    values = to_numpy(to_vec(op.coeffs))
    phase = np.asarray(paulis.phase, dtype=np.int64)
    if phase.any():
        values = times_i_power(values, -phase)  # (-i)^k = i^(-k)
    return PauliSum.from_symplectic(paulis.x, paulis.z, values, n_qubits=op.num_qubits)


# ---- Qiskit Nature -------------------------------------------------------------------------------


def _fermionic_label(creations: list[int], annihilations: list[int]) -> str:
    """A normal-ordered product as a Qiskit Nature label: ``"+_1 +_3 -_0"``."""
    return " ".join([f"+_{m}" for m in creations] + [f"-_{m}" for m in annihilations])


def to_qiskit_nature(op: FermionSum) -> Any:
    """A Qiskit Nature ``FermionicOp`` on the same number of spin orbitals, one label per term
    (such as ``"+_1 +_3 -_0 -_2"``, this library's normal order; the identity is ``""``).

    >>> import qiskit_nature
    >>> to_qiskit_nature(FermionSum.from_text("(0.5, F1^ F3^ F0 F2)"))
    FermionicOp({'+_1 +_3 -_0 -_2': (0.5+0j)}, num_spin_orbitals=4, )
    """
    expect(op, FermionSum, "the operator")
    from qiskit_nature.second_q.operators import FermionicOp

    data = {_fermionic_label(cre, ann): c for cre, ann, c in _products(op)}
    return FermionicOp(data, num_spin_orbitals=op.n_modes, copy=False)


def from_qiskit_nature(op: Any, n_modes: int | None = None) -> FermionSum:
    """A ``FermionSum`` (normal-ordered) from a Qiskit Nature ``FermionicOp``, on `n_modes`
    modes, by default its number of spin orbitals.

    >>> from qiskit_nature.second_q.operators import FermionicOp
    >>> from_qiskit_nature(FermionicOp({"-_0 +_1": 1.0}, num_spin_orbitals=3))
    FermionSum(1 term on 3 modes: -1 F1^ F0)
    """
    from qiskit_nature.second_q.operators import FermionicOp

    expect(op, FermionicOp, "the operator")
    raw = [([(int(m), kind == "+") for kind, m in term], c) for term, c in op.terms()]
    n = op.num_spin_orbitals if n_modes is None else n_modes
    return FermionSum.from_ladder_strings(raw, n_modes=n)


# ---- stim ----------------------------------------------------------------------------------------


def to_stim(op: PauliSum) -> list[tuple[Any, complex]]:
    """One ``(stim.PauliString, coefficient)`` pair per term; the strings have sign +1.

    >>> import stim
    >>> to_stim(PauliSum.from_text("(0.5, X0 Z2), (-1j, Y1)"))
    [(stim.PauliString("+X_Z"), (0.5+0j)), (stim.PauliString("+_Y_"), -1j)]
    """
    expect(op, PauliSum, "the operator")
    import stim

    out = []
    for string, c in op:
        letters = ["_"] * op.n_qubits
        for q, p in _letters(string):
            letters[q] = p
        out.append((stim.PauliString("".join(letters)), c))
    return out


def from_stim(strings: Any, coeffs: Any = None) -> PauliSum:
    """A ``PauliSum`` from one ``stim.PauliString`` or a list of them (with coefficients, 1 each
    by default); each string's sign or phase multiplies its coefficient.

    >>> import stim
    >>> from_stim([stim.PauliString("-XY"), stim.PauliString("Z")], [1.0, 2.0])
    PauliSum(2 terms on 2 qubits: -1 X0 Y1 + 2 Z0)
    """
    import stim

    if isinstance(strings, stim.PauliString):
        strings = [strings]
    strings = list(strings)
    for s in strings:
        expect(s, stim.PauliString, "every string")
    values = [1.0] * len(strings) if coeffs is None else list(coeffs)
    n = max((len(s) for s in strings), default=0)
    terms = []
    for s, c in zip(strings, values, strict=True):
        text = " ".join(f"{'_XYZ'[s[q]]}{q}" for q in range(len(s)) if s[q] != 0)
        terms.append((text, complex(s.sign) * c))
    return PauliSum.from_list(terms, n_qubits=n)


# ---- PennyLane -----------------------------------------------------------------------------------


def to_pennylane(op: PauliSum) -> Any:
    """A PennyLane ``PauliSentence`` (wires are the qubit numbers).

    >>> import pennylane
    >>> print(to_pennylane(PauliSum.from_text("(0.5, X0 Z2), (-1j, Y1)")))
    (0.5+0j) * X(0) @ Z(2)
    + -1j * Y(1)
    """
    if isinstance(op, FermionSum):
        raise TypeError("the operator must be a PauliSum, got FermionSum (see to_pennylane_fermi)")
    expect(op, PauliSum, "the operator")
    from pennylane.pauli import PauliSentence, PauliWord

    return PauliSentence({PauliWord(dict(_letters(s))): c for s, c in op})


def from_pennylane(op: Any, n_qubits: int | None = None) -> PauliSum:
    """A ``PauliSum`` from a PennyLane ``PauliSentence``, a ``PauliWord`` (coefficient 1), or an
    operator that is a sum of Pauli products: ``qml.X``, ``qml.Y``, ``qml.Z`` and ``qml.Identity``
    combined by sums, products and scalar products (``+``, ``@``, ``*``, ``qml.sum``,
    ``qml.prod``, ``qml.s_prod``), read through its ``pauli_rep``. Operators without one (a
    Hadamard, a Hermitian matrix, an exponential) are refused with a TypeError. Wires must be
    qubit numbers. Without `n_qubits` the register counts from 0 to the highest wire: of the
    operator, so an identity on wire 3 makes four qubits, or of the terms of a sentence or word.

    >>> import pennylane as qml
    >>> from_pennylane(0.5 * qml.X(0) @ qml.Z(2) + qml.Y(1))
    PauliSum(2 terms on 3 qubits: 0.5 X0 Z2 + 1 Y1)
    """
    import pennylane
    from pennylane.fermi import FermiSentence, FermiWord
    from pennylane.pauli import PauliSentence, PauliWord

    wires: list[int] = []
    if isinstance(op, PauliSentence):
        sentence = op
    elif isinstance(op, PauliWord):
        sentence = PauliSentence({op: 1.0})
    elif isinstance(op, pennylane.operation.Operator):
        sentence = op.pauli_rep
        if sentence is None:
            raise TypeError(
                f"the operator must be a sum of Pauli products (X, Y, Z and Identity combined "
                f"by Sum, Prod and SProd), got {op!r}, which has no Pauli representation"
            )
        wires = [_wire(w) for w in op.wires]
    elif isinstance(op, (FermiWord, FermiSentence)):
        raise TypeError(
            f"the operator must be a PauliSentence, PauliWord or PennyLane operator, got "
            f"{type(op).__name__} (see from_pennylane_fermi)"
        )
    else:
        raise TypeError(
            "the operator must be a PauliSentence, PauliWord or PennyLane operator, got "
            f"{type(op).__name__}"
        )
    terms = []
    for word, c in sentence.items():
        numbers = sorted((_wire(w), w) for w in word.keys())
        terms.append((" ".join(f"{word[w]}{q}" for q, w in numbers), c))
    if n_qubits is None and wires:
        n_qubits = max(wires) + 1
    return PauliSum.from_list(terms, n_qubits=n_qubits)


def to_pennylane_fermi(op: FermionSum) -> Any:
    """A PennyLane ``FermiSentence`` (wires are the mode numbers), one ``FermiWord`` per term in
    this library's normal order; the identity is the empty word.

    >>> import pennylane
    >>> to_pennylane_fermi(FermionSum.from_text("(0.5, F0^ F1)"))
    FermiSentence({FermiWord({(0, 0): '+', (1, 1): '-'}): (0.5+0j)})
    """
    expect(op, FermionSum, "the operator")
    from pennylane.fermi import FermiSentence, FermiWord

    sentence = {}
    for cre, ann, c in _products(op):
        ladder = _ladder(cre, ann)
        word = {(i, m): "+" if creation else "-" for i, (m, creation) in enumerate(ladder)}
        sentence[FermiWord(word)] = c
    return FermiSentence(sentence)


def from_pennylane_fermi(op: Any, n_modes: int | None = None) -> FermionSum:
    """A ``FermionSum`` (normal-ordered) from a PennyLane ``FermiWord`` (coefficient 1) or
    ``FermiSentence``. Wires must be mode numbers; without `n_modes` the modes count from 0 to the
    highest wire named.

    >>> import pennylane as qml
    >>> from_pennylane_fermi(qml.FermiA(0) * qml.FermiC(1))
    FermionSum(1 term on 2 modes: -1 F1^ F0)
    """
    from pennylane.fermi import FermiSentence, FermiWord
    from pennylane.pauli import PauliSentence, PauliWord

    if isinstance(op, (PauliWord, PauliSentence)):
        raise TypeError(
            f"the operator must be a FermiWord or FermiSentence, got {type(op).__name__} "
            "(see from_pennylane)"
        )
    expect(op, (FermiWord, FermiSentence), "the operator")
    sentence = FermiSentence({op: 1.0}) if isinstance(op, FermiWord) else op
    raw = []
    for word, c in sentence.items():
        ladder = sorted(word.items())  # keys (position, wire), value "+" or "-"
        raw.append(([(_wire(w), kind == "+") for (_, w), kind in ladder], c))
    return FermionSum.from_ladder_strings(raw, n_modes=n_modes)
