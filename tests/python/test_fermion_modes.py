"""Modes: fermionic mode spaces, made by four static constructors, compared by kind and count."""

import inspect

import pytest

from _tovu import Modes

M = Modes


@pytest.mark.parametrize(
    ("make", "n_mode"),
    [
        (lambda: M.from_count(0), 0),
        (lambda: M.from_count(5), 5),
        (lambda: M.from_pair_count_spin_major(2), 4),
        (lambda: M.from_pair_count_spin_minor(3), 6),
        (lambda: M.from_pair_count_spin_minor(0), 0),
        (lambda: M.from_fock_space_dim(1), 0),
        (lambda: M.from_fock_space_dim(2), 1),
        (lambda: M.from_fock_space_dim(3), 2),
        (lambda: M.from_fock_space_dim(4), 2),
        (lambda: M.from_fock_space_dim(5), 3),
        (lambda: M.from_fock_space_dim(2**63), 63),
        (lambda: M.from_fock_space_dim(2**63 + 1), 64),
        (lambda: M.from_fock_space_dim(2**64 - 1), 64),
        (lambda: M.from_count(2**63 - 1), 2**63 - 1),
    ],
)
def test_mode_counts(make, n_mode):
    assert len(make()) == n_mode


@pytest.mark.parametrize(
    ("lhs", "rhs", "equal"),
    [
        (M.from_count(4), M.from_count(4), True),
        (M.from_count(0), M.from_fock_space_dim(1), True),
        (M.from_count(3), M.from_fock_space_dim(5), True),
        (M.from_pair_count_spin_major(2), M.from_pair_count_spin_major(2), True),
        (M.from_count(4), M.from_pair_count_spin_major(2), False),  # same length, other kind
        (M.from_pair_count_spin_major(2), M.from_pair_count_spin_minor(2), False),
        (M.from_pair_count_spin_minor(2), M.from_pair_count_spin_minor(3), False),
        (M.from_count(0), M.from_pair_count_spin_minor(0), False),
    ],
)
def test_equality_compares_kind_and_count(lhs, rhs, equal):
    assert (lhs == rhs) is equal and (rhs == lhs) is equal
    assert (lhs != rhs) is (not equal)


def test_comparisons_with_other_objects_and_ordering():
    m = M.from_count(3)
    assert (m == 3) is False and (m != 3) is True
    with pytest.raises(TypeError):
        _ = m < M.from_count(4)
    with pytest.raises(TypeError, match="unhashable"):
        hash(m)


@pytest.mark.parametrize(
    ("call", "exc", "message"),
    [
        (lambda: M.from_fock_space_dim(0), ValueError, "^Fock space dimension must be non-zero$"),
        # 2n modes must fit 64 bits: 2^63 pairs would be 2^64 modes.
        (lambda: M.from_pair_count_spin_major(2**63), OverflowError, "do not fit in an unsigned"),
        (
            lambda: M.from_pair_count_spin_minor(2**64 - 1),
            OverflowError,
            "n = 18446744073709551615",
        ),
        (lambda: M.from_count(-1), OverflowError, "argument 'n'"),
        (lambda: M.from_count(2**64), OverflowError, "argument 'n'"),
        (lambda: M.from_pair_count_spin_minor(1.0), TypeError, "argument 'n'"),
        (lambda: len(M.from_pair_count_spin_major(2**63 - 1)), OverflowError, "length does not"),
    ],
)
def test_refusals(call, exc, message):
    with pytest.raises(exc, match=message):
        call()


def test_largest_pair_count_is_accepted():
    m = M.from_pair_count_spin_minor(2**63 - 1)
    assert m == M.from_pair_count_spin_minor(2**63 - 1) != M.from_pair_count_spin_major(2**63 - 1)


@pytest.mark.parametrize(
    ("name", "doc"),
    [
        ("from_count", "Create using the first n fermionic modes."),
        ("from_pair_count_spin_major", "Create from a number of spin-orbital pairs in spin-major"),
        ("from_pair_count_spin_minor", "Create from a number of spin-orbital pairs in spin-minor"),
        ("from_fock_space_dim", "Create by taking the ceiling of the log2 of the size of the Fock"),
    ],
)
def test_static_constructors_are_documented(name, doc):
    method = getattr(M, name)
    assert method.__doc__.startswith(doc)
    assert list(inspect.signature(method).parameters) == ["n"]
