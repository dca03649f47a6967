"""FermionStateArray: occupation-number basis states over a fermionic mode space, their dense
vectors and inner products. The methods shared with QubitStateArray run the same code and are
tested there; here the fermionic constructor, mode space checks and dense conventions."""

import cmath
import pickle
import random

import numpy as np
import pytest
from helpers import texts, vec

from _tovu import (
    BinarySprings,
    ComplexVec,
    FermionStateArray,
    Map,
    Modes,
    Qubits,
    QubitStateArray,
    RealVec,
)

COUNT4 = Modes.from_count(4)
PAIRS2 = Modes.from_pair_count_spin_major(2)  # also 4 modes, another space
DIFFERENT_SPACES = "^Fermionic objects are based on different fermionic mode spaces\\.$"


def states(modes, rows):
    """An array on `modes` with the given occupation lists."""
    a = FermionStateArray(modes)
    for bits in rows:
        a.append_clear()
        if bits:
            a.cmpnt_set_from_list(-1, bits)
    return a


def snapshot(*objs):
    out = []
    for o in objs:
        if isinstance(o, FermionStateArray):
            out.append((o.modes, [o.cmpnt_to_string(i) for i in range(len(o))]))
        elif isinstance(o, Map):
            out.append(len(o))
        else:
            out.append(pickle.dumps(o))
    return out


def basis_vector(bits, big_endian):
    """The dense basis vector of one occupation string, as a Kronecker product of one-mode
    vectors: mode 0 is the leftmost factor (most significant) when big-endian."""
    factors = [np.array([0.0, 1.0]) if b else np.array([1.0, 0.0]) for b in bits]
    out = np.ones(1)
    for f in factors if big_endian else reversed(factors):
        out = np.kron(out, f)
    return out


def distinct_rows(rng, n, count):
    picked = rng.sample(range(2**n), count)
    return [[bool(k >> j & 1) for j in range(n)] for k in picked]


# ---- construction -------------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("text", "n_mode", "expected"),
    [
        (None, 0, []),
        ("[0, 0, 0]", 3, ["[0, 0, 0]"]),  # a position written as 0 still counts
        ("[1, 0, 1], [0, 0, 0, 0, 0, 1]", 6, ["[1, 0, 1, 0, 0, 0]", "[0, 0, 0, 0, 0, 1]"]),
    ],
)
def test_default_mode_space(text, n_mode, expected):
    a = FermionStateArray(springs=None if text is None else BinarySprings(text))
    assert a.modes == Modes.from_count(n_mode)
    assert texts(a) == expected


def test_default_mode_space_is_counted_in_full_width():
    a = FermionStateArray(springs=BinarySprings("[" + "0, " * 65535 + "1]"))
    assert a.modes == Modes.from_count(65536)
    assert a.cmpnt_get_set(0) == {65535} and a.cmpnt_count(0, False) == 65535


def test_construction_on_a_given_space():
    a = FermionStateArray(PAIRS2, BinarySprings("[1, 1], [0, 0, 0, 1]"))
    assert a.modes == PAIRS2 and a.modes != COUNT4
    assert a.modes is not a.modes  # a new object on every read
    assert [a.cmpnt_get_set(i) for i in range(2)] == [{0, 1}, {3}]
    assert len(FermionStateArray(modes=PAIRS2)) == 0
    with pytest.raises(
        IndexError, match="^Bit index 4 is out-of-bounds for bit matrix with 4 bits"
    ):
        FermionStateArray(PAIRS2, BinarySprings("[1], [0, 0, 0, 0, 1]"))
    with pytest.raises(TypeError, match="argument 'modes'"):
        FermionStateArray(Qubits.from_count(4))
    with pytest.raises(TypeError, match="argument 'springs'"):
        FermionStateArray(COUNT4, "[1]")


def test_vacuum_on_no_modes():
    a = FermionStateArray()
    a.append_clear()
    assert a.cmpnt_to_string(0) == "[]" and a.cmpnt_get_list(0) == []
    for call in (lambda: a.cmpnt_set_from_list(0, []), lambda: a.cmpnt_set_from_set(0, set())):
        with pytest.raises(IndexError, match="Bit index 0 is out-of-bounds"):
            call()


def test_occupations():
    a = states(Modes.from_count(5), [[True, False, False, True]])
    assert a.cmpnt_to_string(0) == "[1, 0, 0, 1, 0]"
    assert (a.cmpnt_count(0, True), a.cmpnt_count(0, False)) == (2, 3)
    a.cmpnt_set_bit(0, -1, True)  # the last mode
    assert a.cmpnt_get_bit(-1, 4) is True and a.cmpnt_get_set(0) == {0, 3, 4}
    with pytest.raises(IndexError, match="^Element index 5 is out-of-bounds for container of len"):
        a.cmpnt_get_bit(0, 5)
    a.resize(2)
    assert a.cmpnt_get_list(1) == [False] * 5  # the vacuum


# ---- mode spaces --------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "call",
    [
        lambda a, m, o: a.cmpnt_copy_external(0, o, 0),
        lambda a, m, o: a.mapped_insert(m, o, 0),
        lambda a, m, o: a.mapped_lookup(m, o, 0),
        lambda a, m, o: a.mapped_remove(m, o, 0),
        lambda a, m, o: a.mapped_equal(m, o),
    ],
)
def test_different_spaces_are_refused_unchanged(call):
    """A space of as many modes but another kind is another space."""
    a = states(COUNT4, [[True], [False, True]])
    m = Map()
    a.refresh_map(m)
    other = states(PAIRS2, [[True]])
    before = snapshot(a, m)
    with pytest.raises(ValueError, match=DIFFERENT_SPACES):
        call(a, m, other)
    assert snapshot(a, m) == before


def test_comparisons_across_spaces_answer_false():
    a, b = states(COUNT4, [[True]]), states(PAIRS2, [[True]])
    assert a.cmpnt_to_string(0) == b.cmpnt_to_string(0)
    assert not a.cmpnt_equal(0, b, 0) and not a.cmpnts_eq(None, b, None) and a != b
    with pytest.raises(ValueError, match="^Incompatible component spaces\\.$"):
        a.scaled_iadd_real(RealVec(1), Map(), b, RealVec(1), 1.0)


def test_space_errors_come_before_index_errors():
    a = states(COUNT4, [[True]])
    with pytest.raises(ValueError, match=DIFFERENT_SPACES):
        a.cmpnt_copy_external(5, states(PAIRS2, []), 5)


def test_not_a_qubit_state_array():
    with pytest.raises(TypeError, match="argument 'src'"):
        states(COUNT4, [[]]).cmpnt_copy_external(0, QubitStateArray(Qubits.from_count(4)), 0)


# ---- dense vectors ------------------------------------------------------------------------------


@pytest.mark.parametrize("big_endian", [False, True])
@pytest.mark.parametrize("cls", [RealVec, ComplexVec])
@pytest.mark.parametrize(
    "modes",
    [Modes.from_count(1), Modes.from_count(3), Modes.from_pair_count_spin_minor(3)],
)
def test_to_dense_against_numpy(modes, cls, big_endian):
    n = len(modes)
    rng = random.Random(n * 2 + big_endian)
    rows = distinct_rows(rng, n, min(5, 2**n))
    values = [complex(rng.uniform(-1, 1), rng.uniform(-1, 1)) for _ in rows]
    if cls is RealVec:
        values = [v.real for v in values]
    expect = sum(v * basis_vector(bits, big_endian) for bits, v in zip(rows, values, strict=True))
    a, c = states(modes, rows), vec(cls, values)
    got = (a.to_dense_real if cls is RealVec else a.to_dense_complex)(c, big_endian)
    assert len(got) == 2**n
    np.testing.assert_allclose(np.array(got), expect, rtol=0, atol=1e-15)


@pytest.mark.parametrize(("big_endian", "index"), [(False, 3), (True, 12)])
def test_dense_index_of_modes_0_and_1(big_endian, index):
    a, c = states(COUNT4, [[True, True]]), vec(RealVec, [2.5])
    dense = a.to_dense_real(c, big_endian)
    assert dense[index] == 2.5 and sum(dense) == 2.5


def test_to_dense_keeps_the_last_of_equal_states():
    a = states(Modes.from_count(2), [[True], [False, True], [True]])
    assert a.to_dense_real(vec(RealVec, [1, 2, 3]), False) == [0.0, 3.0, 2.0, 0.0]


def test_to_dense_on_no_modes():
    a = FermionStateArray()
    assert a.to_dense_real(RealVec(0), False) == [0.0]
    a.resize(2)
    assert a.to_dense_complex(vec(ComplexVec, [1, 2j]), False) == [2j]


@pytest.mark.parametrize("modes", [Modes.from_count(64), Modes.from_pair_count_spin_major(40)])
def test_to_dense_refuses_64_modes_or_more(modes):
    n = len(modes)
    message = f"^Mode index {n} is out-of-bounds for component list with 64 modes per component\\.$"
    for call in (
        lambda: states(modes, [[True]]).to_dense_real(RealVec(1), False),
        lambda: states(modes, []).to_dense_complex(ComplexVec(0), True),
    ):
        with pytest.raises(IndexError, match=message):
            call()


@pytest.mark.parametrize("big_endian", [False, True])
def test_from_dense_round_trip(big_endian):
    modes = Modes.from_pair_count_spin_minor(2)
    rng = random.Random(big_endian)
    source = [complex(rng.choice([0, 1, -2]), rng.choice([0, 0.5])) for _ in range(16)]
    a, m, c = states(modes, [[True] * 4]), Map(), ComplexVec(1)
    a.from_dense_complex(m, c, source, big_endian)
    assert a.modes == modes
    nonzero = [i for i, x in enumerate(source) if x != 0]
    assert len(a) == len(c) == len(m) == len(nonzero)
    got = [np.flatnonzero(basis_vector(a.cmpnt_get_list(k), big_endian))[0] for k in range(len(a))]
    assert got == nonzero  # in increasing order of dense index
    assert a.to_dense_complex(c, big_endian) == source
    assert [a.mapped_lookup(m, a, k) for k in range(len(a))] == list(range(len(a)))


def test_from_dense_reads_only_2_to_the_n_entries():
    a, m, c = states(Modes.from_count(1), []), Map(), RealVec(0)
    a.from_dense_real(m, c, [0.0, -1.5, 7.0], False)
    assert len(a) == 1 and a.cmpnt_get_set(0) == {0} and c.to_array() == [-1.5]


def test_from_dense_refusal_changes_nothing():
    a = states(COUNT4, [[True]])
    m, c = Map(), vec(RealVec, [3.0])
    a.refresh_map(m)
    before = snapshot(a, m, c)
    with pytest.raises(TypeError, match="source"):
        a.from_dense_real(m, c, [1.0, "x"], False)
    with pytest.raises(ValueError, match="^n_bit must be in the range 1..=64$"):
        FermionStateArray().from_dense_real(m, c, [1.0], True)
    assert snapshot(a, m, c) == before


# ---- inner products -----------------------------------------------------------------------------


@pytest.mark.parametrize("cls", [RealVec, ComplexVec])
def test_vdot_against_numpy(cls):
    modes = Modes.from_pair_count_spin_major(2)
    rng = random.Random(3)
    rows = distinct_rows(rng, 4, 9)

    def combo(picked):
        values = [complex(rng.uniform(-1, 1), rng.uniform(-1, 1)) for _ in picked]
        if cls is RealVec:
            values = [v.real for v in values]
        return states(modes, picked), vec(cls, values), values

    a, c, a_values = combo(rows[:6])
    b, d, b_values = combo(rows[3:] + rows[3:5])  # overlapping, repeated states on the right
    m = Map()
    a.refresh_map(m)
    got = (a.vdot_real if cls is RealVec else a.vdot_complex)(m, c, b, d)
    lhs = sum(v * basis_vector(r, False) for r, v in zip(rows[:6], a_values, strict=True))
    rhs = sum(v * basis_vector(b.cmpnt_get_list(k), False) for k, v in enumerate(b_values))
    assert cmath.isclose(got, np.vdot(lhs, rhs), abs_tol=1e-12)


def test_vdot_does_not_compare_spaces():
    a, m = states(COUNT4, [[True]]), Map()
    a.refresh_map(m)
    other = states(PAIRS2, [[True]])
    assert a.vdot_complex(m, vec(ComplexVec, [1j]), other, vec(ComplexVec, [2])) == -2j
