"""Fermion-to-qubit mappers: each encoding's ladder operators obey the anticommutation relations
as matrices, products map to products, states map to the mapped creation operators on the
mapped vacuum; Jordan-Wigner and Bravyi-Kitaev against OpenFermion where it is installed."""

import itertools
import pickle
import random

import numpy as np
import pytest
from helpers import peer

from _tovu import (
    BinarySprings,
    BravyiKitaevMapper,
    ComplexVec,
    FermionStateArray,
    JordanWignerMapper,
    Modes,
    ParaparticularMapper,
    ParityMapper,
    QubitPauliArray,
    Qubits,
)

MAPPERS = [JordanWignerMapper, ParityMapper, BravyiKitaevMapper, ParaparticularMapper]
FERMIONIC = [JordanWignerMapper, ParityMapper, BravyiKitaevMapper]  # the paraparticular one is not


def matrix(mapper, ops):
    strings, coeffs, _ = mapper.apply_complex(ops)
    return QubitPauliArray.lincomb_to_sparse_complex(strings, coeffs, False).toarray()


def ladder(mapper, n):
    return [matrix(mapper, [(k, False)]) for k in range(n)]


@pytest.mark.parametrize("cls", FERMIONIC)
@pytest.mark.parametrize("ordering", [None, "reversed", "shuffled"])
def test_mapped_ladder_operators_obey_the_anticommutation_relations(cls, ordering):
    n = 5
    order = {None: None, "reversed": list(range(n))[::-1], "shuffled": [3, 0, 4, 1, 2]}[ordering]
    mapper = cls(Qubits.from_count(n), order)
    a = ladder(mapper, n)
    eye = np.eye(2**n)
    for i, j in itertools.product(range(n), repeat=2):
        assert np.allclose(a[i] @ a[j].conj().T + a[j].conj().T @ a[i], eye * (i == j)), (i, j)
        assert np.allclose(a[i] @ a[j] + a[j] @ a[i], 0), (i, j)
    # The creation operator is the mapped adjoint.
    assert np.allclose(matrix(mapper, [(2, True)]), a[2].conj().T)


def test_paraparticular_operators_commute_across_modes():
    a = ladder(ParaparticularMapper(Qubits.from_count(3)), 3)
    assert np.allclose(a[0] @ a[1].conj().T, a[1].conj().T @ a[0])
    assert np.allclose(a[1] @ a[1].conj().T + a[1].conj().T @ a[1], np.eye(8))


@pytest.mark.parametrize("cls", MAPPERS)
def test_a_product_maps_to_the_product_of_the_mapped_factors(cls):
    n, rng = 6, random.Random(4)
    mapper = cls(Qubits.from_count(n))
    for _ in range(25):
        ops = [(rng.randrange(n), rng.random() < 0.5) for _ in range(rng.randrange(1, 5))]
        expected = np.eye(2**n, dtype=complex)
        for op in ops:
            expected = expected @ matrix(mapper, [op])
        assert np.allclose(matrix(mapper, ops), expected), ops
        # The real form keeps the real parts of the coefficients.
        full = strings(mapper.apply_complex(ops))
        real_parts = {k: v.real for k, v in full.items() if v.real != 0}
        assert strings(mapper.apply_real(ops)) == pytest.approx(real_parts, abs=0)


@pytest.mark.parametrize("cls", FERMIONIC + [ParaparticularMapper])
def test_states_map_to_the_creation_operators_on_the_vacuum(cls):
    n = 5
    mapper = cls(Qubits.from_count(n), [1, 4, 0, 2, 3])
    occupations = [[(i >> k) & 1 for k in range(n)] for i in range(2**n)]
    text = ", ".join("[" + ", ".join(map(str, occ)) + "]" for occ in occupations)
    states = FermionStateArray(Modes.from_count(n), BinarySprings(text))
    coeff = ComplexVec.from_array(np.ones(1, dtype=complex))
    vacuum = np.array(mapper.apply_state(states, 0).to_dense_complex(coeff, False))
    for i, occ in enumerate(occupations):
        image = np.array(mapper.apply_state(states, i).to_dense_complex(coeff, False))
        created = vacuum
        for k in reversed([k for k in range(n) if occ[k]]):
            created = matrix(mapper, [(k, True)]) @ created
        assert np.isclose(abs(np.vdot(image, created)), 1.0), occ


def strings(result):
    array, coeffs, _ = result
    return {array.cmpnt_to_string(i): coeffs[i] for i in range(len(array))}


def test_worked_examples():
    jw = JordanWignerMapper(Qubits.from_count(3))
    assert strings(jw.apply_complex([(1, True)])) == {"Z0 X1": 0.5, "Z0 Y1": -0.5j}
    assert strings(jw.apply_real([(1, True)])) == {"Z0 X1": 0.5}
    assert strings(jw.apply_complex([(0, True), (0, False)])) == {"": 0.5, "Z0": -0.5}
    assert strings(jw.apply_real([])) == {"": 1.0}
    _, _, map_ = jw.apply_complex([(0, True), (1, False)])
    assert len(map_) == 4
    occ = FermionStateArray(Modes.from_count(3), BinarySprings("[1, 0, 1]"))
    assert jw.apply_state(occ, 0).cmpnt_to_string(0) == "[1, 0, 1]"
    assert ParityMapper(Qubits.from_count(3)).apply_state(occ, 0).cmpnt_to_string(0) == "[1, 1, 0]"
    bk = BravyiKitaevMapper(Qubits.from_count(8))
    # a_0 = (A_0 + i B_0) / 2 and a_7 likewise: A_0 = X0 X1 X3 X7, B_7 = Y7 (rho(7) is empty).
    assert set(strings(bk.apply_real([(0, False)]))) == {"X0 X1 X3 X7"}
    assert set(strings(bk.apply_complex([(7, False)]))) == {"Z3 Z5 Z6 X7", "Y7"}
    # P(5) = {4, 3} on A_5, rho(5) = {3} on B_5; U(5) = {7}.
    assert set(strings(bk.apply_complex([(5, False)]))) == {"Z3 Z4 X5 X7", "Z3 Y5 X7"}
    ordered = JordanWignerMapper(Qubits.from_count(3), [2, 0, 1])
    assert set(strings(ordered.apply_real([(1, False)]))) == {"X0 Z2"}


@pytest.mark.parametrize(
    ("call", "error"),
    [
        (lambda: JordanWignerMapper(Qubits.from_count(3)).apply_real([(3, True)]), ValueError),
        (lambda: ParityMapper(Qubits.from_count(3), [0, 1]), ValueError),
        (lambda: ParityMapper(Qubits.from_count(3), [0, 1, 3]), ValueError),
        (lambda: ParityMapper(Qubits.from_count(3), [0, -1, 2]), OverflowError),
        (lambda: JordanWignerMapper(3), TypeError),
        (lambda: JordanWignerMapper(Qubits.from_count(3)).apply_real([(0, True, 1)]), TypeError),
        (lambda: JordanWignerMapper(Qubits.from_count(3)).apply_real("F0"), TypeError),
    ],
)
def test_refusals(call, error):
    with pytest.raises(error):
        call()


def test_apply_state_refusals():
    mapper = BravyiKitaevMapper(Qubits.from_count(3))
    with pytest.raises(ValueError, match="^Fermion mode count must equal qubit count$"):
        mapper.apply_state(FermionStateArray(Modes.from_count(4), BinarySprings("[1]")), 0)
    states = FermionStateArray(Modes.from_count(3), BinarySprings("[1], [0, 1]"))
    with pytest.raises(IndexError):
        mapper.apply_state(states, 2)
    with pytest.raises(OverflowError):
        mapper.apply_state(states, -1)


def test_a_product_too_large_for_memory_is_refused():
    mapper = JordanWignerMapper(Qubits.from_count(2))
    with pytest.raises(MemoryError, match="2\\^64 strings"):
        mapper.apply_real([(0, True)] * 64)
    assert strings(mapper.apply_real([(0, True), (0, False)])) == {"": 0.5, "Z0": -0.5}


def test_mappers_pickle_into_their_own_encoding():
    mapper = BravyiKitaevMapper(Qubits.from_offset(10, 6), [5, 4, 3, 2, 1, 0, 9])
    back = pickle.loads(pickle.dumps(mapper))
    assert type(back) is BravyiKitaevMapper
    ops = [(0, True), (3, False)]
    assert strings(back.apply_complex(ops)) == strings(mapper.apply_complex(ops))


# ---- against OpenFermion (installed in the benchmark environment) -------------------------------


@pytest.mark.peer
@pytest.mark.parametrize("name", ["jordan_wigner", "bravyi_kitaev"])
def test_two_body_operators_match_openfermion(name):
    openfermion = peer("openfermion")
    n, rng = 8, random.Random(12)
    cls = {"jordan_wigner": JordanWignerMapper, "bravyi_kitaev": BravyiKitaevMapper}[name]
    mapper = cls(Qubits.from_count(n))
    for _ in range(30):
        ops = [(rng.randrange(n), rng.random() < 0.5) for _ in range(4)]
        ours = strings(mapper.apply_complex(ops))
        term = openfermion.FermionOperator(tuple((m, int(c)) for m, c in ops))
        extra = {"n_qubits": n} if name == "bravyi_kitaev" else {}
        theirs = getattr(openfermion, name)(term, **extra)
        expected = {
            " ".join(f"{p}{q}" for q, p in term): c for term, c in theirs.terms.items() if c != 0
        }
        assert ours.keys() == expected.keys(), ops
        assert all(abs(ours[k] - expected[k]) < 1e-12 for k in ours), ops


@pytest.mark.parametrize("cls", MAPPERS)
@pytest.mark.parametrize("kind", ["real", "complex"])
def test_a_combination_maps_term_by_term(cls, kind):
    from test_normal_operators import all_components, operator

    from _tovu import RealVec

    n, rng = 4, random.Random(9)
    comps = rng.sample(all_components(n), 20)
    values = np.array([complex(rng.gauss(0, 1), rng.gauss(0, 1)) for _ in comps])
    if kind == "real":
        values = values.real
    coeffs = (RealVec if kind == "real" else ComplexVec).from_array(values)
    mapper = cls(Qubits.from_count(n), [2, 3, 1, 0])
    out, oc, out_map = getattr(mapper, f"apply_lincomb_{kind}")(operator(n, comps), coeffs)
    expected = sum(
        c * matrix(mapper, [(m, True) for m in sorted(cr)] + [(m, False) for m in sorted(an)])
        for (cr, an), c in zip(comps, values, strict=True)
    )
    to_sparse = getattr(QubitPauliArray, f"lincomb_to_sparse_{kind}")
    got = to_sparse(out, oc, False).toarray()
    if kind == "real":  # the real form keeps the real parts of the mapped coefficients
        real_strings = {
            k: v.real
            for k, v in strings(
                mapper.apply_lincomb_complex(
                    operator(n, comps), ComplexVec.from_array(values.astype(complex))
                )
            ).items()
            if v.real != 0
        }
        assert strings((out, oc, out_map)) == pytest.approx(real_strings)
    else:
        assert np.allclose(got, expected)
    assert len(out_map) == len(out)
    with pytest.raises(ValueError, match="modes"):
        getattr(mapper, f"apply_lincomb_{kind}")(operator(n + 1, comps), coeffs)
