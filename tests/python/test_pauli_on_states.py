"""Pauli strings acting on basis states: one string on one state in place, an operator applied to
a state combination, and matrix elements, all against dense NumPy matrices (Kronecker products of
the 2x2 Paulis, qubit 0 the least significant bit of the index) acting on dense vectors."""

from functools import reduce

import numpy as np
import pytest
from helpers import texts, vec

from _tovu import (
    BinarySprings,
    ComplexSign,
    ComplexVec,
    Map,
    PauliSprings,
    QubitPauliArray,
    Qubits,
    QubitStateArray,
    RealVec,
)

PAULI = {
    "I": np.eye(2),
    "X": np.array([[0, 1], [1, 0]], dtype=complex),
    "Y": np.array([[0, -1j], [1j, 0]]),
    "Z": np.diag([1.0, -1.0]).astype(complex),
}
LETTERS = "IXYZ"


def random_strings(rng, n_string, n_qubit):
    return ["".join(rng.choice(list(LETTERS), size=n_qubit)) for _ in range(n_string)]


def paulis_of(strings, n_qubit):
    text = ", ".join(
        " ".join(f"{p}{q}" for q, p in enumerate(s) if p != "I") or "I0" for s in strings
    )
    return QubitPauliArray(Qubits.from_count(n_qubit), PauliSprings(text))


def states_of(indices, n_qubit):
    rows = ", ".join(
        "[" + ", ".join(str(i >> q & 1) for q in range(n_qubit)) + "]" for i in indices
    )
    return QubitStateArray(Qubits.from_count(n_qubit), BinarySprings(rows))


def matrix(strings, coeffs):
    n = len(strings[0])
    total = np.zeros((2**n, 2**n), dtype=complex)
    for s, c in zip(strings, coeffs, strict=True):
        total += c * reduce(np.kron, [PAULI[p] for p in reversed(s)], np.eye(1))
    return total


def vector(indices, coeffs, n_qubit):
    v = np.zeros(2**n_qubit, dtype=complex)
    for i, c in zip(indices, coeffs, strict=True):
        v[i] += c
    return v


@pytest.mark.parametrize("n_qubit", [1, 2, 3, 5])
def test_one_string_on_one_state_in_place(n_qubit):
    rng = np.random.default_rng(n_qubit)
    for _ in range(20):
        s = random_strings(rng, 1, n_qubit)
        i = int(rng.integers(0, 2**n_qubit))
        states = states_of([i], n_qubit)
        phase = states.cmpnt_pauli_string_imul(0, paulis_of(s, n_qubit), 0)
        j = int(states.to_dense_real(RealVec.parse("1"), False).index(1.0))
        image = matrix(s, [1.0]) @ vector([i], [1.0], n_qubit)
        assert np.allclose(image, 1j ** phase.to_phase() * vector([j], [1.0], n_qubit))


@pytest.mark.parametrize(
    ("string", "bit", "image", "phase"),
    [("Y", 0, 1, 1), ("Y", 1, 0, 3), ("Z", 1, 1, 2), ("X", 1, 0, 0), ("I", 1, 1, 0)],
)
def test_single_qubit_cases(string, bit, image, phase):
    states = states_of([bit], 1)
    assert states.cmpnt_pauli_string_imul(-1, paulis_of([string], 1), 0) == ComplexSign(phase)
    assert states.cmpnt_get_list(0) == [bool(image)]


def test_in_place_checks_indices_then_registers():
    states, paulis = states_of([0], 2), paulis_of(["XY"], 2)
    with pytest.raises(IndexError, match="Element index 1 is out-of-bounds"):
        states.cmpnt_pauli_string_imul(1, paulis_of(["X"], 3), 0)
    with pytest.raises(IndexError, match="Element index 2 is out-of-bounds"):
        states.cmpnt_pauli_string_imul(0, paulis, 2)
    with pytest.raises(ValueError, match="different qubit spaces"):
        states.cmpnt_pauli_string_imul(0, paulis_of(["X"], 3), 0)
    assert states.cmpnt_get_list(0) == [False, False]


@pytest.mark.parametrize("cls", [RealVec, ComplexVec])
@pytest.mark.parametrize("n_qubit", [1, 3, 5])
def test_apply_to_state_against_dense(cls, n_qubit):
    rng = np.random.default_rng(10 + n_qubit)
    strings = random_strings(rng, 6, n_qubit)
    op_c = rng.normal(size=6) + (1j * rng.normal(size=6) if cls is ComplexVec else 0)
    indices = [int(i) for i in rng.choice(2**n_qubit, size=min(4, 2**n_qubit), replace=False)]
    st_c = rng.normal(size=len(indices)) + (
        1j * rng.normal(size=len(indices)) if cls is ComplexVec else 0
    )
    # The output starts with a term, to show that results accumulate onto it.
    out, out_map, out_c = (
        states_of([0], n_qubit),
        Map(),
        ComplexVec.from_array(np.array([0.5 + 0j])),
    )
    out.refresh_map(out_map)
    method = "apply_to_state_real" if cls is RealVec else "apply_to_state_complex"
    getattr(paulis_of(strings, n_qubit), method)(
        vec(cls, op_c), states_of(indices, n_qubit), vec(cls, st_c), out, out_map, out_c
    )
    expected = matrix(strings, op_c) @ vector(indices, st_c, n_qubit) + vector([0], [0.5], n_qubit)
    got = np.array(out.to_dense_complex(out_c, False))
    assert np.allclose(got, expected)
    assert len(out) == len(out_c) == len(out_map)
    assert all(out.mapped_lookup(out_map, out, i) == i for i in range(len(out)))


def test_apply_removes_terms_that_cancel_exactly():
    # X0 and Y0 with coefficients 1 and i both map |0> to |1>: 1 + i * i = 0.
    out, out_map, out_c = QubitStateArray(Qubits.from_count(1)), Map(), ComplexVec()
    paulis_of(["X", "Y"], 1).apply_to_state_complex(
        vec(ComplexVec, [1, 1j]), states_of([0], 1), vec(ComplexVec, [1]), out, out_map, out_c
    )
    assert len(out) == len(out_c) == len(out_map) == 0


def test_apply_of_y_on_zero_appends_one_with_coefficient_i():
    out, out_map, out_c = QubitStateArray(Qubits.from_count(1)), Map(), ComplexVec()
    paulis_of(["Y"], 1).apply_to_state_real(
        vec(RealVec, [1]), states_of([0], 1), vec(RealVec, [1]), out, out_map, out_c
    )
    assert out.cmpnt_get_list(0) == [True] and out_c.to_array() == [1j]


def test_apply_refusals_change_nothing():
    out, out_map, out_c = states_of([1], 2), Map(), ComplexVec.from_array(np.array([2.0 + 0j]))
    out.refresh_map(out_map)
    args = (vec(RealVec, [1]), states_of([0], 2), vec(RealVec, [1]))
    cases = [
        (paulis_of(["XXX"], 3), args, "more qubits than the states"),
        (
            paulis_of(["XX"], 2),
            (vec(RealVec, [1]), states_of([0], 3), vec(RealVec, [1])),
            "different number of qubits",
        ),
    ]
    for paulis, (c, s, sc), message in cases:
        with pytest.raises(ValueError, match=message):
            paulis.apply_to_state_real(c, s, sc, out, out_map, out_c)
    stale = Map()
    with pytest.raises(ValueError, match="rebuild it with refresh_map"):
        paulis_of(["XX"], 2).apply_to_state_real(*args, out, stale, out_c)
    with pytest.raises(ValueError, match="counts must match"):
        paulis_of(["XX"], 2).apply_to_state_real(*args, out, out_map, ComplexVec())
    assert (
        out.cmpnt_get_list(0) == [True, False] and out_c.to_array() == [2.0] and len(out_map) == 1
    )
    with pytest.raises(RuntimeError, match="Already"):
        paulis_of(["XX"], 2).apply_to_state_real(args[0], out, args[2], out, out_map, out_c)


@pytest.mark.parametrize("n_qubit", [1, 2, 4])
def test_mat_elem_against_dense(n_qubit):
    rng = np.random.default_rng(20 + n_qubit)
    strings = random_strings(rng, 12, n_qubit)
    strings += strings[:3]  # repeated strings add up
    op_c = rng.normal(size=len(strings)) + 1j * rng.normal(size=len(strings))
    bra_i = [int(i) for i in rng.integers(0, 2**n_qubit, size=3)]
    ket_i = [int(i) for i in rng.integers(0, 2**n_qubit, size=4)]
    bra_c = rng.normal(size=3) + 1j * rng.normal(size=3)
    ket_c = rng.normal(size=4) + 1j * rng.normal(size=4)
    paulis = paulis_of(strings, n_qubit)
    before = texts(paulis)
    bra, ket = states_of(bra_i, n_qubit), states_of(ket_i, n_qubit)
    m = matrix(strings, op_c)
    expected = np.vdot(vector(bra_i, bra_c, n_qubit), m @ vector(ket_i, ket_c, n_qubit))
    got = paulis.mat_elem_complex(
        vec(ComplexVec, op_c), bra, vec(ComplexVec, bra_c), ket, vec(ComplexVec, ket_c)
    )
    assert np.isclose(got, expected)
    # The real form drops the contributions with a phase of i or -i.
    real = paulis.mat_elem_real(
        vec(RealVec, op_c.real), bra, vec(RealVec, bra_c.real), ket, vec(RealVec, ket_c.real)
    )
    dense_real = np.zeros_like(m)
    for s, c in zip(strings, op_c.real, strict=True):
        part = matrix([s], [c])
        dense_real += part if s.count("Y") % 2 == 0 else 0
    expected_real = (
        vector(bra_i, bra_c.real, n_qubit) @ dense_real.real @ vector(ket_i, ket_c.real, n_qubit)
    )
    assert np.isclose(real, expected_real.real)
    assert texts(paulis) == before


def test_mat_elem_of_y_between_one_and_zero():
    y, one, zero = paulis_of(["Y"], 1), states_of([1], 1), states_of([0], 1)
    assert (
        y.mat_elem_real(vec(RealVec, [1]), one, vec(RealVec, [1]), zero, vec(RealVec, [1])) == 0.0
    )
    assert (
        y.mat_elem_complex(
            vec(ComplexVec, [1]), one, vec(ComplexVec, [1]), zero, vec(ComplexVec, [1])
        )
        == 1j
    )
    assert y.mat_elem_real(RealVec(), one, vec(RealVec, [1]), zero, vec(RealVec, [1])) == 0.0


@pytest.mark.parametrize(("n_op", "n_state"), [(65, 65), (2, 65), (0, 0)])
def test_mat_elem_outside_its_word_is_refused(n_op, n_state):
    paulis = QubitPauliArray(Qubits.from_count(n_op))
    paulis.resize(1)
    states = QubitStateArray(Qubits.from_count(n_state))
    states.resize(1)
    with pytest.raises(ValueError, match="at most 64 qubits|at least one qubit"):
        paulis.mat_elem_real(RealVec(1), states, RealVec(1), states, RealVec(1))
