"""Normal-ordered operators on occupation-number states: apply_to_state_*, mat_elem_* and the
matrices of particle-number sectors against Jordan-Wigner matrices acting on dense vectors (mode 0
the most significant bit of the index)."""

import random

import numpy as np
import pytest
from helpers import VEC, vec
from test_normal_operators import all_components, component_matrix, ladder_matrices, operator

from _tovu import (
    BinarySprings,
    ComplexVec,
    FermionStateArray,
    Map,
    Modes,
    NormalFermionOperatorArray,
    RealVec,
)
from tovu import sector_indices


def states(n, occupied):
    text = ", ".join(
        "[" + ", ".join("1" if k in occ else "0" for k in range(n)) + "]" for occ in occupied
    )
    return FermionStateArray(Modes.from_count(n), BinarySprings(text) if occupied else None)


def dense(array, coeffs, kind):
    return np.array(getattr(array, f"to_dense_{kind}")(coeffs, True))


def random_values(rng, count, kind):
    return [
        complex(rng.gauss(0, 1), rng.gauss(0, 1) if kind == "complex" else 0) for _ in range(count)
    ]


@pytest.mark.parametrize("kind", ["real", "complex"])
def test_apply_matches_the_matrix_on_the_vector(kind):
    n, rng = 4, random.Random(31)
    mats = ladder_matrices(n)
    comps = rng.sample(all_components(n), 25)
    op_c = random_values(rng, len(comps), kind)
    op_c = [c.real for c in op_c] if kind == "real" else op_c
    occ = rng.sample([{k for k in range(n) if (i >> k) & 1} for i in range(2**n)], 7)
    st_c = random_values(rng, len(occ), kind)
    st_c = [c.real for c in st_c] if kind == "real" else st_c
    op, s = operator(n, comps), states(n, occ)
    out, m, oc = FermionStateArray(Modes.from_count(n)), Map(), VEC[kind]()
    getattr(op, f"apply_to_state_{kind}")(vec(VEC[kind], op_c), s, vec(VEC[kind], st_c), out, m, oc)
    matrix = sum(
        c * component_matrix(cr, an, n, mats) for (cr, an), c in zip(comps, op_c, strict=True)
    )
    expected = matrix @ dense(s, vec(VEC[kind], st_c), kind)
    assert np.allclose(dense(out, oc, kind), expected)
    assert len(m) == len(out) == len(oc) and all(oc[i] != 0 for i in range(len(oc)))
    # Accumulates: a second application doubles the output.
    getattr(op, f"apply_to_state_{kind}")(vec(VEC[kind], op_c), s, vec(VEC[kind], st_c), out, m, oc)
    assert np.allclose(dense(out, oc, kind), 2 * expected)


@pytest.mark.parametrize(
    ("cre", "ann", "before", "after", "sign"),
    [
        ({0}, {1}, {1, 2}, {0, 2}, 1),
        ({0}, {1}, {0, 1}, None, 0),
        ({1}, {0}, {0, 2}, {1, 2}, 1),
        ({2}, {0}, {0, 1}, {1, 2}, -1),
        (set(), {0}, set(), None, 0),
        (set(), {0}, {1}, None, 0),
    ],
)
def test_single_components_on_single_strings(cre, ann, before, after, sign):
    out, m, oc = FermionStateArray(Modes.from_count(3)), Map(), RealVec()
    operator(3, [(cre, ann)]).apply_to_state_real(
        vec(RealVec, [1.0]), states(3, [before]), vec(RealVec, [1.0]), out, m, oc
    )
    if after is None:
        assert len(out) == 0
    else:
        assert out.cmpnt_get_set(0) == after and oc[0] == sign


def test_exact_cancellation_is_removed_and_identity_doubles():
    s, sc = states(2, [{0}, {1}]), vec(RealVec, [0.5, -1.5])
    n0 = operator(2, [({0}, {0})])
    out, m, oc = FermionStateArray(Modes.from_count(2)), Map(), RealVec()
    n0.apply_to_state_real(vec(RealVec, [1.0]), s, sc, out, m, oc)
    n0.apply_to_state_real(vec(RealVec, [-1.0]), s, sc, out, m, oc)
    assert len(out) == len(m) == len(oc) == 0
    operator(2, [((), ())]).apply_to_state_real(vec(RealVec, [2.0]), s, sc, out, m, oc)
    assert [out.cmpnt_get_set(i) for i in range(2)] == [{0}, {1}] and list(oc.to_array()) == [
        1.0,
        -3.0,
    ]


@pytest.mark.parametrize(
    ("op_modes", "state_modes", "out_modes", "error"),
    [
        (3, 4, 4, ValueError),
        (4, 4, 3, ValueError),
        (65, 65, 65, ValueError),
        (0, 0, 0, ValueError),
    ],
)
def test_apply_refuses_what_it_cannot_serve_and_changes_nothing(
    op_modes, state_modes, out_modes, error
):
    op = operator(op_modes, [((), ())])
    s = FermionStateArray(Modes.from_count(state_modes))
    s.append_clear()
    out, m, oc = FermionStateArray(Modes.from_count(out_modes)), Map(), RealVec()
    out.append_clear()
    out.refresh_map(m)
    oc.resize(1)
    with pytest.raises(error):
        op.apply_to_state_real(vec(RealVec, [1.0]), s, vec(RealVec, [1.0]), out, m, oc)
    assert len(out) == len(m) == len(oc) == 1


def test_apply_refuses_an_output_out_of_step():
    op, s = operator(2, [((), ())]), states(2, [{0}])
    out, m, oc = states(2, [{1}]), Map(), vec(RealVec, [1.0])
    with pytest.raises(ValueError, match="refresh_map"):
        op.apply_to_state_real(vec(RealVec, [1.0]), s, vec(RealVec, [1.0]), out, m, oc)
    out.refresh_map(m)
    with pytest.raises(ValueError):
        op.apply_to_state_real(vec(RealVec, [1.0]), s, vec(RealVec, [1.0]), out, m, RealVec())
    assert len(out) == 1 and out.cmpnt_get_set(0) == {1}


@pytest.mark.parametrize("kind", ["real", "complex"])
def test_mat_elem_matches_the_dense_product(kind):
    n, rng = 4, random.Random(41)
    mats = ladder_matrices(n)
    comps = rng.sample(all_components(n), 30)
    op_c = random_values(rng, len(comps), kind)
    op_c = [c.real for c in op_c] if kind == "real" else op_c
    basis = [{k for k in range(n) if (i >> k) & 1} for i in range(2**n)]
    bra, ket = states(n, rng.sample(basis, 6)), states(n, rng.sample(basis, 5))
    bc = vec(
        VEC[kind],
        [c.real for c in random_values(rng, 6, kind)]
        if kind == "real"
        else random_values(rng, 6, kind),
    )
    kc = vec(
        VEC[kind],
        [c.real for c in random_values(rng, 5, kind)]
        if kind == "real"
        else random_values(rng, 5, kind),
    )
    matrix = sum(
        c * component_matrix(cr, an, n, mats) for (cr, an), c in zip(comps, op_c, strict=True)
    )
    expected = np.vdot(dense(bra, bc, kind), matrix @ dense(ket, kc, kind))
    got = getattr(operator(n, comps), f"mat_elem_{kind}")(vec(VEC[kind], op_c), bra, bc, ket, kc)
    assert abs(got - expected) < 1e-9


def test_mat_elem_edge_cases():
    s = states(3, [{1}])
    one = vec(RealVec, [1.0])
    assert operator(3, [({1}, {1})]).mat_elem_real(one, s, one, s, one) == 1.0
    assert operator(3, [({2}, {2})]).mat_elem_real(one, s, one, s, one) == 0.0
    i = vec(ComplexVec, [1j])
    assert operator(3, [((), ())]).mat_elem_complex(vec(ComplexVec, [1]), s, i, s, i) == 1
    assert operator(3, []).mat_elem_real(RealVec(), s, one, s, one) == 0.0


def internal_failure():
    import _tovu

    op = operator(1, [((), ())])
    try:
        op.mat_elem_real(RealVec(1), states(2, [{0}]), RealVec(1), states(2, [{0}]), RealVec(1))
    except BaseException as e:  # noqa: BLE001 - the class is not exported
        return type(e)
    del _tovu
    raise AssertionError("no failure")


@pytest.mark.parametrize(
    ("op_modes", "bra_modes", "ket_modes", "message"),
    [
        (2, 3, 2, "different fermionic mode spaces"),
        (2, 2, 3, "different fermionic mode spaces"),
        (65, 65, 65, "^assertion failed: op.to_modes\\(\\).len\\(\\) <= 64$"),
        (0, 0, 0, "^bra state has zero modes$"),
    ],
)
def test_mat_elem_broken_calls(op_modes, bra_modes, ket_modes, message):
    failure = internal_failure()
    assert failure.__name__ == "InternalFailure" and not issubclass(failure, Exception)
    op = operator(op_modes, [((), ())])
    bra, ket = (
        FermionStateArray(Modes.from_count(bra_modes)),
        FermionStateArray(Modes.from_count(ket_modes)),
    )
    bra.append_clear()
    ket.append_clear()
    with pytest.raises(failure, match=message):
        op.mat_elem_real(vec(RealVec, [1.0]), bra, vec(RealVec, [1.0]), ket, vec(RealVec, [1.0]))


@pytest.mark.parametrize("kind", ["real", "complex"])
def test_sector_matrix_is_the_jordan_wigner_matrix_restricted(kind):
    """Every sector of 5 modes from 60 random products (some change the particle number and
    must leave no trace), against the dense product of ladder matrices."""
    n, rng = 5, random.Random(41)
    mats = ladder_matrices(n)
    comps = rng.sample(all_components(n), 60) + [((0,), (0,)), ((), ())]
    cs = random_values(rng, len(comps), kind)
    cs = [c.real for c in cs] if kind == "real" else cs
    matrix = sum(
        c * component_matrix(cr, an, n, mats) for (cr, an), c in zip(comps, cs, strict=True)
    )
    # Here mode k is bit k of an index.
    reverse = [int(format(i, f"0{n}b")[::-1], 2) for i in range(2**n)]
    little = matrix[np.ix_(reverse, reverse)]
    f = getattr(NormalFermionOperatorArray, f"lincomb_sector_to_sparse_{kind}")
    odd = sum(1 << p for p in range(1, n, 2))
    for k in range(n + 1):
        # The number sector, and each of its spin sectors (n_odd set bits at odd positions).
        sectors = [(None, sector_indices(n, k))]
        for n_odd in range(min(k, n // 2) + 1):
            if k - n_odd <= (n + 1) // 2:
                keep = [s for s in sector_indices(n, k) if bin(s & odd).count("1") == n_odd]
                sectors.append((n_odd, keep))
        for n_odd, keep in sectors:
            got = f(operator(n, comps), vec(VEC[kind], cs), k, n_odd)
            assert got.dtype == (np.float64 if kind == "real" else np.complex128)
            assert got.has_canonical_format and np.count_nonzero(got.data) == got.nnz
            np.testing.assert_allclose(got.toarray(), little[np.ix_(keep, keep)], atol=1e-12)


def test_sector_matrix_refusals():
    op, c = operator(3, [((0,), (1,))]), vec(RealVec, [1.0])
    with pytest.raises(IndexError):
        NormalFermionOperatorArray.lincomb_sector_to_sparse_real(op, c, 4)
    # 3 modes have one odd position and two even ones.
    for n_set, n_odd in [(2, 3), (1, 2), (3, 0)]:
        with pytest.raises(IndexError):
            NormalFermionOperatorArray.lincomb_sector_to_sparse_real(op, c, n_set, n_odd)
    wide = NormalFermionOperatorArray(Modes.from_count(64))
    with pytest.raises(IndexError):
        NormalFermionOperatorArray.lincomb_sector_to_sparse_complex(wide, ComplexVec(), 1)
    assert op.cmpnt_get_sets(0) == ([0], [1])
