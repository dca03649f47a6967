import copy
import inspect

import pytest
from hypothesis import given
from hypothesis import strategies as st

from _tovu import PauliMatrix, Qubits, SymplecticPart


@pytest.mark.parametrize(
    ("built", "expected"),
    [
        (lambda: Qubits.from_inds([]), Qubits.from_count(0)),
        (lambda: Qubits.from_inds([0, 1, 2]), Qubits.from_count(3)),
        (lambda: Qubits.from_inds((2, 3)), Qubits.from_offset(2, 2)),
        (lambda: Qubits.from_offset(0, 3), Qubits.from_count(3)),
        (lambda: Qubits.from_offset(7, 0), Qubits.from_count(0)),
        (lambda: Qubits.from_inds([5]), Qubits.from_offset(5, 1)),
        (lambda: Qubits.from_inds([2**64 - 2, 2**64 - 1]), Qubits.from_offset(2**64 - 2, 2)),
        (lambda: Qubits.from_hilbert_space_dim(8), Qubits.from_count(3)),
    ],
)
def test_constructors_agree_on_canonical_form(built, expected):
    assert built() == expected
    assert not (built() != expected)


@pytest.mark.parametrize(
    ("a", "b"),
    [
        (Qubits.from_inds([1, 0]), Qubits.from_count(2)),
        (Qubits.from_inds([0, 2]), Qubits.from_count(2)),
        (Qubits.from_offset(1, 2), Qubits.from_count(2)),
        (Qubits.from_offset(1, 2), Qubits.from_offset(2, 2)),
        (Qubits.from_inds([3, 1]), Qubits.from_inds([1, 3])),
        (Qubits.from_count(2), Qubits.from_count(3)),
    ],
)
def test_different_registers_are_unequal(a, b):
    assert a != b
    assert not (a == b)


@pytest.mark.parametrize(
    ("q", "n"),
    [
        (Qubits.from_count(0), 0),
        (Qubits.from_count(5), 5),
        (Qubits.from_offset(9, 4), 4),
        (Qubits.from_inds([1, 0]), 2),
        (Qubits.from_inds([10, 3, 7]), 3),
        (Qubits.from_count(2**63 - 1), 2**63 - 1),
    ],
)
def test_len(q, n):
    assert len(q) == n


def test_len_above_signed_64_bits_overflows():
    with pytest.raises(OverflowError):
        len(Qubits.from_count(2**63))


@pytest.mark.parametrize(
    ("dim", "n_qubit"),
    [(1, 0), (2, 1), (3, 2), (4, 2), (5, 3), (2**40, 40), (2**40 + 1, 41), (2**64 - 1, 64)],
)
def test_from_hilbert_space_dim_is_ceil_log2(dim, n_qubit):
    assert Qubits.from_hilbert_space_dim(dim) == Qubits.from_count(n_qubit)


def test_from_hilbert_space_dim_zero():
    with pytest.raises(ValueError, match="^Hilbert space dimension must be non-zero$"):
        Qubits.from_hilbert_space_dim(0)


@pytest.mark.parametrize(("inds", "repeated"), [([1, 3, 1], 1), ([1, 3, 1, 3], 1), ([4, 2, 2], 2)])
def test_from_inds_reports_first_repeat(inds, repeated):
    with pytest.raises(IndexError) as err:
        Qubits.from_inds(inds)
    assert str(err.value) == f"Qubit mode {repeated} appears more than once in the new basis."


@pytest.mark.parametrize(
    ("call", "exc"),
    [
        (lambda: Qubits.from_count(-1), OverflowError),
        (lambda: Qubits.from_count(2**64), OverflowError),
        (lambda: Qubits.from_offset(-1, 2), OverflowError),
        (lambda: Qubits.from_inds([0, -1]), OverflowError),
        (lambda: Qubits.from_count(1.0), TypeError),
        (lambda: Qubits.from_inds("012"), TypeError),
        (lambda: Qubits.from_inds({1, 2}), TypeError),
        (lambda: Qubits.from_inds([0, None]), TypeError),
        (lambda: Qubits.from_offset(2**64 - 1, 2), OverflowError),
        (lambda: Qubits.from_offset(3, 2**64 - 2), OverflowError),
        (lambda: Qubits(), TypeError),
    ],
)
def test_bad_arguments(call, exc):
    with pytest.raises(exc):
        call()


def test_largest_offset_register_fits():
    assert len(Qubits.from_offset(2**64 - 2, 2)) == 2


def test_registers_compare_only_with_registers():
    q = Qubits.from_count(2)
    assert (q == 2) is False
    assert (q != 2) is True
    with pytest.raises(TypeError):
        q < q  # noqa: B015


def test_qubits_is_final_and_slotless():
    with pytest.raises(TypeError):
        type("Sub", (Qubits,), {})
    with pytest.raises(AttributeError):
        Qubits.from_count(1).extra = 1


def test_text_signatures():
    assert str(inspect.signature(Qubits.from_offset)) == "(i, n)"
    assert str(inspect.signature(Qubits.from_inds)) == "(inds)"
    assert Qubits.from_count.__doc__ == "Create using the first n modes of the default register."


# ---- PauliMatrix and SymplecticPart -------------------------------------------------------------

PAULIS = [("I", 0, PauliMatrix.I), ("X", 1, PauliMatrix.X), ("Y", 2, PauliMatrix.Y)]
PAULIS.append(("Z", 3, PauliMatrix.Z))
PARTS = [("X", 0, SymplecticPart.X), ("Z", 1, SymplecticPart.Z)]


@pytest.mark.parametrize(("text", "value", "member"), PAULIS + PARTS)
def test_members(text, value, member):
    assert int(member) == value
    assert str(member) == repr(member) == text
    assert getattr(type(member), text) is member
    assert type(member).ALL[value] is member
    assert copy.copy(member) == member
    assert copy.deepcopy(member) == member
    assert type(copy.copy(member)) is type(member)


@pytest.mark.parametrize("cls", [PauliMatrix, SymplecticPart])
def test_all_lists_are_made_once(cls):
    assert cls.ALL is cls.ALL
    assert [int(m) for m in cls.ALL] == list(range(len(cls.ALL)))
    assert str(cls.ALL) == "[" + ", ".join(str(m) for m in cls.ALL) + "]"


def test_member_comparisons():
    assert PauliMatrix.X == PauliMatrix.ALL[1]
    assert PauliMatrix.X != PauliMatrix.Y
    assert (PauliMatrix.X == 1) is False
    assert (PauliMatrix.X != 1) is True
    assert (PauliMatrix.X == SymplecticPart.X) is False
    with pytest.raises(TypeError):
        PauliMatrix.X < PauliMatrix.Y  # noqa: B015


@pytest.mark.parametrize("cls", [PauliMatrix, SymplecticPart])
def test_enumerations_cannot_be_built_or_changed(cls):
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    with pytest.raises(TypeError):
        cls.X = cls.ALL[0]
    assert cls.X is cls.ALL[int(cls.X)]


def test_pauli_matrix_is_not_an_index():
    with pytest.raises(TypeError):
        [0, 1][PauliMatrix.X]


@given(st.lists(st.integers(0, 2**64 - 1) | st.integers(0, 6), max_size=8))
def test_from_inds_against_a_reference(inds):
    seen = set()
    repeat = next((i for i in inds if i in seen or seen.add(i)), None)
    if repeat is not None:
        with pytest.raises(IndexError, match=f"^Qubit mode {repeat} appears"):
            Qubits.from_inds(inds)
        return
    q = Qubits.from_inds(inds)
    assert len(q) == len(inds)
    is_run = inds == list(range(inds[0], inds[0] + len(inds))) if inds else True
    if is_run:
        assert q == Qubits.from_offset(inds[0] if inds else 0, len(inds))
    else:
        assert q != Qubits.from_count(len(inds))
        fits = [o for o in set(inds) if o + len(inds) - 1 < 2**64]
        assert all(q != Qubits.from_offset(o, len(inds)) for o in fits)
    assert q == Qubits.from_inds(list(inds))
