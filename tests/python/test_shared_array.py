"""The shared array methods over a component kind whose rows grow (the probe's GrowArray): content
of another capacity is laid out for the destination, growth is announced by a warning before
anything changes, equality is of content, and a class may replace one shared method."""

import warnings

import pytest
from helpers import texts


@pytest.fixture
def real(probe):
    return probe.RealVec


@pytest.fixture
def grow(probe):
    def make(capacity, *contents):
        a = probe.GrowArray(capacity)
        for words in contents:
            a.push(list(words))
        return a

    return make


@pytest.fixture
def mapped(probe):
    """The map of an array, from the probe's own Map class."""

    def make(a):
        m = probe.Map()
        a.refresh_map(m)
        return m

    return make


def lookups(a, m):
    return [a.mapped_lookup(m, a, i) for i in range(len(a))]


def test_replaced_binding_and_content(grow):
    a = grow(1, [1], [2, 3])
    assert a.capacity == 2 and texts(a) == ["[1]", "[2 3]"]


def test_equality_is_of_content_across_capacities(grow):
    a, b = grow(1, [1], [2]), grow(5, [1], [2])
    assert a == b and a.cmpnt_equal(1, b, 1) and a.cmpnts_eq(None, b, None)
    assert a != grow(5, [1], [2, 7])


def test_lookup_of_content_longer_than_the_rows_is_absent(grow, mapped):
    a = grow(2, [1, 2])
    m = mapped(a)
    assert a.mapped_lookup(m, grow(4, [1, 2]), 0) == 0
    assert a.mapped_lookup(m, grow(4, [1, 2, 3]), 0) is None
    assert a.mapped_remove(m, grow(4, [1, 2, 3]), 0) is None and len(a) == 1
    assert a.mapped_equal(m, grow(9, [1, 2]))


def test_insertion_grows_the_rows_with_a_warning_and_rebuilds_the_map(grow, mapped):
    a = grow(1, [1], [2])
    m = mapped(a)
    with pytest.warns(UserWarning, match="^rows grow from 1 to 3$"):
        assert a.mapped_insert(m, grow(3, [4, 5, 6]), 0) == 2
    assert a.capacity == 3 and texts(a) == ["[1]", "[2]", "[4 5 6]"]
    assert len(m) == 3 and lookups(a, m) == [0, 1, 2]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert a.mapped_insert(m, grow(1, [2]), 0) == 1  # present: no growth, no warning


@pytest.mark.parametrize("call", ["mapped_insert", "cmpnt_copy_external", "extend"])
def test_a_warning_turned_into_an_error_changes_nothing(grow, mapped, call):
    a = grow(1, [1], [2])
    m = mapped(a)
    src = grow(2, [7, 8])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="rows grow from 1 to 2"):
            if call == "mapped_insert":
                a.mapped_insert(m, src, 0)
            elif call == "extend":
                a.extend(src)
            else:
                a.cmpnt_copy_external(0, src, 0)
    assert a.capacity == 1 and texts(a) == ["[1]", "[2]"]
    assert len(m) == 2 and lookups(a, m) == [0, 1]


def test_copy_grows_the_destination(grow):
    a = grow(1, [1], [2])
    with pytest.warns(UserWarning):
        a.cmpnt_copy_external(0, grow(3, [4, 5, 6]), 0)
    assert texts(a) == ["[4 5 6]", "[2]"]


def test_extend_widens_the_rows_once_to_the_widest(grow, recwarn):
    a = grow(1, [1])
    a.extend(grow(4, [2, 3], [], [4, 5, 6]))
    assert [str(w.message) for w in recwarn] == ["rows grow from 1 to 3"]
    assert a.capacity == 3 and texts(a) == ["[1]", "[2 3]", "[]", "[4 5 6]"]
    a.extend(grow(9))  # nothing to append: no growth
    assert a.capacity == 3 and len(a) == 4 and len(recwarn) == 1
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        a.extend(a)
    assert len(a) == 4


def test_content_hashes_follow_the_content_not_the_position(grow, mapped):
    a, b = grow(2, [1], [2, 2], [1]), grow(2, [2, 2])
    h = a.cmpnts_hashes()
    assert h.dtype == "uint64" and h.shape == (3,)
    assert h[0] == h[2] != h[1] and b.cmpnts_hashes().tolist() == [h[1]]
    assert grow(2).cmpnts_hashes().shape == (0,)


def test_term_addition_refuses_content_that_does_not_fit_unchanged(grow, mapped, real):
    a = grow(2, [1], [2, 2])
    m = mapped(a)
    c = real(2)
    with pytest.raises(ValueError, match="^Content exceeds destination capacity\\.$"):
        a.scaled_iadd_real(c, m, grow(3, [7], [1], [1, 2, 3]), real(3), 1.0)
    assert texts(a) == ["[1]", "[2 2]"] and len(c) == 2 and lookups(a, m) == [0, 1]
    a.scaled_iadd_real(c, m, grow(3, [7], [1]), real(2), 2.0)  # wider rows, content fits
    assert texts(a) == ["[1]", "[2 2]", "[7]"] and c.to_array() == [3.0, 1.0, 2.0]
