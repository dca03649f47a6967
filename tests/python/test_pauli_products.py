"""Products of Pauli strings, their phases, commutation, counts and the compatibility matrix,
against dense Kronecker products of the 2x2 matrices."""

import functools
import itertools
import random

import numpy as np
import pytest

from _tovu import ComplexSign, PauliMatrix, PauliSprings, QubitPauliArray, Qubits

P = PauliMatrix
MATRICES = {
    0: np.eye(2, dtype=complex),
    1: np.array([[0, 1], [1, 0]], dtype=complex),
    2: np.array([[0, -1j], [1j, 0]], dtype=complex),
    3: np.array([[1, 0], [0, -1]], dtype=complex),
}
MEMBERS = [P.I, P.X, P.Y, P.Z]
DIFFERENT = "Qubits-based objects are based on different qubit spaces."


def codes(array, i):
    return [int(p) for p in array.cmpnt_get_list(i)]


def dense(code_list):
    # Position 0 is the rightmost factor; any fixed convention serves, the products agree.
    return functools.reduce(np.kron, [MATRICES[c] for c in reversed(code_list)], np.eye(1))


def array_of(strings, n):
    """An array on n qubits holding the given lists of Pauli codes."""
    a = QubitPauliArray(Qubits.from_count(n))
    a.resize(len(strings))
    for i, s in enumerate(strings):
        a.cmpnt_set_from_list(i, [MEMBERS[c] for c in s])
    return a


def power(sign):
    return sign.to_phase() % 4


def random_strings(rng, n, count):
    return [[rng.randrange(4) for _ in range(n)] for _ in range(count)]


def two_qubit_pairs():
    strings = [list(s) for s in itertools.product(range(4), repeat=2)]
    return [(p, q) for p in strings for q in strings]


def random_pairs():
    rng = random.Random(11)
    return [
        (p, q)
        for n in (1, 3, 4, 5)
        for p, q in zip(random_strings(rng, n, 40), random_strings(rng, n, 40), strict=True)
    ]


@pytest.mark.parametrize("p, q", two_qubit_pairs() + random_pairs())
def test_products_phases_and_commutation_against_dense_matrices(p, q):
    n = len(p)
    a = array_of([p, q], n)
    k = power(a.cmpnt_phase_of_mul(0, a, 1))
    product, phase = a.cmpnt_mul(0, a, 1)
    assert power(phase) == k and product.qubits == a.qubits and len(product) == 1
    r = codes(product, 0)
    assert np.allclose(dense(p) @ dense(q), 1j**k * dense(r))
    commutes = np.allclose(dense(p) @ dense(q), dense(q) @ dense(p))
    assert a.cmpnt_commutes_with(0, a, 1) is commutes
    # In place, internal and external, with and without the phase.
    b = array_of([p, q], n)
    assert power(b.cmpnt_imul_internal(0, 1)) == k and codes(b, 0) == r and codes(b, 1) == q
    b = array_of([p], n)
    assert power(b.cmpnt_imul_external(0, a, 1)) == k and codes(b, 0) == r
    b = array_of([q, p], n)
    assert b.cmpnt_matrices_imul_internal(1, 0) is None and codes(b, 1) == r
    b = array_of([p], n)
    assert b.cmpnt_matrices_imul_external(0, a, -1) is None and codes(b, 0) == r
    for pauli in MEMBERS:
        assert a.cmpnt_count(0, pauli) == p.count(int(pauli))


def test_pairwise_products_against_dense_matrices():
    rng = random.Random(5)
    ps, qs = random_strings(rng, 4, 30), random_strings(rng, 4, 30)
    lhs, rhs = array_of(ps, 4), array_of(qs, 4)
    out, phases = lhs.cmpnts_mul_pairwise(rhs)
    assert len(out) == len(phases) == 30 and out.qubits == lhs.qubits
    commute = lhs.cmpnts_commute_pairwise(rhs)
    assert commute.dtype == np.bool_ and commute.shape == (30,)
    for i, (p, q) in enumerate(zip(ps, qs, strict=True)):
        k = power(phases[i])
        assert np.allclose(dense(p) @ dense(q), 1j**k * dense(codes(out, i)))
        pq, qp = dense(p) @ dense(q), dense(q) @ dense(p)
        assert commute[i] == np.allclose(pq, qp)


@pytest.mark.parametrize(
    "lhs, rhs, product, k",
    [
        ("X0", "Y0", "Z0", 1),
        ("Y0", "X0", "Z0", 3),
        ("Y0", "Z0", "X0", 1),
        ("Z0", "X0", "Y0", 1),
        ("X0", "Z0", "Y0", 3),
        ("Z0", "Y0", "X0", 3),
        ("Y0", "Y0", "", 0),
        ("", "Z0", "Z0", 0),
    ],
)
def test_single_qubit_products(lhs, rhs, product, k):
    a = QubitPauliArray(Qubits.from_count(1), PauliSprings(f"{lhs}, {rhs}"))
    out, phase = a.cmpnt_mul(0, a, 1)
    assert out.cmpnt_to_string(0) == product and phase.to_phase() == k


@pytest.mark.parametrize("n", [63, 64, 65, 130])
def test_phases_sum_across_words(n):
    lhs = QubitPauliArray(Qubits.from_count(n), PauliSprings(" ".join(f"X{q}" for q in range(n))))
    rhs = QubitPauliArray(Qubits.from_count(n), PauliSprings(" ".join(f"Y{q}" for q in range(n))))
    assert lhs.cmpnt_phase_of_mul(0, rhs, 0).to_phase() == n % 4
    assert rhs.cmpnt_phase_of_mul(0, lhs, 0).to_phase() == (-n) % 4
    assert lhs.cmpnt_commutes_with(0, rhs, 0) is (n % 2 == 0)
    out, phases = lhs.cmpnts_mul_pairwise(rhs)
    assert phases[0].to_phase() == n % 4 and out.cmpnt_count(0, P.Z) == n
    assert lhs.cmpnt_imul_external(0, rhs, 0).to_phase() == n % 4
    assert lhs.cmpnt_count(0, P.Z) == n and lhs.cmpnt_count(0, P.I) == 0


@pytest.mark.parametrize("n", [0, 1, 63, 64, 65, 130])
def test_count_of_identity_is_the_qubit_count(n):
    a = QubitPauliArray(Qubits.from_count(n))
    a.append_clear()
    assert a.cmpnt_count(0, P.I) == n
    assert [a.cmpnt_count(0, p) for p in (P.X, P.Y, P.Z)] == [0, 0, 0]
    if n:
        a.cmpnt_set_pauli(0, -1, P.Y)
        assert a.cmpnt_count(0, P.I) == n - 1 and a.cmpnt_count(0, P.Y) == 1


@pytest.mark.parametrize("i_rhs", [1, -2])
@pytest.mark.parametrize("method", ["cmpnt_imul_internal", "cmpnt_matrices_imul_internal"])
def test_internal_product_with_itself_clears(method, i_rhs):
    a = QubitPauliArray(None, PauliSprings("X0 Y1 Z70, Z3"))
    result = getattr(a, method)(1 if i_rhs == 1 else 0, i_rhs)
    assert a.cmpnt_to_string(0 if i_rhs == -2 else 1) == ""
    if method == "cmpnt_imul_internal":
        assert result.to_phase() == 0


def test_reading_methods_change_nothing():
    a = QubitPauliArray(None, PauliSprings("X0 Y1, Z0 Z1"))
    before = a.cmpnts_clone(None)
    a.cmpnt_phase_of_mul(0, a, 1)
    a.cmpnt_commutes_with(0, a, 1)
    a.cmpnt_mul(0, a, 1)
    a.cmpnts_mul_pairwise(a)
    a.compatibility_matrix()
    a.cmpnt_count(0, P.X)
    assert a == before


@pytest.mark.parametrize("lhs, rhs, commutes", [("X0 X1", "Z0 Z1", True), ("X0", "Z0", False)])
def test_commutation_examples(lhs, rhs, commutes):
    a = QubitPauliArray(Qubits.from_count(2), PauliSprings(f"{lhs}, {rhs}"))
    assert a.cmpnt_commutes_with(0, a, 1) is commutes


@pytest.mark.parametrize("n_qubit, n", [(3, 20), (5, 40), (70, 25)])
def test_compatibility_matrix_against_pairwise_commutation(n_qubit, n):
    rng = random.Random(n_qubit)
    strings = random_strings(rng, n_qubit, n)
    # Make commuting and anticommuting pairs both likely on many qubits.
    if n_qubit > 5:
        strings = [[c if rng.random() < 0.05 else 0 for c in s] for s in strings]
    a = array_of(strings, n_qubit)
    m = a.compatibility_matrix()
    assert m.dtype == np.uint8 and m.shape == (n, n)
    assert m.flags.c_contiguous and m.flags.owndata and m.flags.writeable
    expected = [[int(a.cmpnt_commutes_with(i, a, j)) for j in range(n)] for i in range(n)]
    assert m.tolist() == expected
    assert (m == m.T).all() and (np.diag(m) == 1).all() and 0 < m.sum() < n * n


def test_compatibility_matrix_of_an_empty_array():
    m = QubitPauliArray(Qubits.from_count(3)).compatibility_matrix()
    assert m.shape == (0, 0) and m.dtype == np.uint8


def test_pairwise_product_of_empty_arrays():
    out, phases = QubitPauliArray().cmpnts_mul_pairwise(QubitPauliArray())
    assert len(out) == 0 and len(phases) == 0
    assert QubitPauliArray().cmpnts_commute_pairwise(QubitPauliArray()).shape == (0,)


@pytest.mark.parametrize("method", ["cmpnts_mul_pairwise", "cmpnts_commute_pairwise"])
def test_pairwise_refusals(method):
    a = QubitPauliArray(Qubits.from_count(2), PauliSprings("X0, Y1"))
    b = QubitPauliArray(Qubits.from_count(2), PauliSprings("X0"))
    with pytest.raises(ValueError, match="^Input arrays must have the same length$"):
        getattr(a, method)(b)
    # The registers are compared before the lengths.
    c = QubitPauliArray(Qubits.from_count(3), PauliSprings("X0"))
    with pytest.raises(ValueError, match=f"^{DIFFERENT}$"):
        getattr(a, method)(c)


INDEXED = [
    "cmpnt_phase_of_mul",
    "cmpnt_mul",
    "cmpnt_imul_external",
    "cmpnt_matrices_imul_external",
]


@pytest.mark.parametrize("method", INDEXED)
def test_indices_are_checked_before_the_registers(method):
    a = QubitPauliArray(Qubits.from_count(2), PauliSprings("X0, Y1"))
    other = QubitPauliArray(Qubits.from_count(3), PauliSprings("Z2"))
    before = a.cmpnts_clone(None)
    with pytest.raises(IndexError, match=r"^Element index 2 is out-of-bounds .* length 2\.$"):
        getattr(a, method)(2, other, 5)
    with pytest.raises(IndexError, match=r"^Element index 5 is out-of-bounds .* length 1\.$"):
        getattr(a, method)(0, other, 5)
    with pytest.raises(ValueError, match=f"^{DIFFERENT}$"):
        getattr(a, method)(0, other, 0)
    assert a == before


def test_commutes_with_checks_the_registers_first():
    a = QubitPauliArray(Qubits.from_count(2), PauliSprings("X0"))
    other = QubitPauliArray(Qubits.from_count(3), PauliSprings("Z2"))
    with pytest.raises(ValueError, match=f"^{DIFFERENT}$"):
        a.cmpnt_commutes_with(7, other, 7)
    with pytest.raises(IndexError, match=r"^Element index 7 .* length 1\.$"):
        a.cmpnt_commutes_with(7, a, 0)
    with pytest.raises(IndexError, match=r"^Element index 3 .* length 1\.$"):
        a.cmpnt_commutes_with(0, a, -2 + 5)


@pytest.mark.parametrize("method", ["cmpnt_imul_internal", "cmpnt_matrices_imul_internal"])
def test_internal_forms_check_both_indices(method):
    a = QubitPauliArray(None, PauliSprings("X0, Y1"))
    with pytest.raises(IndexError, match=r"^Element index 2 .* length 2\.$"):
        getattr(a, method)(2, 0)
    with pytest.raises(IndexError, match=r"^Element index -1 .* length 2\.$"):
        getattr(a, method)(0, -3)
    assert a.to_dict()["cmpnts"] == "X0, Y1"


@pytest.mark.parametrize("method", ["cmpnt_imul_external", "cmpnt_matrices_imul_external"])
def test_self_as_rhs_of_an_external_form_is_a_borrow_error(method):
    a = QubitPauliArray(None, PauliSprings("X0, Y0"))
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        getattr(a, method)(0, a, 1)
    assert a.to_dict()["cmpnts"] == "X0, Y0"


def test_argument_types():
    a = QubitPauliArray(None, PauliSprings("X0"))
    with pytest.raises(TypeError, match="argument 'pauli'"):
        a.cmpnt_count(0, 1)
    with pytest.raises(TypeError, match="argument 'rhs'"):
        a.cmpnt_mul(0, "X0", 0)
    with pytest.raises(TypeError, match="argument 'i_lhs'"):
        a.cmpnt_phase_of_mul(0.0, a, 0)
    assert isinstance(a.cmpnt_phase_of_mul(i_lhs=0, rhs=a, i_rhs=0), ComplexSign)


def test_compatibility_matrix_too_large_is_memory_error():
    # Components of 0 qubits cost no storage, but their matrix needs n * n bytes.
    a = QubitPauliArray(Qubits.from_count(0))
    a.resize(1 << 32)  # 2^64 bytes: beyond the size type
    with pytest.raises(MemoryError):
        a.compatibility_matrix()
    a.resize(1 << 31)  # 2^62 bytes: a size, but no such memory
    with pytest.raises(MemoryError):
        a.compatibility_matrix()
    assert len(a) == 1 << 31
