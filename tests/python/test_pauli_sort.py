"""Sorting Pauli arrays by their words, with coefficients of every kind moved along."""

import random

import numpy as np
import pytest
from helpers import keyboard_interrupt_during_call, texts, vec

from _tovu import (
    ComplexSign,
    ComplexSignVec,
    ComplexVec,
    Map,
    PauliMatrix,
    PauliSprings,
    QubitPauliArray,
    Qubits,
    RealVec,
    Sign,
    SignVec,
)

P = PauliMatrix
MEMBERS = [P.I, P.X, P.Y, P.Z]


def key(array, i):
    """The X words, word 0 first, then the Z words, each an unsigned integer."""
    n = len(array.qubits)
    n_word = (n + 63) // 64
    x, z = [0] * n_word, [0] * n_word
    for q, p in enumerate(array.cmpnt_get_list(i)):
        x[q // 64] |= int(p in (P.X, P.Y)) << (q % 64)
        z[q // 64] |= int(p in (P.Y, P.Z)) << (q % 64)
    return tuple(x + z)


def lomuto(keys, ascending):
    """The permutation the partition scheme applies: keys[order[p]] lands at position p."""
    order = list(range(len(keys)))

    def before_or_equal(a, b):
        return keys[a] <= keys[b] if ascending else keys[a] >= keys[b]

    ranges = [(0, len(keys) - 1)]
    while ranges:
        lo, hi = ranges.pop()
        if hi <= lo:
            continue
        i = lo
        for j in range(lo, hi):
            if before_or_equal(order[j], order[hi]):
                order[i], order[j] = order[j], order[i]
                i += 1
        order[i], order[hi] = order[hi], order[i]
        ranges += [(lo, i - 1), (i + 1, hi)]
    return order


def random_array(rng, n_qubit, n, alphabet=4):
    a = QubitPauliArray(Qubits.from_count(n_qubit))
    a.resize(n)
    for i in range(n):
        a.cmpnt_set_from_list(i, [MEMBERS[rng.randrange(alphabet)] for _ in range(n_qubit)])
    return a


KINDS = {
    "sign_vec": (SignVec, lambda i: Sign(i % 3 == 0), lambda s: s == Sign(True)),
    "complex_sign_vec": (ComplexSignVec, lambda i: ComplexSign(i % 4), lambda s: s.to_phase()),
    "real_vec": (RealVec, float, float),
    "complex_vec": (ComplexVec, lambda i: complex(i, -i), complex),
}


def coeffs_of(kind, n):
    cls, make, _ = KINDS[kind]
    return vec(cls, [make(i) for i in range(n)])


def values(kind, v):
    return [KINDS[kind][2](v[i]) for i in range(len(v))]


@pytest.mark.parametrize("kind", [None, *KINDS])
@pytest.mark.parametrize("ascending", [True, False])
@pytest.mark.parametrize("n_qubit, n, alphabet", [(1, 40, 4), (2, 80, 3), (3, 60, 4), (70, 50, 2)])
def test_order_and_ties_match_the_partition_scheme(kind, ascending, n_qubit, n, alphabet):
    rng = random.Random(n_qubit * 100 + n)
    a = random_array(rng, n_qubit, n, alphabet)
    keys = [key(a, i) for i in range(n)]
    before = texts(a)
    order = lomuto(keys, ascending)
    expected_texts = [before[j] for j in order]
    assert [keys[j] for j in order] == sorted(keys, reverse=not ascending)
    if kind is None:
        assert a.lexicographic_sort(ascending) is None
        assert texts(a) == expected_texts
        return
    # A longer vector: only the first len(a) elements move.
    v = coeffs_of(kind, n + 3)
    original = values(kind, v)
    getattr(a, f"lexicographic_sort_with_{kind}")(v, ascending)
    assert texts(a) == expected_texts
    assert values(kind, v) == [original[j] for j in order] + original[n:]


def test_ties_of_the_worked_examples():
    a = QubitPauliArray(Qubits.from_count(1), PauliSprings("X0, X0, X0"))
    v = RealVec.from_array(np.array([1.0, 2.0, 3.0]))
    a.lexicographic_sort_with_real_vec(v, True)
    assert v.to_array() == [1.0, 2.0, 3.0]
    a = QubitPauliArray(Qubits.from_count(1), PauliSprings("Z0, X0, Z0"))
    v = RealVec.from_array(np.array([1.0, 2.0, 3.0]))
    a.lexicographic_sort_with_real_vec(v, False)
    assert texts(a) == ["X0", "Z0", "Z0"] and v.to_array() == [2.0, 1.0, 3.0]


@pytest.mark.parametrize(
    "ascending, expected", [(True, ["", "Z0", "X0", "Y0"]), (False, ["Y0", "X0", "Z0", ""])]
)
def test_single_qubit_order(ascending, expected):
    a = QubitPauliArray(Qubits.from_count(1), PauliSprings("Y0, I0, X0, Z0"))
    a.lexicographic_sort(ascending)
    assert texts(a) == expected


def test_two_qubit_order_in_full():
    expected = (
        "Z0, Z1, Z0 Z1, X0, Y0, X0 Z1, Y0 Z1, X1, Z0 X1, Y1, Z0 Y1, X0 X1, Y0 X1, X0 Y1, Y0 Y1"
    )
    a = QubitPauliArray(Qubits.from_count(2), PauliSprings(", ".join(expected.split(", ")[::-1])))
    a.append_clear()
    a.lexicographic_sort(True)
    assert a.to_dict()["cmpnts"] == ", " + expected


def test_higher_word_sorts_after_lower_word():
    a = QubitPauliArray(Qubits.from_count(65), PauliSprings("X0, X64"))
    a.lexicographic_sort(True)
    assert texts(a) == ["X64", "X0"]


@pytest.mark.parametrize("kind", [None, *KINDS])
def test_empty_and_single_arrays(kind):
    for n in (0, 1):
        a = QubitPauliArray(None, PauliSprings("Y0 X1") if n else None)
        if kind is None:
            a.lexicographic_sort(False)
        else:
            v = coeffs_of(kind, n + 2)
            getattr(a, f"lexicographic_sort_with_{kind}")(v, True)
            assert values(kind, v) == values(kind, coeffs_of(kind, n + 2))
        assert len(a) == n


@pytest.mark.parametrize("kind", KINDS)
def test_shorter_coefficients_are_refused_unchanged(kind):
    a = QubitPauliArray(None, PauliSprings("Y0, X0, Z0"))
    v = coeffs_of(kind, 2)
    with pytest.raises(ValueError, match="^Coefficient vector has 2 elements, fewer than the 3 "):
        getattr(a, f"lexicographic_sort_with_{kind}")(v, True)
    assert texts(a) == ["Y0", "X0", "Z0"] and values(kind, v) == values(kind, coeffs_of(kind, 2))


def test_argument_types_and_borrows():
    a = QubitPauliArray(None, PauliSprings("Y0, X0"))
    with pytest.raises(TypeError, match="argument 'ascending'"):
        a.lexicographic_sort(1)
    with pytest.raises(TypeError, match="argument 'coeffs'"):
        a.lexicographic_sort_with_sign_vec(RealVec(2), True)
    assert texts(a) == ["Y0", "X0"]


def test_sorting_twice_changes_nothing_more():
    rng = random.Random(3)
    a = random_array(rng, 2, 200, 3)
    v = coeffs_of("real_vec", 200)
    a.lexicographic_sort_with_real_vec(v, True)
    once, once_v = a.cmpnts_clone(None), v.to_array()
    a.lexicographic_sort_with_real_vec(v, True)
    assert a == once and v.to_array() == once_v


def test_map_goes_stale_until_refreshed():
    a = QubitPauliArray(None, PauliSprings("Y0, X0, Z0"))
    m = Map()
    a.refresh_map(m)
    a.lexicographic_sort(True)
    a.refresh_map(m)
    assert a.mapped_lookup(m, a, 0) == 0 and a.mapped_lookup(m, a, 2) == 2


def big_array(n, index_of):
    """n strings on 17 qubits; string i has X bits spelling index_of(i) in binary."""
    text = ", ".join(
        " ".join(f"X{q}" for q in range(17) if (index_of(i) >> q) & 1) or "I0" for i in range(n)
    )
    return QubitPauliArray(Qubits.from_count(17), PauliSprings(text))


@pytest.mark.parametrize(
    "index_of, ascending",
    [
        (lambda i: i, True),  # sorted already
        (lambda i: i, False),  # reversed
        (lambda i: 5, True),  # all equal
        (lambda i: 5, False),
    ],
)
def test_large_sorted_equal_and_reversed_inputs_finish(index_of, ascending):
    n = 100_000
    a = big_array(n, index_of)
    v = coeffs_of("real_vec", n)
    a.lexicographic_sort_with_real_vec(v, ascending)
    expected = sorted(range(n), key=index_of, reverse=not ascending)
    if index_of(0) == index_of(1):
        expected = list(range(n))  # equal keys: the scheme leaves them in place
    assert v.to_array() == [float(j) for j in expected]
    assert a.cmpnt_to_string(0) == big_array(1, lambda i: index_of(expected[0])).cmpnt_to_string(0)


def test_interrupted_sort_leaves_everything_unchanged():
    # Descending pairs sorted ascending: each partition peels off one term, so the scheme takes
    # seconds, far more than the signal checks the handler waits for.
    n = 100_000
    a = big_array(n, lambda i: (n - i) // 2)
    v = coeffs_of("complex_vec", n)
    before, before_v = a.cmpnts_clone(None), v.copy_slice(slice(None))
    with keyboard_interrupt_during_call(), pytest.raises(KeyboardInterrupt):
        a.lexicographic_sort_with_complex_vec(v, True)
    assert a == before and v == before_v
