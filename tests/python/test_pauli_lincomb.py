"""Products of Pauli operators and their sparse matrices, against dense NumPy references."""

import functools
import re

import numpy as np
import pytest
import scipy.sparse
from helpers import endless_pauli_product, keyboard_interrupt_during_call, vec

from _tovu import (
    ComplexVec,
    Map,
    PauliMatrix,
    PauliSprings,
    QubitPauliArray,
    Qubits,
    RealVec,
)
from tovu import sector_indices

PAULI = {
    "I": np.eye(2, dtype=complex),
    "X": np.array([[0, 1], [1, 0]], dtype=complex),
    "Y": np.array([[0, -1j], [1j, 0]]),
    "Z": np.array([[1, 0], [0, -1]], dtype=complex),
}
LETTERS = "IXYZ"


def array(strings, n):
    """Strings written position 0 first, for instance 'XIZ' is X0 Z2."""
    a = QubitPauliArray(qubits=Qubits.from_count(n))
    a.resize(len(strings))
    for i, s in enumerate(strings):
        if s:
            a.cmpnt_set_from_list(i, [getattr(PauliMatrix, p) for p in s])
    return a


def strings_of(a):
    n = len(a.qubits)
    return ["".join(str(p) for p in a.cmpnt_get_list(i)) if n else "" for i in range(len(a))]


def dense_string(s, big_endian=False):
    """Position 0 is the least significant bit of the index, or the most with big_endian."""
    factors = [PAULI[p] for p in (s if big_endian else reversed(s))]
    return functools.reduce(np.kron, factors, np.eye(1, dtype=complex))


def dense(strings, coeffs, n, big_endian=False):
    out = np.zeros((2**n, 2**n), dtype=complex)
    for s, c in zip(strings, coeffs, strict=True):
        out += c * dense_string(s, big_endian)
    return out


def random_strings(rng, n, count):
    return ["".join(rng.choice(list(LETTERS), size=n)) for _ in range(count)]


def mul(lhs, lc, rhs, rc, complex_):
    out = QubitPauliArray(qubits=lhs.qubits)
    m, oc = Map(), ComplexVec()
    f = QubitPauliArray.lincomb_mul_complex if complex_ else QubitPauliArray.lincomb_mul_real
    f(lhs, lc, rhs, rc, out, m, oc)
    return out, m, oc


# ---- products ---------------------------------------------------------------------------------


@pytest.mark.parametrize("complex_", [False, True])
@pytest.mark.parametrize("n", [1, 2, 3, 5])
def test_lincomb_mul_is_the_dense_product(n, complex_):
    rng = np.random.default_rng(n + 10 * complex_)
    ls, rs = random_strings(rng, n, 7), random_strings(rng, n, 6)
    # Small integers (and Gaussian integers) keep every sum exact, so cancellations are exact.
    lcs = rng.integers(-2, 3, size=7).astype(float)
    rcs = rng.integers(-2, 3, size=6).astype(float)
    if complex_:
        lcs = lcs + 1j * rng.integers(-2, 3, size=7)
        rcs = rcs + 1j * rng.integers(-2, 3, size=6)
    cls = ComplexVec if complex_ else RealVec
    out, m, oc = mul(array(ls, n), vec(cls, lcs), array(rs, n), vec(cls, rcs), complex_)
    got = strings_of(out)
    coeffs = [oc[i] for i in range(len(oc))]
    assert len(set(got)) == len(got) == len(coeffs) == len(m)
    assert all(c != 0 for c in coeffs)
    expected = dense(ls, lcs, n) @ dense(rs, rcs, n)
    np.testing.assert_array_equal(dense(got, coeffs, n), expected)
    # The map indexes the output: every string is found where it is.
    for i in range(len(out)):
        assert out.mapped_lookup(m, out, i) == i


def test_lincomb_mul_real_keeps_the_phases_i_and_minus_i():
    """Real operands, complex product: XY = iZ and YX = -iZ reach the output as they are."""
    x, y = array(["X"], 1), array(["Y"], 1)
    one = vec(RealVec, [1.0])
    out, _, oc = mul(x, one, y, one, False)
    assert strings_of(out) == ["Z"] and oc[0] == 1j
    out, _, oc = mul(y, vec(RealVec, [-3.0]), x, vec(RealVec, [0.5]), False)
    assert strings_of(out) == ["Z"] and oc[0] == 1.5j


@pytest.mark.parametrize("complex_", [False, True])
def test_lincomb_mul_cancels_to_exact_zero(complex_):
    """(X + Y)(X - Y) = -2i Z: the identity terms cancel and are removed."""
    a, b = array(["X", "Y"], 1), array(["X", "Y"], 1)
    cls = ComplexVec if complex_ else RealVec
    out, m, oc = mul(a, vec(cls, [1, 1]), b, vec(cls, [1, -1]), complex_)
    assert strings_of(out) == ["Z"] and len(m) == 1 and len(oc) == 1 and oc[0] == -2j


def test_lincomb_mul_removal_moves_the_last_term():
    """(I - X)(X + Z + I): X, Z, I; -I cancels I; -XZ = iY; -X cancels X and Y takes its place."""
    out, m, oc = mul(
        array(["I", "X"], 1),
        vec(RealVec, [1, -1]),
        array(["X", "Z", "I"], 1),
        vec(RealVec, [1, 1, 1]),
        False,
    )
    assert strings_of(out) == ["Y", "Z"]
    assert [oc[0], oc[1]] == [1j, 1]
    assert out.mapped_lookup(m, array(["Y"], 1), 0) == 0
    assert out.mapped_lookup(m, array(["Z"], 1), 0) == 1


def test_lincomb_mul_clears_the_output_first():
    a, c = array(["XZ", "YY"], 2), vec(RealVec, [0.5, 2.0])
    out = array(["ZZ", "IX", "XX"], 2)
    m, oc = Map(), vec(ComplexVec, [7, 8, 9])
    out.refresh_map(m)
    QubitPauliArray.lincomb_mul_real(a, c, a, c, out, m, oc)
    first = (strings_of(out), [oc[i] for i in range(len(oc))], len(m))
    QubitPauliArray.lincomb_mul_real(a, c, a, c, out, m, oc)
    assert (strings_of(out), [oc[i] for i in range(len(oc))], len(m)) == first
    np.testing.assert_array_equal(
        dense(first[0], first[1], 2),
        dense(["XZ", "YY"], [0.5, 2], 2) @ dense(["XZ", "YY"], [0.5, 2], 2),
    )


def test_lincomb_mul_uses_the_shorter_of_array_and_coefficients():
    a = array(["X", "Y", "Z"], 1)
    out, _, oc = mul(a, vec(RealVec, [1.0]), a, vec(RealVec, [1.0, 1.0, 5.0, 6.0]), False)
    # X (X + Y + 5 Z) = I + iZ - 5i Y: one lhs term, three rhs terms
    assert strings_of(out) == ["I", "Z", "Y"] and [oc[i] for i in range(3)] == [1, 1j, -5j]


def snapshot(out, m, oc):
    return strings_of(out), [oc[i] for i in range(len(oc))], len(m)


@pytest.mark.parametrize("which", ["lhs", "rhs", "out"])
def test_lincomb_mul_on_different_registers_changes_nothing(which):
    q2, q3 = Qubits.from_count(2), Qubits.from_count(3)
    regs = {k: q3 if k == which else q2 for k in ("lhs", "rhs", "out")}
    lhs = QubitPauliArray(regs["lhs"], PauliSprings("X0"))
    rhs = QubitPauliArray(regs["rhs"], PauliSprings("Z1"))
    out = QubitPauliArray(regs["out"], PauliSprings("Y0"))
    m, oc = Map(), vec(ComplexVec, [3.0])
    out.refresh_map(m)
    before = snapshot(out, m, oc)
    with pytest.raises(
        ValueError, match="Qubits-based objects are based on different qubit spaces."
    ):
        QubitPauliArray.lincomb_mul_real(lhs, vec(RealVec, [1]), rhs, vec(RealVec, [1]), out, m, oc)
    assert snapshot(out, m, oc) == before


def test_lincomb_mul_refuses_an_operand_as_output():
    a, c = array(["X", "Z"], 1), vec(RealVec, [1.0, 2.0])
    m, oc = Map(), ComplexVec()
    with pytest.raises(RuntimeError, match="Already borrowed"):
        QubitPauliArray.lincomb_mul_real(a, c, a, c, a, m, oc)
    assert strings_of(a) == ["X", "Z"]
    with pytest.raises(TypeError):
        QubitPauliArray.lincomb_mul_complex(a, c, a, c, array([], 1), m, oc)


def test_lincomb_mul_answers_ctrl_c_and_keeps_the_output():
    """2^32 products of strings on no qubits would take minutes; the call stops at the signal."""
    lhs, c, out, m, oc = endless_pauli_product()
    with keyboard_interrupt_during_call(), pytest.raises(KeyboardInterrupt):
        QubitPauliArray.lincomb_mul_real(lhs, c, lhs, c, out, m, oc)
    assert len(out) == 1 and len(m) == 1 and len(oc) == 1 and oc[0] == 5.0


# ---- sparse matrices --------------------------------------------------------------------------


def check_csr(mat, n):
    """The handed-over form: a SciPy csr_matrix of complex128, 2^n square, rows canonical."""
    assert type(mat) is scipy.sparse.csr_matrix
    assert mat.dtype == np.complex128 and mat.shape == (2**n, 2**n)
    for r in range(2**n):
        cols = mat.indices[mat.indptr[r] : mat.indptr[r + 1]]
        assert all(np.diff(cols) > 0)


@pytest.mark.parametrize("big_endian", [False, True])
@pytest.mark.parametrize("complex_", [False, True])
@pytest.mark.parametrize("n", [1, 2, 3, 5])
def test_lincomb_to_sparse_is_the_dense_sum(n, complex_, big_endian):
    rng = np.random.default_rng(100 + n)
    strings = random_strings(rng, n, 9) + ["I" * n, "Z" * n]
    # Non-zero coefficients, so every entry starts non-zero; small integers keep sums exact.
    cs = rng.choice([-3.0, -2.0, -1.0, 1.0, 2.0, 3.0], size=len(strings))
    cs[-2:] = [0.5, -0.5]  # I - Z cancels on half the diagonal
    if complex_:
        cs = cs + 1j * rng.integers(-3, 4, size=len(strings))
    f = (
        QubitPauliArray.lincomb_to_sparse_complex
        if complex_
        else QubitPauliArray.lincomb_to_sparse_real
    )
    mat = f(array(strings, n), vec(ComplexVec if complex_ else RealVec, cs), big_endian)
    check_csr(mat, n)
    expected = dense(strings, cs, n, big_endian)
    np.testing.assert_array_equal(mat.toarray(), expected)
    # Integer sums are exact: no stored entry is zero here, and every non-zero is stored.
    assert np.count_nonzero(mat.data) == mat.nnz == np.count_nonzero(expected)


def test_lincomb_to_sparse_drops_a_cancelled_position():
    mat = QubitPauliArray.lincomb_to_sparse_real(
        array(["Z", "I"], 1), vec(RealVec, [0.5, 0.5]), False
    )
    assert mat.nnz == 1 and mat[0, 0] == 1
    assert list(mat.indptr) == [0, 1, 1]


@pytest.mark.parametrize(
    "strings, coeffs, stored",
    [
        (["X"], [0.0], 2),  # a zero coefficient alone: stored, with value 0
        (["X", "X"], [0.0, -0.0], 2),  # zeros added to a zero entry keep it
        (["X", "X"], [1.0, -1.0], 0),  # a sum that cancels is dropped
        (["X", "X", "X"], [1.0, -1.0, 0.0], 2),  # ... and a later zero creates it again
        (["X", "X", "X"], [1.0, -1.0, 2.0], 2),
    ],
)
def test_lincomb_to_sparse_entries_reached_by_zero_coefficients(strings, coeffs, stored):
    mat = QubitPauliArray.lincomb_to_sparse_real(array(strings, 1), vec(RealVec, coeffs), False)
    assert mat.nnz == stored
    np.testing.assert_array_equal(mat.toarray(), dense(strings, coeffs, 1))


def test_lincomb_to_sparse_sums_repeated_strings():
    mat = QubitPauliArray.lincomb_to_sparse_complex(
        array(["XY", "XY", "ZI"], 2), vec(ComplexVec, [1, 2j, 1]), True
    )
    assert mat.nnz == 8
    np.testing.assert_array_equal(mat.toarray(), dense(["XY", "ZI"], [1 + 2j, 1], 2, True))


@pytest.mark.parametrize("n", [0, 1, 4])
def test_lincomb_to_sparse_of_no_terms_is_zero(n):
    mat = QubitPauliArray.lincomb_to_sparse_real(
        QubitPauliArray(Qubits.from_count(n)), RealVec(), True
    )
    check_csr(mat, n)
    assert mat.nnz == 0 and list(mat.indptr) == [0] * (2**n + 1)


def test_lincomb_to_sparse_on_no_qubits_is_one_by_one():
    a = QubitPauliArray()
    a.resize(2)
    for big_endian in (False, True):
        mat = QubitPauliArray.lincomb_to_sparse_complex(a, vec(ComplexVec, [1, 2j]), big_endian)
        check_csr(mat, 0)
        assert mat.toarray().tolist() == [[1 + 2j]]


def test_lincomb_to_sparse_uses_the_shorter_of_array_and_coefficients():
    a = array(["X", "Z"], 1)
    mat = QubitPauliArray.lincomb_to_sparse_real(a, vec(RealVec, [2.0]), False)
    np.testing.assert_array_equal(mat.toarray(), 2 * PAULI["X"])
    mat = QubitPauliArray.lincomb_to_sparse_real(array(["X"], 1), vec(RealVec, [2.0, 5.0]), False)
    np.testing.assert_array_equal(mat.toarray(), 2 * PAULI["X"])


@pytest.mark.parametrize("n", [0, 1, 2, 3])
@pytest.mark.parametrize("big_endian", [False, True])
def test_cmpnt_to_sparse_matrix_is_the_kronecker_product(n, big_endian):
    strings = [""]
    for _ in range(n):
        strings = [s + p for s in strings for p in LETTERS]
    a = array(strings, n)
    for i, s in enumerate(strings):
        mat = a.cmpnt_to_sparse_matrix(i, big_endian)
        check_csr(mat, n)
        assert mat.nnz == 2**n and list(mat.indptr) == list(range(2**n + 1))
        np.testing.assert_array_equal(mat.toarray(), dense_string(s, big_endian))


@pytest.mark.parametrize("big_endian", [False, True])
def test_cmpnt_to_sparse_matrix_of_a_long_string_equals_the_sums_matrix(big_endian):
    # Rows are written in blocks: many blocks here, checked against the kernel of sums.
    string = "".join(np.random.default_rng(7).choice(list(LETTERS), size=13))
    a = array([string], 13)
    got = a.cmpnt_to_sparse_matrix(0, big_endian)
    want = QubitPauliArray.lincomb_to_sparse_complex(a, vec(ComplexVec, [1]), big_endian)
    for part in ("indptr", "indices", "data"):
        np.testing.assert_array_equal(getattr(got, part), getattr(want, part))


def test_cmpnt_to_sparse_matrix_edge_cases():
    y = array(["Y"], 1)
    for big_endian in (False, True):
        assert y.cmpnt_to_sparse_matrix(0, big_endian).toarray().tolist() == [[0, -1j], [1j, 0]]
    xi = array(["XI"], 2)

    def positions(m):
        return sorted(zip(*m.nonzero(), strict=True))

    assert positions(xi.cmpnt_to_sparse_matrix(-1, False)) == [(0, 1), (1, 0), (2, 3), (3, 2)]
    assert positions(xi.cmpnt_to_sparse_matrix(0, True)) == [(0, 2), (1, 3), (2, 0), (3, 1)]
    a = QubitPauliArray()
    a.resize(1)
    assert a.cmpnt_to_sparse_matrix(0, False).toarray().tolist() == [[1]]
    with pytest.raises(
        IndexError, match="Element index 1 is out-of-bounds for container of length 1."
    ):
        xi.cmpnt_to_sparse_matrix(1, False)
    with pytest.raises(TypeError):
        xi.cmpnt_to_sparse_matrix(0, 1)


def test_sparse_refuses_64_qubits():
    a = QubitPauliArray(Qubits.from_count(64), PauliSprings("X63"))
    msg = "Element index {} is out-of-bounds for a container with 64 elements."
    with pytest.raises(IndexError, match=msg.format(64)):
        QubitPauliArray.lincomb_to_sparse_real(a, vec(RealVec, [1.0]), False)
    wide = QubitPauliArray(Qubits.from_count(70))
    with pytest.raises(IndexError, match=msg.format(70)):
        QubitPauliArray.lincomb_to_sparse_complex(wide, ComplexVec(), True)
    with pytest.raises(IndexError, match=msg.format(64)):
        a.cmpnt_to_sparse_matrix(0, True)


@pytest.mark.parametrize(
    "n, strings", [(63, ["X0"]), (40, ["X0"]), (30, [f"X{k}" for k in range(30)])]
)
def test_sparse_too_large_for_memory_is_refused_at_once(n, strings):
    """2^n rows (or 2^n times the distinct X patterns) cannot be had: MemoryError before any work,
    where filling them would take hours."""
    a = QubitPauliArray(Qubits.from_count(n), PauliSprings(", ".join(strings)))
    with pytest.raises(MemoryError):
        QubitPauliArray.lincomb_to_sparse_real(a, RealVec(len(strings)), False)
    if len(strings) == 1:
        with pytest.raises(MemoryError):
            a.cmpnt_to_sparse_matrix(0, False)
    assert len(a) == len(strings)


def test_sparse_methods_change_nothing():
    a, c = array(["XY", "ZZ"], 2), vec(ComplexVec, [1j, 2])
    QubitPauliArray.lincomb_to_sparse_complex(a, c, True)
    a.cmpnt_to_sparse_matrix(1, False)
    assert strings_of(a) == ["XY", "ZZ"] and [c[0], c[1]] == [1j, 2]


def test_docstrings_and_signatures():
    import inspect

    assert str(inspect.signature(QubitPauliArray.lincomb_mul_real)) == (
        "(lhs_impl, lhs_coeffs, rhs_impl, rhs_coeffs, out_impl, out_map, out_coeffs)"
    )
    assert QubitPauliArray.lincomb_mul_complex.__doc__.endswith(
        "Mul lhs by rhs and update out with the result"
    )
    assert (
        str(inspect.signature(QubitPauliArray.lincomb_to_sparse_real))
        == "(cmpnts, coeffs, big_endian)"
    )
    assert QubitPauliArray.lincomb_to_sparse_complex.__doc__.endswith(
        "Get a complex-valued operator as a complex sparse matrix."
    )
    assert (
        str(inspect.signature(QubitPauliArray.cmpnt_to_sparse_matrix)) == "(self, /, i, big_endian)"
    )


def os_threads():
    """The number of threads of this process, as the system counts them (None off Linux)."""
    try:
        with open("/proc/self/status") as f:
            return next(int(line.split()[1]) for line in f if line.startswith("Threads:"))
    except OSError:
        return None


@pytest.mark.parametrize("n_threads", [1, 3])
def test_lincomb_to_sparse_answers_ctrl_c(monkeypatch, n_threads):
    """4000 terms over 2^20 rows would take a minute; the call stops at the signal. Split among
    threads, the kernel has them all running when the handler runs (on the calling thread, from
    inside the kernel), and all of them are gone once the call has stopped."""
    monkeypatch.setenv("TOVU_NUM_THREADS", str(n_threads))
    a = QubitPauliArray(Qubits.from_count(20))
    a.resize(4000)
    before, during = os_threads(), []
    with (
        keyboard_interrupt_during_call(before_raise=lambda: during.append(os_threads())),
        pytest.raises(KeyboardInterrupt),
    ):
        QubitPauliArray.lincomb_to_sparse_real(a, RealVec(4000), False)
    assert len(a) == 4000
    if before is not None:
        assert during == [before + n_threads - 1]
        assert os_threads() == before


# ---- split among threads ----------------------------------------------------------------------


def x_pattern(s):
    return "".join("1" if p in "XY" else "0" for p in s)


def dense_collected(strings, coeffs, n, big_endian):
    """The dense sum with the coefficients of equal strings added first (exact for integers)."""
    summed = {}
    for s, c in zip(strings, coeffs, strict=True):
        summed[s] = summed.get(s, 0) + c
    return dense(list(summed), list(summed.values()), n, big_endian)


@functools.cache
def operator_to_split():
    """4100 terms on 8 qubits (enough work to split the 256 rows among threads): 50 strings
    repeated with small integer coefficients (sums are exact) including zeros, then a pair that
    cancels in half the entries and an x pattern reached only by zero coefficients, both
    patterns that no other string has."""
    rng = np.random.default_rng(7)
    tail = ["IXXXXXXX", "ZXXXXXXX", "IIIIIIYY", "IIIIIIXX"]
    reserved = {x_pattern(s) for s in tail}
    pool = [s for s in random_strings(rng, 8, 60) if x_pattern(s) not in reserved][:50]
    strings = [pool[i] for i in rng.integers(0, len(pool), size=4096)] + tail
    reals = [*rng.integers(-2, 3, size=4096).astype(float), 1.0, -1.0, 0.0, -0.0]
    imags = [*rng.integers(-2, 3, size=4096).astype(float), 2.0, -2.0, -0.0, 0.0]
    return strings, np.array(reals), np.array(imags)


@pytest.mark.parametrize("big_endian", [False, True])
@pytest.mark.parametrize("complex_", [False, True])
def test_lincomb_to_sparse_is_the_same_on_any_number_of_threads(monkeypatch, complex_, big_endian):
    strings, reals, imags = operator_to_split()
    cs = reals + 1j * imags if complex_ else reals
    a, c = array(strings, 8), vec(ComplexVec if complex_ else RealVec, cs)
    f = (
        QubitPauliArray.lincomb_to_sparse_complex
        if complex_
        else QubitPauliArray.lincomb_to_sparse_real
    )
    mats = {}
    for n_threads in (1, 2, 3, 8):
        monkeypatch.setenv("TOVU_NUM_THREADS", str(n_threads))
        mats[n_threads] = f(a, c, big_endian)
    one = mats[1]
    check_csr(one, 8)
    np.testing.assert_array_equal(one.toarray(), dense_collected(strings, cs, 8, big_endian))
    # Some positions cancelled; some hold an exact zero.
    assert one.nnz < len({x_pattern(s) for s in strings}) * 256
    assert np.count_nonzero(one.data == 0) > 0
    for n_threads, mat in mats.items():
        assert mat.indptr.dtype == one.indptr.dtype and mat.indices.dtype == one.indices.dtype
        assert np.array_equal(mat.indptr, one.indptr), n_threads
        assert np.array_equal(mat.indices, one.indices), n_threads
        assert np.array_equal(mat.data.view(np.uint8), one.data.view(np.uint8)), n_threads


@pytest.mark.parametrize("value", ["0", "-1", "abc", "", " 2", "2.5", "+2", "00"])
def test_a_thread_count_that_is_no_positive_integer_is_refused(monkeypatch, value):
    monkeypatch.setenv("TOVU_NUM_THREADS", value)
    a, c = array(["XY", "ZZ"], 2), vec(RealVec, [1.0, 2.0])
    with pytest.raises(ValueError, match=f"TOVU_NUM_THREADS .* {re.escape(repr(value))}$"):
        QubitPauliArray.lincomb_to_sparse_real(a, c, False)
    assert strings_of(a) == ["XY", "ZZ"] and [c[0], c[1]] == [1.0, 2.0]


@pytest.mark.parametrize("value", ["1", "02", "4", "100000000000000000000000"])
def test_any_positive_thread_count_is_taken(monkeypatch, value):
    monkeypatch.setenv("TOVU_NUM_THREADS", value)
    strings, reals, _ = operator_to_split()
    mat = QubitPauliArray.lincomb_to_sparse_real(array(strings, 8), vec(RealVec, reals), True)
    np.testing.assert_array_equal(mat.toarray(), dense_collected(strings, reals, 8, True))


# ---- allocation failures (module built with the allocation-failure hook) ------------------------

try:
    import test_alloc_failures as alloc
except ImportError:  # pragma: no cover - the harness lives beside this file
    alloc = None


@pytest.mark.skipif(alloc is None or alloc.HOOK is None, reason="built without TOVU_FAIL_ALLOC")
@pytest.mark.parametrize("kind", ["real", "complex"])
def test_lincomb_mul_allocation_failures_change_nothing(kind):
    """Every allocation of a product on 70 qubits, failed in turn: the output array, map and
    coefficients stay as they were and nothing leaks."""
    strings = alloc.pauli_strings(0, 12)
    cls = RealVec if kind == "real" else ComplexVec

    def make():
        out, m = alloc.indexed(strings[:3])
        return {
            "l": alloc.array(strings[:6]),
            "lc": vec(cls, [1.0, -2.0, 0.5, 3.0, 1.0, 2.0]),
            "r": alloc.array(strings[4:12]),
            "rc": vec(cls, [1.0] * 8),
            "o": out,
            "m": m,
            "oc": vec(ComplexVec, [1, 2, 3]),
        }

    f = getattr(QubitPauliArray, f"lincomb_mul_{kind}")
    case = alloc.Case(
        make,
        lambda a: f(a["l"], a["lc"], a["r"], a["rc"], a["o"], a["m"], a["oc"]),
        maps={"m": "o"},
    )
    problems = alloc.walk(case)
    assert not problems, "\n".join(problems)


# ---- matrices among the states of one Hamming weight ------------------------------------------


def sector(strings, cs, n, weight, complex_=True, n_odd=None):
    f = (
        QubitPauliArray.lincomb_sector_to_sparse_complex
        if complex_
        else QubitPauliArray.lincomb_sector_to_sparse_real
    )
    return f(array(strings, n), vec(ComplexVec if complex_ else RealVec, cs), weight, n_odd)


def check_sector(mat, strings, cs, n, weight, n_odd=None):
    """The whole space's dense matrix restricted to the sector (exact for small integers), in
    canonical CSR, with no stored zero, float64 exactly when every term that can stay in the
    sector contributes real values. With n_odd, the sector's states with that many set bits at
    odd positions."""
    keep = sector_indices(n, weight)
    if n_odd is not None:
        odd = sum(1 << q for q in range(1, n, 2))
        keep = keep[[bin(int(s) & odd).count("1") == n_odd for s in keep]]
    expected = dense(strings, cs, n)[np.ix_(keep, keep)]
    assert type(mat) is scipy.sparse.csr_matrix and mat.shape == (len(keep), len(keep))
    assert mat.has_canonical_format
    for r in range(len(keep)):
        assert all(np.diff(mat.indices[mat.indptr[r] : mat.indptr[r + 1]]) > 0)
    np.testing.assert_array_equal(mat.toarray(), expected)
    assert np.count_nonzero(mat.data) == mat.nnz
    # Strings that flip an odd number of qubits never stay in the sector: only the others count.
    y_count = np.array([s.count("Y") for s in strings])
    stays = np.array([(s.count("X") + s.count("Y")) % 2 == 0 for s in strings], dtype=bool)
    values = 1j**y_count * np.asarray(cs, dtype=complex)
    real = not np.any(values[stays].imag) if len(strings) else True
    assert mat.dtype == (np.float64 if real else np.complex128)


@pytest.mark.parametrize("complex_", [False, True])
@pytest.mark.parametrize("n", [0, 1, 3, 5])
def test_sector_matrix_is_the_whole_matrix_restricted(n, complex_):
    rng = np.random.default_rng(300 + n)
    strings = random_strings(rng, n, 12) + ["I" * n, "Z" * n, "I" * n]
    cs = rng.choice([-3.0, -2.0, -1.0, 1.0, 2.0, 3.0], size=len(strings))
    if complex_:
        cs = cs + 1j * rng.integers(-3, 4, size=len(strings))
    for weight in range(n + 1):
        check_sector(sector(strings, cs, n, weight, complex_), strings, cs, n, weight)


@pytest.mark.parametrize("weight", range(9))
def test_sector_matrix_of_every_x_pattern(weight):
    """Every x pattern on 8 qubits: the rows near the ends of the weights find their entries by
    making the few x words that keep them in the sector, the middle ones by trying every group;
    both against the dense reference, on the number sector and on each of its spin sectors.
    Strings whose coefficient cancels the phase of their Y letters are real."""
    rng = np.random.default_rng(8)
    strings = []
    for x in range(256):
        strings.append(
            "".join(
                ("XY"[rng.integers(2)] if x >> q & 1 else "IZ"[rng.integers(2)]) for q in range(8)
            )
        )
    cs = rng.integers(1, 4, size=256).astype(complex)
    cs *= 1j ** np.array([s.count("Y") for s in strings])  # i^(-#Y) would make them real
    check_sector(sector(strings, cs, 8, weight), strings, cs, 8, weight)
    real_cs = (1j ** -np.array([s.count("Y") for s in strings])) * rng.integers(1, 4, size=256)
    check_sector(sector(strings, real_cs, 8, weight), strings, real_cs, 8, weight)
    for n_odd in range(max(0, weight - 4), min(weight, 4) + 1):
        mat = sector(strings, cs, 8, weight, n_odd=n_odd)
        check_sector(mat, strings, cs, 8, weight, n_odd)


def test_sector_matrix_keeps_nan_and_drops_cancelled_entries():
    mat = sector(["XX", "YY", "ZI", "IZ"], [0.5, -0.5, np.nan, 1.0], 2, 1)
    # XX - YY cancels between |10> and |01>; the NaN stays on the diagonal.
    assert mat.nnz == 2 and np.isnan(mat.diagonal()).all()


@pytest.mark.parametrize("complex_", [False, True])
def test_sector_matrix_is_the_same_on_any_number_of_threads(monkeypatch, complex_):
    rng = np.random.default_rng(14)
    strings = random_strings(rng, 14, 1500)
    cs = rng.integers(-3, 4, size=1500) + (1j * rng.integers(-3, 4, size=1500) if complex_ else 0.0)
    a, c = array(strings, 14), vec(ComplexVec if complex_ else RealVec, cs)
    f = (
        QubitPauliArray.lincomb_sector_to_sparse_complex
        if complex_
        else QubitPauliArray.lincomb_sector_to_sparse_real
    )
    mats = {}
    for n_threads in (1, 3):
        monkeypatch.setenv("TOVU_NUM_THREADS", str(n_threads))
        mats[n_threads] = f(a, c, 7)
    one, three = mats[1], mats[3]
    assert one.nnz > 0 and np.array_equal(one.indptr, three.indptr)
    assert np.array_equal(one.indices, three.indices) and np.array_equal(one.data, three.data)
    # A few rows against the reference, on the ket states of the sector.
    keep = sector_indices(14, 7)
    for r in rng.integers(0, len(keep), size=3):
        row = np.zeros(len(keep), dtype=complex)
        for s, coeff in zip(strings, cs, strict=True):
            x = sum(1 << q for q, p in enumerate(s) if p in "XY")
            z = sum(1 << q for q, p in enumerate(s) if p in "ZY")
            ket = int(keep[r]) ^ x
            if bin(ket).count("1") == 7:
                sign = (-1) ** bin(z & ket).count("1") * 1j ** bin(x & z).count("1")
                row[np.searchsorted(keep, ket)] += sign * coeff
        np.testing.assert_allclose(one[r].toarray()[0], row, atol=1e-9)


def test_sector_matrix_refusals_change_nothing():
    a = QubitPauliArray(Qubits.from_count(64), PauliSprings("X63"))
    with pytest.raises(IndexError):
        QubitPauliArray.lincomb_sector_to_sparse_real(a, vec(RealVec, [1.0]), 1)
    small, c = array(["XY", "ZZ"], 2), vec(ComplexVec, [1j, 2])
    with pytest.raises(IndexError):
        QubitPauliArray.lincomb_sector_to_sparse_complex(small, c, 3)
    with pytest.raises(OverflowError):
        QubitPauliArray.lincomb_sector_to_sparse_complex(small, c, -1)
    assert strings_of(small) == ["XY", "ZZ"] and [c[0], c[1]] == [1j, 2]
    # C(60, 30) rows cannot be had: refused before any work.
    wide = QubitPauliArray(Qubits.from_count(60), PauliSprings("X0 X1"))
    with pytest.raises(MemoryError):
        QubitPauliArray.lincomb_sector_to_sparse_real(wide, vec(RealVec, [1.0]), 30)


@pytest.mark.parametrize("n_threads", [1, 3])
def test_sector_matrix_answers_ctrl_c(monkeypatch, n_threads):
    """4000 diagonal terms on each of the 184756 rows of 10 in 20 qubits would take seconds; the
    call stops at the signal."""
    monkeypatch.setenv("TOVU_NUM_THREADS", str(n_threads))
    rng = np.random.default_rng(20)
    strings = ["".join(rng.choice(list("IZ"), size=20)) for _ in range(4000)]
    a, c = array(strings, 20), vec(RealVec, rng.normal(size=4000))
    with keyboard_interrupt_during_call(), pytest.raises(KeyboardInterrupt):
        QubitPauliArray.lincomb_sector_to_sparse_real(a, c, 10)
    assert len(a) == 4000


@pytest.mark.skipif(alloc is None or alloc.HOOK is None, reason="built without TOVU_FAIL_ALLOC")
def test_sparse_allocation_failures_change_nothing():
    def make():
        return {"a": array(["XYZ", "ZZI", "XYI", "IIY"], 3), "c": vec(RealVec, [1, 2, 3, 4])}

    case = alloc.Case(
        make,
        lambda a: (
            QubitPauliArray.lincomb_to_sparse_real(a["a"], a["c"], True),
            a["a"].cmpnt_to_sparse_matrix(2, False),
            QubitPauliArray.lincomb_sector_to_sparse_real(a["a"], a["c"], 2),
        ),
    )
    problems = alloc.walk(case)
    assert not problems, "\n".join(problems)


@pytest.mark.skipif(alloc is None or alloc.HOOK is None, reason="built without TOVU_FAIL_ALLOC")
def test_sparse_allocation_failures_on_threads_change_nothing(monkeypatch):
    """The scratch of every thread, and the threads themselves, failed in turn: MemoryError, with
    every thread joined and nothing leaked."""
    monkeypatch.setenv("TOVU_NUM_THREADS", "3")
    strings, reals, imags = operator_to_split()
    a, c = array(strings, 8), vec(ComplexVec, reals + 1j * imags)
    case = alloc.Case(
        lambda: {"a": a.cmpnts_clone(None), "c": c.copy_slice(slice(None))},
        lambda a: QubitPauliArray.lincomb_to_sparse_complex(a["a"], a["c"], False),
    )
    problems = alloc.walk(case)
    assert not problems, "\n".join(problems)


def test_sparse_index_arrays_are_the_ones_scipy_keeps():
    """int32 indices for every matrix that fits them, so SciPy takes the arrays without a copy."""
    a = QubitPauliArray(Qubits.from_count(3), PauliSprings("X0 Y2, Z1"))
    for m in (
        a.cmpnt_to_sparse_matrix(0, False),
        QubitPauliArray.lincomb_to_sparse_real(a, RealVec(2), True),
    ):
        assert m.indices.dtype == np.int32 and m.indptr.dtype == np.int32
