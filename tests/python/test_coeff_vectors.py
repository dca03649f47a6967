"""Coefficient vectors: SignVec and ComplexSignVec (bit-packed phases), RealVec and ComplexVec
(contiguous doubles). Element access, growth and resizing, equality, reading from text, NumPy
input, and the slice operations of the real and complex vectors."""

import copy
import inspect
import math
import operator
import re
from dataclasses import dataclass
from typing import Callable

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import _tovu
from _tovu import ComplexSign, ComplexSignVec, ComplexVec, RealVec, Sign, SignVec

SIGN_TYPE = "tovu::container::coeffs::sign::Sign"
COMPLEX_SIGN_TYPE = "tovu::container::coeffs::complex_sign::ComplexSign"
INF = math.inf
NAN = math.nan


@dataclass(frozen=True)
class Kind:
    """One vector class, with a plain-Python model of its elements.

    Model values: a bool (is -1) for signs, the power of i (0 to 3) for complex signs, the number
    itself for reals and complex values. "Raw" values are what the tests hand to the vector, before
    wrapping; for complex signs they are unreduced bytes.
    """

    cls: type
    other_cls: type  # a vector class whose instances this one refuses
    unit: object  # model value of every element of cls(n)
    default: object  # model value of an element added by resize
    raws: st.SearchStrategy
    wrap: Callable  # raw -> the Python object handed to the vector
    model: Callable  # raw -> the model value the vector then holds
    read: Callable  # element read back from the vector -> model value
    times: Callable  # (model value, raw factor) -> model value of the product
    build: Callable  # list of model values -> vector, through the NumPy constructor
    foreign: object  # a value of a class the vector refuses
    sample: tuple  # raw values, neighbours distinct
    fresh: object  # a raw value whose model differs from that of sample[-1]


SIGN = Kind(
    cls=SignVec,
    other_cls=ComplexSignVec,
    unit=False,
    default=False,
    raws=st.booleans(),
    wrap=Sign,
    model=lambda b: b,
    read=lambda s: s.to_phase(),
    times=lambda a, b: a != b,
    build=lambda m: SignVec.from_phases(np.array(m, dtype=bool)),
    foreign=ComplexSign(0),
    sample=(False, True, True, False, True, False),
    fresh=True,
)
COMPLEX_SIGN = Kind(
    cls=ComplexSignVec,
    other_cls=SignVec,
    unit=0,
    default=0,
    raws=st.integers(0, 255),
    wrap=ComplexSign,
    model=lambda p: p % 4,
    read=lambda c: c.to_phase(),
    times=lambda a, p: (a + p) % 4,
    build=lambda m: ComplexSignVec.from_phases(np.array(m, dtype=np.uint8)),
    foreign=Sign(False),
    sample=(0, 1, 2, 3, 6, 253),
    fresh=7,
)
REAL = Kind(
    cls=RealVec,
    other_cls=ComplexVec,
    unit=1.0,
    default=0.0,
    raws=st.floats(-1e6, 1e6),
    wrap=float,
    model=float,
    read=lambda x: x,
    times=lambda a, b: a * b,
    build=lambda m: RealVec.from_array(np.array(m, dtype=np.float64)),
    foreign=1j,
    sample=(0.5, -2.0, 3.25, 0.0, 7.0, -1e-300),
    fresh=-0.125,
)
COMPLEX = Kind(
    cls=ComplexVec,
    other_cls=RealVec,
    unit=1 + 0j,
    default=0j,
    raws=st.complex_numbers(max_magnitude=1e6, allow_infinity=False, allow_nan=False),
    wrap=complex,
    model=complex,
    read=lambda z: z,
    times=lambda a, b: a * b,
    build=lambda m: ComplexVec.from_array(np.array(m, dtype=np.complex128)),
    foreign=Sign(False),
    sample=(0.5 + 1j, -2j, 3.25 + 0j, 0j, 1 - 1j, -1e-300 + 1e300j),
    fresh=2 + 3j,
)
KINDS = [pytest.param(k, id=k.cls.__name__) for k in (SIGN, COMPLEX_SIGN, REAL, COMPLEX)]

# The real and complex vectors, with their NumPy dtype and element strategy (bounded, so that
# products stay finite).
FIELDS = [
    pytest.param(RealVec, np.float64, st.floats(-1e100, 1e100), id="RealVec"),
    pytest.param(
        ComplexVec,
        np.complex128,
        st.complex_numbers(max_magnitude=1e100, allow_infinity=False, allow_nan=False),
        id="ComplexVec",
    ),
]
SLICES = st.builds(
    slice,
    st.none() | st.integers(-12, 12),
    st.none() | st.integers(-12, 12),
    st.none() | st.integers(-4, 4).filter(bool),
)


def elements(v):
    return [v[i] for i in range(len(v))]


def contents(kind, v):
    return [kind.read(x) for x in elements(v)]


def models(kind, raws):
    return [kind.model(r) for r in raws]


def shown(kind, model):
    """The display of a sign or complex-sign vector holding `model`."""
    texts = ["+1", "-1"] if kind is SIGN else ["+1", "+i", "-1", "-i"]
    return "[" + ", ".join(texts[int(m)] for m in model) + "]"


def same_float(a, b):
    """Equal as doubles, NaN matching NaN and zero matching zero of the other sign."""
    return (math.isnan(a) and math.isnan(b)) or a == b


def same_number(a, b):
    a, b = complex(a), complex(b)
    return same_float(a.real, b.real) and same_float(a.imag, b.imag)


def signs(x):
    """The signs of the parts of a number, with None for a NaN part (its sign is not kept)."""
    z = complex(x)
    return tuple(None if math.isnan(p) else math.copysign(1.0, p) for p in (z.real, z.imag))


def same_numbers(xs, ys):
    return len(xs) == len(ys) and all(same_number(x, y) for x, y in zip(xs, ys, strict=True))


def unrepresentable(piece, target):
    """The exact message of a failed read of `piece`; `target` None leaves the type name open."""
    name = re.escape(target) if target else '[^"]+'
    return f'^Value {re.escape(piece)} of type "str" is not representable as type "{name}"$'


def test_unity_vector_is_not_exposed():
    with pytest.raises(AttributeError):
        _tovu.UnityVec


# ---- surface -------------------------------------------------------------------------------------

COMMON_METHODS = [
    ("append", "(self, /, value)", "Append `value` to `self`."),
    ("extend_internal", "(self, /)", "Extend `self` with `self`."),
    (
        "extend_external",
        "(self, /, value)",
        "Extend `self` with `value` where `value` is different to `self`.",
    ),
    ("imul_elem", "(self, /, index, other)", "Multiply in-place by `other` at `index`."),
    ("resize", "(self, /, n)", "Set the number of elements."),
    ("same_as", "(self, /, other)", "Return whether the two instances are the same."),
    ("parse", "(source)", "Try to read from a string"),
]
PHASE_METHODS = [
    ("from_phases", "(source)", "Get a new instance from a python array of phases."),
]
FIELD_METHODS = [
    ("from_array", "(source)", "Get a new instance from a python array of phases."),
    ("to_array", "(self, /)", "Get `self` as a Python list."),
    (
        "all_insignificant",
        "(self, /, atol)",
        "Determine whether this vector is nearly zero in all elements.",
    ),
    ("copy_slice", "(self, /, slice)", "Copy a slice into an independent contiguous vector."),
    ("fill_slice", "(self, /, slice, scalar)", "Fill the selected coefficients in-place."),
    ("scale_slice", "(self, /, slice, scalar)", "Scale the selected coefficients in-place."),
    (
        "norm_slice",
        "(self, /, slice, squared)",
        "Sum coefficient magnitudes or their squares over a slice.",
    ),
]
OWN_METHODS = {
    SignVec: PHASE_METHODS,
    ComplexSignVec: PHASE_METHODS,
    RealVec: FIELD_METHODS,
    ComplexVec: FIELD_METHODS,
}


@pytest.mark.parametrize("cls", [SignVec, ComplexSignVec, RealVec, ComplexVec])
def test_signatures_and_docstrings(cls):
    assert str(inspect.signature(cls)) == "(n_element=0)"
    assert cls.__doc__ == f"A {cls.__name__} wrapper for Python."
    for name, signature, doc in COMMON_METHODS + OWN_METHODS[cls]:
        method = getattr(cls, name)
        assert str(inspect.signature(method)) == signature, name
        assert method.__doc__ == doc, name


@pytest.mark.parametrize("cls", [SignVec, ComplexSignVec, RealVec, ComplexVec])
def test_each_class_has_only_its_own_methods(cls):
    phase_only = {name for name, _, _ in PHASE_METHODS} | {"__copy__", "__deepcopy__"}
    field_only = {name for name, _, _ in FIELD_METHODS}
    own = phase_only if cls in (SignVec, ComplexSignVec) else field_only
    for name in own | {"__len__", "__getitem__", "__setitem__", "__delitem__"}:
        assert hasattr(cls, name), name
    for name in (phase_only | field_only) - own:
        assert not hasattr(cls, name), name


# ---- construction, access and editing, common to all four classes --------------------------------


@pytest.mark.parametrize("kind", KINDS)
def test_new_vectors_hold_units(kind):
    for n in [0, 1, 3, 65, 130]:
        v = kind.cls(n)
        assert type(v) is kind.cls
        assert len(v) == n
        assert contents(kind, v) == [kind.unit] * n
    assert len(kind.cls()) == 0
    assert contents(kind, kind.cls(n_element=2)) == [kind.unit] * 2


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize(
    ("arg", "exc"),
    [(-1, OverflowError), (2**64, OverflowError), (1.5, TypeError), ("3", TypeError)],
)
def test_constructor_rejects(kind, arg, exc):
    with pytest.raises(exc) as err:
        kind.cls(arg)
    assert str(err.value).startswith("argument 'n_element': ")


@pytest.mark.parametrize("kind", KINDS)
def test_indices_count_from_either_end(kind):
    model = models(kind, kind.sample)
    v = kind.build(model)
    n = len(model)
    for i in range(-n, n):
        assert kind.read(v[i]) == model[i]
    for i, shown_index in [(n, n), (n + 5, n + 5), (-n - 1, -1), (-n - 3, -3)]:
        with pytest.raises(IndexError) as err:
            v[i]
        assert str(err.value) == (
            f"Element index {shown_index} is out-of-bounds for container of length {n}."
        )
    with pytest.raises(IndexError, match="^Element index 0 is out-of-bounds .* length 0\\.$"):
        kind.cls(0)[0]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("index", [slice(0, 1), 1.0, "0", None])
def test_indices_must_be_ints(kind, index):
    v = kind.cls(2)
    with pytest.raises(TypeError, match="^argument 'index': "):
        v[index]
    with pytest.raises(TypeError, match="^argument 'index': "):
        v[index] = kind.wrap(kind.fresh)
    assert contents(kind, v) == [kind.unit] * 2


@pytest.mark.parametrize("kind", KINDS)
def test_setitem(kind):
    model = models(kind, kind.sample)
    v = kind.build(model)
    v[-1] = kind.wrap(kind.fresh)
    model[-1] = kind.model(kind.fresh)
    assert contents(kind, v) == model
    v[0] = kind.wrap(kind.sample[1])
    model[0] = kind.model(kind.sample[1])
    assert contents(kind, v) == model
    with pytest.raises(IndexError, match="^Element index 6 is out-of-bounds"):
        v[len(model)] = kind.wrap(kind.fresh)
    for bad in [kind.foreign, None, "1"]:
        with pytest.raises(TypeError, match="^argument 'value': "):
            v[0] = bad
    with pytest.raises(NotImplementedError, match="^can't delete item$"):
        del v[0]
    assert contents(kind, v) == model


@pytest.mark.parametrize("kind", KINDS)
def test_append(kind):
    v = kind.cls(0)
    for raw in kind.sample:
        v.append(kind.wrap(raw))
    v.append(value=kind.wrap(kind.fresh))
    model = models(kind, kind.sample + (kind.fresh,))
    assert contents(kind, v) == model
    for bad in [kind.foreign, None, kind.other_cls(1)]:
        with pytest.raises(TypeError, match="^argument 'value': "):
            v.append(bad)
    assert contents(kind, v) == model


@pytest.mark.parametrize("kind", KINDS)
def test_extend_internal_doubles_the_vector(kind):
    # 41 elements: the copy starts in the middle of a storage word for the packed vectors.
    model = [kind.model(kind.sample[i % len(kind.sample)]) for i in range(41)]
    v = kind.build(model)
    v.extend_internal()
    assert contents(kind, v) == model * 2
    assert v == kind.build(model * 2)
    empty = kind.cls(0)
    empty.extend_internal()
    assert len(empty) == 0


@pytest.mark.parametrize("kind", KINDS)
def test_extend_external(kind):
    model = models(kind, kind.sample)
    v = kind.build(model[:2])
    tail = kind.build(model[2:])
    v.extend_external(tail)
    assert contents(kind, v) == model
    assert contents(kind, tail) == model[2:]
    v.extend_external(value=kind.cls(0))
    v.extend_external(type("Sub", (kind.cls,), {})(1))
    model.append(kind.unit)
    assert contents(kind, v) == model
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        v.extend_external(v)
    for bad in [kind.other_cls(1), [kind.wrap(kind.fresh)], None]:
        with pytest.raises(TypeError, match="^argument 'value': "):
            v.extend_external(bad)
    assert contents(kind, v) == model


@pytest.mark.parametrize("kind", KINDS)
def test_imul_elem(kind):
    model = models(kind, kind.sample)
    v = kind.build(model)
    v.imul_elem(-1, kind.wrap(kind.fresh))
    model[-1] = kind.times(model[-1], kind.fresh)
    v.imul_elem(index=1, other=kind.wrap(kind.sample[2]))
    model[1] = kind.times(model[1], kind.sample[2])
    assert contents(kind, v) == model
    for index in [len(model), -len(model) - 1]:
        with pytest.raises(IndexError):
            v.imul_elem(index, kind.wrap(kind.fresh))
    for bad in [kind.foreign, None]:
        with pytest.raises(TypeError, match="^argument 'other': "):
            v.imul_elem(0, bad)
    assert contents(kind, v) == model


@pytest.mark.parametrize("kind", KINDS)
def test_resize(kind):
    v = kind.cls(3)
    v.resize(5)
    assert contents(kind, v) == [kind.unit] * 3 + [kind.default] * 2
    model = models(kind, kind.sample)
    v = kind.build(model)
    v.resize(9)
    assert contents(kind, v) == model + [kind.default] * 3
    v.resize(n=2)
    assert contents(kind, v) == model[:2]
    v.resize(4)  # dropped elements do not come back
    assert contents(kind, v) == model[:2] + [kind.default] * 2
    for bad, exc in [(-1, OverflowError), (2.0, TypeError), (None, TypeError)]:
        with pytest.raises(exc, match="^argument 'n': "):
            v.resize(bad)
    assert contents(kind, v) == model[:2] + [kind.default] * 2
    v.resize(0)
    assert len(v) == 0 and v == kind.cls(0)


@pytest.mark.parametrize("kind", KINDS)
def test_equality(kind):
    model = models(kind, kind.sample)
    a, b = kind.build(model), kind.build(model)
    assert a == b and not (a != b)
    assert a == a
    assert kind.cls(0) == kind.cls(0)
    b[-1] = kind.wrap(kind.fresh)
    assert a != b and not (a == b)
    b = kind.build(model[:-1])
    assert a != b and b != a
    assert (a == kind.other_cls(len(model))) is False
    assert (kind.cls(2) == kind.other_cls(2)) is False
    assert (kind.cls(0) == []) is False
    assert (a == model) is False
    for op in [operator.lt, operator.le, operator.gt, operator.ge]:
        with pytest.raises(TypeError):
            op(a, b)


@pytest.mark.parametrize("kind", KINDS)
def test_same_as_is_identity(kind):
    v, w = kind.cls(2), kind.cls(2)
    assert v.same_as(v) is True
    assert v.same_as(other=v) is True
    assert v == w and v.same_as(w) is False
    with pytest.raises(TypeError, match="^argument 'other': "):
        v.same_as(kind.other_cls(2))


@pytest.mark.parametrize("kind", KINDS)
def test_subclasses_and_no_instance_dict(kind):
    sub = type("Sub", (kind.cls,), {})
    s = sub(3)
    assert isinstance(s, kind.cls) and len(s) == 3
    s.append(kind.wrap(kind.fresh))
    assert contents(kind, s) == [kind.unit] * 3 + [kind.model(kind.fresh)]
    with pytest.raises(AttributeError):
        kind.cls(1).extra = 1


@pytest.mark.parametrize("kind", KINDS)
@settings(max_examples=60, deadline=None)
@given(data=st.data())
def test_random_edits_follow_a_list_model(kind, data):
    n = data.draw(st.integers(0, 70), label="n")
    v = kind.cls(n)
    model = [kind.unit] * n
    ops = ["append", "set", "imul", "resize", "extend_internal", "extend_external"]
    for op in data.draw(st.lists(st.sampled_from(ops), min_size=1, max_size=12), label="ops"):
        if op == "append":
            raw = data.draw(kind.raws)
            v.append(kind.wrap(raw))
            model.append(kind.model(raw))
        elif op in ("set", "imul") and model:
            i = data.draw(st.integers(-len(model), len(model) - 1))
            raw = data.draw(kind.raws)
            if op == "set":
                v[i] = kind.wrap(raw)
                model[i] = kind.model(raw)
            else:
                v.imul_elem(i, kind.wrap(raw))
                model[i] = kind.times(model[i], raw)
        elif op == "resize":
            m = data.draw(st.integers(0, 140))
            v.resize(m)
            model = (model + [kind.default] * m)[:m]
        elif op == "extend_internal" and len(model) <= 100:
            v.extend_internal()
            model = model * 2
        elif op == "extend_external":
            more = models(kind, data.draw(st.lists(kind.raws, max_size=40)))
            v.extend_external(kind.build(more))
            model += more
        assert contents(kind, v) == model
    assert v == kind.build(model)
    if kind in (SIGN, COMPLEX_SIGN):
        assert str(v) == repr(v) == shown(kind, model)


# ---- sign and complex-sign vectors ---------------------------------------------------------------


@pytest.mark.parametrize(
    ("make", "text"),
    [
        (lambda: SignVec(0), "[]"),
        (lambda: ComplexSignVec(0), "[]"),
        (lambda: SignVec.from_phases(np.array([False, True, False])), "[+1, -1, +1]"),
        (lambda: ComplexSignVec.from_phases(np.arange(4, dtype=np.uint8)), "[+1, +i, -1, -i]"),
        (lambda: ComplexSignVec.from_phases(np.array([5, 255], dtype=np.uint8)), "[+i, -i]"),
        (lambda: SignVec(2), "[+1, +1]"),
    ],
)
def test_display(make, text):
    v = make()
    assert str(v) == repr(v) == text


@pytest.mark.parametrize("n", [0, 1, 63, 64, 65, 200])
def test_phases_round_trip_through_numpy(n):
    rng = np.random.default_rng(n)
    signs = rng.integers(0, 2, n).astype(bool)
    powers = rng.integers(0, 4, n).astype(np.uint8)
    got_signs = SignVec.from_phases(signs).to_phases()
    got_powers = ComplexSignVec.from_phases(powers).to_phases()
    assert got_signs.dtype == np.bool_ and np.array_equal(got_signs, signs)
    assert got_powers.dtype == np.uint8 and np.array_equal(got_powers, powers)


def test_grown_sign_vector_display():
    v = SignVec(2)
    v.resize(4)
    assert str(v) == "[+1, +1, +1, +1]"


@pytest.mark.parametrize(
    ("cls", "n", "cut", "item", "unit"),
    [
        (SignVec, 70, 65, lambda: Sign(True), lambda: Sign(False)),
        (SignVec, 70, 64, lambda: Sign(True), lambda: Sign(False)),
        (ComplexSignVec, 40, 33, lambda: ComplexSign(3), lambda: ComplexSign(0)),
        (ComplexSignVec, 40, 32, lambda: ComplexSign(2), lambda: ComplexSign(0)),
    ],
)
def test_shrinking_clears_the_dropped_elements(cls, n, cut, item, unit):
    v = cls(n)
    for i in range(cut, n):
        v[i] = item()
    v.resize(cut)
    assert len(v) == cut and v == cls(cut)
    v.resize(n)
    assert v[n - 1] == unit() and v == cls(n)
    v.resize(cut)
    for _ in range(n - cut):
        v.append(unit())
    assert v == cls(n)


def test_complex_sign_elements_are_stored_reduced():
    v = ComplexSignVec(1)
    v[0] = ComplexSign(7)
    assert v[0].to_phase() == 3
    assert v[0] == ComplexSign(3)
    assert str(v) == "[-i]"
    v.append(ComplexSign(6))
    v.imul_elem(0, ComplexSign(255))
    assert [c.to_phase() for c in elements(v)] == [2, 2]
    assert v == ComplexSignVec.from_phases(np.array([2, 2], dtype=np.uint8))


def test_sign_imul_elem_flips_only_for_minus_one():
    v = SignVec(3)
    v.imul_elem(-1, Sign(True))
    v.imul_elem(0, Sign(False))
    assert str(v) == "[+1, +1, -1]"
    v.imul_elem(2, Sign(True))
    assert v == SignVec(3)
    with pytest.raises(IndexError, match="^Element index 3 is out-of-bounds"):
        v.imul_elem(len(v), Sign(True))


@pytest.mark.parametrize(
    ("cls", "factor"), [(SignVec, lambda: Sign(True)), (ComplexSignVec, lambda: ComplexSign(1))]
)
def test_read_elements_are_detached(cls, factor):
    v = cls(1)
    element = v[0]
    element *= factor()
    assert element != v[0]
    assert v == cls(1)


@pytest.mark.parametrize(
    ("cls", "item"), [(SignVec, lambda: Sign(True)), (ComplexSignVec, lambda: ComplexSign(3))]
)
def test_copies_are_independent_vectors_of_the_base_class(cls, item):
    sub = type("Sub", (cls,), {})
    original = sub(3)
    original[1] = item()
    for duplicate in [
        copy.copy(original),
        copy.deepcopy(original),
        original.__copy__(),
        original.__deepcopy__({}),
    ]:
        assert type(duplicate) is cls
        assert duplicate is not original and duplicate == original
        assert str(duplicate) == str(original)
        duplicate[0] = item()
        duplicate.append(item())
        assert len(original) == 3 and original[0] != item()


RNG = np.random.default_rng(20240531)
BITS = RNG.integers(0, 2, 150).astype(bool)
BYTES = RNG.integers(0, 256, 150).astype(np.uint8)


def views(a):
    """One-dimensional arrays over the same data with various strides."""
    return [
        pytest.param(a, id="contiguous"),
        pytest.param(a[:0], id="empty"),
        pytest.param(a[::3], id="step3"),
        pytest.param(a[::-1], id="reversed"),
        pytest.param(a[5:-7:2], id="inner"),
        pytest.param(np.repeat(a[:, None], 3, axis=1)[:, 1], id="column"),
        pytest.param(np.broadcast_to(a[1], (70,)), id="broadcast"),
    ]


@pytest.mark.parametrize("bits", views(BITS))
def test_sign_vec_from_phases(bits):
    v = SignVec.from_phases(bits)
    assert type(v) is SignVec
    assert [s.to_phase() for s in elements(v)] == bits.tolist()
    appended = SignVec()
    for b in bits.tolist():
        appended.append(Sign(b))
    assert v == appended
    assert SignVec.from_phases(source=bits) == v


@pytest.mark.parametrize("phases", views(BYTES))
def test_complex_sign_vec_from_phases(phases):
    v = ComplexSignVec.from_phases(phases)
    assert type(v) is ComplexSignVec
    assert [c.to_phase() for c in elements(v)] == [p % 4 for p in phases.tolist()]
    appended = ComplexSignVec()
    for p in phases.tolist():
        appended.append(ComplexSign(p))
    assert v == appended
    assert ComplexSignVec.from_phases(source=phases) == v


@pytest.mark.parametrize(
    ("make", "source"),
    [
        (SignVec.from_phases, np.zeros(3, dtype=np.uint8)),
        (SignVec.from_phases, np.zeros((2, 2), dtype=bool)),
        (SignVec.from_phases, np.array(True)),
        (SignVec.from_phases, [True, False]),
        (ComplexSignVec.from_phases, np.zeros(3, dtype=bool)),
        (ComplexSignVec.from_phases, np.zeros(3, dtype=np.int64)),
        (ComplexSignVec.from_phases, np.zeros(3, dtype=np.int8)),
        (ComplexSignVec.from_phases, np.zeros((1, 3), dtype=np.uint8)),
        (ComplexSignVec.from_phases, bytes(3)),
        (RealVec.from_array, np.zeros(3, dtype=np.float32)),
        (RealVec.from_array, np.zeros(3, dtype=np.int64)),
        (RealVec.from_array, np.zeros(3, dtype=np.complex128)),
        (RealVec.from_array, np.zeros((3, 1))),
        (RealVec.from_array, [1.0, 2.0]),
        (ComplexVec.from_array, np.array([1.0])),
        (ComplexVec.from_array, np.zeros(3, dtype=np.complex64)),
        (ComplexVec.from_array, np.zeros((2, 2), dtype=np.complex128)),
        (ComplexVec.from_array, [1j]),
    ],
)
def test_numpy_constructors_refuse_other_arrays(make, source):
    with pytest.raises(TypeError, match="^argument 'source': "):
        make(source)


# ---- reading coefficients from text --------------------------------------------------------------


@pytest.mark.parametrize(
    ("text", "phases"),
    [
        ("1", [False]),
        ("+1", [False]),
        ("-1", [True]),
        ("01", [False]),
        ("-01", [True]),
        (" -1 ", [True]),
        ("1, -1, 1", [False, True, False]),
        ("  +1,-1 ,1", [False, True, False]),
        ("(1, X0), (-1, Y1)", [False, True]),
        (" (-1, X0 Y1) + (1, Z2)", [True, False]),
    ],
)
def test_sign_vec_parse(text, phases):
    v = SignVec.parse(text)
    assert type(v) is SignVec
    assert [s.to_phase() for s in elements(v)] == phases
    assert SignVec.parse(source=text) == v


@pytest.mark.parametrize(
    ("text", "powers"),
    [
        ("1", [0]),
        ("i", [1]),
        ("-1", [2]),
        ("-i", [3]),
        ("+i", [1]),
        ("j", [1]),
        ("-j", [3]),
        ("1.0", [0]),
        ("1e0", [0]),
        ("1+0i", [0]),
        ("0+1j", [1]),
        ("-1-0j", [2]),
        ("0-1i", [3]),
        (" i , -i,1", [1, 3, 0]),
        ("(i, F0^ F1), (-1, F1^ F0)", [1, 2]),
    ],
)
def test_complex_sign_vec_parse(text, powers):
    v = ComplexSignVec.parse(text)
    assert type(v) is ComplexSignVec
    assert [c.to_phase() for c in elements(v)] == powers


def test_complex_sign_vec_parse_display():
    assert str(ComplexSignVec.parse("(i, F0^ F1), (-1, F1^ F0)")) == "[+i, -1]"


@pytest.mark.parametrize(
    ("cls", "target", "text", "piece"),
    [
        (SignVec, SIGN_TYPE, "2", "2"),
        (SignVec, SIGN_TYPE, " 2 ", " 2 "),
        (SignVec, SIGN_TYPE, "1.0", "1.0"),
        (SignVec, SIGN_TYPE, "0", "0"),
        (SignVec, SIGN_TYPE, "-", "-"),
        (SignVec, SIGN_TYPE, "", ""),
        (SignVec, SIGN_TYPE, "   ", "   "),
        (SignVec, SIGN_TYPE, "\u22121", "\u22121"),
        (SignVec, SIGN_TYPE, "+-1", "+-1"),
        (SignVec, SIGN_TYPE, "1 1", "1 1"),
        (SignVec, SIGN_TYPE, "i", "i"),
        (SignVec, SIGN_TYPE, "257", "257"),
        (SignVec, SIGN_TYPE, "1, 2", " 2"),
        (SignVec, SIGN_TYPE, "1, 5, 7", " 5"),
        (SignVec, SIGN_TYPE, "1,", ""),
        (SignVec, SIGN_TYPE, "(1, X0), (2, Y1)", "2"),
        (ComplexSignVec, COMPLEX_SIGN_TYPE, "2", "2"),
        (ComplexSignVec, COMPLEX_SIGN_TYPE, "1+1i", "1+1i"),
        (ComplexSignVec, COMPLEX_SIGN_TYPE, "0", "0"),
        (ComplexSignVec, COMPLEX_SIGN_TYPE, "0.5j", "0.5j"),
        (ComplexSignVec, COMPLEX_SIGN_TYPE, "nan", "nan"),
        (ComplexSignVec, COMPLEX_SIGN_TYPE, "", ""),
        (ComplexSignVec, COMPLEX_SIGN_TYPE, "k", "k"),
        (ComplexSignVec, COMPLEX_SIGN_TYPE, "i, 2i", " 2i"),
    ],
)
def test_sign_kind_parse_failures(cls, target, text, piece):
    with pytest.raises(ValueError, match=unrepresentable(piece, target)):
        cls.parse(text)


@pytest.mark.parametrize(
    ("text", "expected"),
    [
        ("+1.5", 1.5),
        (".5", 0.5),
        ("5.", 5.0),
        ("007", 7.0),
        ("1e3", 1000.0),
        ("1E-3", 0.001),
        ("1e+0", 1.0),
        ("-0", -0.0),
        ("inf", INF),
        ("Infinity", INF),
        ("-INFINITY", -INF),
        ("iNf", INF),
        ("+nan", NAN),
        ("NaN", NAN),
        ("  2.5  ", 2.5),
        ("0.5, 2", [0.5, 2.0]),
        ("(0.5, X0 Y1), (-0.25, Z2)", [0.5, -0.25]),
        ("  ((0.5, X0)", [0.5]),
        ("(0.5, X0), X1, (2 , Y0)", [0.5, 2.0]),
    ],
)
def test_real_vec_parse(text, expected):
    expected = expected if isinstance(expected, list) else [expected]
    v = RealVec.parse(text)
    assert type(v) is RealVec
    got = v.to_array()
    assert same_numbers(got, expected)
    assert [signs(x) for x in got] == [signs(x) for x in expected]


@pytest.mark.parametrize(
    ("text", "expected"),
    [
        ("1", [1]),
        ("-2.5", [-2.5]),
        ("i", [1j]),
        ("-i", [-1j]),
        ("+i", [1j]),
        ("2j", [2j]),
        ("1+2i", [1 + 2j]),
        ("1 - 2i", [1 - 2j]),
        ("1 +2i", [1 + 2j]),
        ("2i+1", [1 + 2j]),
        ("2i - 1", [-1 + 2j]),
        ("1e-3+4e2j", [0.001 + 400j]),
        ("1E+2-3E-1i", [100 - 0.3j]),
        ("-1-i", [-1 - 1j]),
        ("1+j", [1 + 1j]),
        (" .5j ", [0.5j]),
        ("5.i", [5j]),
        ("-inf", [complex(-INF, 0)]),
        ("nanj", [complex(0, NAN)]),
        ("inf-infj", [complex(INF, -INF)]),
        ("1+2j, -i", [1 + 2j, -1j]),
        ("(1+2j, X0), (-1j, Y1)", [1 + 2j, -1j]),
        ("(1 - 2i, X0)", [1 - 2j]),
    ],
)
def test_complex_vec_parse(text, expected):
    v = ComplexVec.parse(text)
    assert type(v) is ComplexVec
    assert same_numbers(v.to_array(), expected)


REAL_REJECTED = [
    "",
    " ",
    ".",
    "+",
    "-",
    "e3",
    "1e",
    "1e+",
    "1.2.3",
    "0x10",
    "1_000",
    "infinit",
    "nan(1)",
    "1 2",
    "--1",
    "1j",
    "i",
    "1, 2,",
]
COMPLEX_REJECTED = [
    "",
    "+",
    "-",
    "1+",
    "1--2j",
    "i+1j",
    "1+2",
    "2i+3i",
    "1+2i+3",
    "ii",
    "2ij",
    "1 2",
    "1+2k",
    "x",
]


@pytest.mark.parametrize(
    ("cls", "text"),
    [(RealVec, t) for t in REAL_REJECTED] + [(ComplexVec, t) for t in COMPLEX_REJECTED],
)
def test_field_parse_failures(cls, text):
    piece = text.split(",")[-1] if text.endswith(",") else text
    with pytest.raises(ValueError, match=unrepresentable(piece, None)):
        cls.parse(text)


@pytest.mark.parametrize(
    ("cls", "text", "piece"),
    [
        (ComplexVec, "((1+2j), X0)", "1+2j)"),
        (ComplexVec, "(1+2j)", "1+2j)"),
        (RealVec, "(1)", "1)"),
        (RealVec, "(0.5, X0), (x, Y1)", "x"),
    ],
)
def test_coefficients_must_stand_bare_in_their_term(cls, text, piece):
    with pytest.raises(ValueError, match=unrepresentable(piece, None)):
        cls.parse(text)


REAL_FORMATS = [
    repr,
    "{:.17g}".format,
    "{:e}".format,
    "{:E}".format,
    "{:+.3f}".format,
    lambda x: f"  {x!r} ",
]


@given(st.floats(), st.sampled_from(REAL_FORMATS))
def test_real_text_reads_as_python_reads_it(x, fmt):
    text = fmt(x)
    assert same_number(RealVec.parse(text)[0], float(text))


@given(st.lists(st.floats(), min_size=1, max_size=8))
def test_real_lists_read_in_both_layouts(xs):
    plain = ", ".join(map(repr, xs))
    terms = " + ".join(f"({x!r}, X{k})" for k, x in enumerate(xs))
    for text in [plain, terms]:
        assert same_numbers(RealVec.parse(text).to_array(), xs)


def joined(first, second):
    """Two texts joined by the sign of the second (or '+')."""
    return first + ("" if second.startswith("-") else "+") + second


@given(st.floats(), st.floats())
def test_complex_text_reads_as_python_reads_it(re_part, im_part):
    re_text, im_text = repr(re_part), repr(im_part)
    for text in [joined(re_text, im_text + "j"), im_text + "j", re_text]:
        assert same_number(ComplexVec.parse(text)[0], complex(text))


@given(
    st.floats(allow_nan=False, allow_infinity=False),
    st.floats(allow_nan=False, allow_infinity=False),
)
def test_complex_text_in_other_layouts(re_part, im_part):
    re_text, im_text = repr(re_part), repr(im_part)
    expected = complex(joined(re_text, im_text + "j"))
    spaced = re_text + (" - " + im_text[1:] if im_text.startswith("-") else " + " + im_text)
    for text in [
        joined(re_text, im_text + "i"),
        joined(im_text + "j", re_text),
        joined(im_text + "i", re_text),
        spaced + "j",
        spaced + "i",
    ]:
        assert same_number(ComplexVec.parse(text)[0], expected), text


# ---- real and complex vectors --------------------------------------------------------------------


@pytest.mark.parametrize(
    ("cls", "dtype", "data"),
    [
        (RealVec, np.float64, [1.5, -0.0, INF, -INF, NAN, 5e-324, 2.0]),
        (ComplexVec, np.complex128, [1.5j, complex(-0.0, 0.0), complex(INF, NAN), 1e300 - 2j]),
    ],
)
@pytest.mark.parametrize(
    "view",
    [lambda a: a, lambda a: a[::-2], lambda a: np.stack([a, a], axis=1)[:, 1]],
    ids=["contiguous", "reversed-step2", "column"],
)
def test_from_array_and_to_array(cls, dtype, data, view):
    source = view(np.array(data, dtype=dtype))
    v = cls.from_array(source)
    assert type(v) is cls
    expected = source.tolist()
    out = v.to_array()
    assert type(out) is list
    assert all(type(x) is type(expected[0]) for x in out)
    assert same_numbers(out, expected)
    assert [signs(x) for x in out] == [signs(x) for x in expected]
    assert same_numbers(cls.from_array(source=source).to_array(), expected)


@pytest.mark.parametrize(("cls", "pytype"), [(RealVec, float), (ComplexVec, complex)])
def test_to_array_returns_a_new_list(cls, pytype):
    v = cls(2)
    out = v.to_array()
    assert out == [1.0, 1.0] and all(type(x) is pytype for x in out)
    out[0] = 9.0
    assert v.to_array() == [1.0, 1.0]
    assert type(v[0]) is pytype


def test_from_array_instances_are_distinct():
    a = np.array([1.0, 2.0])
    assert RealVec.from_array(a).same_as(RealVec.from_array(a)) is False
    v = RealVec.from_array(a)
    assert v.same_as(v) is True
    a[0] = 5.0
    assert v.to_array() == [1.0, 2.0]


@pytest.mark.parametrize(
    ("cls", "given_value", "stored"),
    [
        (RealVec, 2, 2.0),
        (RealVec, -0.5, -0.5),
        (ComplexVec, 2, 2 + 0j),
        (ComplexVec, 0.5, 0.5 + 0j),
        (ComplexVec, -1j, -1j),
    ],
)
def test_plain_numbers_are_accepted(cls, given_value, stored):
    v = cls(2)
    v[0] = given_value
    v.imul_elem(1, given_value)
    v.append(given_value)
    v.extend_external(cls(1))
    v.imul_elem(-1, given_value)
    assert v.to_array() == [stored] * 4


@pytest.mark.parametrize(
    ("cls", "dtype", "a", "b", "equal"),
    [
        (RealVec, np.float64, [0.0, 1.0], [-0.0, 1.0], True),
        (RealVec, np.float64, [NAN], [NAN], False),
        (RealVec, np.float64, [1.0, NAN], [1.0, NAN], False),
        (ComplexVec, np.complex128, [complex(0.0, -0.0)], [0j], True),
        (ComplexVec, np.complex128, [complex(1.0, NAN)], [complex(1.0, NAN)], False),
    ],
)
def test_floating_point_equality(cls, dtype, a, b, equal):
    x, y = cls.from_array(np.array(a, dtype=dtype)), cls.from_array(np.array(b, dtype=dtype))
    assert (x == y) is equal and (x != y) is not equal
    assert x == x and not (x != x)


@pytest.mark.parametrize(
    ("cls", "dtype", "data", "atol", "expected"),
    [
        (RealVec, np.float64, [], 0.0, True),
        (RealVec, np.float64, [0.0, -0.0, NAN], 0.0, True),
        (RealVec, np.float64, [0.5, -0.5], 0.5, True),
        (RealVec, np.float64, [0.5, -0.75], 0.5, False),
        (RealVec, np.float64, [1e-9, INF], 1.0, False),
        (RealVec, np.float64, [NAN, 2.0], 1.0, False),
        (RealVec, np.float64, [1.0, 1.0], 1, True),
        (ComplexVec, np.complex128, [], 0.0, True),
        (ComplexVec, np.complex128, [3 + 4j], 5.0, True),
        (ComplexVec, np.complex128, [3 + 4j], 4.999, False),
        (ComplexVec, np.complex128, [1e-3, -2j], 1.5, False),
        (ComplexVec, np.complex128, [complex(NAN, 1.0)], 0.0, True),
        (ComplexVec, np.complex128, [1e200 + 1e200j], 1.5e200, True),
        (ComplexVec, np.complex128, [1e200 + 1e200j], 1.4e200, False),
        (ComplexVec, np.complex128, [3e-200 + 4e-200j], 4.9e-200, False),
    ],
)
def test_all_insignificant(cls, dtype, data, atol, expected):
    v = cls.from_array(np.array(data, dtype=dtype))
    assert v.all_insignificant(atol) is expected
    assert v.all_insignificant(atol=atol) is expected


@pytest.mark.parametrize("cls", [RealVec, ComplexVec])
@pytest.mark.parametrize("atol", ["0.5", 1j, None])
def test_all_insignificant_needs_a_real_tolerance(cls, atol):
    with pytest.raises(TypeError, match="^argument 'atol': "):
        cls(1).all_insignificant(atol)


@pytest.mark.parametrize(("cls", "dtype", "values"), FIELDS)
@given(data=st.data())
def test_copy_slice(cls, dtype, values, data):
    items = data.draw(st.lists(values, max_size=10), label="items")
    sl = data.draw(SLICES, label="slice")
    v = cls.from_array(np.array(items, dtype=dtype))
    part = v.copy_slice(sl)
    assert type(part) is cls
    assert part.to_array() == items[sl]
    part.resize(0)
    assert v.to_array() == items
    assert v.copy_slice(slice=sl).to_array() == items[sl]


@pytest.mark.parametrize(("cls", "dtype", "values"), FIELDS)
@given(data=st.data())
def test_fill_slice(cls, dtype, values, data):
    items = data.draw(st.lists(values, max_size=10), label="items")
    sl = data.draw(SLICES, label="slice")
    scalar = data.draw(values, label="scalar")
    v = cls.from_array(np.array(items, dtype=dtype))
    v.fill_slice(sl, scalar)
    for i in range(*sl.indices(len(items))):
        items[i] = scalar
    assert v.to_array() == items


@pytest.mark.parametrize(("cls", "dtype", "values"), FIELDS)
@given(data=st.data())
def test_scale_slice(cls, dtype, values, data):
    items = data.draw(st.lists(values, max_size=10), label="items")
    sl = data.draw(SLICES, label="slice")
    scalar = data.draw(values, label="scalar")
    v = cls.from_array(np.array(items, dtype=dtype))
    v.scale_slice(sl, scalar)
    for i in range(*sl.indices(len(items))):
        items[i] = items[i] * scalar
    assert v.to_array() == items


@pytest.mark.parametrize(("cls", "dtype", "values"), FIELDS)
@given(data=st.data())
def test_norm_slice_against_numpy(cls, dtype, values, data):
    items = data.draw(st.lists(values, max_size=10), label="items")
    sl = data.draw(SLICES, label="slice")
    squared = data.draw(st.booleans(), label="squared")
    v = cls.from_array(np.array(items, dtype=dtype))
    magnitudes = np.abs(np.array(items, dtype=dtype)[sl])
    norm = v.norm_slice(sl, squared)
    assert type(norm) is float
    if len(magnitudes) == 0:
        assert norm == 0.0 and math.copysign(1.0, norm) == -1.0
    else:
        expected = float(np.sum(magnitudes**2 if squared else magnitudes))
        assert norm == pytest.approx(expected, rel=1e-12, abs=0.0)
    assert v.norm_slice(slice=sl, squared=squared) == norm
    assert v.to_array() == items


def test_norm_slice_cases():
    v = RealVec(4)
    assert math.copysign(1.0, v.norm_slice(slice(0, 0), False)) == -1.0
    assert v.norm_slice(slice(None, None, -1), True) == 4.0
    w = RealVec.from_array(np.array([3.0, -4.0, 12.0]))
    assert w.norm_slice(slice(None, 2), False) == 7.0
    assert w.norm_slice(slice(-1, None, -2), True) == 153.0
    z = ComplexVec.from_array(np.array([3 + 4j, 1e200 + 1e200j]))
    assert z.norm_slice(slice(0, 1), False) == 5.0
    assert z.norm_slice(slice(0, 1), True) == pytest.approx(25.0, rel=1e-15)
    assert z.norm_slice(slice(1, 2), False) == pytest.approx(math.sqrt(2) * 1e200, rel=1e-15)


@pytest.mark.parametrize(
    ("cls", "scalar"), [(RealVec, 2), (RealVec, -1.5), (ComplexVec, 2), (ComplexVec, 0.5)]
)
def test_slice_scalars_accept_plain_numbers(cls, scalar):
    v = cls(3)
    v.scale_slice(slice(1, None), scalar)
    v.fill_slice(slice=slice(0, 1), scalar=scalar)
    assert v.to_array() == [scalar] * 3


@pytest.mark.parametrize(
    ("cls", "method", "args", "param"),
    [
        (RealVec, "fill_slice", (slice(None), 1j), "scalar"),
        (RealVec, "scale_slice", (slice(None), "2"), "scalar"),
        (ComplexVec, "fill_slice", (slice(None), "1j"), "scalar"),
        (ComplexVec, "scale_slice", (slice(None), None), "scalar"),
        (RealVec, "fill_slice", ([0, 1], 2.0), "slice"),
        (ComplexVec, "scale_slice", (0, 2.0), "slice"),
        (RealVec, "copy_slice", (range(2),), "slice"),
        (ComplexVec, "copy_slice", (None,), "slice"),
        (RealVec, "norm_slice", ((0, 2), False), "slice"),
        (RealVec, "norm_slice", (slice(None), 1), "squared"),
        (ComplexVec, "norm_slice", (slice(None), None), "squared"),
        (ComplexVec, "norm_slice", (slice(None), np.bool_(True)), "squared"),
    ],
)
def test_slice_methods_reject_bad_arguments(cls, method, args, param):
    v = cls(3)
    with pytest.raises(TypeError, match=f"^argument '{param}': "):
        getattr(v, method)(*args)
    assert v.to_array() == [1.0, 1.0, 1.0]


@pytest.mark.parametrize("cls", [RealVec, ComplexVec])
@pytest.mark.parametrize("method", ["fill_slice", "scale_slice"])
def test_zero_step_slice_is_refused(cls, method):
    v = cls(3)
    with pytest.raises(ValueError):
        getattr(v, method)(slice(None, None, 0), 2.0)
    assert v.to_array() == [1.0, 1.0, 1.0]


@pytest.mark.parametrize("cls", [SignVec, ComplexSignVec, RealVec, ComplexVec])
@pytest.mark.parametrize("n", [2**62, 2**63, 2**64 - 1])
def test_vectors_beyond_memory_raise_memory_error_unchanged(cls, n):
    with pytest.raises(MemoryError):
        cls(n)
    v = cls(2)
    before = [v[0], v[1]]
    with pytest.raises(MemoryError):
        v.resize(n)
    # The length is what it was, so a write far beyond the storage is refused.
    assert len(v) == 2 and [v[0], v[1]] == before
    with pytest.raises(IndexError):
        v[10**7] = v[0]


def test_from_array_of_an_unaligned_buffer():
    values = np.frombuffer(b"\0" + np.arange(5.0).tobytes(), dtype=np.float64, offset=1)
    assert not values.flags.aligned
    assert RealVec.from_array(values).to_array() == [0.0, 1.0, 2.0, 3.0, 4.0]


@pytest.mark.parametrize(
    ("cls", "values"),
    [(RealVec, np.array([1.5, -2.0, 3.25])), (ComplexVec, np.array([1.5 - 2j, -0.0 + 1e300j]))],
)
def test_from_array_of_the_other_byte_order(cls, values):
    swapped = values.astype(values.dtype.newbyteorder(">"))
    assert cls.from_array(swapped).to_array() == list(values)
    assert cls.from_array(swapped[::-1]).to_array() == list(values[::-1])
