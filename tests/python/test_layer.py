"""The user layer (package `tovu`): every operation against dense matrices of its operands built
independently with NumPy, the canonical form kept after every change, and bad input refused with
both operands unchanged."""

import copy
import itertools
import pickle
from functools import reduce

import numpy as np
import pytest
from helpers import keyboard_interrupt_during_call, texts
from hypothesis import given
from hypothesis import strategies as st
from test_normal_operators import ladder_matrices, raw_matrix

from _tovu import (
    BinarySprings,
    ComplexVec,
    JordanWignerMapper,
    PauliSprings,
    QubitPauliArray,
    Qubits,
    QubitStateArray,
)
from tovu import FermionStates, FermionSum, PauliSum, QubitStates, interop

PAULI = {
    "I": np.eye(2),
    "X": np.array([[0, 1], [1, 0]], dtype=complex),
    "Y": np.array([[0, -1j], [1j, 0]]),
    "Z": np.diag([1.0, -1.0]).astype(complex),
}


def string_matrix(letters):
    """Qubit 0 the least significant bit of the index: the last Kronecker factor."""
    return reduce(np.kron, [PAULI[p] for p in reversed(letters)], np.eye(1))


def text_of(letters):
    return " ".join(f"{p}{q}" for q, p in enumerate(letters) if p != "I")


def reference(terms, n):
    total = np.zeros((2**n, 2**n), dtype=complex)
    for letters, c in terms:
        total += c * string_matrix(letters)
    return total


coefficient = st.complex_numbers(max_magnitude=10, allow_nan=False, allow_infinity=False)


@st.composite
def pauli_terms(draw, n):
    letters = st.lists(st.sampled_from("IXYZ"), min_size=n, max_size=n)
    return draw(st.lists(st.tuples(letters, coefficient), max_size=8))


@st.composite
def two_sums(draw):
    n = draw(st.integers(1, 4))
    return n, draw(pauli_terms(n)), draw(pauli_terms(n))


def pauli_sum(terms, n):
    return PauliSum.from_list([(text_of(s), c) for s, c in terms], n_qubits=n)


def max_pauli_coefficient(matrix, n):
    strings = itertools.product("IXYZ", repeat=n)
    return max(abs(np.trace(string_matrix(s) @ matrix)) / 2**n for s in strings)


def canonical(op):
    strings = [s for s, _ in op]
    assert len(set(strings)) == len(strings) and all(c != 0 for _, c in op)


@given(two_sums())
def test_pauli_sum_algebra_matches_dense_matrices(case):
    n, a_terms, b_terms = case
    a, b = pauli_sum(a_terms, n), pauli_sum(b_terms, n)
    am, bm = reference(a_terms, n), reference(b_terms, n)
    for got, expected in [
        (a, am),
        (a + b, am + bm),
        (a - b, am - bm),
        (a * b, am @ bm),
        (2.5j * a, 2.5j * am),
        (a.adjoint(), am.conj().T),
        (a.commutator(b), am @ bm - bm @ am),
    ]:
        assert np.allclose(got.to_dense(), expected)
        canonical(got)
    # The commutator's coefficient on each string P is tr(P C) / 2^n; outside a thin band
    # around the tolerance, where rounding decides, `commutes` must agree with the largest.
    largest = max_pauli_coefficient(am @ bm - bm @ am, n)
    if abs(largest - 1e-9) > 1e-12:
        assert a.commutes(b, 1e-9) == (largest <= 1e-9)
    c = a.copy()
    c += b
    c *= b
    assert np.allclose(c.to_dense(), (am + bm) @ bm) and np.allclose(a.to_dense(), am)


@given(st.integers(1, 4).flatmap(lambda n: st.tuples(st.just(n), pauli_terms(n))))
def test_equality_ignores_order_and_survives_pickling(case):
    n, terms = case
    a = pauli_sum(terms, n)
    b = pauli_sum(terms[::-1], n)
    # Reversed input sums repeated strings in another order: equal up to rounding only.
    assert np.allclose(a.to_dense(), b.to_dense())
    shuffled = a.copy()
    shuffled.sort()
    assert shuffled == a and pickle.loads(pickle.dumps(a)) == a


def test_states_expectations_and_files(tmp_path):
    h = PauliSum.from_text("(0.5, Z0 Z1), (0.3, X0), (0.3, X1)")
    psi = QubitStates.from_occupations([[0, 0], [1, 1]], [1, 1]).normalized()
    dense_h, dense_psi = h.to_dense(), psi.to_dense()
    assert np.allclose(h.apply(psi).to_dense(), dense_h @ dense_psi)
    assert np.isclose(h.expectation(psi), np.vdot(dense_psi, dense_h @ dense_psi))
    path = tmp_path / "h.npz"
    h.save(path)
    assert PauliSum.load(path) == h
    assert QubitStates.from_dense(dense_psi).vdot(psi) == pytest.approx(1.0)
    # The same state from its basis indices (|00> and |11>), equal indices summed.
    halves = QubitStates.from_indices([0, 3, 3], [1, 0.5, 0.5], 2).normalized()
    assert halves == psi and QubitStates.from_indices([], [], 2) == QubitStates(2)


def test_symplectic_round_trip():
    rng = np.random.default_rng(2)
    x, z = rng.integers(0, 2, (2, 20, 70)).astype(bool)
    op = PauliSum.from_symplectic(x, z, np.arange(1, 21))
    ox, oz = op.to_symplectic()
    assert np.array_equal(ox, x) and np.array_equal(oz, z)


def test_simplify_and_repr():
    op = PauliSum.from_list([("X0 Y1", 1.0), ("Z2", 1e-14), ("X0 Y1", 1.0)])
    assert repr(op) == "PauliSum(2 terms on 3 qubits: 2 X0 Y1 + 1e-14 Z2)"
    assert repr(op.simplify(1e-12)) == "PauliSum(1 term on 3 qubits: 2 X0 Y1)"
    assert repr(PauliSum.zero(2)) == "PauliSum(0 terms on 2 qubits: 0)"
    assert PauliSum.from_list([("X0 X0", 2.0)]) == PauliSum.from_list([("", 2.0)], n_qubits=1)
    assert PauliSum.from_list([("X0 Y0", 1.0)]) == PauliSum.from_list([("Z0", 1j)])


@pytest.mark.parametrize(
    "call",
    [
        lambda a, b: a + b,
        lambda a, b: a * b,
        lambda a, b: a.commutator(b),
        lambda a, b: a.allclose(b),
    ],
)
def test_registers_that_do_not_nest_are_refused_unchanged(call):
    # Qubits 5 and 7 are not a count from 0, so neither register holds the other.
    a = PauliSum.from_symplectic([[1, 0]], [[0, 0]], [1.0], n_qubits=Qubits.from_inds([5, 7]))
    b = PauliSum.from_text("(1, Z1)")
    before = (list(a), list(b))
    with pytest.raises(ValueError, match="different qubits"):
        call(a, b)
    with pytest.raises(ValueError, match="different qubits"):
        a += b
    assert (list(a), list(b)) == before and a.n_qubits == 2 and b.n_qubits == 2


@pytest.mark.parametrize(
    ("call", "error"),
    [
        (lambda: PauliSum.from_list([("X0, Z1", 1.0)]), ValueError),
        (lambda: PauliSum.from_symplectic([[1]], [[1, 0]], [1.0]), ValueError),
        (lambda: PauliSum.from_arrays(PauliSum.from_text("(1, X0)").paulis, [1, 2]), ValueError),
        (lambda: PauliSum.from_text("(1, X0)") * "two", TypeError),
        (lambda: FermionSum.from_text("(1, F0)").to_qubits("jw"), ValueError),
        (lambda: FermionSum.from_list([("F0 F1", 1.0)], n_modes=1), ValueError),
    ],
)
def test_bad_input(call, error):
    with pytest.raises(error):
        call()


# ---- reading text ------------------------------------------------------------------------------


def text_in_steps(text, n_qubits=None):
    """The sum of a text read the long way through the low-level arrays: the coefficients, then
    the strings, then rows with the phases of repeated qubits, then the phases folded in by
    swapping and negating parts, then equal strings summed and exact zeros dropped."""
    coeffs = ComplexVec.parse(text)
    springs = PauliSprings(text)
    qubits = Qubits.from_count(n_qubits) if isinstance(n_qubits, int) else n_qubits
    paulis, phases = QubitPauliArray.with_phases(qubits, springs)
    if len(paulis) != len(coeffs):
        raise ValueError(f"{len(paulis)} terms but {len(coeffs)} coefficients")
    values = np.array(coeffs, dtype=complex)
    re, im = values.real, values.imag
    k = np.asarray(phases.to_phases(), dtype=np.int64) % 4
    folded = np.empty_like(values)
    folded.real = np.select([k == 0, k == 1, k == 2], [re, -im, -re], im)
    folded.imag = np.select([k == 0, k == 1, k == 2], [im, re, -im], -re)
    out, _, out_coeffs = paulis.collect_terms_complex(ComplexVec.from_array(folded), True)
    kept, _, kept_coeffs = out.copy_terms_complex(out_coeffs, True)
    return kept, np.array(kept_coeffs, dtype=complex)


def read_both_ways(text, n_qubits=None):
    """(from_text's outcome, the steps' outcome): the terms, the coefficients' bits and the
    register, or the exception's type and message."""
    outcomes = []
    for read in (
        lambda: PauliSum.from_text(text, n_qubits),
        lambda: text_in_steps(text, n_qubits),
    ):
        try:
            got = read()
        except (ValueError, IndexError, TypeError) as error:
            outcomes.append((type(error), str(error)))
            continue
        paulis, coeffs = (got.paulis, got.coeffs) if isinstance(got, PauliSum) else got
        bits = np.ascontiguousarray(coeffs, dtype=complex).view(np.uint64).tolist()
        outcomes.append((texts(paulis), bits, paulis.qubits))
    return outcomes


def many_terms(n, seed):
    """The text of n terms on up to 300 qubits, with repeats, cancellations and repeated qubits."""
    rng = np.random.default_rng(seed)
    letters = rng.choice(list("IXYZ"), size=(n, 4))
    qubits = rng.integers(0, 300, size=(n, 4))
    values = rng.choice(["1", "-1", "0.5", "1j", "-0.0", "nan", "inf", "1e-320", "2-3j"], n)
    strings = [
        " ".join(f"{p}{q}" for p, q in zip(ls, qs, strict=True))
        for ls, qs in zip(letters, qubits, strict=True)
    ]
    picks = rng.integers(0, n // 3, size=n)  # about three of each string
    return ", ".join(f"({v}, {strings[i]})" for v, i in zip(values, picks, strict=True))


READ_CASES = {
    "plain": "(0.5, Z0 Z1), (1j, X2), (-2, )",
    "repeated qubits": "(1, X0 Y0), (1, Y0 X0), (2, Z3 Z3), (1j, Y1 Z1 X1), (1, X0 Y0 Z0)",
    "phases of inf and nan": "(inf, X0 Y0), (-inf+1j, Y2 X2), (nan, Z1 X1)",
    "duplicates summed": "(1, X0), (2, Z1), (0.25, X0), (0.5, X0)",
    "duplicates cancel": "(1, X0 Z1), (-1, X0 Z1), (1j, Y2), (-1j, Y2), (3, Z0)",
    "everything cancels": "(1, X0), (-1, X0)",
    "zeros dropped": "(0, X0), (-0.0, Z1), (0j, Y2), (-0-0j, X3), (1, Z4)",
    "signed zero parts": "(-0.0+1j, X0), (1-0j, Y1), (-0.0-0.0j, Z2), (1, Z2)",
    "nan and inf": "(nan, X0), (inf, Z1), (-inf, Y2), (NaN, X0), (-nan, Z3), (inf, Z1)",
    "nan sums keep the first nan": "(nan, X0), (-nan, X0), (-nan, Y0), (nan, Y0), (1, Z0)",
    "inf minus inf": "(inf, X0), (-inf, X0), (1e308, Z0), (1e308, Z0)",
    "complex literals": "(1+2j, X0), (-3.5e-3j, Z1), (2i, Y2), (-j, X3), (1.5 - 2.5j, Z0)",
    "subnormal and overflow": "(1e-320, X0), (1e400, Z1), (-1e400j, Y2)",
    "whitespace": "  (1 ,X0\tY3 ) ,\n( 2,Z1 )\r\n,(3,\u00a0X2\u2003Z5\u00a0) ",
    "trailing comma": "(1, X0), (2, Z1),",
    "identity tokens": "(1, I7), (2, X0 I9), (3, )",
    "plus sign and leading zeros": "(1, X+3 Z007), (2, Y0003)",
    "brackets doubled": "((1, X0 Y0))",
    "large qubits": "(1, X64 Z127), (2, Y65535), (3, X63 X64)",
    "many terms": many_terms(3000, 7),
    "rows widen as indices grow": ", ".join(
        [f"({q}, X{q} Z{2 * q})" for q in range(40)]
        + ["(2, Z9000)", "(1, X3 Z6)", "(5, Y65535 X3)", "(-1, X3 Z6), (2, Z9000)"]
    ),
}


@pytest.mark.parametrize("n_qubits", [None, 70000, "register"])
@pytest.mark.parametrize("text", READ_CASES.values(), ids=READ_CASES.keys())
def test_text_is_read_as_in_steps(text, n_qubits):
    if n_qubits == "register":
        n_qubits = Qubits.from_inds(list(range(3, 70003)))  # not a count from 0
    ours, steps = read_both_ways(text, n_qubits)
    assert ours == steps and isinstance(ours[0], list)


BAD_TEXTS = {
    "empty": ("", None, ValueError),
    "blank": ("  \n", None, ValueError),
    "no brackets": ("X0", None, ValueError),
    "bare number": ("1", None, ValueError),
    "bad coefficient": ("(1, X0), (x, Z1)", None, ValueError),
    "coefficient first": ("(1, X0), (bad, Z1), (1, Q2)", None, ValueError),
    "bad letter": ("(1, X0), (1, Q2)", None, ValueError),
    "index too large": ("(1, X99999999999)", None, ValueError),
    "index too large on a register": ("(1, X99999999999)", 5, ValueError),
    "index 65536": ("(1, X65536)", None, ValueError),
    "unclosed bracket": ("(1, X0), (2, Z1", None, ValueError),
    "stray bracket": ("(1, X0)), (2, Z1)", None, ValueError),
    "product of strings": ("(1, X0 * Z1)", None, ValueError),
    "brackets doubled twice": ("((1, X0)), ((2, Z1))", None, ValueError),
    "no comma": ("(1 X0)", None, ValueError),
    "empty item": ("(1, X0),, (2, Z0)", None, ValueError),
    "string without coefficient": ("(1, X0), X1", None, ValueError),
    "items run together": ("(1, X0) (2, X1)", None, ValueError),
    "outside the register": ("(1, X0), (1, X5), (1, Y9)", 3, IndexError),
    "outside a later string": ("(1, X0 X1), (1, I9), (1, Z2 X3)", 3, IndexError),
}


@pytest.mark.parametrize(("text", "n_qubits", "error"), BAD_TEXTS.values(), ids=BAD_TEXTS.keys())
def test_bad_text_raises_as_in_steps(text, n_qubits, error):
    register = None if n_qubits is None else Qubits.from_count(n_qubits)
    ours, steps = read_both_ways(text, register)
    assert ours == steps and ours[0] is error
    assert register is None or register == Qubits.from_count(n_qubits)


@pytest.mark.parametrize(
    ("text", "error"),
    [("(1, X0), (1, Q)", ValueError), ("(1, X0),, (1, Z0)", TypeError), ("(1, X0)", TypeError)],
)
def test_text_is_read_before_the_register(text, error):
    # A bad text is the error reported, whatever the register; a text whose counts disagree is
    # only found wrong after the register is.
    with pytest.raises(error):
        PauliSum.from_text(text, "three")
    with pytest.raises(TypeError, match="the text must be a str"):
        PauliSum.from_text(b"(1, X0)")


# Pieces of text, whole words among them, that make a hostile reader's alphabet.
pieces = st.sampled_from(list("(),* XYZI0123456789.+-ejn") + ["\u00a0", "inf", "nan", "X64"])


def text_of_pieces(most):
    return st.lists(pieces, max_size=most).map("".join)


@given(
    st.one_of(
        text_of_pieces(40),
        st.lists(st.tuples(text_of_pieces(8), text_of_pieces(8))).map(
            lambda pairs: ", ".join(f"({a}, {b})" for a, b in pairs)
        ),
    ),
    st.sampled_from([None, 2, 70]),
)
def test_any_text_reads_as_in_steps(text, n_qubits):
    ours, steps = read_both_ways(text, n_qubits)
    assert ours == steps


@pytest.mark.parametrize("tail", ["", ", (1, Q0)"])
def test_reading_a_long_text_stops_on_interrupt(tail):
    # Four million terms (the tail sends the text to the separate steps, which read it again).
    text = ", ".join(["(0.5, X0 Y1 Z2)", "(1, Z0)"] * 2_000_000) + tail
    with keyboard_interrupt_during_call(), pytest.raises(KeyboardInterrupt):
        PauliSum.from_text(text, 3)


# ---- fermions ---------------------------------------------------------------------------------


@st.composite
def raw_fermion_terms(draw, n):
    op = st.tuples(st.integers(0, n - 1), st.booleans())
    return draw(st.lists(st.tuples(st.lists(op, max_size=4), coefficient), max_size=6))


def fermion_reference(terms, n, mats):
    total = np.zeros((2**n, 2**n), dtype=complex)
    for ops, c in terms:
        total += c * raw_matrix(ops, n, mats)
    return total


@given(
    st.integers(1, 4).flatmap(
        lambda n: st.tuples(st.just(n), raw_fermion_terms(n), raw_fermion_terms(n))
    )
)
def test_fermion_sum_algebra_matches_dense_matrices(case):
    n, a_terms, b_terms = case
    mats = ladder_matrices(n)
    a = FermionSum.from_ladder_strings(a_terms, n_modes=n)
    b = FermionSum.from_ladder_strings(b_terms, n_modes=n)
    am, bm = fermion_reference(a_terms, n, mats), fermion_reference(b_terms, n, mats)
    for got, expected in [
        (a, am),
        (a + b, am + bm),
        (a - b, am - bm),
        (a * b, am @ bm),
        (a.adjoint(), am.conj().T),
        (a.commutator(b), am @ bm - bm @ am),
        (a.anticommutator(b), am @ bm + bm @ am),
    ]:
        assert np.allclose(jw_dense(got, n), expected)
        canonical(got)
    # Coefficients within 1e-9 of the adjoint's mean entries within a few times that.
    hermitian, gap = a.is_hermitian(1e-9), np.abs(am - am.conj().T).max()
    assert gap < 1e-6 if hermitian else gap > 1e-9


def jw_dense(op, n):
    """The Jordan-Wigner matrix of the layer's own qubit operator, in the reference's basis
    (mode 0 the most significant bit)."""
    return op.to_qubits("jordan_wigner").to_dense(big_endian=True)


@pytest.mark.parametrize("encoding", ["jordan_wigner", "parity", "bravyi_kitaev"])
def test_encodings_share_a_spectrum(encoding):
    h = FermionSum.from_text("(-1, F0^ F1), (-1, F1^ F0), (-1, F1^ F2), (-1, F2^ F1), (2, F1^ F1)")
    expected = np.linalg.eigvalsh(h.to_qubits("jordan_wigner").to_dense())
    got = np.linalg.eigvalsh(h.to_qubits(encoding, mode_ordering=[2, 0, 1]).to_dense())
    assert np.allclose(got, expected)


def test_fermion_states_and_queries():
    h = FermionSum.from_text("(1, F0^ F1), (1, F1^ F0), (3, F0^ F1^ F0 F1)", n_modes=3)
    assert h.n_body() == 2 and h.active_modes() == {0, 1}
    assert h.is_hermitian() and h.conserves_particle_number()
    hf = FermionStates.hartree_fock(1, 3)
    moved = h.apply(hf)
    assert [s for s, _ in moved] == ["[0, 1, 0]"]
    n = FermionSum.from_text("(1, F0^ F0), (1, F1^ F1), (1, F2^ F2)")
    assert [c for _, c in n.apply(FermionStates.hartree_fock(2, 3))] == [2.0]
    assert FermionSum.from_text("(1, F0 F0^), (1, F0^ F0)") == FermionSum.from_list([("", 1.0)], 1)
    assert pickle.loads(pickle.dumps(h)) == h


# ---- the layer against the module's own calls, bit for bit -------------------------------------


def test_results_equal_the_low_level_calls_bit_for_bit():
    from _tovu import (
        ComplexVec,
        JordanWignerMapper,
        Map,
        NormalFermionOperatorArray,
        QubitPauliArray,
        Qubits,
    )

    rng = np.random.default_rng(5)
    x, z = rng.integers(0, 2, (2, 2, 40, 9)).astype(bool)
    a = PauliSum.from_symplectic(x[0], z[0], rng.normal(size=40) + 1j * rng.normal(size=40))
    b = PauliSum.from_symplectic(x[1], z[1], rng.normal(size=40))
    out, m, oc = QubitPauliArray(Qubits.from_count(9)), Map(), ComplexVec()
    QubitPauliArray.lincomb_mul_complex(
        a.paulis,
        ComplexVec.from_array(a.coeffs),
        b.paulis,
        ComplexVec.from_array(b.coeffs),
        out,
        m,
        oc,
    )
    product = a * b
    assert product.paulis == out and np.array_equal(product.coeffs, np.asarray(oc))
    h = FermionSum.from_text("(0.5, F0^ F3), (0.5, F3^ F0), (2, F1^ F2^ F2 F1)")
    assert isinstance(h.ops, NormalFermionOperatorArray)
    strings, values, _ = JordanWignerMapper(Qubits.from_count(4)).apply_lincomb_complex(
        h.ops, ComplexVec.from_array(h.coeffs)
    )
    qubits = h.to_qubits()
    assert qubits.paulis == strings and np.array_equal(qubits.coeffs, np.asarray(values))


def test_conjugation_by_clifford_gates_matches_the_dense_circuit():
    from _tovu import CliffordGate, CliffordGateList

    gate_matrices = {
        "H": np.array([[1, 1], [1, -1]]) / np.sqrt(2),
        "S": np.diag([1, 1j]),
    }

    def one_qubit(g, q, n):
        return reduce(
            np.kron, [gate_matrices[g] if k == q else np.eye(2) for k in reversed(range(n))]
        )

    def cx(c, t, n):
        dim = 2**n
        m = np.zeros((dim, dim))
        for i in range(dim):
            j = i ^ (1 << t) if (i >> c) & 1 else i
            m[j, i] = 1
        return m

    n = 3
    gates = [
        (CliffordGate.H, 0),
        (CliffordGate.CX, 0, 2),
        (CliffordGate.S, 1),
        (CliffordGate.CX, 2, 1),
    ]
    circuit = np.eye(2**n)
    for g in gates:
        step = (
            cx(g[1], g[2], n)
            if g[0] == CliffordGate.CX
            else one_qubit(repr(g[0]).split(".")[1], g[1], n)
        )
        circuit = step @ circuit
    op = PauliSum.from_text("(0.5, X0 Z2), (-1j, Y1), (2, Z0 X1 Y2)")
    got = op.conjugate_by(CliffordGateList.from_iterable(gates)).to_dense()
    assert np.allclose(got, circuit @ op.to_dense() @ circuit.conj().T)


# ---- in-place arithmetic, copies and the user's expectations ----------------------------------

SUMS = {
    "pauli": lambda: PauliSum.from_text("(0.5, X0 Z1), (-1j, Y1), (2, Z0)"),
    "fermion": lambda: FermionSum.from_text("(0.5, F0^ F1), (0.5, F1^ F0), (2, F1^ F0^ F0 F1)"),
}


def dense(op):
    return jw_dense(op, op.n_modes) if isinstance(op, FermionSum) else op.to_dense()


@pytest.mark.parametrize("kind", SUMS)
def test_a_sum_added_to_itself_in_place_doubles_or_empties(kind):
    h = SUMS[kind]()
    expected = dense(h)
    h += h
    assert np.array_equal(dense(h), 2 * expected)
    canonical(h)
    h -= h
    assert len(h) == 0 and h.space == SUMS[kind]().space
    h *= 3
    assert len(h) == 0


@pytest.mark.parametrize("kind", SUMS)
@pytest.mark.parametrize("make_copy", [copy.copy, copy.deepcopy, lambda h: h.copy()])
def test_copies_are_independent(kind, make_copy):
    h = SUMS[kind]()
    snapshot = pickle.dumps(h)
    c = make_copy(h)
    c += SUMS[kind]() * 2  # merges into existing terms
    c += c.__class__.from_list([(next(iter(c))[0], -3.0)], c.space)  # cancels one term
    c *= 1.5
    if isinstance(c, PauliSum):
        c.sort()
    assert h == pickle.loads(snapshot)
    h += SUMS[kind]()  # the original's own map still describes its own terms
    assert np.allclose(dense(h), 2 * dense(SUMS[kind]()))


def test_scalars_indexing_and_sums_of_lists_behave_as_numbers():
    h = SUMS["pauli"]()
    m, eye = h.to_dense(), np.eye(4)
    for got, expected in [
        (h + 2, m + 2 * eye),
        (2 + h, m + 2 * eye),
        (h - 1j, m - 1j * eye),
        (3 - h, 3 * eye - m),
        (h / 4, m / 4),
        (-h, -m),
        (+h, m),
        (sum([h, h, h]), 3 * m),
    ]:
        assert np.allclose(got.to_dense(), expected)
        canonical(got)
    assert h[0] == ("X0 Z1", 0.5) and h[-1] == ("Z0", 2.0)
    assert list(h[1:]) == list(h)[1:] and list(h[::-1]) == list(h)[::-1]
    assert len(h[5:]) == 0 and h[1:].qubits == h.qubits
    with pytest.raises(IndexError):
        h[3]
    with pytest.raises(ZeroDivisionError):
        h / 0


def test_count_registers_widen_to_the_larger():
    a, b = PauliSum.from_text("(1, X0)"), PauliSum.from_text("(2, Z2)")
    total = a + b
    assert total.n_qubits == 3 and total == PauliSum.from_text("(1, X0), (2, Z2)")
    assert (a * b) == PauliSum.from_text("(2, X0 Z2)")
    a += b
    assert a == total
    f = FermionSum.from_list([("F0^ F1", 1.0)]) + FermionSum.from_list([("F3^ F3", 1.0)])
    assert f.n_modes == 4 and f == FermionSum.from_text("(1, F0^ F1), (1, F3^ F3)", n_modes=4)
    # An operator on fewer qubits acts on a larger count register of a state.
    psi = QubitStates.from_occupations([[0, 1, 1]], [1.0])
    x0 = PauliSum.from_text("(1, X0)")
    assert np.allclose(x0.apply(psi).to_dense(), (x0 + 0 * b).to_dense() @ psi.to_dense())


def test_hermiticity_and_tolerant_comparison():
    h = PauliSum.from_text("(1, X0), (1e-10j, Z0)")
    assert not h.is_hermitian() and h.is_hermitian(1e-9)
    assert h.allclose(PauliSum.from_text("(1, X0)")) and h != PauliSum.from_text("(1, X0)")
    assert not h.allclose(PauliSum.from_text("(1, X0)"), rtol=0, atol=1e-12)
    assert not h.allclose(PauliSum.from_text("(1, X0), (1, Y0)"))
    nan = PauliSum.from_list([("X0", np.nan)])
    assert nan != nan and not nan.allclose(nan) and not nan.is_hermitian(1.0)


# ---- NaN, infinity and the scale of amplitudes -------------------------------------------------


def test_nan_terms_are_kept_and_never_commute():
    h = PauliSum.from_list([("X0", 1.0), ("Z0", np.nan), ("Y0", 1e-15)])
    assert [s for s, _ in h.simplify(1e-12)] == ["X0", "Z0"]
    assert not PauliSum.from_list([("X0", np.nan)]).commutes(PauliSum.from_text("(1, Z0)"), 1.0)
    assert FermionSum.from_list([("F0^", np.nan)]).simplify(1.0).coeffs[0] != 0


INF = np.inf


@pytest.mark.parametrize(
    ("make", "expected"),
    [
        (lambda: PauliSum.from_list([("X0", INF), ("Z1", -INF)]), [INF, -INF]),
        (lambda: PauliSum.from_list([("X0 Y0", INF)]), [complex(0, INF)]),  # X Y = iZ, exactly
        (lambda: PauliSum.from_text("(inf, X0), (-inf, Y0)"), [INF, -INF]),
        (lambda: PauliSum.from_symplectic([[1]], [[0]], [INF]), [INF]),
        (lambda: PauliSum.from_list([("X0", INF)]) + PauliSum.from_text("(1, Z0)"), [INF, 1]),
        (lambda: -PauliSum.from_list([("X0", INF)]), [-INF]),
        (lambda: 2 * PauliSum.from_list([("X0", INF)]), [INF]),
        (lambda: PauliSum.from_list([("X0", INF)]) / 2, [INF]),
        (lambda: FermionSum.from_list([("F0^ F0", INF)]) + FermionSum(1), [INF]),
        (lambda: FermionSum.from_ladder_strings([([(0, False), (1, True)], INF)]), [-INF]),
    ],
)
def test_infinite_coefficients_stay_infinite(make, expected):
    got = make().coeffs
    assert np.array_equal(got, np.array(expected, dtype=complex))
    assert not np.isnan(got).any()


@pytest.mark.parametrize("scale", [1e200, 1e-200, 1e-310])
def test_norms_of_huge_and_tiny_amplitudes(scale):
    psi = QubitStates.from_occupations([[0, 0], [1, 1], [0, 1]], [3 * scale, 4j * scale, 0])
    assert psi.norm() == pytest.approx(5 * scale, rel=1e-12)
    unit = psi.normalized()
    assert np.allclose(unit.amplitudes, [0.6, 0.8j]) and unit.norm() == pytest.approx(1.0)


# ---- files and pickles -----------------------------------------------------------------------


@pytest.mark.parametrize("name", ["h", "h.npz", "h.data"])
@pytest.mark.parametrize("kind", SUMS)
def test_save_writes_exactly_the_named_file(tmp_path, name, kind):
    h = SUMS[kind]()
    h.save(tmp_path / name)
    assert sorted(p.name for p in tmp_path.iterdir()) == [name]
    assert type(h).load(tmp_path / name) == h


def test_a_failed_save_keeps_the_old_file(tmp_path, monkeypatch):
    path = tmp_path / "h.npz"
    old = SUMS["pauli"]()
    old.save(path)
    before = path.read_bytes()

    def half_written(file, **arrays):
        file.write(b"PK\x03\x04 and then the disk was full")
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(np, "savez", half_written)
    with pytest.raises(OSError, match="No space"):
        (old * 2).save(path)
    assert path.read_bytes() == before and [p.name for p in tmp_path.iterdir()] == ["h.npz"]


class Forged:
    """Pickles as an object of `cls` whose state is `state`, as a tampered file would."""

    def __init__(self, cls, state):
        self.cls, self.state = cls, state

    def __reduce__(self):
        return (object.__new__, (self.cls,), self.state)


def test_unpickled_state_is_checked_and_merged():
    h = PauliSum.from_text("(1, X0), (2, Z1)")
    strings, coeffs = h.paulis, ComplexVec.from_array(h.coeffs)
    for bad in [
        (strings, ComplexVec.from_array(np.ones(1, dtype=complex))),  # too few coefficients
        (strings,),
        (FermionSum.from_text("(1, F0)").ops, coeffs),
        "garbage",
    ]:
        with pytest.raises(ValueError):
            pickle.loads(pickle.dumps(Forged(PauliSum, bad)))
    twice = QubitPauliArray(Qubits.from_count(2), PauliSprings("(1, X0), (1, X0), (1, Z1)"))
    merged = pickle.loads(
        pickle.dumps(Forged(PauliSum, (twice, ComplexVec.from_array(np.array([1, 2, 0j])))))
    )
    assert merged == PauliSum.from_text("(3, X0)", 2) and repr(merged).startswith("PauliSum(1")
    basis = QubitStateArray(Qubits.from_count(1), BinarySprings("[1], [1]"))
    state = pickle.loads(
        pickle.dumps(Forged(QubitStates, (basis, ComplexVec.from_array(np.array([1, 1j])))))
    )
    assert state == QubitStates.from_occupations([[1]], [1 + 1j])
    with pytest.raises(ValueError):
        pickle.loads(pickle.dumps(Forged(QubitStates, (basis, ComplexVec()))))


# ---- operands checked before anything happens ---------------------------------------------------


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        (lambda h, f: f.commutator(h), TypeError, "must be a FermionSum, got PauliSum"),
        (
            lambda h, f: h.expectation([1.0, 0.0, 0.0, 0.0]),
            TypeError,
            "must be a QubitStates or ndarray, got list",
        ),
        (lambda h, f: f.apply(QubitStates(2)), TypeError, "must be a FermionStates"),
        (lambda h, f: PauliSum("garbage"), TypeError, "n_qubits must be a number of qubits"),
        (lambda h, f: FermionSum(-1), ValueError, "n_modes must not be negative"),
        (lambda h, f: PauliSum.from_list(["X0"]), TypeError, "pair"),
        (lambda h, f: h.simplify("small"), TypeError, "atol must be a real number"),
        (lambda h, f: h.simplify(-1.0), ValueError, "atol must be a non-negative"),
        (lambda h, f: h + "X0", TypeError, "unsupported operand"),
        (lambda h, f: h + f, TypeError, "unsupported operand"),
        (lambda h, f: h.conjugate_by([("H", 0)]), TypeError, "must be a CliffordGateList"),
        (lambda h, f: h.expectation(QubitStates(1)), ValueError, "acts on 2 qubits"),
        (lambda h, f: h.apply(QubitStates(1)), ValueError, "acts on 2 qubits"),
        (lambda h, f: f.to_qubits("jordan_wigner", [0, 0]), ValueError, "exactly once"),
        (lambda h, f: f.to_qubits("jordan_wigner", [0, 2]), ValueError, "exactly once"),
        (lambda h, f: f.to_qubits("jordan_wigner", [0, 1, 2]), ValueError, "exactly once"),
        (lambda h, f: QubitStates.from_dense(np.ones(6)), ValueError, "2\\^n amplitudes"),
        (lambda h, f: QubitStates.from_dense(np.ones(4), n=3), ValueError, "not the 2\\^3"),
        (lambda h, f: QubitStates.from_dense(np.ones((2, 2))), ValueError, "one-dimensional"),
        (lambda h, f: QubitStates.from_indices([4], [1.0], 2), ValueError, "not a basis state"),
        (lambda h, f: QubitStates.from_indices([-1], [1.0], 2), ValueError, "not a basis state"),
        (lambda h, f: QubitStates.from_indices([0.5], [1.0], 2), TypeError, "integers"),
        (lambda h, f: QubitStates.from_indices([0, 1], [1.0], 2), ValueError, "2 indices but 1"),
        (lambda h, f: h.to_sparse(hamming_weight=3), ValueError, "exceeds the 2 qubits"),
        (lambda h, f: h.to_sparse(True, hamming_weight=1), ValueError, "little-endian"),
        (lambda h, f: h.to_sparse(hamming_weight=-1), ValueError, "must not be negative"),
        (lambda h, f: f.to_sparse(3), ValueError, "3 electrons do not fit 2 modes"),
        (lambda h, f: f.ground_state(3), ValueError, "do not fit"),
        (lambda h, f: interop.to_qiskit(f), TypeError, "must be a PauliSum, got FermionSum"),
        (lambda h, f: interop.to_openfermion(h.paulis), TypeError, "must be a PauliSum or"),
    ],
)
def test_bad_operands_get_clear_errors_and_change_nothing(call, error, message):
    h, f = PauliSum.from_text("(1, X0 Z1)"), FermionSum.from_text("(1, F0^ F1)")
    before = (list(h), list(f))
    with pytest.raises(error, match=message):
        call(h, f)
    assert (list(h), list(f)) == before


def test_the_low_level_mappers_refuse_a_repeated_position():
    with pytest.raises(ValueError, match="appears twice"):
        JordanWignerMapper(Qubits.from_count(2), [0, 0])


def test_expectation_agrees_with_the_dense_reference_on_many_basis_states():
    rng = np.random.default_rng(11)
    n = 8
    x, z = rng.integers(0, 2, (2, 30, n)).astype(bool)
    h = PauliSum.from_symplectic(x, z, rng.normal(size=30) + 1j * rng.normal(size=30))
    vector = rng.normal(size=2**n) + 1j * rng.normal(size=2**n)
    psi = QubitStates.from_dense(vector)
    assert len(psi) == 2**n
    assert np.isclose(h.expectation(psi), np.vdot(vector, h.to_dense() @ vector))
