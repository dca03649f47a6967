"""GeneralFermionOperatorArray: raw ladder strings with a growable capacity, their concatenation
product and their normal ordering, checked against Jordan-Wigner matrices built with NumPy."""

import random
import re
import warnings

import numpy as np
import pytest
from helpers import keyboard_interrupt_during_call, texts, vec
from test_normal_operators import component_matrix, ladder_matrices, raw_matrix

from _tovu import (
    ComplexVec,
    FermionSprings,
    GeneralFermionOperatorArray,
    Map,
    Modes,
    NormalFermionOperatorArray,
    RealVec,
)

G = GeneralFermionOperatorArray
GROWTH = (
    "Increased max_string_len from {} to {} to fit a fermion string with {} operators. This may "
    "copy existing strings. If you know the longest string in advance, set max_string_len when "
    "creating the object to avoid repeated resizing."
)


def general(n, strings, capacity=None):
    """An array on n modes holding the given (mode, is_creation) strings, without warnings."""
    a = G(Modes.from_count(n), capacity)
    for ops in strings:
        a._reserve_string_length(len(ops), warn=False)
        a.append_clear()
        a.cmpnt_set_from_ops(-1, [m for m, _ in ops], [c for _, c in ops])
    return a


def values(v):
    return [v[i] for i in range(len(v))]


def snapshot(a):
    return (texts(a), a.max_string_len, a.modes)


def random_ops(rng, n, longest):
    return [(rng.randrange(n), rng.random() < 0.5) for _ in range(rng.randrange(longest + 1))]


# ---- storage, text and constructor ---------------------------------------------------------------


def test_strings_round_trip_with_repeated_modes_and_any_width():
    rng = random.Random(1)
    for n in (0, 1, 2, 3, 5, 64, 1000, 2**40):
        strings = [random_ops(rng, n, 70) if n else [] for _ in range(20)]
        a = general(n, strings, capacity=3)
        assert a.max_string_len == max(3, *(len(s) for s in strings))
        for i, ops in enumerate(strings):
            assert a.cmpnt_get_ops(i) == ([m for m, _ in ops], [c for _, c in ops])
            assert a.cmpnt_to_string(i) == " ".join(f"F{m}{'^' if c else ''}" for m, c in ops)


def test_constructor_from_springs():
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # the constructor never warns
        a = G(springs=FermionSprings("F0 F1^ F0, F3^, F2^ F2^ F2 F2 F1"), max_string_len=2)
        assert a.modes == Modes.from_count(4) and a.max_string_len == 5
        assert texts(a) == ["F0 F1^ F0", "F3^", "F2^ F2^ F2 F2 F1"]
        assert G(Modes.from_count(3), 9, FermionSprings("F1")).max_string_len == 9
        assert G(springs=FermionSprings("F65535")).modes == Modes.from_count(65536)
        empty = G()
        assert len(empty) == 0 and empty.modes == Modes.from_count(0) and empty.max_string_len == 0
    with pytest.raises(ValueError, match="^mode index out of bounds$"):
        G(Modes.from_count(3), None, FermionSprings("F0 F3^"))


def test_empty_string_and_clear():
    a = G(Modes.from_count(2))
    a.append_clear()
    assert a.max_string_len == 0 and a.cmpnt_to_string(0) == "" and a.cmpnt_get_ops(0) == ([], [])
    a.resize(3)
    with pytest.warns(UserWarning):
        a.cmpnt_set_from_ops(1, [1, 1], [True, False])
    a.cmpnt_clear(1)
    assert texts(a) == ["", "", ""] and a.max_string_len == 2
    a.resize(0)
    assert a.max_string_len == 2  # the capacity never shrinks


@pytest.mark.parametrize(
    ("modes", "adj", "message"),
    [
        ([0, 1], [True], "modes and adj must have the same length"),
        ([0, 3], [True, False], "mode index out of bounds"),
        ([0, 3], [True], "modes and adj must have the same length"),
    ],
)
def test_set_from_ops_checks_the_string_before_the_index(modes, adj, message):
    a = general(3, [[(0, True)]])
    before = snapshot(a)
    with pytest.raises(ValueError, match=f"^{message}$"):
        a.cmpnt_set_from_ops(7, modes, adj)
    with pytest.raises(IndexError, match="^Element index 7 is out-of-bounds"):
        a.cmpnt_set_from_ops(7, [0, 1], [True, False])
    assert snapshot(a) == before


def test_set_from_spring_indexes_springs_then_checks_modes_then_the_component():
    a = general(3, [[(0, True)]], capacity=3)
    src = FermionSprings("F2^ F0 F2, F5")
    a.cmpnt_set_from_spring(0, src, -2)
    assert texts(a) == ["F2^ F0 F2"]
    with pytest.raises(IndexError, match="^Element index 2 is out-of-bounds for container of le"):
        a.cmpnt_set_from_spring(9, src, 2)
    with pytest.raises(ValueError, match="^mode index out of bounds$"):
        a.cmpnt_set_from_spring(9, src, 1)
    with pytest.raises(IndexError, match="^Element index 9 is out-of-bounds"):
        a.cmpnt_set_from_spring(9, src, 0)


def test_from_ladder_product():
    a = G.from_ladder_product(Modes.from_count(3), [(2, True), (2, True), (0, False)])
    assert texts(a) == ["F2^ F2^ F0"] and a.max_string_len == 3
    with pytest.raises(ValueError, match="^mode index out of bounds$"):
        G.from_ladder_product(Modes.from_count(2), [(2, True)])


# ---- growth ----------------------------------------------------------------------------------


def _set(a, other, m):
    a.cmpnt_set_from_ops(0, [1, 0, 1], [True, False, False])


def _spring(a, other, m):
    a.cmpnt_set_from_spring(0, FermionSprings("F1^ F0 F1"), 0)


def _reserve(a, other, m):
    a._reserve_string_length(3)


def _copy(a, other, m):
    a.cmpnt_copy_external(0, other, 0)


def _insert(a, other, m):
    assert a.mapped_insert(m, other, 0) == 2


GROWERS = [_set, _spring, _reserve, _copy, _insert]


def grow_case():
    a = general(2, [[(0, True)], [(1, False)]], capacity=1)
    other = general(2, [[(1, True), (0, False), (1, False)]])
    m = Map()
    a.refresh_map(m)
    return a, other, m


def call_from_helper(grower, *args):
    grower(*args)  # the warning names the line that called this helper


@pytest.mark.parametrize("grower", GROWERS)
def test_growth_warns_at_stack_level_two_then_grows(grower):
    a, other, m = grow_case()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        call_from_helper(grower, a, other, m)
        line = call_from_helper.__code__.co_firstlineno + 1
    assert [str(w.message) for w in caught] == [GROWTH.format(1, 3, 3)]
    assert caught[0].category is UserWarning and caught[0].filename == __file__
    assert caught[0].lineno == line
    assert a.max_string_len == 3 and a.cmpnt_to_string(1) == "F1"
    if grower is not _reserve:
        assert "F1^ F0 F1" in texts(a)


@pytest.mark.parametrize("grower", GROWERS)
def test_growth_warning_turned_into_an_error_changes_nothing(grower):
    a, other, m = grow_case()
    before = snapshot(a)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match=re.escape(GROWTH.format(1, 3, 3))):
            grower(a, other, m)
    assert snapshot(a) == before and len(m) == 2
    assert a.mapped_lookup(m, a.cmpnts_clone([1]), 0) == 1


def test_reserve_without_warning_and_strings_that_fit():
    a = G(Modes.from_count(2))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        a._reserve_string_length(5, warn=False)
        a._reserve_string_length(3)
        assert a.max_string_len == 5
        a.append_clear()
        a.cmpnt_set_from_ops(0, [0] * 5, [True] * 5)  # as long as the capacity: no warning
    with pytest.warns(UserWarning, match=re.escape(GROWTH.format(5, 6, 6))):
        a.cmpnt_set_from_ops(0, [0] * 6, [True] * 6)


def test_mapped_insert_rebuilds_the_map_after_growth():
    a = general(4, [[(k, True)] * 2 for k in range(4)], capacity=2)
    m = Map()
    a.refresh_map(m)
    long = general(4, [[(3, False)] * 40])
    with pytest.warns(UserWarning):
        assert a.mapped_insert(m, long, 0) == 4
    assert a.max_string_len == 40 and len(m) == 5
    for i in range(5):
        assert a.mapped_lookup(m, a.cmpnts_clone([i]), 0) == i
    assert a.mapped_insert(m, long, 0) == 4 and len(a) == 5


# ---- comparison and lookup across capacities -----------------------------------------------------


def test_equal_strings_compare_equal_whatever_the_capacity():
    small = general(2, [[(0, False), (1, True)]], capacity=2)
    large = general(2, [[(0, False), (1, True)]], capacity=10)
    assert small == large and small.cmpnt_equal(0, large, 0)
    assert small.cmpnts_eq(None, large, None) and large.cmpnts_clone(None).max_string_len == 10
    other = G(Modes.from_pair_count_spin_major(1), 2)
    other.append_clear()
    other.cmpnt_set_from_ops(0, [0, 1], [False, True])
    assert small != other and not small.cmpnt_equal(0, other, 0)
    assert small != general(2, [[(0, False), (1, False)]])
    assert small != general(2, [[(0, False)]])


def test_lookup_across_capacities_and_of_longer_strings():
    a = general(3, [[(0, True)], [(2, False), (1, True)]], capacity=2)
    m = Map()
    a.refresh_map(m)
    wide = general(3, [[(2, False), (1, True)], [(0, True)] * 3], capacity=50)
    assert a.mapped_lookup(m, wide, 0) == 1
    assert a.mapped_lookup(m, wide, 1) is None
    assert a.mapped_remove(m, wide, 1) is None and len(a) == 2
    assert a.mapped_remove(m, wide, 0) == 1 and texts(a) == ["F0^"]
    b = general(3, [[(0, True)]], capacity=50)
    assert a.mapped_equal(m, b)
    with pytest.raises(ValueError, match="different fermionic mode spaces"):
        a.mapped_lookup(m, general(4, [[]]), 0)


# ---- term operations ----------------------------------------------------------------------------


def test_term_operations_never_grow_the_destination():
    a = general(2, [[(0, True)], [(1, False)]], capacity=2)
    c = RealVec.from_array(np.array([1.0, 2.0]))
    m = Map()
    a.refresh_map(m)
    rhs = general(2, [[(1, False)], [(0, True), (1, True), (1, False)]])
    rc = RealVec.from_array(np.array([1.0, 1.0]))
    before = snapshot(a)
    with pytest.raises(ValueError, match=r"^Operator string exceeds destination max_string_len\.$"):
        a.scaled_iadd_real(c, m, rhs, rc, 1.0)
    assert snapshot(a) == before and values(c) == [1.0, 2.0] and len(m) == 2
    fits = general(2, [[(1, False)], [(0, False), (1, True)]], capacity=9)
    a.scaled_iadd_real(c, m, fits, rc, 2.0)
    assert texts(a) == ["F0^", "F1", "F0 F1^"] and values(c) == [1.0, 4.0, 2.0]
    collected, cm, cc = a.collect_terms_real(c, True)
    assert collected.max_string_len == 2 and collected == a and len(cm) == 3
    copied, _, _ = fits.copy_terms_complex(ComplexVec(2), False)
    assert copied.max_string_len == 9


# ---- products ---------------------------------------------------------------------------------


@pytest.mark.parametrize("kind", [RealVec, ComplexVec])
def test_lincomb_mul_concatenates_every_pair_lhs_major(kind):
    lhs = general(3, [[(0, True)], [(1, False), (2, True)]], capacity=4)
    rhs = general(3, [[], [(2, False)], [(0, True), (0, True)]], capacity=5)
    lc, rc = vec(kind, [2, 3]), vec(kind, [5, 7, 11])
    mul = G.lincomb_mul_real if kind is RealVec else G.lincomb_mul_complex
    out, coeffs = mul(lhs, lc, rhs, rc)
    assert out.max_string_len == 9 and type(coeffs) is kind and len(out) == 6
    assert texts(out) == [
        "F0^",
        "F0^ F2",
        "F0^ F0^ F0^",
        "F1 F2^",
        "F1 F2^ F2",
        "F1 F2^ F0^ F0^",
    ]
    assert values(coeffs) == [10, 14, 22, 15, 21, 33]
    # Each operand's terms stop at the shorter of its strings and its coefficients.
    assert len(mul(lhs, kind(1), rhs, rc)[0]) == 3
    with pytest.raises(ValueError, match="different fermionic mode spaces"):
        mul(lhs, lc, general(4, [[]]), kind(1))


# ---- normal ordering ---------------------------------------------------------------------------


def general_matrix(a, coeffs, n, mats):
    total = np.zeros((2**n, 2**n), dtype=complex)
    for i in range(min(len(a), len(coeffs))):
        modes, adj = a.cmpnt_get_ops(i)
        total += coeffs[i] * raw_matrix(list(zip(modes, adj, strict=True)), n, mats)
    return total


def normal_matrix(a, coeffs, n, mats):
    total = np.zeros((2**n, 2**n), dtype=complex)
    for t in range(len(a)):
        total += coeffs[t] * component_matrix(*a.cmpnt_get_sets(t), n, mats)
    return total


def reference_normal_order(a, coeffs, n):
    """The normal-ordering algorithm written out: each string's operators multiplied in from the
    left as normal-ordered factors, then its terms added through a content index, a term that
    cancels replaced by the last one."""
    modes = Modes.from_count(n)
    one = RealVec(1)
    texts_out, coeffs_out = [], []
    for i in range(min(len(a), len(coeffs))):
        acc, acc_c = NormalFermionOperatorArray(modes), RealVec(1)
        acc.append_clear()
        for m, creation in zip(*a.cmpnt_get_ops(i), strict=True):
            factor = NormalFermionOperatorArray(modes)
            factor.append_clear()
            factor.cmpnt_set_from_sets(0, {m} if creation else set(), set() if creation else {m})
            acc, acc_c = NormalFermionOperatorArray.lincomb_mul_real(acc, acc_c, factor, one)
        for t in range(len(acc)):
            text, value = acc.cmpnt_to_string(t), acc_c[t] * coeffs[i]
            if text in texts_out:
                p = texts_out.index(text)
                coeffs_out[p] += value
            else:
                p = len(texts_out)
                texts_out.append(text)
                coeffs_out.append(value)
            if coeffs_out[p] == 0:
                texts_out[p], coeffs_out[p] = texts_out[-1], coeffs_out[-1]
                texts_out.pop()
                coeffs_out.pop()
    return texts_out, coeffs_out


@pytest.mark.parametrize("n", [1, 2, 3, 5])
def test_normal_ordering_matches_the_matrices_and_the_algorithm(n):
    rng = random.Random(n)
    mats = ladder_matrices(n)
    for _ in range(12):
        strings = [random_ops(rng, n, 7) for _ in range(rng.randrange(1, 7))]
        strings += strings[: rng.randrange(3)]  # repeated strings cancel or add up
        a = general(n, strings)
        real = RealVec.from_array(np.array([rng.choice([-2.0, -1.0, 0.5, 1.0]) for _ in strings]))
        out, c = G.lincomb_to_normal_order_real(a, real)
        assert out.modes == a.modes and type(c) is RealVec
        assert np.allclose(normal_matrix(out, c, n, mats), general_matrix(a, real, n, mats))
        assert (texts(out), values(c)) == reference_normal_order(a, real, n)
        cplx = ComplexVec.from_array(
            np.array([complex(rng.random(), rng.random()) for _ in strings])
        )
        out, c = G.lincomb_to_normal_order_complex(a, cplx)
        assert type(c) is ComplexVec and all(c[t] != 0 for t in range(len(c)))
        assert np.allclose(normal_matrix(out, c, n, mats), general_matrix(a, cplx, n, mats))


@pytest.mark.parametrize(
    ("strings", "expected"),
    [
        ([[]], [("", 1.0)]),
        ([[(0, False), (0, True)]], [("", 1.0), ("F0^ F0", -1.0)]),
        ([[(0, False), (1, False), (2, True)]], [("F2^ F0 F1", 1.0)]),
        ([[(1, True), (0, True), (0, False), (1, False)]], [("F0^ F1^ F0 F1", -1.0)]),
        ([[(0, False), (0, True), (0, False)]], [("F0", 1.0)]),
        ([[(1, True), (1, True)]], []),
        ([[(0, False), (0, True)], [(0, True), (0, False)]], [("", 1.0)]),
    ],
)
def test_normal_ordering_examples(strings, expected):
    a = general(3, strings)
    out, c = G.lincomb_to_normal_order_real(a, RealVec(len(strings)))
    assert list(zip(texts(out), values(c), strict=True)) == expected


@pytest.mark.parametrize("kind", [RealVec, ComplexVec])
def test_to_general_then_normal_order_returns_the_terms(kind):
    n = 4
    normal = NormalFermionOperatorArray(Modes.from_count(n))
    sets = [({1, 3}, {0, 2}), (set(), set()), ({2}, {2}), (set(), {0, 1, 3}), ({0, 1, 2, 3}, set())]
    for cre, ann in sets:
        normal.append_clear()
        normal.cmpnt_set_from_sets(-1, cre, ann)
    coeffs = vec(kind, [1.5, -2.0, 3.0, 0.25, -1.0])
    to_general = (
        NormalFermionOperatorArray.lincomb_to_general_real
        if kind is RealVec
        else NormalFermionOperatorArray.lincomb_to_general_complex
    )
    raw, raw_c = to_general(normal, Map(), coeffs)
    assert raw.max_string_len == 2 * n and raw.modes == normal.modes and type(raw_c) is kind
    assert texts(raw)[0] == "F1^ F3^ F0 F2" and values(raw_c) == values(coeffs)
    to_normal = (
        G.lincomb_to_normal_order_real if kind is RealVec else G.lincomb_to_normal_order_complex
    )
    back, back_c = to_normal(raw, raw_c)
    assert back == normal and values(back_c) == values(coeffs)


def test_a_long_normal_ordering_stops_at_ctrl_c():
    """2^17 strings of twelve annihilators before twelve creators on the same modes, 2^12 terms
    each: minutes of work, stopped at the signal with the input as it was."""
    word = " ".join([f"F{m}" for m in range(12)] + [f"F{m}^" for m in range(12)])
    a = G(springs=FermionSprings(word))
    for _ in range(17):
        a.extend(a.cmpnts_clone(None))
    c = RealVec.from_array(np.ones(len(a)))
    before = a.cmpnts_clone(None)
    with keyboard_interrupt_during_call(), pytest.raises(KeyboardInterrupt):
        G.lincomb_to_normal_order_real(a, c)
    assert len(a) == 2**17 and a == before
