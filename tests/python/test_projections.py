"""Subspace projections of Pauli operators, against the dense operator matrix restricted to the
subspace with NumPy."""

import random

import numpy as np
import pytest
from helpers import VEC, texts, vec

from _tovu import (
    ComplexVec,
    Map,
    PauliMatrix,
    PauliSprings,
    QubitPauliArray,
    Qubits,
    QubitStateArray,
    RealVec,
)

MEMBERS = [PauliMatrix.I, PauliMatrix.X, PauliMatrix.Y, PauliMatrix.Z]
REPEATED = "The subspace is non-orthogonal (it contains repeated basis vectors)"
ORTHO = {
    "real": QubitPauliArray.lincomb_project_into_ortho_subspace_real,
    "complex": QubitPauliArray.lincomb_project_into_ortho_subspace_complex,
}
NONORTHO = {
    "real": QubitPauliArray.lincomb_project_into_nonortho_subspace_real,
    "complex": QubitPauliArray.lincomb_project_into_nonortho_subspace_complex,
}


def operator(strings, n):
    a = QubitPauliArray(Qubits.from_count(n))
    a.resize(len(strings))
    for i, s in enumerate(strings):
        a.cmpnt_set_from_list(i, [MEMBERS[c] for c in s])
    return a


def states(indices, n):
    s = QubitStateArray(Qubits.from_count(n))
    s.resize(len(indices))
    for i, x in enumerate(indices):
        if x:
            s.cmpnt_set_from_set(i, {k for k in range(n) if (x >> k) & 1})
    return s


def dense(op, coeffs):
    c = ComplexVec.from_array(np.array([coeffs[i] for i in range(len(coeffs))], dtype=complex))
    return QubitPauliArray.lincomb_to_sparse_complex(op, c, False).toarray()


def pictures(*objects):
    out = []
    for o in objects:
        if isinstance(o, (QubitPauliArray, QubitStateArray)):
            out.append(texts(o))
        elif isinstance(o, Map):
            out.append(len(o))
        else:
            out.append([o[i] for i in range(len(o))])
    return out


@pytest.mark.parametrize(
    ("text", "kind", "coeff", "expected"),
    [
        ("Z0", "real", 1.0, [[1, 0], [0, -1]]),
        ("X0", "real", 1.0, [[0, 1], [1, 0]]),
        ("Y0", "real", 1.0, [[0, 0], [0, 0]]),
        ("Y0", "complex", 1.0, [[0, -1j], [1j, 0]]),
        ("Z0", "complex", 1j, [[1j, 0], [0, -1j]]),
    ],
)
def test_documented_single_qubit_projections(text, kind, coeff, expected):
    m = ORTHO[kind](
        QubitPauliArray(springs=PauliSprings(text)), vec(VEC[kind], [coeff]), states([0, 1], 1)
    )
    assert m.dtype == (np.float64 if kind == "real" else np.complex128) and m.shape == (2, 2)
    np.testing.assert_array_equal(m, np.array(expected))


@pytest.mark.parametrize("kind", ["real", "complex"])
def test_repeated_states_and_empty_subspaces(kind):
    op = QubitPauliArray(springs=PauliSprings("Z0"))
    with pytest.raises(ValueError, match=REPEATED.replace("(", r"\(").replace(")", r"\)")):
        ORTHO[kind](op, vec(VEC[kind], [1.0]), states([1, 0, 1], 1))
    assert ORTHO[kind](op, vec(VEC[kind], [1.0]), QubitStateArray()).shape == (0, 0)
    h, s = NONORTHO[kind](op, vec(VEC[kind], [1.0]), [], [], [])
    assert h.shape == s.shape == (0, 0)


def random_operator(rng, n, count, kind):
    strings = [[rng.randrange(4) for _ in range(n)] for _ in range(count)]
    strings += strings[:2]  # repeated strings add up
    values = [rng.uniform(-1, 1) for _ in strings]
    if kind == "non-hermitian":
        values = [v + 1j * rng.uniform(-1, 1) for v in values]
    return operator(strings, n), values


@pytest.mark.parametrize("kind", ["real", "complex", "non-hermitian"])
@pytest.mark.parametrize("seed", range(3))
def test_ortho_against_the_dense_matrix(kind, seed):
    rng = random.Random(seed)
    n = 5
    op, values = random_operator(rng, n, 12, kind)
    coeffs = vec(VEC["real" if kind == "real" else "complex"], values)
    basis = rng.sample(range(2**n), 9)
    sub = states(basis, n)
    before = pictures(op, coeffs, sub)
    m = ORTHO["real" if kind == "real" else "complex"](op, coeffs, sub)
    d = dense(op, coeffs)[np.ix_(basis, basis)]
    # The real form drops the imaginary contributions, which with real coefficients are exactly
    # the imaginary part of the dense matrix.
    np.testing.assert_allclose(m, d.real if kind == "real" else d, atol=1e-12)
    assert pictures(op, coeffs, sub) == before


def subspace(rng, n, kind, d):
    arrays, maps, coeffs, dense_vecs = [], [], [], []
    for _ in range(d):
        idx = rng.sample(range(2**n), rng.randrange(1, 5))
        values = [
            rng.uniform(-1, 1) + (1j * rng.uniform(-1, 1) if kind != "real" else 0) for _ in idx
        ]
        s, m = states(idx, n), Map()
        s.refresh_map(m)
        arrays.append(s)
        maps.append(m)
        coeffs.append(vec(VEC["real" if kind == "real" else "complex"], values))
        v = np.zeros(2**n, dtype=complex)
        v[idx] = values
        dense_vecs.append(v)
    return arrays, maps, coeffs, np.array(dense_vecs).T


@pytest.mark.parametrize("kind", ["real", "complex", "non-hermitian"])
@pytest.mark.parametrize("seed", range(3))
def test_nonortho_against_the_dense_matrix(kind, seed):
    rng = random.Random(10 + seed)
    n = 4
    op, values = random_operator(rng, n, 10, kind)
    field = "real" if kind == "real" else "complex"
    coeffs = vec(VEC[field], values)
    arrays, maps, sub_coeffs, v = subspace(rng, n, kind, 5)
    before = pictures(op, coeffs, *arrays, *maps, *sub_coeffs)
    h, s = NONORTHO[field](op, coeffs, arrays, maps, sub_coeffs)
    d = dense(op, coeffs)
    if kind == "real":
        d = d.real
    assert h.dtype == s.dtype == (np.float64 if field == "real" else np.complex128)
    np.testing.assert_allclose(h, v.conj().T @ d @ v, atol=1e-12)
    np.testing.assert_allclose(s, v.conj().T @ v, atol=1e-12)
    assert pictures(op, coeffs, *arrays, *maps, *sub_coeffs) == before


def test_documented_overlap_and_shortest_list():
    op = QubitPauliArray(springs=PauliSprings("Z0"))
    v0, v1 = states([0], 1), states([0, 1], 1)
    maps = [Map(), Map()]
    v0.refresh_map(maps[0])
    v1.refresh_map(maps[1])
    h, s = NONORTHO["real"](
        op, vec(RealVec, [1.0]), [v0, v1], maps, [vec(RealVec, [1.0]), vec(RealVec, [1.0, 1.0])]
    )
    np.testing.assert_array_equal(s, [[1, 1], [1, 2]])
    np.testing.assert_array_equal(h, [[1, 1], [1, 0]])
    h, s = NONORTHO["real"](op, vec(RealVec, [1.0]), [v0, v1], maps[:1], [vec(RealVec, [1.0])] * 2)
    assert h.shape == s.shape == (1, 1)


def test_refusals():
    wide = QubitPauliArray(springs=PauliSprings("Z64"))
    with pytest.raises(ValueError, match="at most 64 qubits"):
        ORTHO["real"](wide, vec(RealVec, [1.0]), states([0], 1))
    with pytest.raises(ValueError, match="at least one qubit"):
        ORTHO["real"](QubitPauliArray(), vec(RealVec, [1.0]), states([0], 0))
    op = QubitPauliArray(springs=PauliSprings("Z0"))
    with pytest.raises(TypeError):
        ORTHO["real"](op, vec(ComplexVec, [1.0]), states([0], 1))
    with pytest.raises(TypeError):
        NONORTHO["real"](
            op, vec(RealVec, [1.0]), [states([0], 1)], [Map()], [vec(ComplexVec, [1.0])]
        )
