"""Clifford gate lists and the conjugation of Pauli arrays: G P G† against dense matrices, against
a plain reading of the gate rules on wide registers, and against stim where it is installed."""

import copy
import functools
import itertools
import random

import numpy as np
import pytest
from helpers import keyboard_interrupt_during_call, peer

from _tovu import (
    CliffordGate,
    CliffordGateList,
    PauliMatrix,
    PauliSprings,
    QubitPauliArray,
    Qubits,
    Sign,
    SignVec,
)

P = PauliMatrix
MEMBERS = [P.I, P.X, P.Y, P.Z]
MATRICES = [
    np.eye(2, dtype=complex),
    np.array([[0, 1], [1, 0]], dtype=complex),
    np.array([[0, -1j], [1j, 0]], dtype=complex),
    np.array([[1, 0], [0, -1]], dtype=complex),
]
H1 = np.array([[1, 1], [1, -1]], dtype=complex) / np.sqrt(2)
S1 = np.diag([1, 1j])
DISTINCT = "Value {} is both elements of what is supposed to be a distinct pair."
UNINTERPRETABLE = "Iterator item cannot be interpreted as a Clifford gate."


def dense_string(codes):
    # Position k is bit k of the basis index: the rightmost Kronecker factor is position 0.
    return functools.reduce(np.kron, [MATRICES[c] for c in reversed(codes)], np.eye(1))


def dense_one(matrix, q, n):
    factors = [matrix if k == q else np.eye(2) for k in range(n)]
    return functools.reduce(np.kron, list(reversed(factors)), np.eye(1))


def dense_gate(gate, n):
    kind, *qs = gate
    if kind == "H":
        return dense_one(H1, qs[0], n)
    if kind == "S":
        return dense_one(S1, qs[0], n)
    c, t = qs
    m = np.zeros((2**n, 2**n), dtype=complex)
    for s in range(2**n):
        m[s ^ (((s >> c) & 1) << t), s] = 1
    return m


def gate_list(gates):
    out = CliffordGateList()
    for kind, *qs in gates:
        getattr(out, "push_" + kind.lower())(*qs)
    return out


def array_of(strings, n):
    a = QubitPauliArray(Qubits.from_count(n))
    a.resize(len(strings))
    for i, s in enumerate(strings):
        if s:
            a.cmpnt_set_from_list(i, [MEMBERS[c] for c in s])
    return a


def codes(a, i):
    return [int(p) for p in a.cmpnt_get_list(i)]


def random_gates(rng, n, count):
    out = []
    for _ in range(count):
        kind = rng.choice("HSC")
        if kind == "C":
            out.append(("CX", *rng.sample(range(n), 2)))
        else:
            out.append((kind, rng.randrange(n)))
    return out


def check_dense(strings, gates, n):
    a = array_of(strings, n)
    signs = a.conj_clifford_list(gate_list(gates))
    assert len(signs) == len(strings)
    u = functools.reduce(lambda acc, g: dense_gate(g, n) @ acc, gates, np.eye(2**n))
    for i, s in enumerate(strings):
        sign = -1 if signs[i] == Sign(True) else 1
        expected = u @ dense_string(s) @ u.conj().T
        np.testing.assert_allclose(expected, sign * dense_string(codes(a, i)), atol=1e-12)


@pytest.mark.parametrize("kind", ["H", "S"])
def test_single_qubit_gates_against_dense(kind):
    check_dense([[c] for c in range(4)], [(kind, 0)], 1)


@pytest.mark.parametrize("control", [0, 1])
def test_cx_on_every_pair_against_dense(control):
    check_dense(
        [list(p) for p in itertools.product(range(4), repeat=2)], [("CX", control, 1 - control)], 2
    )


@pytest.mark.parametrize("n_gate", [40, 3000])  # by gates; a list long enough for the tableau
@pytest.mark.parametrize("seed", range(6))
def test_random_gate_lists_on_four_qubits_against_dense(seed, n_gate):
    # 150 strings: two full blocks of 64 and a partial one.
    rng = random.Random(seed)
    strings = [[rng.randrange(4) for _ in range(4)] for _ in range(150)]
    check_dense(strings, random_gates(rng, 4, n_gate), 4)


@pytest.mark.parametrize("n_string, n_gate", [(2**21, 300), (2**17, 60_000)])
def test_ctrl_c_leaves_the_strings_as_they_were(n_string, n_gate):
    """Two million strings by gates (blocks conjugated back when interrupted), and a list long
    enough for the tableau (results built aside)."""
    rng = random.Random(4)
    a = array_of([[rng.randrange(4) for _ in range(100)] for _ in range(1024)], 100)
    while len(a) < n_string:
        a.extend(a.cmpnts_clone(None))
    before = a.cmpnts_clone(None)
    gates = gate_list(random_gates(rng, 100, n_gate))
    with keyboard_interrupt_during_call(), pytest.raises(KeyboardInterrupt):
        a.conj_clifford_list(gates)
    assert a == before


def conj_by_rules(string, gates):
    """The gate rules read position by position, for registers too wide for dense matrices."""
    h = {0: (0, 0), 1: (3, 0), 2: (2, 1), 3: (1, 0)}
    s = {0: (0, 0), 1: (2, 0), 2: (1, 1), 3: (3, 0)}
    cx = {
        (0, 0): (0, 0, 0), (0, 1): (0, 1, 0), (0, 2): (3, 2, 0), (0, 3): (3, 3, 0),
        (1, 0): (1, 1, 0), (1, 1): (1, 0, 0), (1, 2): (2, 3, 0), (1, 3): (2, 2, 1),
        (2, 0): (2, 1, 0), (2, 1): (2, 0, 0), (2, 2): (1, 3, 1), (2, 3): (1, 2, 0),
        (3, 0): (3, 0, 0), (3, 1): (3, 1, 0), (3, 2): (0, 2, 0), (3, 3): (0, 3, 0),
    }  # fmt: skip
    string, flips = list(string), 0
    for kind, *qs in gates:
        if kind == "CX":
            c, t = qs
            string[c], string[t], f = cx[(string[c], string[t])]
        else:
            string[qs[0]], f = (h if kind == "H" else s)[string[qs[0]]]
        flips += f
    return string, flips % 2 == 1


@pytest.mark.parametrize("n", [64, 65, 130])
def test_wide_registers_touch_only_the_named_positions(n):
    rng = random.Random(n)
    strings = [[rng.randrange(4) for _ in range(n)] for _ in range(70)]
    named = sorted({0, 1, 62, 63, 64 % n, 65 % n, n - 2, n - 1})
    gates = [
        ("CX", *rng.sample(named, 2))
        if rng.random() < 0.4
        else (rng.choice("HS"), rng.choice(named))
        for _ in range(60)
    ]
    a = array_of(strings, n)
    signs = a.conj_clifford_list(gate_list(gates))
    expected = [conj_by_rules(s, gates) for s in strings]
    assert [codes(a, i) for i in range(len(a))] == [e[0] for e in expected]
    assert [signs[i] == Sign(True) for i in range(len(a))] == [e[1] for e in expected]
    # The words compare equal to strings written afresh: no bit beyond the register was set.
    assert a == array_of([e[0] for e in expected], n)


def test_documented_cases():
    a = QubitPauliArray(springs=PauliSprings("Z0, Y0"))
    signs = a.conj_clifford_list(gate_list([("H", 0), ("S", 0)]))
    assert [a.cmpnt_to_string(i) for i in range(2)] == ["Y0", "X0"]
    assert signs == SignVec.parse("1, 1")
    b = QubitPauliArray(springs=PauliSprings("Y0"))
    assert b.conj_clifford_list(gate_list([("H", 0)])) == SignVec.parse("-1")
    assert b.cmpnt_to_string(0) == "Y0"
    c = QubitPauliArray(springs=PauliSprings("X0 Z1"))
    assert c.conj_clifford_list(gate_list([("CX", 0, 1)])) == SignVec.parse("-1")
    assert c.cmpnt_to_string(0) == "Y0 Y1"


def test_empty_list_and_empty_array():
    a = QubitPauliArray(springs=PauliSprings("X0 Y1, , Z1"))
    before = a.cmpnts_clone(None)
    assert a.conj_clifford_list(CliffordGateList()) == SignVec(3)
    assert a == before
    assert (
        QubitPauliArray(Qubits.from_count(2)).conj_clifford_list(gate_list([("H", 1)])) == SignVec()
    )


def test_the_same_cx_twice_restores_the_strings_and_signs():
    strings = [list(p) for p in itertools.product(range(4), repeat=2)]
    a = array_of(strings, 2)
    signs = a.conj_clifford_list(gate_list([("CX", 1, 0), ("CX", 1, 0)]))
    assert a == array_of(strings, 2) and signs == SignVec(16)


@pytest.mark.parametrize(
    ("gates", "n"),
    [([("H", 3)], 3), ([("S", 0), ("CX", 0, 5)], 5), ([("CX", 70, 1)], 70), ([("H", 0)], 0)],
)
def test_gates_beyond_the_register_are_refused_before_any_change(gates, n):
    a = array_of([[1] * n, [2] * n], n)
    before = a.cmpnts_clone(None)
    with pytest.raises(IndexError, match="names a qubit position beyond the register of"):
        a.conj_clifford_list(gate_list(gates))
    assert a == before


def test_conj_argument_types():
    a = QubitPauliArray(springs=PauliSprings("X0"))
    with pytest.raises(TypeError):
        a.conj_clifford_list([("H", 0)])


def test_list_text_length_and_pop():
    g = CliffordGateList()
    assert repr(g) == str(g) == "" and len(g) == 0
    assert g.pop() is None and len(g) == 0
    g.push_s(0)
    g.push_h(1)
    g.push_cx(3, 2)
    g.push_s(1)
    assert repr(g) == "S(0), H(1), CX(3, 2), S(1)" and len(g) == 4
    g.pop()
    assert repr(g) == "S(0), H(1), CX(3, 2)"


def test_push_cx_refuses_equal_indices_and_appends_nothing():
    g = gate_list([("H", 0)])
    with pytest.raises(ValueError, match=DISTINCT.format(4)):
        g.push_cx(4, 4)
    assert repr(g) == "H(0)"


@pytest.mark.parametrize("method", ["push_h", "push_s"])
def test_negative_or_non_integer_indices_fail_conversion(method):
    g = CliffordGateList()
    with pytest.raises(OverflowError):
        getattr(g, method)(-1)
    with pytest.raises(TypeError):
        getattr(g, method)(1.0)
    assert len(g) == 0


def test_from_iterable():
    G = CliffordGate
    g = CliffordGateList.from_iterable([(G.S, 0), (G.H, 1), (G.CX, 3, 2), (G.S, 1)])
    assert repr(g) == "S(0), H(1), CX(3, 2), S(1)"
    assert repr(CliffordGateList.from_iterable(iter([(G.H, 2)]))) == "H(2)"


@pytest.mark.parametrize(
    ("items", "message"),
    [
        (
            [(CliffordGate.CX, 1)],
            "CX gate requires two qubit indices (control, target), only one given.",
        ),
        ([(CliffordGate.H, 1, 2)], "H gate requires only one qubit index, two given."),
        ([(CliffordGate.S, 1, 2)], "S gate requires only one qubit index, two given."),
        ([(CliffordGate.CX, 2, 2)], DISTINCT.format(2)),
        ([[CliffordGate.H, 1]], UNINTERPRETABLE),
        ([(CliffordGate.H,)], UNINTERPRETABLE),
        ([(CliffordGate.CX, 1, 2, 3)], UNINTERPRETABLE),
        ([("H", 1)], UNINTERPRETABLE),
        ([(CliffordGate.H, -1)], UNINTERPRETABLE),
        ([(CliffordGate.H, 2**64)], UNINTERPRETABLE),
        ([(CliffordGate.H, 1.0)], UNINTERPRETABLE),
        ([(CliffordGate.H, 0), 5], UNINTERPRETABLE),
    ],
)
def test_from_iterable_refusals(items, message):
    with pytest.raises(ValueError) as info:
        CliffordGateList.from_iterable(items)
    assert str(info.value) == message


def test_from_iterable_passes_on_errors_of_the_iteration():
    def gates():
        yield (CliffordGate.H, 0)
        raise KeyError("stop")

    with pytest.raises(KeyError):
        CliffordGateList.from_iterable(gates())
    with pytest.raises(TypeError):
        CliffordGateList.from_iterable(5)


def test_gate_kinds():
    assert [repr(k) for k in (CliffordGate.H, CliffordGate.S, CliffordGate.CX)] == [
        "CliffordGate.H",
        "CliffordGate.S",
        "CliffordGate.CX",
    ]
    assert [int(k) for k in (CliffordGate.H, CliffordGate.S, CliffordGate.CX)] == [0, 1, 2]
    assert CliffordGate.H is CliffordGate.H
    assert copy.copy(CliffordGate.S) is CliffordGate.S


def test_copies_are_independent():
    class Sub(CliffordGateList):
        pass

    g = Sub()
    g.push_h(0)
    for dup in (copy.copy(g), copy.deepcopy(g)):
        assert type(dup) is CliffordGateList and repr(dup) == "H(0)"
        dup.push_s(1)
        assert repr(g) == "H(0)"


@pytest.mark.peer
def test_stim_after_agrees():
    stim = peer("stim")
    rng = random.Random(5)
    n = 7
    strings = [[rng.randrange(4) for _ in range(n)] for _ in range(200)]
    gates = random_gates(rng, n, 80)
    circuit = stim.Circuit()
    for kind, *qs in gates:
        circuit.append(kind, qs)
    a = array_of(strings, n)
    signs = a.conj_clifford_list(gate_list(gates))
    for i, s in enumerate(strings):
        after = stim.PauliString(s).after(circuit)
        assert codes(a, i) == [after[k] for k in range(n)]
        assert after.sign == (-1 if signs[i] == Sign(True) else 1)
