"""The binding toolkit, through the test-only probe extension: argument binding and conversion,
borrows, index checks, the mapping of core errors to exceptions, and the common slots."""

import copy
import gc
import inspect

import numpy as np
import pytest
from helpers import keyboard_interrupt_during_call, texts

from _tovu import ComplexVec, PauliMatrix, PauliSprings, QubitPauliArray, Qubits, RealVec

# Arguments of Probe.kinds, in order: index, count, flag, real, cplx, seq, opt=None, *, kw=True
GOOD = (-1, 2, True, 1.5, 2j, [1, 2])


@pytest.fixture
def p(probe):
    return probe.Probe(3)


def test_every_kind_converts(p):
    assert p.kinds(*GOOD) == (-1, 2, True, 1.5, 2j, [1, 2], None, True)
    assert p.kinds(0, 0, False, 3, 4, (5, 6), 7, kw=False) == (
        0,
        0,
        False,
        3.0,
        4,
        [5, 6],
        7,
        False,
    )
    assert p.kinds(2**63 - 1, 2**64 - 1, True, 1, 1.5, range(3)) == (
        2**63 - 1,
        2**64 - 1,
        True,
        1.0,
        1.5 + 0j,
        [0, 1, 2],
        None,
        True,
    )


def test_index_kinds_accept_dunder_index(p):
    assert p.kinds(np.int64(-5), np.uint8(3), *GOOD[2:])[:2] == (-5, 3)


def test_keywords_bind_by_name(p):
    assert p.kinds(seq=[], cplx=0, real=0, flag=False, count=1, index=2) == (
        2,
        1,
        False,
        0.0,
        0j,
        [],
        None,
        True,
    )


@pytest.mark.parametrize(
    ("args", "kwargs", "message"),
    [
        (GOOD, {"index": 1}, "kinds() got multiple values for argument 'index'"),
        (GOOD, {"bogus": 1}, "kinds() got an unexpected keyword argument 'bogus'"),
        (GOOD[:5], {}, "kinds() missing required argument 'seq' (pos 6)"),
        (GOOD + (None, True), {}, "kinds() takes at most 7 positional arguments (8 given)"),
    ],
)
def test_binding_errors(p, args, kwargs, message):
    with pytest.raises(TypeError) as err:
        p.kinds(*args, **kwargs)
    assert str(err.value) == message


@pytest.mark.parametrize(
    ("position", "value", "exc", "param"),
    [
        (0, 1.0, TypeError, "index"),
        (0, "1", TypeError, "index"),
        (0, 2**63, OverflowError, "index"),
        (0, -(2**63) - 1, OverflowError, "index"),
        (1, -1, OverflowError, "count"),
        (1, 2**64, OverflowError, "count"),
        (1, None, TypeError, "count"),
        (2, 1, TypeError, "flag"),
        (2, None, TypeError, "flag"),
        (2, np.bool_(True), TypeError, "flag"),
        (3, "1.0", TypeError, "real"),
        (3, 1j, TypeError, "real"),
        (4, "1j", TypeError, "cplx"),
        (5, "12", TypeError, "seq"),
        (5, 3, TypeError, "seq"),
        (5, {1, 2}, TypeError, "seq"),
        (5, [1, 2.5], TypeError, "seq"),
        (5, [1, 2**63], OverflowError, "seq"),
    ],
)
def test_conversion_errors_name_the_parameter(p, position, value, exc, param):
    args = list(GOOD)
    args[position] = value
    with pytest.raises(exc) as err:
        p.kinds(*args)
    assert str(err.value).startswith(f"argument '{param}': ")


def test_unexpected_keyword_without_utf8_form(p):
    with pytest.raises(TypeError, match="unexpected keyword argument"):
        p.index(**{"\ud800": 1})


def test_str_is_refused_as_a_list_with_a_message_saying_so(p):
    with pytest.raises(TypeError, match="str"):
        p.push_all("123")
    assert len(p) == 3


def test_conversions_run_in_signature_order(p):
    # Both index and count are wrong: the first parameter is reported.
    with pytest.raises(TypeError, match="^argument 'index'"):
        p.kinds(1.0, -1, *GOOD[2:])


def test_errors_raised_by_python_code_propagate_unchanged(p):
    class Bad:
        def __index__(self):
            raise KeyError("from __index__")

    with pytest.raises(KeyError, match="from __index__"):
        p.kinds(Bad(), *GOOD[1:])


def test_keyword_only_parameter(p):
    with pytest.raises(TypeError):
        p.kinds(*GOOD, None, False)
    assert p.kinds(*GOOD, kw=False)[-1] is False


def test_constructor_raises_a_core_error(probe):
    with pytest.raises(ValueError, match="^probe error$"):
        probe.Probe(13)
    with pytest.raises(ValueError, match="^probe error$"):
        type("Sub", (probe.Probe,), {})(13)
    assert len(probe.Probe(12)) == 12


def test_text_signatures(probe):
    sig = inspect.signature(probe.Probe.kinds)
    assert str(sig) == "(self, /, index, count, flag, real, cplx, seq, opt=None, *, kw=True)"
    assert str(inspect.signature(probe.Probe.make)) == "(n)"
    assert str(inspect.signature(probe.Probe)) == "(n=0, fill=0)"
    assert probe.Probe.text.__doc__ == "Echo a str."


def test_str_dict_and_slice_kinds(p):
    assert p.text("héllo ✓") == "héllo ✓"
    assert p.dict_len({1: 2, 3: 4}) == 2
    for sl in [slice(None), slice(None, None, -1), slice(1, -1, 2), slice(-100, 100, 3)]:
        assert p.slice_positions(sl, 7) == list(range(7))[sl]
    for call in [lambda: p.text(b"x"), lambda: p.dict_len([]), lambda: p.slice_positions(1, 2)]:
        with pytest.raises(TypeError):
            call()


@pytest.mark.parametrize(
    "array",
    [
        np.arange(10.0),
        np.arange(10.0)[::-3],
        np.arange(20.0).reshape(4, 5)[:, 1],
        np.broadcast_to(np.float64(2.5), (4,)),
        np.zeros(0),
        np.frombuffer(b"\0" + np.arange(6.0).tobytes(), dtype=np.float64, offset=1),  # unaligned
        np.arange(7.0).astype(">f8"),  # the other byte order
        np.arange(7.0).astype(">f8")[::-2],
    ],
)
def test_numpy_arrays_read_in_order_whatever_the_strides(probe, array):
    assert probe.Probe.sum_array(array) == float(np.sum(array))


@pytest.mark.parametrize(
    "bad",
    [np.arange(3), np.zeros((2, 2)), np.zeros(3, dtype=np.float32), [1.0], np.zeros(3, "<c16")],
)
def test_numpy_arrays_of_other_kinds_are_refused(probe, bad):
    with pytest.raises(TypeError, match="^argument 'source'"):
        probe.Probe.sum_array(bad)


def test_container_results(p):
    p.push_all([2, 2, -1])
    assert p.containers() == (
        [0, 0, 0, 2, 2, 2**64 - 1],
        {0, 2, 2**64 - 1},
        {0: "0", 2: "2", 2**64 - 1: "18446744073709551615"},
        (False, 0.5),
    )


def test_numpy_results(probe):
    eye = probe.Probe.eye(3)
    assert eye.dtype == np.uint8
    assert np.array_equal(eye, np.eye(3, dtype=np.uint8))


# ---- objects and borrows ----------------------------------------------------------------------


def test_object_arguments_accept_subclasses_and_name_the_class(probe, p):
    class Sub(probe.Probe):
        pass

    sub = Sub(2)
    sub.push_all([7])
    p.copy_from(sub)
    assert p[2] == 7
    with pytest.raises(TypeError, match="^argument 'src': expected Probe, got int$"):
        p.copy_from(5)


def test_self_passed_again_to_a_modifying_method(p):
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        p.copy_from(p)


def test_self_passed_again_as_written_argument(p):
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        p.fill_into(p)


def test_a_shared_self_may_be_read_twice(p):
    assert p.same_as(p)
    assert not p.same_as(copy.copy(p))


def test_borrows_are_released_on_every_path(probe, p):
    other = probe.Probe(1)
    for call in [lambda: p.copy_from(p), lambda: p.copy_from(5), lambda: p.kinds(*GOOD[:5], [1.0])]:
        with pytest.raises((RuntimeError, TypeError)):
            call()
    p.copy_from(other)  # exclusive borrows succeed again
    other.fill_into(p)
    assert len(p) == 1


def test_reentrant_calls_during_conversion_are_refused(p):
    class WritesBack:
        def __index__(self):
            p.push_all([1])
            return 0

    class ReadsBack:
        def __index__(self):
            return len(p)

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        p.push_all([WritesBack()])
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        p.push_all([ReadsBack()])
    assert len(p) == 3  # nothing was appended


# ---- indices and errors -----------------------------------------------------------------------


@pytest.mark.parametrize(("i", "j"), [(0, 0), (2, 2), (-1, 2), (-3, 0)])
def test_try_py_index(p, i, j):
    assert p.index(i) == j


@pytest.mark.parametrize(
    ("i", "shown"), [(3, 3), (-4, -1), (2**63 - 1, 2**63 - 1), (-(2**63), -(2**63) + 3)]
)
def test_try_py_index_out_of_bounds(p, i, shown):
    with pytest.raises(IndexError) as err:
        p.index(i)
    assert str(err.value) == f"Element index {shown} is out-of-bounds for container of length 3."


def test_try_py_index_on_empty(probe):
    with pytest.raises(
        IndexError, match=r"^Element index 0 is out-of-bounds for container of length 0\.$"
    ):
        probe.Probe(0).index(0)


def test_try_py_indices_reports_the_first_bad_index(p):
    assert p.indices([0, -1, 1]) == [0, 2, 1]
    with pytest.raises(IndexError, match="^Element index 5 is"):
        p.indices([0, 5, 7])


@pytest.mark.parametrize(("as_index", "exc"), [(True, IndexError), (False, ValueError)])
def test_core_errors_map_by_kind(p, as_index, exc):
    with pytest.raises(exc, match="^probe error$"):
        p.fail(as_index)


def test_core_bounds_error_text(p):
    with pytest.raises(
        IndexError,
        match=r"^Component index 1 is out-of-bounds for component list with 1 component\.$",
    ):
        p.out_of_bounds(1, 1)


def test_broken_invariant_raises_the_internal_failure(p):
    with pytest.raises(BaseException) as err:
        p.broken()
    assert not isinstance(err.value, Exception)
    assert type(err.value).__bases__ == (BaseException,)
    assert "1 + 1 == 3" in str(err.value)
    assert p.size == 3  # the object is still usable


# ---- slots ------------------------------------------------------------------------------------


def test_len_above_signed_64_bits_overflows(p):
    p.set_fake_len(2**63 - 1)
    assert len(p) == 2**63 - 1
    p.set_fake_len(2**63)
    with pytest.raises(OverflowError):
        len(p)


def test_item_access(p):
    p[-1] = 9
    assert p[2] == 9
    with pytest.raises(IndexError):
        p[3]
    with pytest.raises(TypeError, match="^argument 'index'"):
        p[1:2]
    with pytest.raises(NotImplementedError, match="^can't delete item$"):
        del p[0]


def test_richcmp(probe, p):
    q = probe.Probe(3)
    assert p == q and not (p != q)
    q[0] = 1
    assert p != q and not (p == q)
    assert (p == 3) is False and (p != 3) is True
    for op in ["<", "<=", ">", ">="]:
        with pytest.raises(TypeError):
            eval(f"p {op} q")


def test_copies_return_the_base_class(probe):
    class Sub(probe.Probe):
        pass

    sub = Sub(2)
    sub[0] = 4
    for duplicate in [copy.copy(sub), copy.deepcopy(sub), sub.__deepcopy__({})]:
        assert type(duplicate) is probe.Probe
        assert duplicate == sub and duplicate is not sub


def test_number_slot_and_not_implemented(probe, p):
    p[0] = 2
    assert (p * 3)[0] == 6
    with pytest.raises(TypeError):
        p * "x"
    with pytest.raises(TypeError):
        3 * p


def test_property_returns_a_value(p):
    assert p.size == 3
    with pytest.raises(AttributeError):
        p.size = 4


def test_instances_have_no_dict_or_weakrefs(p):
    import weakref

    with pytest.raises(AttributeError):
        p.extra = 1
    with pytest.raises(TypeError):
        weakref.ref(p)


# ---- hostile callers --------------------------------------------------------------------------


class Token:
    """An object only its container refers to."""

    def __init__(self, value):
        self.value = value


def fresh_arguments(probe):
    """One list per object kind of Probe.held, each item referred to by its list alone."""
    return [
        ["".join(["text", str(i)]) * 40 for i in range(3)],
        [Token(i) for i in range(3)],
        [{i: i} for i in range(3)],
        [slice(i, None) for i in range(3)],
        [probe.Probe(i) for i in range(3)],
    ]


HELD = (
    ["text0" * 40, "text1" * 40, "text2" * 40],
    [0, 1, 2],
    [1, 1, 1],
    [10, 9, 8],
    [0, 1, 2],
)


def shown(result):
    texts, objects, dicts, slices, probes = result
    return texts, [o.value for o in objects], dicts, slices, probes


def test_object_arguments_outlive_a_later_argument_dropping_them(probe, p):
    lists = fresh_arguments(probe)

    class DropsAll:
        def __index__(self):
            for items in lists:
                items.clear()
            return 0

    assert shown(p.held(*lists, DropsAll())) == HELD


class Fresh:
    """A sequence that is neither list nor tuple and makes a new item on every read."""

    def __init__(self, make, n):
        self.make, self.n = make, n

    def __len__(self):
        return self.n

    def __getitem__(self, i):
        if i >= self.n:
            raise IndexError(i)
        return self.make(i)


def test_items_made_by_a_sequence_live_through_the_call(probe, p):
    made = [lambda i, kind=kind: fresh_arguments(probe)[kind][i] for kind in range(5)]
    assert shown(p.held(*(Fresh(make, 3) for make in made), 0)) == HELD


def test_pauli_items_made_by_a_sequence_live_through_the_call():
    source = QubitPauliArray(Qubits.from_count(3), PauliSprings("X0 Y1 Z2"))
    a = QubitPauliArray(Qubits.from_count(3))
    a.resize(1)
    a.cmpnt_set_from_list(0, Fresh(lambda i: source.cmpnt_get_pauli(0, i), 3))
    assert a.cmpnt_to_string(0) == "X0 Y1 Z2"


@pytest.mark.parametrize("claimed", [0, 1, 10**6])
def test_a_sequence_is_read_by_its_items_whatever_its_length_says(p, claimed):
    class Lying(Fresh):
        def __len__(self):
            return claimed

    p.push_all(Lying(lambda i: i + 7, 3))
    assert p.containers()[0] == [0, 0, 0, 7, 8, 9]


def test_a_length_no_memory_holds_is_refused_before_reading(p):
    with pytest.raises(MemoryError):
        p.push_all(range(2**62))
    assert len(p) == 3


def pauli_array(text):
    return QubitPauliArray(Qubits.from_count(1), PauliSprings(text))


@pytest.mark.parametrize(
    "change",
    [lambda items: items.append(5), lambda items: items.clear(), lambda items: items.pop()],
    ids=["append", "clear", "pop"],
)
def test_a_list_changed_by_an_items_index_is_read_as_passed(change):
    a = pauli_array("X0, Y0, Z0")
    indices = [2, None, 0]

    class Changes:
        def __index__(self):
            change(indices)
            return 1

    indices[1] = Changes()
    clone = a.cmpnts_clone(indices)
    assert texts(clone) == ["Z0", "Y0", "X0"]


@pytest.mark.parametrize(
    "change",
    [
        lambda paulis: paulis.clear(),
        lambda paulis: paulis.__setitem__(2, PauliMatrix.Z),
        lambda paulis: paulis.pop(1),
    ],
    ids=["clear", "add", "pop"],
)
def test_a_dict_changed_by_a_keys_index_is_read_as_passed(change):
    a = QubitPauliArray(Qubits.from_count(3))
    a.resize(1)
    paulis = {}

    class Key:
        def __index__(self):
            change(paulis)
            return 0

    paulis[Key()] = PauliMatrix.X
    paulis[1] = PauliMatrix.Y
    a.cmpnt_set_from_dict(0, paulis)
    assert a.cmpnt_to_string(0) == "X0 Y1"


HUGE_STEPS = [
    slice(1, None, 2**63 - 1),
    slice(0, None, 2**63 - 1),
    slice(None, None, -(2**63)),
    slice(-2, None, -(2**63 - 1)),
    slice(-(2**63), 2**63, 2**62),
    slice(2**63, -(2**63), -(2**62)),
]


@pytest.mark.parametrize("sl", HUGE_STEPS)
def test_slices_with_huge_steps(p, sl):
    assert p.slice_positions(sl, 3) == list(range(3))[sl]


@pytest.mark.parametrize("cls", [RealVec, ComplexVec])
@pytest.mark.parametrize("sl", HUGE_STEPS)
def test_coefficient_slices_with_huge_steps(cls, sl):
    items = [1.0, -2.0, 4.0]
    selected = items[sl]
    v = cls.from_array(np.array(items, dtype=np.float64 if cls is RealVec else np.complex128))
    assert v.copy_slice(sl).to_array() == selected
    assert v.norm_slice(sl, True) == sum(x * x for x in selected)
    v.scale_slice(sl, 3.0)
    items[sl] = [3.0 * x for x in selected]
    assert v.to_array() == items
    v.fill_slice(sl, 9.0)
    items[sl] = [9.0] * len(selected)
    assert v.to_array() == items


@pytest.mark.parametrize(
    "call",
    [lambda v, sl: v.fill_slice(sl, 2.0), lambda v, sl: v.norm_slice(sl, True)],
    ids=["fill", "norm"],
)
def test_a_slice_bound_that_changes_the_vector_is_refused(call):
    v = RealVec(5)

    class Resizes:
        def __index__(self):
            v.resize(0)
            return 0

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        call(v, slice(Resizes(), None))
    assert v.to_array() == [1.0] * 5


def test_error_text_keeps_an_embedded_nul():
    with pytest.raises(ValueError) as plain:
        RealVec.parse("1junk")
    with pytest.raises(ValueError) as with_nul:
        RealVec.parse("1\x00junk")
    assert str(with_nul.value) == str(plain.value).replace("1junk", "1\x00junk")


@pytest.mark.parametrize(
    ("message", "cut", "text"),
    [("a\x00b", 3, "a\x00b"), ("a\x00é", 3, "a\x00\\xc3"), ("é\x00", 1, "\\xc3")],
)
def test_error_text_is_kept_whole_even_when_not_utf8(p, message, cut, text):
    with pytest.raises(ValueError) as err:
        p.fail_with(message, cut)
    assert str(err.value) == text


def test_keyword_arguments_of_a_constructor_outlive_their_dicts(probe):
    class DropsKeywords:
        def __index__(self):
            for holder in gc.get_referrers(self):
                if isinstance(holder, dict) and "fill" in holder:
                    holder.clear()
            return 2

    keywords = {"n": DropsKeywords(), "fill": np.int64(2**40 + 7)}  # fill: only dicts hold it
    assert probe.Probe(**keywords).containers()[0] == [2**40 + 7] * 2


# ---- what the toolkit offers methods besides arguments ------------------------------------------


@pytest.mark.parametrize("release", [False, True])
def test_long_loops_stop_at_a_signal(p, release):
    """A loop that would never end stops at Ctrl-C, with the interpreter lock held or released."""
    assert p.spin(100_000, release) == 100_000
    with keyboard_interrupt_during_call(), pytest.raises(KeyboardInterrupt):
        p.spin(0, release)
    assert p.spin(10, release) == 10  # the lock is back and the probe usable


def test_a_warning_comes_before_any_change(p):
    import warnings

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        p.warn_then_push("grew\x00beyond", 5)
    assert [str(w.message) for w in caught] == ["grew\x00beyond"]
    assert caught[0].category is UserWarning and caught[0].filename == __file__
    assert [p[i] for i in range(len(p))] == [0, 0, 0, 5]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="grew"):
            p.warn_then_push("grew", 6)
    assert [p[i] for i in range(len(p))] == [0, 0, 0, 5]


def test_results_of_kinds_the_toolkit_does_not_know(probe):
    assert probe.Probe(0).span_of() == slice(0, 0)
    q = probe.Probe(3, 4)
    q[0] = -2
    assert q.span_of() == slice(-2, 4)


@pytest.mark.parametrize(
    ("kind", "words"),
    [
        ("method", "binds 'span' twice"),
        ("property", "binds 'lo' twice"),
        ("slot", "twice"),
        ("class", "bind one C++ type"),
    ],
)
def test_broken_class_definitions_are_refused(probe, kind, words):
    assert words in probe.Probe.refused(kind)


def test_a_tagged_twin_is_its_own_class(probe):
    twin = probe.TwinProbe.make(4)
    assert len(twin) == 4 and type(twin) is probe.TwinProbe
    assert not isinstance(twin, probe.Probe)
    with pytest.raises(TypeError, match="Probe"):
        probe.Probe(1).copy_from(twin)
