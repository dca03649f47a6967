"""The content map beside a component array (lookup, insertion, swap removal, set equality) and
the term operations on an array with real or complex coefficients (collecting duplicates, copying
without zeros, in-place scaled addition), checked against plain-Python models."""

import inspect
import math
import re
import sys

import pytest
from helpers import keyboard_interrupt_during_call, texts, vec
from hypothesis import given
from hypothesis import strategies as st

from _tovu import ComplexVec, Map, PauliMatrix, PauliSprings, QubitPauliArray, Qubits, RealVec

DIFFERENT_QUBITS = "^Qubits-based objects are based on different qubit spaces\\.$"
COUNTS_DIFFER = "^Component and coefficient counts must match\\.$"
INCOMPATIBLE = "^Incompatible component spaces\\.$"


def array(texts, n=3, qubits=None):
    """An array holding the given strings ('' is the identity string) on `n` counted qubits."""
    qubits = qubits if qubits is not None else Qubits.from_count(n)
    if not texts:
        return QubitPauliArray(qubits)
    return QubitPauliArray(qubits, PauliSprings(", ".join(t or "I0" for t in texts)))


def element_error(j, n):
    return "^" + re.escape(f"Element index {j} is out-of-bounds for container of length {n}.") + "$"


def mapped(texts_, n=3):
    a = array(texts_, n)
    m = Map()
    a.refresh_map(m)
    return a, m


def same_floats(xs, ys):
    """Equality that tells -0.0 from 0.0 and accepts NaN for NaN."""
    return len(xs) == len(ys) and all(
        (math.isnan(x) and math.isnan(y)) or (x == y and math.copysign(1, x) == math.copysign(1, y))
        for x, y in zip(xs, ys, strict=True)
    )


def same_values(xs, ys):
    """`same_floats` for real lists, part by part for complex ones."""
    flat = [
        [p for v in vs for p in ((v.real, v.imag) if isinstance(v, complex) else (v,))]
        for vs in (xs, ys)
    ]
    return same_floats(*flat)


# ---- the map -----------------------------------------------------------------------------------


def test_new_map_is_empty():
    m = Map()
    assert len(m) == 0
    assert Map.__doc__ == "A Map wrapper for Python."
    assert [n for n in dir(m) if not n.startswith("_")] == []


def test_refresh_map_and_lookup():
    a, m = mapped(["X0", "Y1 Z2"])
    assert len(m) == 2
    probe = array(["Z0", "Y1 Z2", "X0", ""])
    assert a.mapped_lookup(m, probe, 1) == 1
    assert a.mapped_lookup(map=m, other=probe, index=-2) == 0
    assert a.mapped_lookup(m, probe, 0) is None
    assert a.mapped_lookup(m, probe, 3) is None
    assert a.mapped_lookup(m, a, 1) == 1


def test_refresh_map_rebuilds_a_stale_map():
    a, m = mapped(["X0", "Y1"])
    a.cmpnt_clear(0)
    a.resize(3)
    a.cmpnt_set_from_dict(2, {2: PauliMatrix.Z})
    assert a.refresh_map(map=m) is None
    assert len(m) == 3
    probe = array(["", "Y1", "Z2", "X0"])
    assert [a.mapped_lookup(m, probe, k) for k in range(4)] == [0, 1, 2, None]
    a.resize(0)
    a.refresh_map(m)
    assert len(m) == 0 and a.mapped_lookup(m, probe, 1) is None


def test_mapped_insert():
    a, m = mapped(["X0", "Y1"])
    src = array(["Z2", "Y1"])
    assert a.mapped_insert(m, src, 0) == 2
    assert len(a) == 3 and len(m) == 3
    assert a.mapped_insert(map=m, other=src, index=0) == 2
    assert a.mapped_insert(m, src, -1) == 1
    assert texts(a) == ["X0", "Y1", "Z2"] and len(m) == 3
    assert a.mapped_lookup(m, src, 0) == 2


def test_mapped_remove_swaps_the_last_component_in():
    a, m = mapped(["X0", "Y1", "Z2"])
    src = array(["X0", "Y1", "Z2"])
    assert a.mapped_remove(m, src, 0) == 0
    assert texts(a) == ["Z2", "Y1"] and len(m) == 2
    assert a.mapped_lookup(m, src, 2) == 0
    assert a.mapped_lookup(m, src, 1) == 1
    assert a.mapped_lookup(m, src, 0) is None
    assert a.mapped_remove(m, src, 1) == 1
    assert texts(a) == ["Z2"] and len(m) == 1
    assert a.mapped_lookup(m, src, 2) == 0


def test_mapped_remove_of_an_absent_component():
    a, m = mapped(["X0", "Y1"])
    assert a.mapped_remove(m, array(["Z2"]), 0) is None
    assert texts(a) == ["X0", "Y1"] and len(m) == 2
    assert a.mapped_lookup(m, array(["Y1"]), 0) == 1


@pytest.mark.parametrize(
    ("lhs", "rhs", "equal"),
    [
        (["X0", "Y1"], ["Y1", "X0"], True),
        (["X0", "Y1"], ["X0", "X0"], True),
        (["X0"], ["X0", "Y1"], False),
        (["X0", "Y1"], ["X0"], False),
        (["X0", "Y1"], ["X0", "Z1"], False),
        ([], [], True),
        ([""], [""], True),
        ([""], ["X0"], False),
    ],
)
def test_mapped_equal(lhs, rhs, equal):
    a, m = mapped(lhs)
    assert a.mapped_equal(m, array(rhs)) is equal
    assert a.mapped_equal(map=m, other=a) is True


def test_equal_components_are_all_recorded():
    """A map of [A, A, B] answers the first A, and swap removal keeps it right."""
    a, m = mapped(["X0", "X0", "Y1"])
    src = array(["X0", "Y1"])
    assert len(m) == 3
    assert a.mapped_lookup(m, src, 0) == 0
    assert a.mapped_remove(m, src, 0) == 0
    assert texts(a) == ["Y1", "X0"] and len(m) == 2
    assert a.mapped_lookup(m, src, 0) == 1
    assert a.mapped_lookup(m, src, 1) == 0
    assert a.mapped_remove(m, src, 0) == 1
    assert texts(a) == ["Y1"] and len(m) == 1
    assert a.mapped_lookup(m, src, 0) is None


def test_equal_components_at_both_ends():
    a, m = mapped(["X0", "Y1", "X0"])
    src = array(["X0", "Y1"])
    assert a.mapped_remove(m, src, 0) == 0
    assert texts(a) == ["X0", "Y1"]
    assert a.mapped_lookup(m, src, 0) == 0
    assert a.mapped_lookup(m, src, 1) == 1
    assert a.mapped_insert(m, src, 0) == 0 and len(a) == 2


@pytest.mark.parametrize(
    "call",
    [
        lambda a, m, o: a.mapped_insert(m, o, 0),
        lambda a, m, o: a.mapped_lookup(m, o, 0),
        lambda a, m, o: a.mapped_remove(m, o, 0),
        lambda a, m, o: a.mapped_equal(m, o),
    ],
)
@pytest.mark.parametrize(
    "qubits", [Qubits.from_count(2), Qubits.from_inds([2, 1, 0]), Qubits.from_offset(1, 3)]
)
def test_mapped_operations_need_equal_registers(call, qubits):
    a, m = mapped(["X0", "Y1"])
    with pytest.raises(ValueError, match=DIFFERENT_QUBITS):
        call(a, m, array(["X0"], qubits=qubits))
    assert texts(a) == ["X0", "Y1"] and len(m) == 2


@pytest.mark.parametrize("method", ["mapped_insert", "mapped_lookup", "mapped_remove"])
@pytest.mark.parametrize(("index", "j"), [(2, 2), (-3, -1)])
def test_mapped_operations_index_other(method, index, j):
    a, m = mapped(["X0", "Y1", "Z2"])
    with pytest.raises(IndexError, match=element_error(j, 2)):
        getattr(a, method)(m, array(["X0", "Z2"]), index)
    assert texts(a) == ["X0", "Y1", "Z2"] and len(m) == 3


@pytest.mark.parametrize("method", ["mapped_insert", "mapped_remove"])
def test_modifying_operations_refuse_self_as_other(method):
    a, m = mapped(["X0", "Y1"])
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        getattr(a, method)(m, a, 0)
    assert texts(a) == ["X0", "Y1"] and len(m) == 2


POOL = [f"{a} {b}".strip() for a in ("", "X0", "Y0", "Z0") for b in ("", "X1", "Y1", "Z1")]
OPS = st.lists(st.tuples(st.sampled_from(["insert", "remove", "lookup"]), st.integers(0, 15)))


@given(OPS, st.randoms(use_true_random=False))
def test_map_operations_against_a_list_model(ops, rnd):
    """Insertion appends unseen strings, removal moves the last one into the gap."""
    src = array(POOL, 2)
    a, m = array([], 2), Map()
    model = []
    for op, k in ops:
        pos = model.index(POOL[k]) if POOL[k] in model else None
        if op == "insert":
            assert a.mapped_insert(m, src, k) == (len(model) if pos is None else pos)
            if pos is None:
                model.append(POOL[k])
        elif op == "remove":
            assert a.mapped_remove(m, src, k) == pos
            if pos is not None:
                model[pos] = model[-1]
                model.pop()
        else:
            assert a.mapped_lookup(m, src, k) == pos
        assert texts(a) == model and len(m) == len(model)
    shuffled = list(model)
    rnd.shuffle(shuffled)
    assert a.mapped_equal(m, array(shuffled, 2))
    fresh = Map()
    a.refresh_map(fresh)
    assert len(fresh) == len(model)
    assert all(a.mapped_lookup(fresh, src, k) == a.mapped_lookup(m, src, k) for k in range(16))


@pytest.mark.parametrize(
    ("indexed", "used"),
    [
        (["X0", "Y1", "Z2", "X1"], []),
        (["X0", "Y1", "Z2", "X1"], ["Z2"]),
        (["X1", "Z2", "Y1", "X0"], ["X0", "Y1"]),
        (["X0", "X0", "X0"], ["Y1"]),
        ([], ["X0"]),
    ],
)
def test_lookup_through_a_map_of_another_array(indexed, used):
    """Any answer names a position of the array that holds the looked-up content."""
    _, m = mapped(indexed)
    a = array(used)
    for probe in indexed + used:
        found = a.mapped_lookup(m, array([probe]), 0)
        assert found is None or (0 <= found < len(a) and a.cmpnt_to_string(found) == probe)
    assert texts(a) == used


STALE = "The map does not describe this array; rebuild it with refresh_map."


def snapshot(a, m, probes):
    """What a caller can see of an array and its map: components, count and lookups."""
    return texts(a), len(m), [a.mapped_lookup(m, probes, k) for k in range(len(probes))]


@pytest.mark.parametrize(
    ("indexed", "used", "probe"),
    [
        (["Y1", "X0"], ["Y1"], ["X0", "Y1"]),
        (["X0", "Y1", "Z2"], [], ["X0", "Z2"]),
        (["X0", "X0"], ["X0"], ["X0", "Y1"]),
        (["Z2"], ["X0", "Y1"], ["Z2", "Y1", "X0"]),
        (["Z2", "X0"], ["X0", "Y1"], ["Z2", "Y1", "X0"]),  # same length, other content
    ],
)
def test_changes_through_a_map_of_another_array(indexed, used, probe):
    """A map that does not describe the array gives no guarantee on positions, but a change
    through it either gives an answer naming a component with the wanted content, or is refused
    with ValueError leaving array, map and coefficients exactly as they were."""
    src = array(probe)
    for k in range(len(src)):
        a, (_, m) = array(used), mapped(indexed)
        before = snapshot(a, m, src)
        try:
            p = a.mapped_insert(m, src, k)
        except ValueError as err:
            assert str(err) == STALE and snapshot(a, m, src) == before
        else:
            assert 0 <= p < len(a) and a.cmpnt_equal(p, src, k)
        a, (_, m) = array(used), mapped(indexed)
        before = snapshot(a, m, src)
        try:
            p = a.mapped_remove(m, src, k)
        except ValueError as err:
            assert str(err) == STALE and snapshot(a, m, src) == before
        else:
            assert (p is None and len(a) == len(used)) or (0 <= p < len(used) == len(a) + 1)
    a, (_, m) = array(used), mapped(indexed)
    c = vec(RealVec, [1] * len(used))
    before = snapshot(a, m, src), c.to_array()
    try:
        a.scaled_iadd_real(c, m, src, vec(RealVec, [1] * len(src)), 1.0)
    except ValueError as err:
        assert str(err) == STALE and (snapshot(a, m, src), c.to_array()) == before
    else:
        assert len(a) == len(c)
        fresh = Map()
        a.refresh_map(fresh)
        assert all(a.mapped_lookup(fresh, src, k) is not None for k in range(len(src)))


def test_array_changed_behind_its_map_is_refused_unchanged():
    """A setter changes a component without the map: removing through the map would have to
    move the last component to a position the map has under another hash."""
    a, m = mapped(["X0", "Y1", "Z2"])
    a.cmpnt_set_from_dict(2, {0: PauliMatrix.Z})  # the map still has Z2 at position 2
    src = array(["X0"])
    before = snapshot(a, m, src)
    with pytest.raises(ValueError, match="rebuild it with refresh_map"):
        a.mapped_remove(m, src, 0)
    assert snapshot(a, m, src) == before
    a.refresh_map(m)
    assert a.mapped_remove(m, src, 0) == 0 and texts(a) == ["Z0", "Y1"]


def test_map_storage_size_grows():
    m = Map()
    empty = sys.getsizeof(m)
    a = array([], 10)
    for i in range(1000):
        a.append_clear()
        a.cmpnt_set_from_dict(i, {k: PauliMatrix.X for k in range(10) if i >> k & 1})
    a.refresh_map(m)
    assert len(m) == 1000
    assert sys.getsizeof(m) > empty + 1000 * 8


def test_maps_of_many_equal_components_stay_small():
    """Room reserved for every component as if new is given back when they turn out equal."""
    a = array(["X0 Z3"] * 200_000, 10)
    into, coeffs, m = array([], 10), RealVec(), Map()
    into.scaled_iadd_real(coeffs, m, a, RealVec(200_000), 1.0)
    refreshed = Map()
    a.refresh_map(refreshed)
    assert len(into) == 1 and sys.getsizeof(m) < sys.getsizeof(Map()) + 1000
    assert len(refreshed) == 200_000 and sys.getsizeof(refreshed) < 200_000 * 16


# ---- collecting and copying terms --------------------------------------------------------------

COLLECT_CASES = [
    ("collect_terms_real", RealVec, True, ["X0", "Z1"], [4.0, 2.0]),
    ("collect_terms_real", RealVec, False, ["X0", "Z1"], [3.0, 2.0]),
    ("copy_terms_real", RealVec, False, ["X0", "Z1", "X0"], [1.0, 2.0, 3.0]),
    ("copy_terms_real", RealVec, True, ["X0", "Z1", "X0"], [1.0, 2.0, 3.0]),
    ("collect_terms_complex", ComplexVec, True, ["X0", "Z1"], [4.0, 2.0]),
    ("collect_terms_complex", ComplexVec, False, ["X0", "Z1"], [3.0, 2.0]),
    ("copy_terms_complex", ComplexVec, False, ["X0", "Z1", "X0"], [1.0, 2.0, 3.0]),
]


@pytest.mark.parametrize(("method", "cls", "flag", "expected", "coeffs"), COLLECT_CASES)
def test_collect_and_copy_examples(method, cls, flag, expected, coeffs):
    a = array(["X0", "Z1", "X0"])
    c = vec(cls, [1, 2, 3])
    b, m, d = getattr(a, method)(c, flag)
    assert type(b) is QubitPauliArray and type(m) is Map and type(d) is type(c)
    assert texts(b) == expected and b.qubits == a.qubits
    assert d.to_array() == coeffs
    assert len(m) == len(b)
    assert texts(a) == ["X0", "Z1", "X0"] and c.to_array() == [1, 2, 3]


def test_copy_keeps_every_duplicate_in_the_map():
    b, m, _ = array(["X0", "Z1", "X0"]).copy_terms_real(vec(RealVec, [1, 2, 3]), nonzero=False)
    assert len(m) == 3
    assert b.mapped_lookup(m, array(["X0"]), 0) == 0
    assert b.mapped_remove(m, array(["X0"]), 0) == 0
    assert texts(b) == ["X0", "Z1"] and b.mapped_lookup(m, array(["X0"]), 0) == 0


@pytest.mark.parametrize(
    ("method", "cls", "coeffs", "kept"),
    [
        ("copy_terms_real", RealVec, [0.0, -0.0, math.nan, 5e-324], [2, 3]),
        (
            "copy_terms_complex",
            ComplexVec,
            [0j, complex(-0.0, -0.0), 1e-300j, complex(math.nan, 0)],
            [2, 3],
        ),
        (
            "copy_terms_complex",
            ComplexVec,
            [complex(0, -0.0), 1 + 0j, complex(-0.0, 0), -1j],
            [1, 3],
        ),
    ],
)
def test_copy_omits_exact_zeros(method, cls, coeffs, kept):
    strings = ["X0", "Y1", "Z2", "X2"]
    b, m, d = getattr(array(strings), method)(vec(cls, coeffs), nonzero=True)
    assert texts(b) == [strings[k] for k in kept]
    assert same_values(d.to_array(), [coeffs[k] for k in kept])
    assert len(m) == len(kept)
    b, _, d = getattr(array(strings), method)(vec(cls, coeffs), False)
    assert texts(b) == strings and same_values(d.to_array(), coeffs)


@pytest.mark.parametrize("method", ["collect_terms_real", "collect_terms_complex"])
@pytest.mark.parametrize("sum_", [True, False])
def test_collect_never_drops_zeros(method, sum_):
    cls = RealVec if method.endswith("real") else ComplexVec
    b, m, d = getattr(array(["X0", "X0", "Y1"]), method)(vec(cls, [1, -1, 0]), sum=sum_)
    assert texts(b) == ["X0", "Y1"] and len(m) == 2
    assert d.to_array() == ([0, 0] if sum_ else [-1, 0])


@pytest.mark.parametrize(
    "method",
    ["collect_terms_real", "collect_terms_complex", "copy_terms_real", "copy_terms_complex"],
)
def test_collect_and_copy_of_nothing(method):
    q = Qubits.from_inds([3, 0])
    cls = RealVec if method.endswith("real") else ComplexVec
    b, m, d = getattr(QubitPauliArray(q), method)(vec(cls, []), True)
    assert len(b) == 0 and len(m) == 0 and len(d) == 0 and b.qubits == q


@pytest.mark.parametrize(
    "method",
    ["collect_terms_real", "collect_terms_complex", "copy_terms_real", "copy_terms_complex"],
)
@pytest.mark.parametrize("n", [2, 4, 0])
def test_collect_and_copy_need_matching_counts(method, n):
    cls = RealVec if method.endswith("real") else ComplexVec
    with pytest.raises(ValueError, match=COUNTS_DIFFER):
        getattr(array(["X0", "Y1", "Z2"]), method)(vec(cls, [1] * n), True)


@pytest.mark.parametrize(
    ("call", "name"),
    [
        (lambda a: a.collect_terms_real(vec(ComplexVec, [1]), True), "coeffs"),
        (lambda a: a.copy_terms_complex(vec(RealVec, [1]), True), "coeffs"),
        (lambda a: a.collect_terms_real(vec(RealVec, [1]), None), "sum"),
        (
            lambda a: a.scaled_iadd_real(
                vec(RealVec, [1]), Map(), a.cmpnts_clone(None), vec(RealVec, [1]), 1j
            ),
            "scalar",
        ),
        (
            lambda a: a.scaled_iadd_real(
                vec(RealVec, [1]), a, a.cmpnts_clone(None), vec(RealVec, [1]), 1.0
            ),
            "map",
        ),
        (
            lambda a: a.scaled_iadd_complex(
                vec(ComplexVec, [1]), Map(), "X0", vec(ComplexVec, [1]), 1.0
            ),
            "rhs",
        ),
    ],
)
def test_term_argument_types(call, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        call(array(["X0"]))


STRINGS = st.lists(st.integers(0, 15), max_size=10)
SMALL = st.integers(-6, 6).map(lambda k: k / 2)  # sums of these are exact
COMPLEX = st.builds(complex, SMALL, SMALL)


def model_collect(keys, values, zeros_omitted, policy):
    """An ordered dict model (duplicates merged) or a list model (the copy policy)."""
    terms = [] if policy == "copy" else {}
    for key, x in zip(keys, values, strict=True):
        if zeros_omitted and x == 0:
            continue
        if policy == "copy":
            terms.append((key, x))
        elif key in terms:
            terms[key] = terms[key] + x if policy == "sum" else x
        else:
            terms[key] = x
    return terms if policy == "copy" else list(terms.items())


@given(
    STRINGS.flatmap(
        lambda k: st.tuples(st.just(k), st.lists(SMALL, min_size=len(k), max_size=len(k)))
    ),
    st.booleans(),
)
def test_real_collect_and_copy_against_a_model(case, flag):
    keys, values = case
    a = array([POOL[k] for k in keys], 2)
    for method, zeros, policy in [
        ("collect_terms_real", False, "sum" if flag else "last"),
        ("copy_terms_real", flag, "copy"),
    ]:
        b, m, d = getattr(a, method)(vec(RealVec, values), flag)
        expected = model_collect([POOL[k] for k in keys], values, zeros, policy)
        assert texts(b) == [k for k, _ in expected]
        assert d.to_array() == [x for _, x in expected]
        assert len(m) == len(b)
        for i, (key, _) in enumerate(expected):
            assert b.mapped_lookup(m, b, i) == [k for k, _ in expected].index(key)


@given(
    STRINGS.flatmap(
        lambda k: st.tuples(st.just(k), st.lists(COMPLEX, min_size=len(k), max_size=len(k)))
    ),
    st.booleans(),
)
def test_complex_collect_and_copy_against_a_model(case, flag):
    keys, values = case
    a = array([POOL[k] for k in keys], 2)
    for method, zeros, policy in [
        ("collect_terms_complex", False, "sum" if flag else "last"),
        ("copy_terms_complex", flag, "copy"),
    ]:
        b, m, d = getattr(a, method)(vec(ComplexVec, values), flag)
        expected = model_collect([POOL[k] for k in keys], values, zeros, policy)
        assert texts(b) == [k for k, _ in expected]
        assert d.to_array() == [x for _, x in expected]
        assert len(m) == len(b)


# ---- scaled in-place addition ------------------------------------------------------------------


def test_scaled_iadd_examples():
    a, m = mapped(["X0"])
    c = vec(RealVec, [1.0])
    rhs, rhs_c = array(["Y2"]), vec(RealVec, [2.0])
    assert a.scaled_iadd_real(c, m, rhs, rhs_c, 0.5) is None
    assert texts(a) == ["X0", "Y2"] and c.to_array() == [1.0, 1.0] and len(m) == 2
    copy, copy_c = a.cmpnts_clone(None), vec(RealVec, c.to_array())
    a.scaled_iadd_real(coeffs=c, map=m, rhs=copy, rhs_coeffs=copy_c, scalar=-1.0)
    assert texts(a) == ["X0", "Y2"] and c.to_array() == [0.0, 0.0] and len(m) == 2
    b, _, d = a.copy_terms_real(c, True)
    assert len(b) == 0 and len(d) == 0


def test_scaled_iadd_complex_multiplies_by_the_scalar():
    a, m = mapped(["X0", "Z1"])
    c = vec(ComplexVec, [1j, 2])
    a.scaled_iadd_complex(c, m, array(["Z1", "Y2", "Y2"]), vec(ComplexVec, [1, 1 + 1j, -2]), 2j)
    assert texts(a) == ["X0", "Z1", "Y2"]
    assert c.to_array() == [1j, 2 + 2j, (1 + 1j) * 2j - 4j]


@pytest.mark.parametrize(
    ("method", "cls", "scalar"),
    [("scaled_iadd_real", RealVec, 1.0), ("scaled_iadd_complex", ComplexVec, 1j)],
)
@pytest.mark.parametrize(
    ("n_coeffs", "rhs_texts", "n_rhs_coeffs", "qubits", "exc", "pattern"),
    [
        (1, ["Y1"], 1, None, ValueError, COUNTS_DIFFER),
        (2, ["Y1"], 2, None, ValueError, COUNTS_DIFFER),
        (2, ["Y1"], 0, Qubits.from_count(2), ValueError, COUNTS_DIFFER),
        (2, ["Y1"], 1, Qubits.from_count(2), ValueError, INCOMPATIBLE),
        (2, ["Y1"], 1, Qubits.from_inds([1, 0, 2]), ValueError, INCOMPATIBLE),
        (2, [], 0, Qubits.from_count(4), ValueError, INCOMPATIBLE),
    ],
)
def test_scaled_iadd_errors_change_nothing(
    method, cls, scalar, n_coeffs, rhs_texts, n_rhs_coeffs, qubits, exc, pattern
):
    a, m = mapped(["X0", "Z2"])
    c = vec(cls, [1, 2][:n_coeffs])
    rhs = array(rhs_texts, qubits=qubits)
    with pytest.raises(exc, match=pattern):
        getattr(a, method)(c, m, rhs, vec(cls, [3] * n_rhs_coeffs), scalar)
    assert texts(a) == ["X0", "Z2"] and c.to_array() == [1, 2][:n_coeffs] and len(m) == 2


@pytest.mark.parametrize(
    ("method", "cls"), [("scaled_iadd_real", RealVec), ("scaled_iadd_complex", ComplexVec)]
)
def test_scaled_iadd_borrows(method, cls):
    a, m = mapped(["X0", "Z2"])
    c = vec(cls, [1, 2])
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        getattr(a, method)(c, m, a, vec(cls, [1, 2]), 1)
    with pytest.raises(RuntimeError, match="^Already (mutably )?borrowed$"):
        getattr(a, method)(c, m, a.cmpnts_clone(None), c, 1)
    assert texts(a) == ["X0", "Z2"] and c.to_array() == [1, 2] and len(m) == 2


@given(
    st.lists(st.integers(0, 15), unique=True, max_size=6),
    st.lists(st.tuples(st.integers(0, 15), COMPLEX), max_size=10),
    COMPLEX,
    st.booleans(),
)
def test_scaled_iadd_against_a_dict_model(self_keys, rhs_terms, scalar, is_real):
    cls = RealVec if is_real else ComplexVec
    fix = (lambda z: z.real) if is_real else (lambda z: z)
    scalar = fix(scalar)
    self_values = [fix(complex(k, -k)) for k in range(len(self_keys))]
    model = {POOL[k]: x for k, x in zip(self_keys, self_values, strict=True)}
    a, m = mapped([POOL[k] for k in self_keys], 2)
    c = vec(cls, self_values)
    rhs = array([POOL[k] for k, _ in rhs_terms], 2)
    rhs_c = vec(cls, [fix(x) for _, x in rhs_terms])
    for k, x in rhs_terms:
        model[POOL[k]] = fix(x) * scalar + model.get(POOL[k], 0)
    method = "scaled_iadd_real" if is_real else "scaled_iadd_complex"
    getattr(a, method)(c, m, rhs, rhs_c, scalar)
    assert texts(a) == list(model)
    assert c.to_array() == list(model.values())
    assert len(m) == len(model)
    assert all(a.mapped_lookup(m, a, i) == i for i in range(len(a)))


@pytest.mark.parametrize(
    ("method", "signature"),
    [
        ("refresh_map", "(self, /, map)"),
        ("mapped_insert", "(self, /, map, other, index)"),
        ("mapped_equal", "(self, /, map, other)"),
        ("collect_terms_real", "(self, /, coeffs, sum)"),
        ("copy_terms_complex", "(self, /, coeffs, nonzero)"),
        ("scaled_iadd_complex", "(self, /, coeffs, map, rhs, rhs_coeffs, scalar)"),
    ],
)
def test_text_signatures(method, signature):
    assert str(inspect.signature(getattr(QubitPauliArray, method))) == signature


def test_refresh_of_an_impossibly_large_map_raises_memory_error():
    # Components of 0 qubits take no words, so the array is cheap; its map could not be.
    a = QubitPauliArray()
    a.resize(2**62)
    m = Map()
    with pytest.raises(MemoryError):
        a.refresh_map(m)
    assert len(m) == 0


# ---- hostile sizes: duplicates, interrupts -------------------------------------------------------


def test_many_equal_components_cost_linear_time():
    """10^6 equal components: every one goes into one shared position list. Scanning that list on
    each insertion would take hours; appending in order takes a fraction of a second."""
    n = 10**6
    a = QubitPauliArray(Qubits.from_count(2))
    a.resize(n)
    m = Map()
    a.refresh_map(m)
    assert len(m) == n
    assert a.mapped_lookup(m, array(["I0"], 2), 0) == 0
    c = RealVec(n)
    copied, copied_map, copied_coeffs = a.copy_terms_real(c, False)
    assert len(copied) == len(copied_map) == len(copied_coeffs) == n
    collected, collected_map, collected_coeffs = a.collect_terms_real(c, True)
    assert len(collected) == 1 and collected_coeffs[0] == float(n)


def test_refresh_map_answers_ctrl_c_and_keeps_the_old_map():
    """2^58 empty components would take years to index; the call stops at the signal."""
    a = QubitPauliArray()
    a.resize(2**58)
    small, m = mapped(["X0"])
    with keyboard_interrupt_during_call(), pytest.raises(KeyboardInterrupt):
        a.refresh_map(m)
    assert len(m) == 1 and small.mapped_lookup(m, small, 0) == 0
