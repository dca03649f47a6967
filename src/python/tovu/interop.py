"""Conversions to and from the objects of other quantum libraries: OpenFermion, Qiskit, stim and
PennyLane. Each library is imported only when its conversion is called; none is a dependency.

Conventions handled here: OpenFermion and PennyLane name qubits by number like this library;
Qiskit labels put qubit 0 last (little-endian); stim strings carry their own sign or phase, which
is folded into the coefficient. Fermionic products keep their order: every library reads a term
as the product of its ladder operators from left to right, and this library normal-orders what
comes in.

>>> from tovu import PauliSum
>>> op = PauliSum.from_text("(0.5, X0 Z2), (-1j, Y1)")
>>> pairs(op)
[('X0 Z2', (0.5+0j)), ('Y1', -1j)]
"""

from __future__ import annotations

from typing import Any

from ._common import expect
from ._fermion import FermionSum
from ._pauli import PauliSum


def pairs(op: PauliSum | FermionSum) -> list[tuple[str, complex]]:
    """The terms as ``(string, coefficient)`` pairs, in term order."""
    expect(op, (PauliSum, FermionSum), "the operator")
    return list(op)


def _letters(string: str) -> list[tuple[int, str]]:
    """``"X0 Z2"`` as ``[(0, "X"), (2, "Z")]``."""
    return [(int(part[1:]), part[0]) for part in string.split()]


# ---- OpenFermion ---------------------------------------------------------------------------------


def to_openfermion(op: PauliSum | FermionSum) -> Any:
    """An OpenFermion ``QubitOperator`` (from a ``PauliSum``) or ``FermionOperator`` (from a
    ``FermionSum``, each term in this library's normal order)."""
    expect(op, (PauliSum, FermionSum), "the operator")
    import openfermion

    if isinstance(op, PauliSum):
        out = openfermion.QubitOperator()
        for string, c in op:
            out += openfermion.QubitOperator(tuple(_letters(string)), c)
        return out
    fout = openfermion.FermionOperator()
    for string, c in op:
        ops = tuple((int(p[1:].rstrip("^")), 1 if p.endswith("^") else 0) for p in string.split())
        fout += openfermion.FermionOperator(ops, c)
    return fout


def from_openfermion(op: Any, n: int | None = None) -> PauliSum | FermionSum:
    """A ``PauliSum`` from a ``QubitOperator`` or a ``FermionSum`` (normal-ordered) from a
    ``FermionOperator``; `n` is the number of qubits or modes (by default one more than the
    highest index)."""
    import openfermion

    if isinstance(op, openfermion.QubitOperator):
        terms = [(" ".join(f"{p}{q}" for q, p in term), c) for term, c in op.terms.items()]
        return PauliSum.from_list(terms, n_qubits=n)
    if isinstance(op, openfermion.FermionOperator):
        raw = [([(int(m), bool(a)) for m, a in term], c) for term, c in op.terms.items()]
        return FermionSum.from_ladder_strings(raw, n_modes=n)
    raise TypeError(f"expected a QubitOperator or FermionOperator, got {type(op).__name__}")


# ---- Qiskit --------------------------------------------------------------------------------------


def to_qiskit(op: PauliSum) -> Any:
    """A Qiskit ``SparsePauliOp`` on the same number of qubits."""
    expect(op, PauliSum, "the operator")
    from qiskit.quantum_info import SparsePauliOp

    sparse = [("".join(p for _, p in _letters(s)), [q for q, _ in _letters(s)], c) for s, c in op]
    if not sparse:
        return SparsePauliOp.from_sparse_list([("", [], 0.0)], op.n_qubits)
    return SparsePauliOp.from_sparse_list(sparse, op.n_qubits)


def from_qiskit(op: Any) -> PauliSum:
    """A ``PauliSum`` from a ``SparsePauliOp`` (its group phases folded into the coefficients)."""
    from qiskit.quantum_info import SparsePauliOp

    expect(op, SparsePauliOp, "the operator")
    terms = []
    for letters, qubits, c in op.to_sparse_list():
        terms.append((" ".join(f"{p}{q}" for p, q in zip(letters, qubits, strict=True)), c))
    return PauliSum.from_list(terms, n_qubits=op.num_qubits)


# ---- stim ----------------------------------------------------------------------------------------


def to_stim(op: PauliSum) -> list[tuple[Any, complex]]:
    """One ``(stim.PauliString, coefficient)`` pair per term; the strings have sign +1."""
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
    by default); each string's sign or phase multiplies its coefficient."""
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
    """A PennyLane ``PauliSentence`` (wires are the qubit numbers)."""
    expect(op, PauliSum, "the operator")
    from pennylane.pauli import PauliSentence, PauliWord

    return PauliSentence({PauliWord(dict(_letters(s))): c for s, c in op})


def from_pennylane(sentence: Any, n_qubits: int | None = None) -> PauliSum:
    """A ``PauliSum`` from a ``PauliSentence`` whose wires are qubit numbers."""
    from pennylane.pauli import PauliSentence

    expect(sentence, PauliSentence, "the sentence")
    terms = []
    for word, c in sentence.items():
        for w in word.keys():
            if isinstance(w, bool) or not hasattr(type(w), "__index__"):
                raise ValueError(f"wire {w!r} is not a qubit number (an integer)")
        wires = sorted(word.keys(), key=int)
        terms.append((" ".join(f"{word[w]}{int(w)}" for w in wires), c))
    return PauliSum.from_list(terms, n_qubits=n_qubits)
