"""The scalar coefficients Sign (+1 or -1) and ComplexSign (a power of i kept as a raw byte):
construction, products, powers, display, equality and copies."""

import copy
import inspect
import operator

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st

import _tovu
from _tovu import ComplexSign, Sign

# The number each displayed coefficient stands for.
SHOWN = {"+1": 1, "+i": 1j, "-1": -1, "-i": -1j}

BYTES = st.integers(0, 255)
INT32 = st.integers(-(2**31), 2**31 - 1)


def value(coeff):
    """The number a Sign or ComplexSign displays (KeyError for any other text)."""
    return SHOWN[str(coeff)]


def i_pow(n):
    """i to the integer power n, computed by Python's complex arithmetic (i has order 4)."""
    return 1j ** (n % 4)


def test_unity_is_not_exposed():
    with pytest.raises(AttributeError):
        _tovu.Unity


@pytest.mark.parametrize(
    ("member", "signature", "doc"),
    [
        (Sign, "(is_minus_one)", "A Sign wrapper for Python."),
        (ComplexSign, "(power_of_i)", "A ComplexSign wrapper for Python."),
        (Sign.to_phase, "(self, /)", "Get the raw phase bool."),
        (ComplexSign.to_phase, "(self, /)", "Get the raw phase byte."),
    ],
)
def test_signatures_and_docstrings(member, signature, doc):
    assert str(inspect.signature(member)) == signature
    assert member.__doc__ == doc


# ---- Sign ---------------------------------------------------------------------------------------


@pytest.mark.parametrize(("flag", "text"), [(False, "+1"), (True, "-1")])
def test_sign_shows_its_value_and_phase(flag, text):
    s = Sign(flag)
    assert str(s) == repr(s) == text
    assert s.to_phase() is flag
    assert Sign(is_minus_one=flag) == s


@pytest.mark.parametrize(
    ("args", "kwargs"),
    [
        ((1,), {}),
        ((0,), {}),
        ((None,), {}),
        (("True",), {}),
        ((np.bool_(True),), {}),
        ((), {"is_minus_one": 1}),
    ],
)
def test_sign_flag_must_be_a_bool(args, kwargs):
    with pytest.raises(TypeError) as err:
        Sign(*args, **kwargs)
    assert str(err.value).startswith("argument 'is_minus_one': ")


@pytest.mark.parametrize("call", [lambda: Sign(), lambda: Sign(True, False)])
def test_sign_takes_exactly_one_argument(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize("a", [False, True])
@pytest.mark.parametrize("b", [False, True])
def test_sign_product_multiplies_the_numbers(a, b):
    x, y = Sign(a), Sign(b)
    product = x * y
    assert type(product) is Sign
    assert value(product) == value(x) * value(y)
    assert product is not x and product is not y
    assert (x.to_phase(), y.to_phase()) == (a, b)


@pytest.mark.parametrize("a", [False, True])
@pytest.mark.parametrize("b", [False, True])
def test_sign_in_place_product_keeps_the_object(a, b):
    s = Sign(a)
    alias = s
    expected = value(Sign(a)) * value(Sign(b))
    s *= Sign(b)
    assert s is alias
    assert value(s) == expected


def test_sign_equality():
    assert Sign(True) == Sign(True) and not (Sign(True) != Sign(True))
    assert Sign(False) != Sign(True) and not (Sign(False) == Sign(True))
    assert Sign(True) * Sign(True) == Sign(False)
    assert (Sign(False) == 1) is False and (Sign(False) != 1) is True
    assert (Sign(False) == ComplexSign(0)) is False
    assert (Sign(True) == -1) is False


# ---- ComplexSign --------------------------------------------------------------------------------


def test_complex_sign_keeps_the_raw_byte_and_shows_it_reduced():
    for p in range(256):
        c = ComplexSign(p)
        assert c.to_phase() == p
        assert str(c) == repr(c)
        assert value(c) == i_pow(p)
    assert ComplexSign(power_of_i=5).to_phase() == 5


@pytest.mark.parametrize(
    ("arg", "exc"),
    [
        (256, OverflowError),
        (-1, OverflowError),
        (2**64, OverflowError),
        (1.0, TypeError),
        (1j, TypeError),
        ("1", TypeError),
        (None, TypeError),
    ],
)
def test_complex_sign_power_must_be_a_byte(arg, exc):
    with pytest.raises(exc) as err:
        ComplexSign(arg)
    assert str(err.value).startswith("argument 'power_of_i': ")


def test_complex_sign_equality_sees_the_raw_byte():
    assert ComplexSign(3) == ComplexSign(3) and not (ComplexSign(3) != ComplexSign(3))
    assert ComplexSign(5) != ComplexSign(1) and not (ComplexSign(5) == ComplexSign(1))
    assert str(ComplexSign(5)) == str(ComplexSign(1)) == "+i"
    assert ComplexSign(4) != ComplexSign(0)
    assert (ComplexSign(0) == 0) is False and (ComplexSign(1) == 1j) is False
    assert (ComplexSign(0) == Sign(False)) is False


def test_unreduced_product():
    product = ComplexSign(1) * ComplexSign(3)
    assert str(product) == "+1"
    assert product.to_phase() == 4
    assert product != ComplexSign(0)
    assert (ComplexSign(255) * ComplexSign(1)).to_phase() == 0


@given(BYTES, BYTES)
def test_complex_sign_product(p, q):
    a, b = ComplexSign(p), ComplexSign(q)
    product = a * b
    assert type(product) is ComplexSign
    assert product.to_phase() == (p + q) % 256
    assert value(product) == value(a) * value(b)
    assert (a.to_phase(), b.to_phase()) == (p, q)


@given(BYTES, BYTES)
def test_complex_sign_in_place_product(p, q):
    c = ComplexSign(p)
    alias = c
    c *= ComplexSign(q)
    assert c is alias
    assert c.to_phase() == (p + q) % 256
    assert value(c) == i_pow(p) * i_pow(q)


@given(BYTES, INT32)
def test_complex_sign_power(p, e):
    c = ComplexSign(p)
    result = c**e
    assert type(result) is ComplexSign
    assert value(result) == i_pow(p * e)
    assert result.to_phase() == (p * e) % 4
    assert pow(c, e) == result
    assert c.to_phase() == p


@pytest.mark.parametrize(
    ("p", "args", "shown", "phase"),
    [
        (1, (2,), "-1", 2),
        (1, (-1,), "-i", 3),
        (3, (0,), "+1", 0),
        (255, (1,), "-i", 3),
        (5, (1,), "+i", 1),
        (2, (2**31 - 1,), "-1", 2),
        (255, (2**31 - 1,), "+i", 1),
        (255, (-(2**31),), "+1", 0),
        (1, (-(2**31) + 1,), "+i", 1),
        # The modulo is accepted and ignored.
        (1, (3, 7), "-i", 3),
        (1, (3, None), "-i", 3),
        (1, (1, -(2**31)), "+i", 1),
    ],
)
def test_complex_sign_power_cases(p, args, shown, phase):
    result = pow(ComplexSign(p), *args)
    assert str(result) == shown
    assert result.to_phase() == phase


@pytest.mark.parametrize(
    "call",
    [
        lambda c: c**1.0,
        lambda c: c ** (2**31),
        lambda c: c ** (-(2**31) - 1),
        lambda c: c ** ComplexSign(1),
        lambda c: c ** Sign(False),
        lambda c: c ** "2",
        lambda c: 2**c,
        lambda c: pow(c, 2, 1.5),
        lambda c: pow(c, 2, 2**31),
        lambda c: pow(c, 2, "7"),
    ],
)
def test_complex_sign_power_refuses_other_operands(call):
    c = ComplexSign(1)
    with pytest.raises(TypeError):
        call(c)
    assert c.to_phase() == 1


# ---- both classes -------------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("left", "right"),
    [
        (lambda: Sign(False), lambda: ComplexSign(0)),
        (lambda: ComplexSign(0), lambda: Sign(False)),
        (lambda: Sign(True), lambda: -1),
        (lambda: -1, lambda: Sign(True)),
        (lambda: Sign(True), lambda: True),
        (lambda: Sign(True), lambda: 1.0),
        (lambda: ComplexSign(1), lambda: 1j),
        (lambda: 1j, lambda: ComplexSign(1)),
        (lambda: ComplexSign(1), lambda: 2),
        (lambda: ComplexSign(1), lambda: None),
    ],
)
def test_products_across_classes_are_refused(left, right):
    with pytest.raises(TypeError):
        left() * right()


@pytest.mark.parametrize(
    ("make", "other"),
    [
        (lambda: Sign(True), lambda: ComplexSign(2)),
        (lambda: Sign(True), lambda: -1),
        (lambda: ComplexSign(1), lambda: Sign(True)),
        (lambda: ComplexSign(1), lambda: 1j),
    ],
)
def test_in_place_products_across_classes_are_refused(make, other):
    target = make()
    with pytest.raises(TypeError):
        target *= other()
    assert target == make()


def test_operator_slots_return_not_implemented():
    assert Sign(False).__mul__(ComplexSign(0)) is NotImplemented
    assert Sign(False).__imul__(-1) is NotImplemented
    assert ComplexSign(0).__mul__(Sign(False)) is NotImplemented
    assert ComplexSign(0).__imul__(1j) is NotImplemented
    assert ComplexSign(1).__pow__(1.0) is NotImplemented
    assert Sign(False).__eq__(1) is NotImplemented
    assert ComplexSign(0).__eq__(Sign(False)) is NotImplemented


@pytest.mark.parametrize(
    ("make_a", "make_b"),
    [(lambda: Sign(False), lambda: Sign(True)), (lambda: ComplexSign(0), lambda: ComplexSign(1))],
)
@pytest.mark.parametrize("op", [operator.lt, operator.le, operator.gt, operator.ge])
def test_ordering_is_refused(make_a, make_b, op):
    with pytest.raises(TypeError):
        op(make_a(), make_b())


@pytest.mark.parametrize(
    ("base", "arg", "factor"),
    [(Sign, True, lambda: Sign(True)), (ComplexSign, 6, lambda: ComplexSign(1))],
)
def test_copies_are_independent_objects_of_the_base_class(base, arg, factor):
    sub = type("Sub", (base,), {})
    original = sub(arg)
    for duplicate in [
        copy.copy(original),
        copy.deepcopy(original),
        original.__copy__(),
        original.__deepcopy__({}),
    ]:
        assert type(duplicate) is base
        assert duplicate is not original
        assert duplicate == original
        assert duplicate.to_phase() == original.to_phase()
        duplicate *= factor()
        assert original.to_phase() == arg


@pytest.mark.parametrize("make", [lambda: Sign(False), lambda: ComplexSign(0)])
def test_instances_have_no_dict(make):
    with pytest.raises(AttributeError):
        make().extra = 1


@pytest.mark.parametrize(
    ("make", "squared_text"),
    [(lambda: Sign(True), "+1"), (lambda: ComplexSign(1), "-1"), (lambda: ComplexSign(3), "-1")],
)
def test_multiply_in_place_by_itself(make, squared_text):
    value = make()
    same = value
    value *= value
    assert value is same
    assert str(value) == squared_text
