"""QubitStateArray: basis states of a qubit register, dense vectors and inner products."""

import cmath
import math
import pickle
import random

import numpy as np
import pytest
from helpers import keyboard_interrupt_during_call, vec

from _tovu import (
    BinarySprings,
    ComplexVec,
    Map,
    QubitPauliArray,
    Qubits,
    QubitStateArray,
    RealVec,
)


def states(n, rows):
    """An array on the count register of n qubits with the given bit lists."""
    a = QubitStateArray(Qubits.from_count(n))
    for bits in rows:
        a.append_clear()
        if bits:
            a.cmpnt_set_from_list(-1, bits)
    return a


def snapshot(*objs):
    out = []
    for o in objs:
        if isinstance(o, QubitStateArray):
            out.append((o.qubits, [o.cmpnt_to_string(i) for i in range(len(o))]))
        elif isinstance(o, Map):
            out.append(len(o))
        else:
            out.append(pickle.dumps(o))
    return out


def dense_index(bits, big_endian):
    n = len(bits)
    return sum(b << (n - 1 - q if big_endian else q) for q, b in enumerate(bits))


def random_rows(rng, n, count):
    return [[rng.random() < 0.5 for _ in range(n)] for _ in range(count)]


# ---- construction and single components ---------------------------------------------------------


def test_construction():
    a = QubitStateArray()
    assert len(a) == 0 and len(a.qubits) == 0
    a = QubitStateArray(springs=BinarySprings("[1, 0, 0], [0, 0, 0, 0, 0, 1]"))
    assert len(a) == 2 and a.qubits == Qubits.from_count(6)
    assert a.cmpnt_to_string(0) == "[1, 0, 0, 0, 0, 0]"
    # Positions written as 0 still count towards the register.
    assert len(QubitStateArray(springs=BinarySprings("[0, 0, 0]")).qubits) == 3
    with pytest.raises(
        IndexError, match=r"^Bit index 3 is out-of-bounds for bit matrix with 3 bits"
    ):
        QubitStateArray(Qubits.from_count(3), BinarySprings("[1], [0, 0, 0, 1]"))


def test_bits_lists_and_sets():
    a = states(3, [[False, True, False]])
    assert a.cmpnt_to_string(0) == "[0, 1, 0]"
    assert a.cmpnt_get_bit(0, -2) is True
    a.cmpnt_set_bit(-1, 2, True)
    assert a.cmpnt_get_list(0) == [False, True, True]
    assert a.cmpnt_get_set(0) == {1, 2}
    assert (a.cmpnt_count(0, True), a.cmpnt_count(0, False)) == (2, 1)
    a.cmpnt_set_from_set(0, {0})
    assert a.cmpnt_get_list(0) == [True, False, False]
    a.cmpnt_set_from_list(0, [])
    assert a.cmpnt_get_set(0) == set()
    with pytest.raises(
        IndexError, match="Element index 3 is out-of-bounds for container of length 3"
    ):
        a.cmpnt_get_bit(0, 3)


def test_count_ignores_the_tail_of_the_last_word():
    a = states(70, [[True] * 70])
    assert (a.cmpnt_count(0, True), a.cmpnt_count(0, False)) == (70, 0)
    a.resize(2)
    assert a.cmpnt_count(1, False) == 70


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda a: a.cmpnt_set_from_list(0, [True] * 4), "Bit index 3 is out-of-bounds"),
        (lambda a: a.cmpnt_set_from_set(0, {1, 7}), "Bit index 7 is out-of-bounds"),
        (lambda a: a.cmpnt_set_bit(0, 5, True), "Element index 5 is out-of-bounds"),
        (lambda a: a.cmpnt_set_from_spring(0, BinarySprings("[1]"), 1), "Element index 1 is"),
        (lambda a: a.relabel(Qubits.from_count(4)), "Mode counts 4 and 3 differ."),
    ],
)
def test_refused_setters_change_nothing(call, message):
    a = states(3, [[True, False, True]])
    before = snapshot(a)
    with pytest.raises(IndexError, match=message):
        call(a)
    assert snapshot(a) == before


def test_set_from_spring_keeps_the_positions_before_a_bad_one():
    a = states(3, [[False, True, True]])
    a.cmpnt_set_from_spring(0, BinarySprings("[1], [1, 0, 1, 1]"), 0)
    assert a.cmpnt_get_set(0) == {0}
    with pytest.raises(IndexError, match="Bit index 3 is out-of-bounds"):
        a.cmpnt_set_from_spring(0, BinarySprings("[1], [1, 0, 1, 1]"), 1)
    assert a.cmpnt_get_set(0) == {0, 2}


def test_set_of_positions_refuses_str_and_negatives():
    a = states(3, [[]])
    with pytest.raises(TypeError):
        a.cmpnt_set_from_set(0, "01")
    with pytest.raises(OverflowError):
        a.cmpnt_set_from_set(0, {-1})
    a.cmpnt_set_from_set(0, frozenset({2}))
    assert a.cmpnt_get_set(0) == {2}


# ---- the register -------------------------------------------------------------------------------


def test_standardize():
    a = states(3, [[True, False, True]])
    a.standardize(2)
    assert a.qubits == Qubits.from_count(2) and a.cmpnt_get_list(0) == [True, False]
    b = QubitStateArray(Qubits.from_inds([4, 1, 70]), BinarySprings("[1, 1, 1], [0, 0, 1]"))
    c = b.standardized(71)
    assert c.qubits == Qubits.from_count(71)
    assert [c.cmpnt_get_set(i) for i in range(2)] == [{1, 4, 70}, {70}]
    before = snapshot(b)
    with pytest.raises(
        IndexError, match="Mode index 70 is out-of-bounds for component list with 70"
    ):
        b.standardize(70)
    assert snapshot(b) == before


# ---- the protocol shared with the other arrays --------------------------------------------------


@pytest.mark.parametrize(
    "call, expect",
    [
        (lambda a, o: (a.resize(4), a.cmpnt_to_string(3))[1], "[0, 0]"),
        (lambda a, o: (a.cmpnt_clear(0), a.cmpnt_get_set(0))[1], set()),
        (lambda a, o: a.cmpnts_clone([1, 1]).cmpnt_to_string(1), "[0, 1]"),
        (lambda a, o: a.cmpnt_equal(0, o, 0), False),  # different registers
        (lambda a, o: a.collect_terms_real(RealVec(2), True)[2].to_array(), [1.0, 1.0]),
        (lambda a, o: a.copy_terms_complex(ComplexVec(2), False)[0] == a, True),
    ],
)
def test_shared_protocol(call, expect):
    a = states(2, [[True, False], [False, True]])
    other = QubitStateArray(Qubits.from_offset(1, 2), BinarySprings("[1, 0]"))
    assert call(a, other) == expect


def test_map_methods_and_space_checks():
    a = states(2, [[True, False], [False, True]])
    m = Map()
    a.refresh_map(m)
    b = states(2, [[True, True], [False, True]])
    assert a.mapped_lookup(m, b, 1) == 1
    assert a.mapped_insert(m, b, 0) == 2 and len(a) == 3 and len(m) == 3
    other = QubitStateArray(Qubits.from_offset(1, 2), BinarySprings("[1, 0]"))
    with pytest.raises(ValueError, match="based on different qubit spaces"):
        a.cmpnt_copy_external(0, other, 0)


# ---- dense vectors ------------------------------------------------------------------------------


@pytest.mark.parametrize("big_endian", [False, True])
@pytest.mark.parametrize("cls", [RealVec, ComplexVec])
@pytest.mark.parametrize("n", [1, 3, 5])
def test_to_dense_against_reference(n, cls, big_endian):
    rng = random.Random(n * 7 + big_endian)
    rows = random_rows(rng, n, 6) + [[True] * n]
    values = [
        rng.uniform(-1, 1) + (1j * rng.uniform(-1, 1) if cls is ComplexVec else 0) for _ in rows
    ]
    a, c = states(n, rows), vec(cls, values)
    expect = [0.0] * 2**n
    for bits, x in zip(rows, values, strict=True):
        expect[dense_index(bits, big_endian)] = x  # the later of two equal states wins
    to_dense = a.to_dense_real if cls is RealVec else a.to_dense_complex
    assert to_dense(c, big_endian) == expect


def test_dense_index_conventions():
    a, c = states(3, [[True, False, False]]), RealVec(1)
    assert a.to_dense_real(c, False).index(1.0) == 1
    assert a.to_dense_real(c, True).index(1.0) == 4
    assert QubitStateArray(Qubits.from_count(0)).to_dense_real(RealVec(0), False) == [0.0]
    zero = states(0, [])
    zero.resize(2)
    assert zero.to_dense_complex(vec(ComplexVec, [1, 2j]), False) == [2j]


@pytest.mark.parametrize("big_endian", [False, True])
@pytest.mark.parametrize("n", [1, 2, 4])
def test_from_dense_round_trip(n, big_endian):
    rng = random.Random(n)
    source = [complex(rng.choice([0, 1, -2]), rng.choice([0, 0.5])) for _ in range(2**n)]
    a, m, c = states(n, [[True] * n]), Map(), ComplexVec(3)
    a.from_dense_complex(m, c, source + [7j], big_endian)  # read only up to 2^n
    nonzero = [i for i, x in enumerate(source) if x != 0]
    assert len(a) == len(c) == len(m) == len(nonzero)
    assert [dense_index(a.cmpnt_get_list(k), big_endian) for k in range(len(a))] == nonzero
    assert a.to_dense_complex(c, big_endian) == source
    assert a.mapped_equal(m, a) is True and a.mapped_lookup(m, a, len(a) - 1) == len(a) - 1


def test_from_dense_real_examples():
    a, m, c = states(2, []), Map(), RealVec(0)
    a.from_dense_real(m, c, [0, 0.5, -0.0, -0.5], False)
    assert [a.cmpnt_get_list(i) for i in range(2)] == [[True, False], [True, True]]
    assert c.to_array() == [0.5, -0.5]
    a.from_dense_real(m, c, np.array([math.nan, 0.0]), False)
    assert len(a) == 1 and math.isnan(c[0]) and a.cmpnt_get_set(0) == set()
    # Beyond 64 qubits the whole source is read, each index in the first word.
    wide = states(70, [])
    wide.from_dense_real(m, c, [0, 1, 0, 3], False)
    assert [wide.cmpnt_get_set(i) for i in range(2)] == [{0}, {0, 1}]


# ---- inner products -----------------------------------------------------------------------------


def dense(a, c):
    return np.array(
        a.to_dense_complex(c, False) if isinstance(c, ComplexVec) else a.to_dense_real(c, False)
    )


@pytest.mark.parametrize("cls", [RealVec, ComplexVec])
def test_vdot_against_numpy(cls):
    rng = random.Random(5)
    n = 4
    indices = rng.sample(range(2**n), 9)

    def combo(idx):
        a = states(n, [[bool(i >> q & 1) for q in range(n)] for i in idx])
        vals = [complex(rng.uniform(-1, 1), rng.uniform(-1, 1)) for _ in idx]
        return a, vec(cls, [v if cls is ComplexVec else v.real for v in vals])

    a, c = combo(indices[:6])
    b, d = combo(indices[3:] + indices[3:5])  # overlapping, with repeated states on the right
    m = Map()
    a.refresh_map(m)
    got = (a.vdot_real if cls is RealVec else a.vdot_complex)(m, c, b, d)
    rhs = np.zeros(2**n, dtype=complex)  # repeated right-hand states count once per occurrence
    np.add.at(rhs, [dense_index(b.cmpnt_get_list(k), False) for k in range(len(b))], d.to_array())
    expect = np.vdot(dense(a, c), rhs)
    assert cmath.isclose(got, expect, abs_tol=1e-12)


def test_vdot_edges():
    a, m = states(1, [[True]]), Map()
    a.refresh_map(m)
    assert a.vdot_complex(m, vec(ComplexVec, [1j]), a, vec(ComplexVec, [1])) == -1j
    empty = states(1, [])
    assert math.copysign(1, a.vdot_real(m, RealVec(1), empty, RealVec(0))) == -1.0
    # Registers are not compared: states match by their words.
    other = QubitStateArray(Qubits.from_offset(3, 1), BinarySprings("[1]"))
    assert a.vdot_real(m, vec(RealVec, [2]), other, vec(RealVec, [3])) == 6.0


# ---- refusals, all before anything changes ------------------------------------------------------


def refusals():
    big = QubitStateArray(Qubits.from_count(64))
    return [
        (
            lambda a, m, c: big.to_dense_real(RealVec(0), False),
            IndexError,
            "^Element index 64 is out-of-bounds for a container with 64 elements.$",
        ),
        (
            lambda a, m, c: QubitStateArray(Qubits.from_count(40)).to_dense_complex(
                ComplexVec(0), False
            ),
            MemoryError,
            "more memory than this machine has",
        ),
        (
            lambda a, m, c: a.to_dense_real(RealVec(1), False),
            ValueError,
            "^Component and coefficient counts must match.$",
        ),
        (lambda a, m, c: a.vdot_real(m, RealVec(1), a, c), ValueError, "counts must match"),
        (lambda a, m, c: a.vdot_real(m, c, a, RealVec(1)), ValueError, "counts must match"),
        (
            lambda a, m, c: states(0, [[]]).to_dense_real(RealVec(1), True),
            ValueError,
            "^n_bit must be in the range 1..=64$",
        ),
        (lambda a, m, c: states(0, []).from_dense_real(m, c, [1.0], True), ValueError, "n_bit"),
        (lambda a, m, c: states(65, []).from_dense_real(m, c, [1.0], True), ValueError, "n_bit"),
        (lambda a, m, c: a.from_dense_real(m, c, [1.0, "x"], False), TypeError, "source"),
        (lambda a, m, c: a.from_dense_real(m, c, "10", False), TypeError, "str"),
    ]


@pytest.mark.parametrize("index", range(len(refusals())))
def test_refusals_change_nothing(index):
    call, exc, message = refusals()[index]
    a = states(2, [[True, False], [False, True]])
    m, c = Map(), vec(RealVec, [1.0, 2.0])
    a.refresh_map(m)
    before = snapshot(a, m, c)
    with pytest.raises(exc, match=message):
        call(a, m, c)
    assert snapshot(a, m, c) == before


def test_from_dense_failure_keeps_the_terms():
    a = states(2, [[True, True]])
    m, c = Map(), vec(RealVec, [3.0])
    a.refresh_map(m)
    before = snapshot(a, m, c)
    with pytest.raises(TypeError):
        a.from_dense_real(m, c, [1.0, 0.0, complex(1, 1)], False)
    assert snapshot(a, m, c) == before


def test_state_array_is_not_a_pauli_array():
    with pytest.raises(TypeError, match="argument 'src'"):
        states(1, [[]]).cmpnt_copy_external(0, QubitPauliArray(), 0)


def test_from_dense_answers_ctrl_c_and_keeps_the_terms():
    """20 million entries take seconds to read; the call stops at the signal and nothing is
    swapped in."""
    a = states(25, [[True] * 25])
    m, c = Map(), vec(RealVec, [3.0])
    a.refresh_map(m)
    before = snapshot(a, m, c)
    source = [1.0] * 20_000_000
    with keyboard_interrupt_during_call(), pytest.raises(KeyboardInterrupt):
        a.from_dense_real(m, c, source, False)
    assert snapshot(a, m, c) == before
