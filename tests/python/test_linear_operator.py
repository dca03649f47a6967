"""Operators as SciPy LinearOperators on dense vectors (PauliSum and FermionSum
.as_linear_operator) and PauliSum.expectation on a dense state, against the sparse matrices of
to_sparse (themselves checked against dense NumPy matrices in test_pauli_lincomb.py and
test_normal_on_states.py), with the same arguments."""

import numpy as np
import pytest
from helpers import keyboard_interrupt_during_call, vec
from scipy.sparse.linalg import eigsh

from _tovu import ComplexVec, NormalFermionOperatorArray, QubitPauliArray
from tovu import FermionSum, PauliSum
from tovu.chem import fermi_hubbard


def random_pauli_sum(rng, n, n_terms, kind, n_patterns=None, varying=None):
    """`n_terms` random strings on n qubits whose X patterns (the qubits with X or Y) come from
    `n_patterns` random ones (any, when None), so that groups of one pattern hold several terms;
    with `varying` (qubits), the Z patterns of a group differ only there. With kind "real", every
    term contributes a real value (coefficient i^(number of Y) times a real number), else the
    coefficients are complex."""
    patterns = None if n_patterns is None else rng.integers(0, 2, size=(n_patterns, 2, n))
    terms = []
    for _ in range(n_terms):
        x, z = rng.integers(0, 2, size=(2, n))
        if patterns is not None:
            x, z0 = patterns[rng.integers(len(patterns))]
            if varying is not None:
                z = z0.copy()
                z[varying] = rng.integers(0, 2, size=len(varying))
        letters = {(0, 0): "", (1, 0): "X", (1, 1): "Y", (0, 1): "Z"}
        text = " ".join(
            f"{letters[int(a), int(b)]}{q}"
            for q, (a, b) in enumerate(zip(x, z, strict=True))
            if a or b
        )
        if kind == "real":
            coeff = complex(rng.normal()) * 1j ** sum(
                int(a) & int(b) for a, b in zip(x, z, strict=True)
            )
        else:
            coeff = complex(rng.normal(), rng.normal())
        terms.append((text, coeff))
    return PauliSum.from_list(terms, n) if terms else PauliSum(n)


def random_fermion_sum(rng, n, n_terms, conserving):
    """Random products of up to four ladder operators on n modes with complex coefficients (not
    Hermitian); with `conserving`, as many creators as annihilators in each."""
    terms = []
    for _ in range(n_terms):
        k = int(rng.integers(1, 3))
        ops = rng.choice(n, size=min(2 * k, n), replace=False)
        if conserving:
            daggers = [True] * (len(ops) // 2) + [False] * (len(ops) - len(ops) // 2)
        else:
            daggers = list(rng.integers(0, 2, size=len(ops)).astype(bool))
        text = " ".join(f"F{o}" + ("^" if d else "") for o, d in zip(ops, daggers, strict=True))
        terms.append((text, complex(rng.normal(), rng.normal())))
    terms.append(("F0^ F0", 0.5))  # a number operator: the diagonal
    return FermionSum.from_list(terms, n)


def vectors(rng, dim, dtype, k=None):
    shape = (dim,) if k is None else (dim, k)
    v = rng.normal(size=shape)
    return v + 1j * rng.normal(size=shape) if dtype is complex else v


def check_products(op, matrix, rng):
    """matvec, matmat (k = 1 and 3), rmatvec and rmatmat of `op` against the sparse `matrix`,
    for real and complex inputs, and the dtypes of the results."""
    assert op.shape == matrix.shape
    dim = matrix.shape[0]
    adjoint = matrix.conj().T.tocsr()
    tol = 1e-12 * max(1.0, float(np.abs(matrix).sum()))
    for dtype in (float, complex):
        v, m = vectors(rng, dim, dtype), vectors(rng, dim, dtype, 3)
        for got, want in [
            (op.matvec(v), matrix @ v),
            (op @ v, matrix @ v),
            (op.matmat(m), matrix @ m),
            (op.matvec(v[:, None]), matrix @ v[:, None]),
            (op.rmatvec(v), adjoint @ v),
            (op.rmatmat(m), adjoint @ m),
        ]:
            assert got.shape == want.shape
            assert got.dtype == np.result_type(op.dtype, dtype)
            np.testing.assert_allclose(got, want, rtol=0, atol=tol)


@pytest.mark.parametrize("kind", ["real", "complex"])
@pytest.mark.parametrize("n", range(9))
def test_pauli_products_equal_the_sparse_matrix_on_the_whole_space_and_every_weight(n, kind):
    rng = np.random.default_rng(10 * n + len(kind))
    # Many strings over few X patterns (groups of many terms: the transform and the cubes) and
    # a few over any pattern (groups of one).
    h = random_pauli_sum(rng, n, 40, kind, n_patterns=3) + random_pauli_sum(rng, n, 8, kind)
    if n > 0:
        h += random_pauli_sum(rng, n, 30, kind, n_patterns=2, varying=[0, n - 1])
    op = h.as_linear_operator()
    assert op.dtype == (np.float64 if kind == "real" else np.complex128)
    check_products(op, h.to_sparse(), rng)
    for w in range(n + 1):
        op, matrix = h.as_linear_operator(hamming_weight=w), h.to_sparse(hamming_weight=w)
        assert op.dtype == matrix.dtype
        check_products(op, matrix, rng)


@pytest.mark.parametrize("kind", ["real", "complex"])
def test_pauli_products_on_many_tiles(kind):
    """14 qubits: several tiles of rows, X patterns reaching other tiles, groups of every size."""
    rng = np.random.default_rng(7)
    h = random_pauli_sum(rng, 14, 150, kind, n_patterns=12) + random_pauli_sum(rng, 14, 30, kind)
    h += PauliSum.from_list([(f"Z{q} Z{(q + 5) % 14}", 0.25) for q in range(14)], 14)
    h += random_pauli_sum(rng, 14, 60, kind, n_patterns=4, varying=[1, 5, 13])
    check_products(h.as_linear_operator(), h.to_sparse(), rng)
    check_products(h.as_linear_operator(hamming_weight=6), h.to_sparse(hamming_weight=6), rng)


def test_the_zero_sum_and_no_qubits():
    op = PauliSum(3).as_linear_operator()
    assert op.dtype == np.float64 and op.shape == (8, 8)
    assert np.array_equal(op @ np.ones(8), np.zeros(8))
    op = PauliSum.from_list([("", 2.5)], 0).as_linear_operator()
    assert np.array_equal(op @ np.array([2.0]), [5.0])


@pytest.mark.parametrize(
    "args, kwargs",
    [((), {}), ((4,), {}), ((4,), {"sz": 0}), ((3,), {"sz": 0.5}), ((0,), {}), ((8,), {})],
)
def test_hubbard_products_equal_the_sparse_matrix(args, kwargs):
    rng = np.random.default_rng(3)
    h = fermi_hubbard(2, 2, 1.0, 4.0, chemical_potential=0.3)
    op = h.as_linear_operator(*args, **kwargs)
    matrix = h.to_sparse(*args, **kwargs)
    assert op.dtype == matrix.dtype == np.float64
    check_products(op, matrix, rng)


@pytest.mark.parametrize("n", [1, 4, 7, 11])
def test_random_fermion_sums_in_every_sector(n):
    rng = np.random.default_rng(n)
    f = random_fermion_sum(rng, n, 30, conserving=True)
    for n_e in range(n + 1):
        check_products(f.as_linear_operator(n_e), f.to_sparse(n_e), rng)
        for sz in {(n_e - 2 * down) / 2 for down in range(n_e + 1)}:
            try:
                matrix = f.to_sparse(n_e, sz=sz)
            except ValueError:  # no state has this spin projection
                with pytest.raises(ValueError):
                    f.as_linear_operator(n_e, sz=sz)
                continue
            check_products(f.as_linear_operator(n_e, sz=sz), matrix, rng)


@pytest.mark.parametrize("n", [0, 3, 6, 13])
def test_fermion_products_on_the_whole_space(n):
    """Through the layer (the Jordan-Wigner strings) and straight from the ladder products
    through the kernel (conditions on occupations, products that change the electron count)."""
    rng = np.random.default_rng(n)
    f = random_fermion_sum(rng, n, 40 if n < 13 else 300, conserving=False) if n else FermionSum(0)
    matrix = f.to_sparse()
    check_products(f.as_linear_operator(), matrix, rng)
    for dtype in (float, complex):
        v = vectors(rng, 1 << n, dtype)
        got = NormalFermionOperatorArray.lincomb_apply_dense_complex(
            f.ops, vec(ComplexVec, list(f.coeffs)), v
        )
        np.testing.assert_allclose(got, matrix @ v, rtol=0, atol=1e-12 * len(f) * 10)


def test_atol_leaves_out_small_terms_as_to_sparse_does():
    f = FermionSum.from_list([("F0^ F1", 1.0), ("F1^ F0", 1.0), ("F0^ F0", 1e-13)], 2)
    for args in [(), (1,)]:
        for atol in [0.0, 1e-12]:
            op = f.as_linear_operator(*args, atol=atol)
            matrix = f.to_sparse(*args, atol=atol)
            assert np.array_equal(op @ np.eye(matrix.shape[0]), matrix.toarray())


def test_nan_and_infinity_reach_the_rows_the_matrix_gives_them():
    """A NaN coefficient spoils the entries of its X pattern only; a NaN or an infinity in the
    vector reaches the rows whose stored entries meet it, as with the sparse matrix, not the
    rows where the entries of its column sum to exactly zero."""
    h = PauliSum.from_list(
        [("X0", float("nan")), ("Z0 Z1", 1.0), ("Z1", 1.0), ("X1 X2", 2.0), ("Y1 Y2", 2.0)], 3
    )
    op, matrix = h.as_linear_operator(), h.to_sparse()
    v = np.arange(1.0, 9.0)
    np.testing.assert_array_equal(op @ v, matrix @ v)
    assert np.isnan(op @ v).all()
    h = h[1:]
    op, matrix = h.as_linear_operator(), h.to_sparse()
    for bad in [float("nan"), float("inf")]:
        v = np.arange(1.0, 9.0)
        v[3] = bad
        np.testing.assert_array_equal(op @ v, (matrix @ v).real)
        assert np.isfinite(op @ v).any() and not np.isfinite(op @ v).all()
    h = random_pauli_sum(np.random.default_rng(0), 5, 40, "real", n_patterns=2)
    h += PauliSum.from_list([("Z0 Z3", float("inf")), ("X1 X2", float("nan"))], 5)
    v = np.random.default_rng(1).normal(size=32)
    np.testing.assert_array_equal(h.as_linear_operator() @ v, (h.to_sparse() @ v).real)


def test_products_and_expectations_are_the_same_bits_on_any_number_of_threads(monkeypatch):
    rng = np.random.default_rng(5)
    h = random_pauli_sum(rng, 14, 300, "complex", n_patterns=40) + random_pauli_sum(
        rng, 14, 60, "complex"
    )
    f = fermi_hubbard(3, 2, 1.0, 4.0)
    v, m = vectors(rng, 1 << 14, complex), vectors(rng, 1 << 14, float, 2)
    sector = vectors(rng, 400, float)  # 6 of 12 modes, sz = 0
    # A sector large enough to be split among threads: 12,870 rows, hundreds of X patterns.
    wide = random_pauli_sum(rng, 16, 1200, "complex")
    weight8 = vectors(rng, 12870, complex, 2)
    results = {}
    for n_threads in (1, 2, 3):
        monkeypatch.setenv("TOVU_NUM_THREADS", str(n_threads))
        op = h.as_linear_operator()
        results[n_threads] = (
            op @ v,
            op @ m,
            op.rmatvec(v),
            h.expectation(v),
            f.as_linear_operator(6, sz=0) @ sector,
            f.as_linear_operator() @ vectors(np.random.default_rng(0), 4096, float),
            wide.as_linear_operator(hamming_weight=8) @ weight8,
        )
    for n_threads in (2, 3):
        for one, other in zip(results[1], results[n_threads], strict=True):
            assert np.array_equal(one, other), n_threads


def test_eigsh_through_the_operator_finds_the_lowest_eigenvalue():
    h = fermi_hubbard(3, 2, 1.0, 4.0)
    matrix = h.to_sparse(6, sz=0)
    want = np.linalg.eigvalsh(matrix.toarray())[0]
    got = eigsh(h.as_linear_operator(6, sz=0), k=1, which="SA")[0][0]
    assert abs(got - want) < 1e-9
    # The whole space of 4096 states, against the solver on the sparse matrix.
    q = h.to_qubits("jordan_wigner")
    got = eigsh(q.as_linear_operator(), k=1, which="SA")[0][0]
    assert abs(got - eigsh(q.to_sparse(), k=1, which="SA")[0][0]) < 1e-9
    assert abs(got - want) > 0.1  # the whole space's lowest state has another electron count


@pytest.mark.parametrize("kind", ["real", "complex"])
@pytest.mark.parametrize("n", [0, 1, 5, 13])
def test_dense_expectation_is_the_vdot_with_the_matrix(n, kind):
    rng = np.random.default_rng(n)
    h = random_pauli_sum(rng, n, 60, kind, n_patterns=4) + random_pauli_sum(rng, n, 10, kind)
    matrix = h.to_sparse()
    for dtype in (float, complex):
        psi = vectors(rng, 1 << n, dtype)
        got, want = h.expectation(psi), np.vdot(psi, matrix @ psi)
        assert isinstance(got, complex)
        assert abs(got - want) <= 1e-12 * max(1.0, abs(want))
    # A state of the register's QubitStates keeps working.
    from tovu import QubitStates

    states = QubitStates.from_occupations([[0] * n, [1] * n], [0.6, 0.8j]) if n else None
    if states is not None:
        dense = np.zeros(1 << n, dtype=complex)
        dense[0], dense[-1] = 0.6, 0.8j
        assert abs(h.expectation(states) - h.expectation(dense)) < 1e-12


def test_the_operator_is_a_copy_of_the_sum():
    h = PauliSum.from_list([("X0", 1.0)], 1)
    op = h.as_linear_operator()
    h += PauliSum.from_list([("Z0", 5.0)], 1)
    assert np.array_equal(op @ np.array([1.0, 0.0]), [0.0, 1.0])
    assert np.array_equal(op.rmatvec(np.array([1.0, 0.0])), [0.0, 1.0])


def test_layouts_other_than_c_order_work():
    rng = np.random.default_rng(2)
    h = random_pauli_sum(rng, 4, 20, "complex")
    op, matrix = h.as_linear_operator(), h.to_sparse()
    wide = vectors(rng, 32, complex)
    block = np.asfortranarray(vectors(rng, 16, float, 3))
    for v in [wide[::2], wide[16:].astype(">c16"), block, block[:, ::2], wide.real[::2]]:
        np.testing.assert_allclose(op @ v, matrix @ v, atol=1e-12)
    np.testing.assert_allclose(
        h.expectation(wide[::2]), np.vdot(wide[::2], matrix @ wide[::2]), atol=1e-12
    )


def test_bad_vectors_are_refused_before_any_work():
    h = PauliSum.from_list([("X0 Z1", 1.0)], 2)
    op = h.as_linear_operator()
    cases = [
        (np.ones(3), ValueError, None),
        (np.ones((4, 2, 1)), ValueError, None),
        (np.ones(4, dtype=np.int64), TypeError, "float64 or complex128"),
        (np.ones(4, dtype=object), TypeError, "float64 or complex128"),
        (np.ones(4, dtype=np.float32), TypeError, "float64 or complex128"),
        (np.ones(4, dtype=bool), TypeError, "float64 or complex128"),
    ]
    for v, error, text in cases:
        with pytest.raises(error, match=text):
            op @ v
    a, c = h.paulis, vec(ComplexVec, list(h.coeffs))
    low_level = [
        ([1.0] * 4, TypeError, "numpy array"),
        (np.ones(5), ValueError, "5 rows where the operator acts on 4"),
        (np.ones((4, 1, 1)), ValueError, "1 or 2 dimensions"),
        (np.ones(8)[::2], ValueError, "C-contiguous"),
        (np.ones(4, dtype=">f8"), ValueError, "byte order"),
        (np.ones(4, dtype=np.int32), TypeError, "dtype int32"),
    ]
    for v, error, text in low_level:
        with pytest.raises(error, match=text):
            QubitPauliArray.lincomb_apply_dense_complex(a, c, v)
    with pytest.raises(ValueError, match="n_odd_set needs n_set"):
        QubitPauliArray.lincomb_apply_dense_complex(a, c, np.ones(4), None, 1)
    with pytest.raises(ValueError, match="2 rows where the operator acts on 1"):
        QubitPauliArray.lincomb_apply_dense_complex(a, c, np.ones(2), 2)
    for psi, error in [
        (np.ones(3), ValueError),
        (np.ones((4, 1)), ValueError),
        (np.ones(4, dtype=int), TypeError),
        (np.ones(4, dtype=object), TypeError),
    ]:
        with pytest.raises(error):
            h.expectation(psi)
    with pytest.raises(ValueError, match="one-dimensional"):
        QubitPauliArray.lincomb_expectation_dense_complex(a, c, np.ones((4, 1)))


def test_spaces_that_cannot_be_indexed_are_refused():
    with pytest.raises(ValueError, match="at most 62 qubits"):
        PauliSum.from_list([("X62", 1.0)], 63).as_linear_operator()
    with pytest.raises(ValueError, match="at most 63"):
        PauliSum.from_list([("X63", 1.0)], 64).as_linear_operator(hamming_weight=1)
    with pytest.raises(ValueError, match="exceeds"):
        PauliSum(3).as_linear_operator(hamming_weight=4)
    with pytest.raises(ValueError, match="at most 63 modes"):
        FermionSum.from_list([("F63^ F0", 1.0)], 64).as_linear_operator(2)
    with pytest.raises(ValueError, match="needs n_electrons"):
        FermionSum(4).as_linear_operator(sz=0)
    with pytest.raises(ValueError):
        FermionSum(4).as_linear_operator(5)
    with pytest.raises(ValueError, match="2\\^63"):
        PauliSum.from_list([("X62", 1.0)], 63).expectation(np.ones(4))
    # A register the kernel cannot index is refused by the kernel as well.
    big = PauliSum.from_list([("X62", 1.0)], 63)
    with pytest.raises(IndexError):
        QubitPauliArray.lincomb_apply_dense_complex(
            big.paulis, vec(ComplexVec, list(big.coeffs)), np.ones(4)
        )


@pytest.mark.parametrize("n_threads", [1, 3])
@pytest.mark.parametrize("what", ["product", "expectation", "sector"])
def test_long_products_answer_ctrl_c(monkeypatch, n_threads, what):
    """Thousands of X patterns over 2^22 rows (or a sector of 2.7 million states) take minutes;
    the call stops at the signal, on one thread or several."""
    monkeypatch.setenv("TOVU_NUM_THREADS", str(n_threads))
    rng = np.random.default_rng(0)
    n = 24 if what == "sector" else 22
    h = random_pauli_sum(rng, n, 6000, "complex")
    if what == "sector":
        h += PauliSum.from_list([(f"X{q} X{q + 1}", 1.0) for q in range(n - 1)], n)
        call = lambda: h.as_linear_operator(hamming_weight=12) @ np.ones(2704156)  # noqa: E731
    elif what == "product":
        call = lambda: h.as_linear_operator() @ np.ones(1 << n)  # noqa: E731
    else:
        call = lambda: h.expectation(np.ones(1 << n))  # noqa: E731
    with keyboard_interrupt_during_call(interval=0.05), pytest.raises(KeyboardInterrupt):
        call()
