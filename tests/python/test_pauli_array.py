"""Pauli string arrays: construction from sparse strings (with the phases of coincident Paulis),
single-qubit and whole-string accessors, the dictionary form, relabelling and standardization,
and the component protocol shared by the array classes (sizing, clearing, copying, comparing and
cloning components)."""

import inspect
import re
import sys
from functools import reduce

import numpy as np
import pytest
from helpers import texts
from hypothesis import given
from hypothesis import strategies as st

from _tovu import ComplexSign, ComplexSignVec, PauliMatrix, PauliSprings, QubitPauliArray, Qubits

I, X, Y, Z = PauliMatrix.I, PauliMatrix.X, PauliMatrix.Y, PauliMatrix.Z  # noqa: E741
DIFFERENT_QUBITS = "^Qubits-based objects are based on different qubit spaces\\.$"


def array(text, qubits=None):
    """An array of the comma-separated Pauli strings in `text` ('' gives no components)."""
    if text == "":
        return QubitPauliArray(qubits if qubits is not None else Qubits.from_count(0))
    return QubitPauliArray(qubits, PauliSprings(text))


def count(n):
    return Qubits.from_count(n)


def element_error(j, n):
    return re.escape(f"Element index {j} is out-of-bounds for container of length {n}.")


def mode_error(j, n):
    modes = "1 mode" if n == 1 else f"{n} modes"
    return re.escape(
        f"Mode index {j} is out-of-bounds for component list with {modes} per component."
    )


# ---- construction ------------------------------------------------------------------------------


def test_empty_arrays():
    a = QubitPauliArray()
    assert len(a) == 0 and a.qubits == count(0)
    q = Qubits.from_inds([3, 1])
    b = QubitPauliArray(qubits=q)
    assert len(b) == 0 and b.qubits == q
    assert QubitPauliArray(q, None) == b


@pytest.mark.parametrize(
    ("text", "n_qubit", "expected"),
    [
        ("X0 Y3, Z1", 4, ["X0 Y3", "Z1"]),
        ("Z1 X0", 2, ["X0 Z1"]),
        ("(0.5, Y2), (-1j, X0)", 3, ["Y2", "X0"]),
        ("X0, I0, Y1", 2, ["X0", "", "Y1"]),
        ("X0 I5", 6, ["X0"]),
        ("I3", 4, [""]),
        ("X0 X0, Z2 Z2 Y1", 3, ["", "Y1"]),
        ("X65535", 65536, ["X65535"]),
    ],
)
def test_register_defaults_to_a_count_covering_the_text(text, n_qubit, expected):
    springs = PauliSprings(text)
    a = QubitPauliArray(springs=springs)
    assert a.qubits == count(n_qubit) == count(springs.default_n_qubit())
    assert texts(a) == expected


def test_positions_are_register_positions():
    q = Qubits.from_inds([4, 2])
    a = QubitPauliArray(q, PauliSprings("X0, Z1 Y0"))
    assert a.qubits == q
    assert texts(a) == ["X0", "Y0 Z1"]
    assert a.cmpnt_get_dict(1) == {0: Y, 1: Z}


@pytest.mark.parametrize(
    ("n", "text", "largest"),
    [(2, "X3", 3), (2, "X0, Z1 X3, Y5", 3), (1, "Z0, X1", 1), (0, "Y0", 0)],
)
def test_strings_must_fit_the_register(n, text, largest):
    for build in (
        lambda: QubitPauliArray(qubits=count(n), springs=PauliSprings(text)),
        lambda: QubitPauliArray.with_phases(count(n), PauliSprings(text)),
    ):
        with pytest.raises(IndexError, match="^" + mode_error(largest, n) + "$"):
            build()


def test_identity_tokens_do_not_need_to_fit_the_register():
    assert texts(QubitPauliArray(count(2), PauliSprings("X0 I5, I9"))) == ["X0", ""]


@pytest.mark.parametrize(
    ("text", "phase"),
    [("X0 Y0", "+i"), ("Y0 X0", "-i"), ("X1, X0 Y0 Z0", "+i"), ("X0 Y0 X0 Y0", "-1")],
)
def test_constructor_refuses_phases_other_than_one(text, phase):
    sign = "tovu::container::coeffs::complex_sign::ComplexSign"
    unity = "tovu::container::coeffs::unity::Unity"
    message = f'Value {phase} of type "{sign}" is not representable as type "{unity}"'
    with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
        QubitPauliArray(springs=PauliSprings(text))


@pytest.mark.parametrize(
    ("text", "expected", "powers"),
    [
        ("X0 Y0", ["Z0"], [1]),
        ("Y0 X0", ["Z0"], [3]),
        ("X0 X0", [""], [0]),
        ("Z0 X0, X1 Z1 X1 Z1", ["Y0", ""], [1, 2]),
        ("X0 Y1, Y1 X0", ["X0 Y1", "X0 Y1"], [0, 0]),
    ],
)
def test_with_phases(text, expected, powers):
    a, phases = QubitPauliArray.with_phases(qubits=None, springs=PauliSprings(text))
    assert type(a) is QubitPauliArray and type(phases) is ComplexSignVec
    assert texts(a) == expected
    assert [phases[i].to_phase() for i in range(len(phases))] == powers


def test_with_phases_of_nothing():
    a, phases = QubitPauliArray.with_phases(count(3), None)
    assert len(a) == 0 and len(phases) == 0 and a.qubits == count(3)


PAULI_MATRICES = {
    "I": np.eye(2, dtype=complex),
    "X": np.array([[0, 1], [1, 0]], dtype=complex),
    "Y": np.array([[0, -1j], [1j, 0]]),
    "Z": np.array([[1, 0], [0, -1]], dtype=complex),
}


def dense(per_qubit):
    """The matrix of a string given as one list of letters per qubit, each list multiplied out in
    written order."""
    factors = [
        reduce(np.matmul, (PAULI_MATRICES[c] for c in letters), np.eye(2)) for letters in per_qubit
    ]
    return reduce(np.kron, factors)


TOKENS = st.lists(st.tuples(st.sampled_from("XYZ"), st.integers(0, 2)), max_size=7)


@given(st.lists(TOKENS, min_size=1, max_size=4))
def test_phases_of_coincident_paulis_against_matrix_products(strings):
    """Writing several Paulis on one qubit stores their product; the phase dropped from the
    string is returned alongside, so phase * stored string is the written product."""
    text = ", ".join(" ".join(f"{p}{q}" for p, q in s) or "I0" for s in strings)
    springs = PauliSprings(text)
    a, phases = QubitPauliArray.with_phases(count(3), springs)
    assert len(a) == len(phases) == len(strings)
    single = QubitPauliArray(count(3), PauliSprings("X0 Y1 Z2"))
    for i, s in enumerate(strings):
        written = dense([[p for p, q in s if q == k] for k in range(3)])
        stored = dense([[str(p)] for p in a.cmpnt_get_list(i)])
        phase = 1j ** phases[i].to_phase()
        assert np.allclose(written, phase * stored)
        sign = single.cmpnt_set_from_spring(0, springs, i)
        assert sign == phases[i]
        assert single.cmpnt_equal(0, a, i)


@pytest.mark.parametrize(
    ("call", "exc", "name"),
    [
        (lambda: QubitPauliArray(springs="X0"), TypeError, "springs"),
        (lambda: QubitPauliArray(qubits=3), TypeError, "qubits"),
        (lambda: QubitPauliArray(count(1), 5), TypeError, "springs"),
        (lambda: QubitPauliArray.with_phases(count(1), "X0"), TypeError, "springs"),
    ],
)
def test_constructor_argument_types(call, exc, name):
    with pytest.raises(exc, match=f"^argument '{name}': "):
        call()


# ---- single-qubit and whole-string accessors ---------------------------------------------------


def test_single_qubit_accessors():
    a = array("I0, I0", count(3))
    assert a.cmpnt_set_pauli(0, 2, Y) is None
    assert a.cmpnt_get_list(0) == [I, I, Y]
    assert a.cmpnt_to_string(0) == "Y2"
    assert a.cmpnt_get_dict(0) == {2: Y}
    assert a.cmpnt_get_pauli(0, -1) == Y
    a.cmpnt_set_pauli(i_cmpnt=-1, i_qubit=-3, pauli=X)
    a.cmpnt_set_pauli(1, 1, Z)
    assert texts(a) == ["Y2", "X0 Z1"]
    a.cmpnt_set_pauli(1, 0, I)
    assert texts(a) == ["Y2", "Z1"]
    assert isinstance(a.cmpnt_get_pauli(1, 1), PauliMatrix)


@pytest.mark.parametrize(
    ("call", "j", "n"),
    [
        (lambda a: a.cmpnt_get_pauli(2, 0), 2, 2),
        (lambda a: a.cmpnt_get_pauli(-3, 0), -1, 2),
        (lambda a: a.cmpnt_get_pauli(0, 3), 3, 3),
        (lambda a: a.cmpnt_get_pauli(1, -4), -1, 3),
        (lambda a: a.cmpnt_get_pauli(5, 9), 5, 2),
        (lambda a: a.cmpnt_set_pauli(0, 3, X), 3, 3),
        (lambda a: a.cmpnt_set_pauli(2, 0, X), 2, 2),
        (lambda a: a.cmpnt_get_list(2), 2, 2),
        (lambda a: a.cmpnt_get_dict(-3), -1, 2),
        (lambda a: a.cmpnt_to_string(2), 2, 2),
        (lambda a: a.cmpnt_set_from_list(2, []), 2, 2),
        (lambda a: a.cmpnt_set_from_dict(2, {}), 2, 2),
        (lambda a: a.cmpnt_set_from_spring(2, PauliSprings("X0"), 0), 2, 2),
        (lambda a: a.cmpnt_set_from_spring(0, PauliSprings("X0, Y1"), 2), 2, 2),
    ],
)
def test_accessor_index_errors(call, j, n):
    a = array("X0 Z2, Y1", count(3))
    with pytest.raises(IndexError, match="^" + element_error(j, n) + "$"):
        call(a)
    assert texts(a) == ["X0 Z2", "Y1"]


def test_positions_beyond_the_first_word():
    a = array("I0, I0", count(65))
    a.cmpnt_set_pauli(0, 64, X)
    a.cmpnt_set_pauli(1, 0, X)
    assert texts(a) == ["X64", "X0"]
    assert a.cmpnt_get_list(0)[:1] + a.cmpnt_get_list(0)[63:] == [I, I, X]
    assert not a.cmpnt_equal(0, a, 1)
    a.cmpnt_set_pauli(0, 63, Z)
    a.cmpnt_set_pauli(0, 64, Y)
    assert a.cmpnt_get_dict(0) == {63: Z, 64: Y}
    a.standardize(64)
    assert texts(a) == ["Z63", "X0"]


@pytest.mark.parametrize(
    ("paulis", "expected"),
    [([X], "X0"), ([], ""), ([I, Z], "Z1"), ((Y, I, X), "Y0 X2"), ([Z, Z, Z], "Z0 Z1 Z2")],
)
def test_set_from_list_clears_and_pads_with_identities(paulis, expected):
    a = array("Y1 Z2", count(3))
    assert a.cmpnt_set_from_list(0, paulis) is None
    assert texts(a) == [expected]
    assert a.cmpnt_get_list(0) == list(paulis) + [I] * (3 - len(paulis))


@pytest.mark.parametrize(
    ("n", "paulis", "j"), [(3, [X, I, I, I], 3), (1, [X, Y], 1), (0, [], 0), (0, [X], 0)]
)
def test_set_from_list_longer_than_the_register(n, paulis, j):
    a = QubitPauliArray(count(n))
    a.append_clear()
    if n:
        a.cmpnt_set_pauli(0, 0, Z)
    before = texts(a)
    with pytest.raises(IndexError, match="^" + mode_error(j, n) + "$"):
        a.cmpnt_set_from_list(0, paulis)
    assert texts(a) == before


@pytest.mark.parametrize(
    ("paulis", "expected"),
    [({}, ""), ({2: Y, 0: X}, "X0 Y2"), ({1: I}, ""), ({1: Z, 2: I}, "Z1")],
)
def test_set_from_dict(paulis, expected):
    a = array("Y1 Z2, X0", count(3))
    assert a.cmpnt_set_from_dict(-2, paulis) is None
    assert texts(a) == [expected, "X0"]
    assert a.cmpnt_get_dict(0) == {k: p for k, p in paulis.items() if p != I}


@pytest.mark.parametrize(
    ("paulis", "exc", "pattern"),
    [
        ({3: X}, IndexError, "^" + mode_error(3, 3) + "$"),
        ({5: X, 0: Y, 3: Y}, IndexError, "^" + mode_error(5, 3) + "$"),
        ({-1: X}, OverflowError, "^argument 'paulis': "),
        ({0: 1}, TypeError, "^argument 'paulis': "),
        ({"0": X}, TypeError, "^argument 'paulis': "),
        ([X], TypeError, "^argument 'paulis': "),
    ],
)
def test_set_from_dict_errors(paulis, exc, pattern):
    a = array("Y1 Z2", count(3))
    with pytest.raises(exc, match=pattern):
        a.cmpnt_set_from_dict(0, paulis)
    assert texts(a) == ["Y1 Z2"]


@pytest.mark.parametrize(
    ("text", "i_src", "expected", "power"),
    [
        ("Z0 X0", 0, "Y0", 1),
        ("I0", 0, "", 0),
        ("X1, Y2 X1 Y2", 1, "X1", 0),
        ("X0, Y0 Z0 Z1", 1, "X0 Z1", 1),
        ("X2 X0 Z2", 0, "X0 Y2", 3),
    ],
)
def test_set_from_spring(text, i_src, expected, power):
    a = array("Z1, Y1 Z2", count(3))
    sign = a.cmpnt_set_from_spring(1, PauliSprings(text), i_src)
    assert type(sign) is ComplexSign and sign == ComplexSign(power)
    assert texts(a) == ["Z1", expected]


def test_set_from_spring_out_of_the_register():
    a = array("Z1", count(3))
    with pytest.raises(IndexError, match="^" + mode_error(5, 3) + "$"):
        a.cmpnt_set_from_spring(0, PauliSprings("X0, Y5 X1"), 1)
    assert texts(a) == ["Z1"]


# ---- dictionary form ---------------------------------------------------------------------------


def test_to_dict():
    a = array("X0, Z1", Qubits.from_inds([4, 2]))
    assert a.to_dict() == {"qubits": [4, 2], "cmpnts": "X0, Z1"}
    assert array("", count(2)).to_dict() == {"qubits": [0, 1], "cmpnts": ""}


@pytest.mark.parametrize(
    ("text", "qubits"),
    [
        ("X0 Y3, Z1", count(4)),
        ("X0, I0, Y1", Qubits.from_inds([7, 1])),
        ("I0, Y2", Qubits.from_offset(5, 3)),
        ("Z64 X0, Y1", count(65)),
        ("", count(2)),
        ("", count(0)),
    ],
)
def test_dict_round_trip(text, qubits):
    a = array(text, qubits)
    b = QubitPauliArray.from_dict(a.to_dict())
    assert b == a and type(b) is QubitPauliArray


@pytest.mark.parametrize(
    ("text", "kept"), [("I0", []), ("X0, I0", ["X0"]), ("Y1, I0, I0", ["Y1", ""])]
)
def test_trailing_identities_are_lost_in_the_dict_form(text, kept):
    a = array(text, count(2))
    b = QubitPauliArray.from_dict(dict=a.to_dict())
    assert b.qubits == a.qubits
    assert texts(b) == kept


def test_from_dict_drops_phases():
    b = QubitPauliArray.from_dict({"qubits": [3], "cmpnts": "X0 Y0, Y0 X0"})
    assert b.qubits == Qubits.from_inds([3])
    assert texts(b) == ["Z0", "Z0"]


@pytest.mark.parametrize(
    ("value", "exc", "pattern"),
    [
        ([("qubits", [0]), ("cmpnts", "X0")], TypeError, "^argument 'dict': "),
        ({"cmpnts": "X0"}, ValueError, "^missing 'qubits' key$"),
        ({"qubits": [0]}, ValueError, "^missing 'cmpnts' key$"),
        ({"qubits": "01", "cmpnts": "X0"}, TypeError, None),
        ({"qubits": [0, -1], "cmpnts": "X0"}, OverflowError, None),
        (
            {"qubits": [1, 0, 1], "cmpnts": "X0"},
            IndexError,
            "^Qubit mode 1 appears more than once in the new basis\\.$",
        ),
        ({"qubits": [0], "cmpnts": ["X0"]}, TypeError, None),
        ({"qubits": [0], "cmpnts": "Q0"}, ValueError, "^Bad parse: "),
        ({"qubits": [6, 5], "cmpnts": "X0, Y2"}, IndexError, "^" + mode_error(2, 2) + "$"),
    ],
)
def test_from_dict_errors(value, exc, pattern):
    with pytest.raises(exc, match=pattern):
        QubitPauliArray.from_dict(value)


# ---- relabelling and standardization -----------------------------------------------------------


def test_relabel_keeps_the_positions():
    a = array("X0 Z1, Y1", count(2))
    assert a.relabel(qubits=Qubits.from_inds([5, 3])) is None
    assert a.qubits == Qubits.from_inds([5, 3])
    assert texts(a) == ["X0 Z1", "Y1"]
    b = a.standardized(6)
    assert b.qubits == count(6)
    assert texts(b) == ["Z3 X5", "Y3"]


@pytest.mark.parametrize("new", [count(3), Qubits.from_inds([1, 2, 3, 4])])
def test_relabel_to_another_size(new):
    a = array("X0 Z1", Qubits.from_inds([2, 0]))
    pattern = f"^Mode counts ({len(new)} and 2|2 and {len(new)}) differ\\.$"
    with pytest.raises(IndexError, match=pattern):
        a.relabel(new)
    assert a.qubits == Qubits.from_inds([2, 0])


def test_standardize_examples():
    a = array("X0, Z1", Qubits.from_inds([4, 2]))
    b = a.standardized(5)
    assert b.qubits == count(5) and texts(b) == ["X4", "Z2"]
    assert a.qubits == Qubits.from_inds([4, 2]) and texts(a) == ["X0", "Z1"]
    c = array("X0 Y3 Z4, Z2 X4", count(5))
    assert c.standardize(n_qubit=3) is None
    assert c.qubits == count(3) and texts(c) == ["X0", "Z2"]
    d = array("X0 Y1", Qubits.from_offset(3, 2)).standardized(6)
    assert texts(d) == ["X3 Y4"]


@pytest.mark.parametrize("method", ["standardize", "standardized"])
def test_standardize_to_too_few_qubits(method):
    a = array("X0, Z1", Qubits.from_inds([4, 2]))
    with pytest.raises(IndexError, match="^" + mode_error(4, 4) + "$"):
        getattr(a, method)(4)
    assert a.qubits == Qubits.from_inds([4, 2]) and texts(a) == ["X0", "Z1"]


@given(
    st.lists(st.integers(0, 9), unique=True, max_size=5).flatmap(
        lambda inds: st.tuples(
            st.just(inds),
            st.lists(
                st.dictionaries(st.integers(0, max(len(inds) - 1, 0)), st.sampled_from("XYZ")),
                max_size=3,
            ),
            st.integers(0, 12),
        )
    )
)
def test_standardized_against_a_model(case):
    """Position k moves to qubit number inds[k]; a count register is cut or padded instead."""
    inds, cmpnts, n = case
    qubits = Qubits.from_inds(inds)
    a = QubitPauliArray(qubits)
    for c in cmpnts:
        a.append_clear()
        a.cmpnt_set_from_dict(
            -1, {k: getattr(PauliMatrix, p) for k, p in c.items() if k < len(inds)}
        )
    is_count = inds == list(range(len(inds)))
    if not is_count and max(inds) >= n:
        with pytest.raises(IndexError, match="^" + mode_error(max(inds), n) + "$"):
            a.standardized(n)
        return
    b = a.standardized(n)
    assert b.qubits == count(n) and len(b) == len(a)
    for i, c in enumerate(cmpnts):
        model = {inds[k]: p for k, p in c.items() if k < len(inds) and inds[k] < n}
        assert {k: str(p) for k, p in b.cmpnt_get_dict(i).items()} == model


# ---- the component protocol: sizing, clearing, copying -----------------------------------------


@pytest.mark.parametrize(
    ("text", "n", "expected"),
    [
        ("X0, Y1, Z2", 0, []),
        ("", 3, ["", "", ""]),
        ("X0, Y1, Z2", 2, ["X0", "Y1"]),
        ("X0, Y1", 4, ["X0", "Y1", "", ""]),
        ("X0, Y1", 2, ["X0", "Y1"]),
    ],
)
def test_resize(text, n, expected):
    a = array(text, count(3))
    assert a.resize(n=n) is None
    assert texts(a) == expected and len(a) == n
    assert a.qubits == count(3)


def test_resize_refuses_negative_sizes():
    a = array("X0", count(1))
    with pytest.raises(OverflowError, match="^argument 'n': "):
        a.resize(-1)
    assert texts(a) == ["X0"]


def test_shrinking_and_growing_leaves_cleared_components():
    a = array("X64 Z0, Y3", count(65))
    a.resize(0)
    a.resize(2)
    a.append_clear()
    assert texts(a) == ["", "", ""]
    assert a == array("I0, I0, I0", count(65))


def test_append_clear_and_cmpnt_clear():
    a = array("X0, Y1 Z0", count(2))
    assert a.append_clear() is None
    assert texts(a) == ["X0", "Z0 Y1", ""]
    assert a.cmpnt_clear(-2) is None
    assert texts(a) == ["X0", "", ""]
    assert a.cmpnt_get_list(1) == [I, I]
    with pytest.raises(IndexError, match="^" + element_error(3, 3) + "$"):
        a.cmpnt_clear(3)
    with pytest.raises(IndexError, match="^" + element_error(-1, 3) + "$"):
        a.cmpnt_clear(-4)


@pytest.mark.parametrize(
    ("i_dst", "i_src", "expected"),
    [(0, -1, ["Z2", "Y1", "Z2"]), (1, 1, ["X0", "Y1", "Z2"]), (-1, 0, ["X0", "Y1", "X0"])],
)
def test_cmpnt_copy_internal(i_dst, i_src, expected):
    a = array("X0, Y1, Z2", count(3))
    assert a.cmpnt_copy_internal(i_dst=i_dst, i_src=i_src) is None
    assert texts(a) == expected


@pytest.mark.parametrize(("i_dst", "i_src", "j"), [(5, 7, 5), (0, 7, 7), (-4, 0, -1), (0, -5, -2)])
def test_cmpnt_copy_internal_index_errors(i_dst, i_src, j):
    a = array("X0, Y1, Z2", count(3))
    with pytest.raises(IndexError, match="^" + element_error(j, 3) + "$"):
        a.cmpnt_copy_internal(i_dst, i_src)
    assert texts(a) == ["X0", "Y1", "Z2"]


def test_cmpnt_copy_external():
    a = array("X0, Y1, Z2", count(3))
    src = array("Y0 Y2, Z1", count(3))
    assert a.cmpnt_copy_external(i_dst=-1, src=src, i_src=0) is None
    a.cmpnt_copy_external(0, src, -1)
    assert texts(a) == ["Z1", "Y1", "Y0 Y2"]
    assert texts(src) == ["Y0 Y2", "Z1"]


@pytest.mark.parametrize(
    ("src", "i_dst", "i_src", "exc", "pattern"),
    [
        (array("X0", count(2)), 0, 0, ValueError, DIFFERENT_QUBITS),
        (array("X0", Qubits.from_inds([2, 1, 0])), 0, 0, ValueError, DIFFERENT_QUBITS),
        (array("X0", count(2)), 9, 9, ValueError, DIFFERENT_QUBITS),
        (array("X0", count(3)), 3, 0, IndexError, "^" + element_error(3, 3) + "$"),
        (array("X0", count(3)), 0, 1, IndexError, "^" + element_error(1, 1) + "$"),
        (array("X0", count(3)), 9, 9, IndexError, "^" + element_error(9, 3) + "$"),
        (array("X0", count(3)), 0, -2, IndexError, "^" + element_error(-1, 1) + "$"),
    ],
)
def test_cmpnt_copy_external_errors(src, i_dst, i_src, exc, pattern):
    a = array("Z0, Y1, Z2", count(3))
    with pytest.raises(exc, match=pattern):
        a.cmpnt_copy_external(i_dst, src, i_src)
    assert texts(a) == ["Z0", "Y1", "Z2"]


def test_cmpnt_copy_external_from_self_is_refused():
    a = array("Z0, Y1", count(2))
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        a.cmpnt_copy_external(0, a, 1)
    assert texts(a) == ["Z0", "Y1"]


# ---- the component protocol: comparing and cloning ---------------------------------------------


def test_cmpnt_equal():
    a = array("X0, Y1, X0", count(2))
    b = array("Y1, X0", count(2))
    assert a.cmpnt_equal(0, b, 1) and a.cmpnt_equal(-2, b, -2)
    assert not a.cmpnt_equal(0, b, 0)
    assert a.cmpnt_equal(i_lhs=0, rhs=a, i_rhs=2)
    assert not a.cmpnt_equal(0, a, 1)
    assert array("I0", count(2)).cmpnt_equal(0, array("I0", count(2)), 0)


@pytest.mark.parametrize(
    "other", [array("I0", count(3)), array("I0", Qubits.from_inds([1, 0])), array("X0", count(1))]
)
def test_cmpnt_equal_on_different_registers_is_false(other):
    a = array("I0, X0", count(2))
    assert a.cmpnt_equal(0, other, 0) is False
    assert a.cmpnt_equal(1, other, 0) is False


@pytest.mark.parametrize(("i_lhs", "i_rhs", "j", "n"), [(2, 0, 2, 2), (0, 1, 1, 1), (-3, 5, -1, 2)])
def test_cmpnt_equal_index_errors(i_lhs, i_rhs, j, n):
    a = array("X0, Y1", count(2))
    with pytest.raises(IndexError, match="^" + element_error(j, n) + "$"):
        a.cmpnt_equal(i_lhs, array("X0", count(2)), i_rhs)


@pytest.mark.parametrize(
    ("indices", "expected"),
    [
        ([2, 0, 2], ["Z2", "X0", "Z2"]),
        ([], []),
        ((-1, 1), ["Z2", "Y1"]),
        (None, ["X0", "Y1", "Z2"]),
    ],
)
def test_cmpnts_clone(indices, expected):
    a = array("X0, Y1, Z2", Qubits.from_inds([0, 2, 1]))
    b = a.cmpnts_clone(indices=indices)
    assert texts(b) == expected and b.qubits == a.qubits
    assert not b.same_as(a)
    b.resize(0)
    assert texts(a) == ["X0", "Y1", "Z2"]


def test_cmpnts_clone_of_everything_equals_the_original():
    a = array("X64, Y1, Z2", count(65))
    b = a.cmpnts_clone(None)
    assert b == a and not a.same_as(b)
    assert a.same_as(a) and a.same_as(other=a)


@pytest.mark.parametrize(("indices", "j"), [([0, 5, 7], 5), ([-4], -1), ([2, 3], 3)])
def test_cmpnts_clone_validates_every_index_first(indices, j):
    with pytest.raises(IndexError, match="^" + element_error(j, 3) + "$"):
        array("X0, Y1, Z2", count(3)).cmpnts_clone(indices)


def test_extend_appends_copies_and_refuses_another_register_unchanged():
    a, b = array("X64, Y1", count(65)), array("Z2, X64", count(65))
    a.extend(b)
    b.resize(0)
    assert texts(a) == ["X64", "Y1", "Z2", "X64"]
    with pytest.raises(ValueError, match=DIFFERENT_QUBITS):
        a.extend(array("Z2", count(66)))
    assert len(a) == 4


def test_content_hashes_are_equal_exactly_for_equal_strings():
    a = array("X64 Z0, Y1, X0 Z64, Y1", count(65))
    h = a.cmpnts_hashes()
    assert h[1] == h[3] and len(set(h.tolist())) == 3
    # The same strings in another array, and after a copy: the same hashes.
    assert array("Y1, X0 Z64", count(65)).cmpnts_hashes().tolist() == [h[1], h[2]]
    assert a.cmpnts_clone([3, 0]).cmpnts_hashes().tolist() == [h[3], h[0]]


def test_split_terms_cuts_by_hash_and_keeps_each_part_in_order():
    from _tovu import ComplexVec, RealVec

    a = array("X0, Y1, Z2, Z0 X64, Y1 Y64, Z64, X1 X2", count(65))
    coeffs = ComplexVec.from_array(np.arange(7) + 1j)
    hashes = a.cmpnts_hashes()
    parts = a.split_terms_complex(coeffs, 3)
    assert len(parts) == 3
    for j, (part, part_coeffs) in enumerate(parts):
        taken = [i for i in range(7) if hashes[i] % 3 == j]
        assert texts(part) == [texts(a)[i] for i in taken] and part.qubits == a.qubits
        assert part_coeffs.to_array() == [complex(i, 1) for i in taken]
    # A string lands in the same part whatever array it comes from.
    part_of = {s: j for j, (part, _) in enumerate(parts) for s in texts(part)}
    other = array("Z2, Z0 X64", count(65)).split_terms_real(RealVec(2), 3)
    assert {s: j for j, (part, _) in enumerate(other) for s in texts(part)} == {
        s: part_of[s] for s in ("Z2", "Z0 X64")
    }
    [(whole, _)] = a.split_terms_real(RealVec(7), 1)
    assert whole == a


@pytest.mark.parametrize(
    ("n_coeffs", "n_parts", "error", "pattern"),
    [
        (2, 2, ValueError, "^Component and coefficient counts must match\\.$"),
        (3, 0, ValueError, "^n_parts must be between 1 and 65536, got 0$"),
        (3, 65537, ValueError, "^n_parts must be between 1 and 65536, got 65537$"),
        (3, -1, OverflowError, None),
    ],
)
def test_split_terms_refusals(n_coeffs, n_parts, error, pattern):
    from _tovu import ComplexVec

    with pytest.raises(error, match=pattern):
        array("X0, Y1, Z2", count(3)).split_terms_complex(ComplexVec(n_coeffs), n_parts)


def test_cmpnts_clone_of_a_subclass_is_a_base_instance():
    sub = type("Sub", (QubitPauliArray,), {})
    a = sub(count(2), PauliSprings("X0, Y1"))
    assert isinstance(a, QubitPauliArray) and len(a) == 2
    for b in (a.cmpnts_clone(None), a.cmpnts_clone([1])):
        assert type(b) is QubitPauliArray
    assert a == a.cmpnts_clone(None)


@pytest.mark.parametrize(
    ("indices", "other", "other_indices", "expected"),
    [
        (None, "X0, Y1, Z0", None, True),
        (None, "Y1, X0, Z0", None, False),
        (None, "X0, Y1", None, False),
        ([0], "X0", None, True),
        ([0], "X0, X0", None, False),
        ([1, 0], "Z0, Y1, X0", [1, 2], True),
        ([-1, -1], "Z0", [0, -1], True),
        ([], "X1", [], True),
        (None, "", None, False),
        ([0, 9], "X0, Z1, Y1", [1, 9], False),
    ],
)
def test_cmpnts_eq(indices, other, other_indices, expected):
    a = array("X0, Y1, Z0", count(2))
    b = array(other, count(2))
    assert a.cmpnts_eq(indices, b, other_indices) is expected
    assert a.cmpnts_eq(indices=indices, other=b, other_indices=other_indices) is expected


def test_cmpnts_eq_reports_a_bad_index_only_when_it_is_reached():
    a = array("X0, Y1, Z0", count(2))
    b = array("Z1, X0, Y1", count(2))
    with pytest.raises(IndexError, match="^" + element_error(9, 3) + "$"):
        a.cmpnts_eq([0, 9], b, [1, 9])
    with pytest.raises(IndexError, match="^" + element_error(-1, 3) + "$"):
        a.cmpnts_eq([0, 1], b, [1, -4])
    assert a.cmpnts_eq([0, 1], a, None) is False
    assert a.cmpnts_eq(None, a, None) is True


@pytest.mark.parametrize(
    "other", [array("X0, Y1", count(3)), array("X0, Y1", Qubits.from_inds([1, 0]))]
)
def test_cmpnts_eq_on_different_registers_is_false(other):
    a = array("X0, Y1", count(2))
    assert a.cmpnts_eq(None, other, None) is False
    assert array("", count(2)).cmpnts_eq([], other, []) is False


@pytest.mark.parametrize(
    ("lhs", "rhs", "equal"),
    [
        (lambda: array("X0, Y1", count(2)), lambda: array("X0, Y1", count(2)), True),
        (lambda: array("X0, Y1", count(2)), lambda: array("Y1, X0", count(2)), False),
        (lambda: array("X0, Y1", count(2)), lambda: array("X0, Y1", count(3)), False),
        (lambda: array("X0", count(2)), lambda: array("X0", Qubits.from_inds([1, 0])), False),
        (lambda: array("X0", count(2)), lambda: array("X0, I0", count(2)), False),
        (lambda: array("", count(2)), lambda: array("", count(2)), True),
        (lambda: array("", count(2)), lambda: array("", count(1)), False),
        (lambda: array("Y0", count(1)), lambda: array("Z0", count(1)), False),
    ],
)
def test_equality(lhs, rhs, equal):
    a, b = lhs(), rhs()
    assert (a == b) is equal and (a != b) is not equal
    assert (b == a) is equal


def test_equality_after_different_histories():
    a = array("X0 Y64, Z3", count(65))
    a.cmpnt_set_from_dict(0, {1: Z})
    a.cmpnt_clear(1)
    a.cmpnt_set_pauli(1, 64, X)
    assert a == array("Z1, X64", count(65))


def test_comparison_with_other_classes():
    a = array("X0", count(1))
    assert (a == 1) is False and (a != "X0") is True
    assert (a == a.qubits) is False
    with pytest.raises(TypeError):
        a < a


def test_storage_size_grows_with_the_components():
    a = array("X0", count(200))
    small = sys.getsizeof(a)
    a.resize(1000)
    assert sys.getsizeof(a) > small + 1000 * 2 * 8


@pytest.mark.parametrize(
    ("method", "signature"),
    [
        ("resize", "(self, /, n)"),
        ("cmpnt_copy_external", "(self, /, i_dst, src, i_src)"),
        ("cmpnt_equal", "(self, /, i_lhs, rhs, i_rhs)"),
        ("cmpnts_eq", "(self, /, indices, other, other_indices)"),
        ("cmpnt_set_from_spring", "(self, /, i, src, i_src)"),
        ("standardized", "(self, /, n_qubit)"),
        ("from_dict", "(dict)"),
        ("with_phases", "(qubits, springs)"),
    ],
)
def test_text_signatures(method, signature):
    assert str(inspect.signature(getattr(QubitPauliArray, method))) == signature


def test_docstrings():
    assert QubitPauliArray.__doc__ == "A list of Pauli strings"
    assert QubitPauliArray.resize.__doc__ == (
        "Set the number of Pauli strings in `self`.\n"
        "Erases elements if the new size is less than the current size."
    )
    assert QubitPauliArray.same_as.__doc__ == "Return whether the two instances are the same."


@pytest.mark.parametrize("n", [2**63, 2**64 - 1, 2**62 + 1])
def test_resize_beyond_memory_raises_memory_error(n):
    a = QubitPauliArray(Qubits.from_count(1), PauliSprings("X0"))
    with pytest.raises(MemoryError):
        a.resize(n)
    assert len(a) == 1 and a.cmpnt_to_string(0) == "X0"


def test_empty_components_up_to_the_largest_count():
    """Components of 0 qubits take no words: 2^64 - 1 of them fit, one more is refused."""
    a = QubitPauliArray()
    a.resize(2**64 - 1)
    with pytest.raises(MemoryError):
        a.append_clear()
    b = QubitPauliArray()
    b.resize(2**64 - 1)
    assert a == b
    assert a.cmpnts_eq(None, b, None)


def test_from_dict_lets_a_key_comparison_error_through():
    """A key that shares the hash of "qubits" and fails to compare: its error, not a missing key."""

    class Clash:
        def __hash__(self):
            return hash("qubits")

        def __eq__(self, other):
            raise ArithmeticError("cannot compare")

    with pytest.raises(ArithmeticError, match="cannot compare"):
        QubitPauliArray.from_dict({Clash(): 1, "cmpnts": ""})
