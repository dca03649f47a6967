"""QubitStateArray: basis states of a qubit register, dense vectors and inner products. What it
shares with FermionStateArray (single components, dense vectors, inner products) is tested on
both."""

import cmath
import math
import pickle
import random
import re

import numpy as np
import pytest
from helpers import keyboard_interrupt_during_call, texts, vec

from _tovu import (
    BinarySprings,
    ComplexVec,
    FermionStateArray,
    Map,
    Modes,
    QubitPauliArray,
    Qubits,
    QubitStateArray,
    RealVec,
)


def register_of(a):
    return a.qubits if isinstance(a, QubitStateArray) else a.modes


def states(register, rows):
    """A state array with the given bit lists: a QubitStateArray on a number of qubits (their
    count register) or on a Qubits register, a FermionStateArray on a Modes register."""
    if isinstance(register, int):
        register = Qubits.from_count(register)
    a = (QubitStateArray if isinstance(register, Qubits) else FermionStateArray)(register)
    for bits in rows:
        a.append_clear()
        if bits:
            a.cmpnt_set_from_list(-1, bits)
    return a


def snapshot(*objs):
    out = []
    for o in objs:
        if isinstance(o, (QubitStateArray, FermionStateArray)):
            out.append((register_of(o), texts(o)))
        elif isinstance(o, Map):
            out.append(len(o))
        else:
            out.append(pickle.dumps(o))
    return out


def dense_index(bits, big_endian):
    """Position 0 is the least significant bit of the index, or the most with big_endian."""
    n = len(bits)
    return sum(b << (n - 1 - q if big_endian else q) for q, b in enumerate(bits))


def random_rows(rng, n, count):
    return [[rng.random() < 0.5 for _ in range(n)] for _ in range(count)]


# QubitStateArray and FermionStateArray share their code but for the register: the tests of what
# they share run on both, each on registers of its own class.
REGISTER_CLASSES = pytest.mark.parametrize("register_cls", [Qubits, Modes])
ARRAY_OF = {Qubits: QubitStateArray, Modes: FermionStateArray}


# ---- construction and single components ---------------------------------------------------------


@REGISTER_CLASSES
@pytest.mark.parametrize(
    ("text", "n", "expected"),
    [
        (None, 0, []),
        ("[0, 0, 0]", 3, ["[0, 0, 0]"]),  # positions written as 0 still count
        ("[1, 0, 1], [0, 0, 0, 0, 0, 1]", 6, ["[1, 0, 1, 0, 0, 0]", "[0, 0, 0, 0, 0, 1]"]),
    ],
)
def test_default_register_of_parsed_states(register_cls, text, n, expected):
    a = ARRAY_OF[register_cls](springs=None if text is None else BinarySprings(text))
    assert register_of(a) == register_cls.from_count(n) and texts(a) == expected


@REGISTER_CLASSES
def test_default_register_is_counted_in_full_width(register_cls):
    a = ARRAY_OF[register_cls](springs=BinarySprings("[" + "0, " * 65535 + "1]"))
    assert register_of(a) == register_cls.from_count(65536)
    assert a.cmpnt_get_set(0) == {65535} and a.cmpnt_count(0, False) == 65535


@REGISTER_CLASSES
def test_parsed_states_wider_than_the_register_are_refused(register_cls):
    with pytest.raises(
        IndexError, match=r"^Bit index 3 is out-of-bounds for bit matrix with 3 bits"
    ):
        ARRAY_OF[register_cls](register_cls.from_count(3), BinarySprings("[1], [0, 0, 0, 1]"))


@REGISTER_CLASSES
def test_bits_lists_and_sets(register_cls):
    a = states(register_cls.from_count(3), [[False, True, False]])
    assert a.cmpnt_to_string(0) == "[0, 1, 0]"
    assert a.cmpnt_get_bit(0, -2) is True
    a.cmpnt_set_bit(-1, 2, True)
    assert a.cmpnt_get_list(0) == [False, True, True]
    assert a.cmpnt_get_set(0) == {1, 2}
    assert (a.cmpnt_count(0, True), a.cmpnt_count(0, False)) == (2, 1)
    a.cmpnt_set_from_set(0, {0})
    assert a.cmpnt_get_list(0) == [True, False, False]
    a.cmpnt_set_bit(0, -1, True)  # the last position
    assert a.cmpnt_get_bit(-1, 2) is True and a.cmpnt_get_set(0) == {0, 2}
    a.cmpnt_set_from_list(0, [])
    assert a.cmpnt_get_set(0) == set()
    with pytest.raises(
        IndexError, match="^Element index 3 is out-of-bounds for container of length 3"
    ):
        a.cmpnt_get_bit(0, 3)
    a.resize(2)
    assert a.cmpnt_get_list(1) == [False] * 3  # a new component has no bit set


@REGISTER_CLASSES
def test_no_positions(register_cls):
    a = ARRAY_OF[register_cls]()
    a.append_clear()
    assert a.cmpnt_to_string(0) == "[]" and a.cmpnt_get_list(0) == []
    for call in (lambda: a.cmpnt_set_from_list(0, []), lambda: a.cmpnt_set_from_set(0, set())):
        with pytest.raises(IndexError, match="Bit index 0 is out-of-bounds"):
            call()


@REGISTER_CLASSES
def test_count_ignores_the_tail_of_the_last_word(register_cls):
    a = states(register_cls.from_count(70), [[True] * 70])
    assert (a.cmpnt_count(0, True), a.cmpnt_count(0, False)) == (70, 0)
    a.resize(2)
    assert a.cmpnt_count(1, False) == 70


@REGISTER_CLASSES
@pytest.mark.parametrize(
    "call, message",
    [
        (lambda a: a.cmpnt_set_from_list(0, [True] * 4), "Bit index 3 is out-of-bounds"),
        (lambda a: a.cmpnt_set_from_set(0, {1, 7}), "Bit index 7 is out-of-bounds"),
        (lambda a: a.cmpnt_set_bit(0, 5, True), "Element index 5 is out-of-bounds"),
        (lambda a: a.cmpnt_set_from_spring(0, BinarySprings("[1]"), 1), "Element index 1 is"),
    ],
)
def test_refused_setters_change_nothing(register_cls, call, message):
    a = states(register_cls.from_count(3), [[True, False, True]])
    before = snapshot(a)
    with pytest.raises(IndexError, match=message):
        call(a)
    assert snapshot(a) == before


@REGISTER_CLASSES
def test_set_from_spring_keeps_the_positions_before_a_bad_one(register_cls):
    a = states(register_cls.from_count(3), [[False, True, True]])
    a.cmpnt_set_from_spring(0, BinarySprings("[1], [1, 0, 1, 1]"), 0)
    assert a.cmpnt_get_set(0) == {0}
    with pytest.raises(IndexError, match="Bit index 3 is out-of-bounds"):
        a.cmpnt_set_from_spring(0, BinarySprings("[1], [1, 0, 1, 1]"), 1)
    assert a.cmpnt_get_set(0) == {0, 2}


@REGISTER_CLASSES
def test_set_of_positions_refuses_str_and_negatives(register_cls):
    a = states(register_cls.from_count(3), [[]])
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


def test_relabel_to_another_count_is_refused_unchanged():
    a = states(3, [[True, False, True]])
    before = snapshot(a)
    with pytest.raises(IndexError, match="Mode counts 4 and 3 differ."):
        a.relabel(Qubits.from_count(4))
    assert snapshot(a) == before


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
@pytest.mark.parametrize(
    "register",
    [
        Qubits.from_count(1),
        Qubits.from_count(3),
        Qubits.from_count(5),
        Modes.from_count(1),
        Modes.from_count(3),
        Modes.from_pair_count_spin_minor(3),  # the index follows the mode, whatever the space
    ],
)
def test_to_dense_against_reference(register, cls, big_endian):
    n = len(register)
    rng = random.Random(n * 7 + big_endian)
    rows = random_rows(rng, n, 6) + [[True] * n]
    values = [
        rng.uniform(-1, 1) + (1j * rng.uniform(-1, 1) if cls is ComplexVec else 0) for _ in rows
    ]
    a, c = states(register, rows), vec(cls, values)
    expect = [0.0] * 2**n
    for bits, x in zip(rows, values, strict=True):
        expect[dense_index(bits, big_endian)] = x  # the later of two equal states wins
    to_dense = a.to_dense_real if cls is RealVec else a.to_dense_complex
    assert to_dense(c, big_endian) == expect


@REGISTER_CLASSES
@pytest.mark.parametrize(
    ("n", "bits", "big_endian", "index"),
    [
        (3, [True], False, 1),
        (3, [True], True, 4),
        (4, [True, True], False, 3),
        (4, [True, True], True, 12),
    ],
)
def test_dense_index_conventions(register_cls, n, bits, big_endian, index):
    a = states(register_cls.from_count(n), [bits])
    assert a.to_dense_real(vec(RealVec, [2.5]), big_endian) == [
        2.5 if i == index else 0.0 for i in range(2**n)
    ]


@REGISTER_CLASSES
def test_to_dense_keeps_the_last_of_equal_states(register_cls):
    a = states(register_cls.from_count(2), [[True], [False, True], [True]])
    assert a.to_dense_real(vec(RealVec, [1, 2, 3]), False) == [0.0, 3.0, 2.0, 0.0]


@REGISTER_CLASSES
def test_to_dense_on_no_positions(register_cls):
    a = states(register_cls.from_count(0), [])
    assert a.to_dense_real(RealVec(0), False) == [0.0]
    a.resize(2)
    assert a.to_dense_complex(vec(ComplexVec, [1, 2j]), False) == [2j]


@pytest.mark.parametrize(
    ("register", "message"),
    [
        (
            Qubits.from_count(64),
            "Element index 64 is out-of-bounds for a container with 64 elements.",
        ),
        (
            Modes.from_count(64),
            "Mode index 64 is out-of-bounds for component list with 64 modes per component.",
        ),
        (
            Modes.from_pair_count_spin_major(40),
            "Mode index 80 is out-of-bounds for component list with 64 modes per component.",
        ),
    ],
)
def test_to_dense_refuses_64_positions_or_more(register, message):
    message = "^" + re.escape(message) + "$"
    for call in (
        lambda: states(register, [[True]]).to_dense_real(RealVec(1), False),
        lambda: states(register, []).to_dense_complex(ComplexVec(0), True),
    ):
        with pytest.raises(IndexError, match=message):
            call()


@pytest.mark.parametrize("big_endian", [False, True])
@pytest.mark.parametrize(
    "register",
    [
        Qubits.from_count(1),
        Qubits.from_count(2),
        Qubits.from_count(4),
        Modes.from_count(2),
        Modes.from_pair_count_spin_minor(2),
    ],
)
def test_from_dense_round_trip(register, big_endian):
    n = len(register)
    rng = random.Random(n + 8 * big_endian)
    source = [complex(rng.choice([0, 1, -2]), rng.choice([0, 0.5])) for _ in range(2**n)]
    a, m, c = states(register, [[True] * n]), Map(), ComplexVec(3)
    a.from_dense_complex(m, c, source + [7j], big_endian)  # read only up to 2^n
    assert register_of(a) == register
    nonzero = [i for i, x in enumerate(source) if x != 0]
    assert len(a) == len(c) == len(m) == len(nonzero)
    # In increasing order of dense index.
    assert [dense_index(a.cmpnt_get_list(k), big_endian) for k in range(len(a))] == nonzero
    assert a.to_dense_complex(c, big_endian) == source
    assert a.mapped_equal(m, a) is True
    assert [a.mapped_lookup(m, a, k) for k in range(len(a))] == list(range(len(a)))


@pytest.mark.parametrize(
    "layout",
    [
        lambda v: v,
        lambda v: np.repeat(v, 2)[::2],  # strided
        lambda v: v[::-1].copy()[::-1],  # negative stride
        lambda v: v.astype(v.dtype.newbyteorder(">")),  # the other byte order
    ],
)
@pytest.mark.parametrize("real", [False, True])
def test_from_dense_reads_numpy_vectors_as_their_lists(layout, real):
    rng = np.random.default_rng(3)
    values = rng.choice([0.0, -0.0, 1.5, -2.25, math.nan, math.inf], size=16)
    if not real:
        values = values + 1j * rng.choice([0.0, 0.5, -0.0], size=16)
    from_dense = "from_dense_real" if real else "from_dense_complex"
    coeff_cls = RealVec if real else ComplexVec
    got, want = [], []
    for source, out in ((layout(values), got), (layout(values).tolist(), want)):
        a, m, c = states(Qubits.from_count(4), []), Map(), coeff_cls(0)
        getattr(a, from_dense)(m, c, source, True)
        out.append(([a.cmpnt_get_list(k) for k in range(len(a))], np.asarray(c.to_array())))
    assert got[0][0] == want[0][0]
    np.testing.assert_array_equal(got[0][1], want[0][1])


@pytest.mark.parametrize(
    "register",
    [Qubits.from_count(0), Qubits.from_count(5), Modes.from_count(64), Modes.from_count(70)],
)
def test_extend_from_indices_appends_the_basis_states_of_the_bits(register):
    n = len(register)
    rng = np.random.default_rng(n)
    top = 1 << min(n, 63)
    indices = rng.integers(0, top, size=40, dtype=np.uint64)
    a = states(register, [[True] * n])
    a.extend_from_indices(indices[::-2].astype(">u8"))  # strided, the other byte order
    assert len(a) == 21 and a.cmpnt_get_list(0) == [True] * n
    for k, index in enumerate(indices[::-2].tolist(), start=1):
        assert a.cmpnt_get_set(k) == {q for q in range(min(n, 64)) if index >> q & 1}


@pytest.mark.parametrize(
    "indices, error, message",
    [
        (np.array([1, 32], dtype=np.uint64), ValueError, "index 32 is not a basis state of 5"),
        (np.array([1, 2], dtype=np.int64), TypeError, "numpy array"),
        ([1, 2], TypeError, "numpy array"),
        (np.zeros((2, 2), dtype=np.uint64), TypeError, "one-dimensional"),
    ],
)
def test_extend_from_indices_refuses_and_appends_nothing(indices, error, message):
    a = states(Qubits.from_count(5), [[True, False]])
    with pytest.raises(error, match=message):
        a.extend_from_indices(indices)
    assert len(a) == 1 and a.cmpnt_get_set(0) == {0}


@REGISTER_CLASSES
def test_from_dense_real_examples(register_cls):
    a, m, c = states(register_cls.from_count(2), []), Map(), RealVec(0)
    a.from_dense_real(m, c, [0, 0.5, -0.0, -0.5], False)
    assert [a.cmpnt_get_list(i) for i in range(2)] == [[True, False], [True, True]]
    assert c.to_array() == [0.5, -0.5]
    a.from_dense_real(m, c, np.array([math.nan, 0.0]), False)
    assert len(a) == 1 and math.isnan(c[0]) and a.cmpnt_get_set(0) == set()
    one = states(register_cls.from_count(1), [])
    one.from_dense_real(m, c, [0.0, -1.5, 7.0], False)  # read only up to 2^1
    assert len(one) == 1 and one.cmpnt_get_set(0) == {0} and c.to_array() == [-1.5]
    # Beyond 64 positions the whole source is read, each index in the first word.
    wide = states(register_cls.from_count(70), [])
    wide.from_dense_real(m, c, [0, 1, 0, 3], False)
    assert [wide.cmpnt_get_set(i) for i in range(2)] == [{0}, {0, 1}]


# ---- inner products -----------------------------------------------------------------------------


@pytest.mark.parametrize("cls", [RealVec, ComplexVec])
@pytest.mark.parametrize(
    "register", [Qubits.from_count(4), Modes.from_count(4), Modes.from_pair_count_spin_major(2)]
)
def test_vdot_against_numpy(register, cls):
    rng = random.Random(5)
    n = len(register)
    indices = rng.sample(range(2**n), 9)

    def combo(idx):
        a = states(register, [[bool(i >> q & 1) for q in range(n)] for i in idx])
        vals = [complex(rng.uniform(-1, 1), rng.uniform(-1, 1)) for _ in idx]
        return a, vec(cls, [v if cls is ComplexVec else v.real for v in vals])

    a, c = combo(indices[:6])
    b, d = combo(indices[3:] + indices[3:5])  # overlapping, with repeated states on the right
    m = Map()
    a.refresh_map(m)
    got = (a.vdot_real if cls is RealVec else a.vdot_complex)(m, c, b, d)
    lhs, rhs = np.zeros(2**n, dtype=complex), np.zeros(2**n, dtype=complex)
    lhs[indices[:6]] = c.to_array()
    np.add.at(rhs, [dense_index(b.cmpnt_get_list(k), False) for k in range(len(b))], d.to_array())
    # Repeated right-hand states count once per occurrence.
    assert cmath.isclose(got, np.vdot(lhs, rhs), abs_tol=1e-12)


@pytest.mark.parametrize(
    ("register", "other"),
    [
        (Qubits.from_count(1), Qubits.from_offset(3, 1)),
        (Modes.from_count(4), Modes.from_pair_count_spin_major(2)),  # as many modes, other kind
    ],
)
def test_vdot_edges(register, other):
    a, m = states(register, [[True]]), Map()
    a.refresh_map(m)
    assert a.vdot_complex(m, vec(ComplexVec, [1j]), a, vec(ComplexVec, [1])) == -1j
    empty = states(register, [])
    assert math.copysign(1, a.vdot_real(m, RealVec(1), empty, RealVec(0))) == -1.0
    # Registers are not compared: states match by their words.
    other = states(other, [[True]])
    assert a.vdot_real(m, vec(RealVec, [2]), other, vec(RealVec, [3])) == 6.0
    assert a.vdot_complex(m, vec(ComplexVec, [1j]), other, vec(ComplexVec, [2])) == -2j


# ---- refusals, all before anything changes ------------------------------------------------------


REFUSALS = [
    (
        lambda r, a, m, c: states(r.from_count(40), []).to_dense_complex(ComplexVec(0), False),
        MemoryError,
        "more memory than this machine has",
    ),
    (
        lambda r, a, m, c: a.to_dense_real(RealVec(1), False),
        ValueError,
        "^Component and coefficient counts must match.$",
    ),
    (lambda r, a, m, c: a.vdot_real(m, RealVec(1), a, c), ValueError, "counts must match"),
    (lambda r, a, m, c: a.vdot_real(m, c, a, RealVec(1)), ValueError, "counts must match"),
    (
        lambda r, a, m, c: states(r.from_count(0), [[]]).to_dense_real(RealVec(1), True),
        ValueError,
        "^n_bit must be in the range 1..=64$",
    ),
    (
        lambda r, a, m, c: states(r.from_count(0), []).from_dense_real(m, c, [1.0], True),
        ValueError,
        "n_bit",
    ),
    (
        lambda r, a, m, c: states(r.from_count(65), []).from_dense_real(m, c, [1.0], True),
        ValueError,
        "n_bit",
    ),
    (lambda r, a, m, c: a.from_dense_real(m, c, [1.0, "x"], False), TypeError, "source"),
    (lambda r, a, m, c: a.from_dense_real(m, c, "10", False), TypeError, "str"),
    (
        lambda r, a, m, c: a.from_dense_real(m, c, [1.0, 0.0, complex(1, 1)], False),
        TypeError,
        "source",
    ),
]


@REGISTER_CLASSES
@pytest.mark.parametrize("index", range(len(REFUSALS)))
def test_refusals_change_nothing(register_cls, index):
    call, exc, message = REFUSALS[index]
    a = states(register_cls.from_count(2), [[True, False], [False, True]])
    m, c = Map(), vec(RealVec, [1.0, 2.0])
    a.refresh_map(m)
    before = snapshot(a, m, c)
    with pytest.raises(exc, match=message):
        call(register_cls, a, m, c)
    assert snapshot(a, m, c) == before


def test_state_array_is_not_a_pauli_array():
    with pytest.raises(TypeError, match="argument 'src'"):
        states(1, [[]]).cmpnt_copy_external(0, QubitPauliArray(), 0)


@pytest.mark.parametrize("as_array", [False, True])
def test_from_dense_answers_ctrl_c_and_keeps_the_terms(as_array):
    """20 million entries take a while to read (a list) or to lay down and map (an array); the
    call stops at the signal and nothing is swapped in."""
    a = states(25, [[True] * 25])
    m, c = Map(), vec(RealVec, [3.0])
    a.refresh_map(m)
    before = snapshot(a, m, c)
    source = np.ones(20_000_000) if as_array else [1.0] * 20_000_000
    with keyboard_interrupt_during_call(), pytest.raises(KeyboardInterrupt):
        a.from_dense_real(m, c, source, False)
    assert snapshot(a, m, c) == before


def test_extend_from_indices_answers_ctrl_c_and_appends_nothing():
    a = states(40, [[True]])
    indices = np.arange(30_000_000, dtype=np.uint64)
    with keyboard_interrupt_during_call(interval=0.002), pytest.raises(KeyboardInterrupt):
        a.extend_from_indices(indices)
    assert len(a) == 1 and a.cmpnt_get_set(0) == {0}
