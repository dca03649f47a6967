"""NormalFermionOperatorArray: normal-ordered ladder products, their adjoints and their products,
checked against Jordan-Wigner matrices built independently with NumPy."""

import itertools
import pickle
import random
import re
from functools import reduce

import numpy as np
import pytest
from helpers import keyboard_interrupt_during_call, texts

from _tovu import ComplexVec, Map, Modes, NormalFermionOperatorArray, RealVec, SignVec

# ---- Jordan-Wigner reference ---------------------------------------------------------------------

LOWER = np.array([[0, 1], [0, 0]], dtype=complex)  # |1> -> |0>
PARITY = np.diag([1, -1]).astype(complex)


def annihilator(k, n):
    """c(k) on n modes: Z on the modes below k, the lowering matrix on k (mode 0 leftmost)."""
    factors = [PARITY] * k + [LOWER] + [np.eye(2)] * (n - k - 1)
    return reduce(np.kron, factors)


def ladder_matrices(n):
    ann = [annihilator(k, n) for k in range(n)]
    return [a.conj().T for a in ann], ann


def component_matrix(cre, ann, n, mats):
    """c†(i1) ... c†(ip) c(j1) ... c(jq), both groups ascending."""
    creators, annihilators = mats
    out = np.eye(2**n, dtype=complex)
    for k in sorted(cre):
        out = out @ creators[k]
    for k in sorted(ann):
        out = out @ annihilators[k]
    return out


def operator(n, components):
    a = NormalFermionOperatorArray(Modes.from_count(n))
    for cre, ann in components:
        a.append_clear()
        if cre or ann:  # an appended component is the identity already
            a.cmpnt_set_from_sets(-1, set(cre), set(ann))
    return a


def terms_matrix(array, signs, n, mats):
    total = np.zeros((2**n, 2**n), dtype=complex)
    for t in range(len(array)):
        cre, ann = array.cmpnt_get_sets(t)
        total += (-1 if signs[t].to_phase() else 1) * component_matrix(cre, ann, n, mats)
    return total


def all_components(n):
    subsets = [s for r in range(n + 1) for s in itertools.combinations(range(n), r)]
    return [(c, a) for c in subsets for a in subsets]


def check_products(n, pairs):
    mats = ladder_matrices(n)
    for (c1, a1), (c2, a2) in pairs:
        lhs, rhs = operator(n, [(c1, a1)]), operator(n, [(c2, a2)])
        product, signs = lhs.cmpnt_mul(0, rhs, 0)
        assert len(product) == len(signs)
        expected = component_matrix(c1, a1, n, mats) @ component_matrix(c2, a2, n, mats)
        assert np.allclose(terms_matrix(product, signs, n, mats), expected), (c1, a1, c2, a2)
        # Terms are distinct and never zero operators.
        texts = [product.cmpnt_to_string(t) for t in range(len(product))]
        assert len(set(texts)) == len(texts)


def test_every_product_on_three_modes_matches_the_matrices():
    components = all_components(3)
    check_products(3, itertools.product(components, repeat=2))


def test_random_products_on_five_modes_match_the_matrices():
    rng = random.Random(5)
    components = all_components(5)
    check_products(5, [(rng.choice(components), rng.choice(components)) for _ in range(300)])


def shifted(text, by):
    return re.sub(r"F(\d+)", lambda m: f"F{int(m.group(1)) + by}", text)


def up(modes, by):
    return {k + by for k in modes}


def test_products_on_many_modes_are_the_few_mode_products_shifted():
    rng = random.Random(7)
    components = all_components(4)
    for _ in range(100):
        (c1, a1), (c2, a2) = rng.choice(components), rng.choice(components)
        small, small_signs = operator(4, [(c1, a1)]).cmpnt_mul(0, operator(4, [(c2, a2)]), 0)
        for by in (63, 126):
            big_op = operator(by + 4, [(up(c1, by), up(a1, by))])
            big, big_signs = big_op.cmpnt_mul(0, operator(by + 4, [(up(c2, by), up(a2, by))]), 0)
            assert [big.cmpnt_to_string(t) for t in range(len(big))] == [
                shifted(small.cmpnt_to_string(t), by) for t in range(len(small))
            ]
            assert big_signs == small_signs


def test_lincomb_mul_matches_the_matrix_product():
    n, rng = 4, random.Random(11)
    mats = ladder_matrices(n)
    components = all_components(n)

    def random_op(count):
        chosen = rng.sample(components, count)
        coeffs = [complex(rng.gauss(0, 1), rng.gauss(0, 1)) for _ in chosen]
        matrix = sum(
            c * component_matrix(cr, an, n, mats)
            for (cr, an), c in zip(chosen, coeffs, strict=True)
        )
        return operator(n, chosen), ComplexVec.from_array(np.array(coeffs)), matrix

    (a, ac, am), (b, bc, bm) = random_op(12), random_op(9)
    product, coeffs = NormalFermionOperatorArray.lincomb_mul_complex(a, ac, b, bc)
    got = sum(
        coeffs[t] * component_matrix(*product.cmpnt_get_sets(t), n, mats)
        for t in range(len(product))
    )
    assert np.allclose(got, am @ bm)
    texts = [product.cmpnt_to_string(t) for t in range(len(product))]
    assert len(set(texts)) == len(texts)
    assert all(coeffs[t] != 0 for t in range(len(product)))


def test_lincomb_mul_drops_exact_cancellations_and_refuses_other_spaces():
    # (F0 + F0^)^2 = F0 F0^ + F0^ F0 = 1
    op = operator(1, [((), (0,)), ((0,), ())])
    ones = RealVec.from_array(np.ones(2))
    product, coeffs = NormalFermionOperatorArray.lincomb_mul_real(op, ones, op, ones)
    assert texts(product) == [""]
    assert coeffs[0] == 1.0 and isinstance(coeffs, RealVec)
    with pytest.raises(ValueError, match="different fermionic mode spaces"):
        NormalFermionOperatorArray.lincomb_mul_real(op, ones, operator(2, [((), ())]), ones)


@pytest.mark.parametrize(
    ("lhs", "rhs", "expected"),
    [
        (((), (0,)), ((0,), ()), [("", 1), ("F0^ F0", -1)]),
        (((0,), (0, 1)), ((0, 1), ()), [("F0^", -1), ("F0^ F1^ F1", 1)]),
        (((0,), (2,)), ((1,), ()), [("F0^ F1^ F2", -1)]),
        (((0,), ()), ((0,), ()), []),
    ],
)
def test_term_order_and_signs(lhs, rhs, expected):
    product, signs = operator(3, [lhs]).cmpnt_mul(0, operator(3, [rhs]), 0)
    got = [
        (product.cmpnt_to_string(t), -1 if signs[t].to_phase() else 1) for t in range(len(product))
    ]
    assert got == expected
    assert product.modes == Modes.from_count(3)


def test_cmpnt_mul_checks_space_then_indices_and_changes_nothing():
    a = operator(2, [((0,), (1,))])
    with pytest.raises(ValueError, match="different fermionic mode spaces"):
        a.cmpnt_mul(5, operator(3, []), 5)
    with pytest.raises(IndexError, match="^Element index 1 is"):
        a.cmpnt_mul(1, a, 7)
    with pytest.raises(IndexError, match="^Element index 7 is"):
        a.cmpnt_mul(0, a, 7)
    assert len(a.cmpnt_mul(-1, a, 0)[0]) == 0  # F0^ F1 F0^ F1 = 0
    a.cmpnt_set_from_sets(0, {1}, {1})
    product, _ = a.cmpnt_mul(-1, a, 0)  # the same component twice: only read
    assert [product.cmpnt_to_string(0), a.cmpnt_to_string(0)] == ["F1^ F1"] * 2


def test_a_product_of_two_to_the_sixty_four_terms_is_refused():
    n = 64
    lhs, rhs = operator(n, [((), range(n))]), operator(n, [(range(n), ())])
    with pytest.raises(MemoryError, match="^cannot allocate a product of 2\\^64 terms$"):
        lhs.cmpnt_mul(0, rhs, 0)


# ---- storage, string form, adjoint ------------------------------------------------------------


@pytest.mark.parametrize(
    ("cre", "ann", "text", "n_body", "change"),
    [
        ({1, 3}, {0, 2}, "F1^ F3^ F0 F2", 2, 0),
        ({0}, {0}, "F0^ F0", 1, 0),
        (set(), {2}, "F2", 0, -1),
        ({0, 1}, {2}, "F0^ F1^ F2", 1, 1),
        ({0}, {1, 2}, "F0^ F1 F2", 1, -1),
        (set(), set(), "", 0, 0),
    ],
)
def test_string_form_and_counts(cre, ann, text, n_body, change):
    a = operator(4, [(cre, ann)])
    assert a.cmpnt_to_string(0) == text
    assert a.cmpnt_count_n_body(0) == n_body and a.cmpnt_particle_number_change(0) == change
    assert a.cmpnt_get_sets(0) == (sorted(cre), sorted(ann))


def test_single_modes_and_lists():
    a = operator(70, [((), ())])
    a.cmpnt_set_cre(0, -1, True)
    a.cmpnt_set_ann(0, 3, True)
    assert a.cmpnt_get_cre(0, 69) and not a.cmpnt_get_ann(0, 69) and a.cmpnt_get_ann(0, -67)
    assert a.cmpnt_to_string(0) == "F69^ F3"
    a.cmpnt_set_cre(0, 69, False)
    assert a.cmpnt_to_string(0) == "F3"
    a.cmpnt_set_from_lists(0, [False, True], [True])
    assert a.cmpnt_get_sets(0) == ([1], [0])
    with pytest.raises(IndexError):
        a.cmpnt_get_cre(0, 70)
    with pytest.raises(IndexError):
        a.cmpnt_set_ann(0, -71, True)
    assert a.cmpnt_get_sets(0) == ([1], [0])


@pytest.mark.parametrize(
    ("call", "left"),
    [
        (lambda a: a.cmpnt_set_from_sets(0, {5}, {1}), ([], [])),
        (lambda a: a.cmpnt_set_from_sets(0, {1}, {0, 9}), ([1], [])),
        (lambda a: a.cmpnt_set_from_lists(0, [True] * 4, [True]), ([], [])),
        (lambda a: a.cmpnt_set_from_lists(0, [True], [False] * 5), ([0], [])),
    ],
)
def test_set_from_sets_beyond_the_space(call, left):
    a = operator(3, [((0, 2), (1,))])
    with pytest.raises(IndexError, match="^Bit index \\d+ is out-of-bounds"):
        call(a)
    assert a.cmpnt_get_sets(0) == left


def test_adjoint_against_the_conjugate_transpose():
    n = 4
    mats = ladder_matrices(n)
    components = all_components(n)
    a = operator(n, components)
    originals = [component_matrix(c, an, n, mats) for c, an in components]
    signs = a.dagger_get_signs()
    assert isinstance(signs, SignVec) and len(signs) == len(components)
    for t, matrix in enumerate(originals):
        sign = -1 if signs[t].to_phase() else 1
        assert np.allclose(sign * component_matrix(*a.cmpnt_get_sets(t), n, mats), matrix.conj().T)
    assert a.dagger_get_signs() == signs
    assert a == operator(n, components)


def test_spaces_of_both_kinds_differ_and_pickles_keep_them():
    a = NormalFermionOperatorArray(Modes.from_pair_count_spin_major(2))
    b = NormalFermionOperatorArray(Modes.from_count(4))
    a.append_clear()
    b.append_clear()
    with pytest.raises(ValueError, match="different fermionic mode spaces"):
        a.cmpnt_copy_external(0, b, 0)
    with pytest.raises(ValueError, match="different fermionic mode spaces"):
        a.mapped_insert(Map(), b, 0)
    a.cmpnt_set_from_sets(0, {3}, {0})
    c = pickle.loads(pickle.dumps(a))
    assert (
        c == a
        and c.modes == Modes.from_pair_count_spin_major(2)
        and c.cmpnt_to_string(0) == "F3^ F0"
    )
    assert NormalFermionOperatorArray().modes == Modes.from_count(0)


def test_a_long_product_stops_at_ctrl_c():
    """2^32 products, nearly all of identities (minutes of work), stopped at the signal with both
    operands as they were."""
    terms = [((p,), (q,)) for p in range(40) for q in range(40)] + [((0, 1), (2, 3))] * 400
    lhs = NormalFermionOperatorArray(Modes.from_count(40))
    lhs.resize(2**16)
    rhs = operator(40, terms)
    rhs.resize(2**16)
    c = RealVec.from_array(np.ones(2**16))
    before = texts(rhs)
    with keyboard_interrupt_during_call(), pytest.raises(KeyboardInterrupt):
        NormalFermionOperatorArray.lincomb_mul_real(lhs, c, rhs, c)
    assert texts(rhs) == before and rhs.cmpnt_to_string(0) == "F0^ F0"
    assert len(lhs) == 2**16 and lhs.cmpnt_to_string(2**16 - 1) == ""


# ---- normal ordering of raw strings and spring input -------------------------------------------


def raw_matrix(ops, n, mats):
    creators, annihilators = mats
    out = np.eye(2**n, dtype=complex)
    for mode, creation in ops:
        out = out @ (creators if creation else annihilators)[mode]
    return out


def test_normal_ordering_of_raw_strings_matches_the_matrices():
    rng = random.Random(3)
    for n in (1, 3, 5):
        mats = ladder_matrices(n)
        for _ in range(150):
            ops = [(rng.randrange(n), rng.random() < 0.5) for _ in range(rng.randrange(7))]
            terms, coeffs = NormalFermionOperatorArray.from_ladder_product(Modes.from_count(n), ops)
            got = sum(
                (
                    coeffs[t] * component_matrix(*terms.cmpnt_get_sets(t), n, mats)
                    for t in range(len(terms))
                ),
                np.zeros((2**n, 2**n)),
            )
            assert np.allclose(got, raw_matrix(ops, n, mats)), ops
            texts = [terms.cmpnt_to_string(t) for t in range(len(terms))]
            assert len(set(texts)) == len(texts) and all(coeffs[t] != 0 for t in range(len(terms)))


@pytest.mark.parametrize(
    ("text", "stored"),
    [
        ("F1^ F0", "F1^ F0"),
        ("F0^ F1^ F0 F1", "F0^ F1^ F0 F1"),
        ("F2", "F2"),
        ("F1^ F0^ F1 F0", "F0^ F1^ F0 F1"),
        ("F0^ F0 F0^", "F0^"),
        ("", ""),
    ],
)
def test_springs_that_are_one_positive_product(text, stored):
    from _tovu import FermionSprings

    a = NormalFermionOperatorArray(None, FermionSprings(f"{text}, F3"))
    assert a.cmpnt_to_string(0) == stored and a.modes == Modes.from_count(4)
    b = operator(4, [((1,), (2,))])
    b.cmpnt_set_from_spring(0, FermionSprings(f"{text}, F3"), -2)
    assert b.cmpnt_to_string(0) == stored


@pytest.mark.parametrize("text", ["F0 F1^", "F1^ F0^", "F0 F0^", "F0^ F0^"])
def test_springs_that_are_not_one_positive_product_are_refused(text):
    from _tovu import FermionSprings

    message = "^Fermion string does not normal-order to exactly one positive component$"
    with pytest.raises(ValueError, match=message):
        NormalFermionOperatorArray(None, FermionSprings(f"F1, {text}"))
    b = operator(2, [((1,), (0,))])
    with pytest.raises(ValueError, match=message):
        b.cmpnt_set_from_spring(7, FermionSprings(text), 0)  # the spring is checked first
    assert b.cmpnt_to_string(0) == "F1^ F0"


def test_spring_input_checks_modes_and_indices():
    from _tovu import FermionSprings

    with pytest.raises(ValueError, match="^mode index out of bounds$"):
        NormalFermionOperatorArray(Modes.from_count(3), FermionSprings("F0, F3"))
    assert len(NormalFermionOperatorArray(None, FermionSprings("F65535")).modes) == 65536
    b = operator(4, [((1,), (0,))])
    with pytest.raises(IndexError):
        b.cmpnt_set_from_spring(0, FermionSprings("F0"), 1)
    with pytest.raises(ValueError, match="^mode index out of bounds$"):
        b.cmpnt_set_from_spring(9, FermionSprings("F4"), 0)
    with pytest.raises(IndexError):
        b.cmpnt_set_from_spring(9, FermionSprings("F2"), 0)
    with pytest.raises(ValueError, match="^mode index out of bounds$"):
        NormalFermionOperatorArray.from_ladder_product(Modes.from_count(2), [(2, True)])
    with pytest.raises(TypeError):
        NormalFermionOperatorArray.from_ladder_product(Modes.from_count(2), [(1, True, 0)])
    assert b.cmpnt_to_string(0) == "F1^ F0"


# ---- algorithms on linear combinations ---------------------------------------------------------

Normal = NormalFermionOperatorArray


def combination_matrix(array, coeffs, n, mats):
    return sum(
        (
            coeffs[t] * component_matrix(*array.cmpnt_get_sets(t), n, mats)
            for t in range(len(array))
        ),
        np.zeros((2**n, 2**n), dtype=complex),
    )


def random_combination(rng, n, count, complex_):
    chosen = [rng.choice(all_components(n)) for _ in range(count)]
    values = [complex(rng.gauss(0, 1), rng.gauss(0, 1) if complex_ else 0) for _ in chosen]
    coeffs = (
        ComplexVec.from_array(np.array(values))
        if complex_
        else RealVec.from_array(np.array([v.real for v in values]))
    )
    return operator(n, chosen), coeffs


@pytest.mark.parametrize("kind", ["real", "complex"])
def test_commutators_and_adjoint_match_the_matrices(kind):
    n, rng = 4, random.Random(21)
    mats = ladder_matrices(n)
    a, ac = random_combination(rng, n, 10, kind == "complex")
    b, bc = random_combination(rng, n, 7, kind == "complex")
    am, bm = combination_matrix(a, ac, n, mats), combination_matrix(b, bc, n, mats)
    for name, expected in [
        ("commutator", am @ bm - bm @ am),
        ("anticommutator", am @ bm + bm @ am),
    ]:
        out, oc = getattr(Normal, f"lincomb_{name}_{kind}")(a, ac, b, bc)
        assert np.allclose(combination_matrix(out, oc, n, mats), expected), name
        texts = [out.cmpnt_to_string(t) for t in range(len(out))]
        assert len(set(texts)) == len(texts)
    adj, adjc = getattr(Normal, f"lincomb_adjoint_{kind}")(a, ac)
    assert len(adj) == len(a)  # term by term, not merged
    assert np.allclose(combination_matrix(adj, adjc, n, mats), am.conj().T)


@pytest.mark.parametrize("kind", ["real", "complex"])
def test_hermiticity_and_particle_number_match_the_matrices(kind):
    n, rng = 3, random.Random(8)
    mats = ladder_matrices(n)
    number = sum(mats[0][k] @ mats[1][k] for k in range(n))
    is_hermitian = getattr(Normal, f"lincomb_is_hermitian_{kind}")
    conserves = getattr(Normal, f"lincomb_conserves_particle_number_{kind}")
    for _ in range(40):
        a, ac = random_combination(rng, n, rng.randrange(1, 4), kind == "complex")
        m = combination_matrix(a, ac, n, mats)
        assert is_hermitian(a, ac, 1e-12) == np.allclose(m, m.conj().T, atol=1e-12)
        assert conserves(a, ac, 1e-12) == np.allclose(m @ number, number @ m, atol=1e-12)
        # A + A† is always Hermitian.
        adj, adjc = getattr(Normal, f"lincomb_adjoint_{kind}")(a, ac)
        both = operator(
            n,
            [a.cmpnt_get_sets(t) for t in range(len(a))]
            + [adj.cmpnt_get_sets(t) for t in range(len(adj))],
        )
        values = np.concatenate([ac.to_array(), adjc.to_array()])
        both_c = (ComplexVec if kind == "complex" else RealVec).from_array(values)
        assert is_hermitian(both, both_c, 1e-12)  # uncollected: repeated components add up


def test_hermiticity_edge_cases():
    empty = operator(2, [])
    assert Normal.lincomb_is_hermitian_real(empty, RealVec(), 0.0)
    x = operator(2, [((0,), (1,)), ((1,), (0,))])
    assert Normal.lincomb_is_hermitian_real(x, RealVec.from_array(np.array([2.0, 2.0])), 0.0)
    assert not Normal.lincomb_is_hermitian_real(x, RealVec.from_array(np.array([2.0, 1.0])), 0.5)
    assert Normal.lincomb_is_hermitian_real(x, RealVec.from_array(np.array([2.0, 1.0])), 1.0)
    assert not Normal.lincomb_is_hermitian_real(x, RealVec.from_array(np.array([np.nan] * 2)), 1.0)
    # Repeated components are summed: 1j n0 - 1j n0 is zero, 2 n0 + 2 n0 is Hermitian.
    rep = operator(1, [((0,), (0,)), ((0,), (0,))])
    assert Normal.lincomb_is_hermitian_complex(rep, ComplexVec.from_array(np.array([1j, -1j])), 0)
    assert Normal.lincomb_is_hermitian_real(rep, RealVec.from_array(np.array([2.0, 2.0])), 0)
    assert not Normal.lincomb_is_hermitian_complex(rep, ComplexVec.from_array(np.array([1j, 2])), 0)
    with pytest.raises(ValueError, match="Coefficient vector has 1 elements, fewer than the 2"):
        Normal.lincomb_adjoint_real(x, RealVec(1))


def test_active_modes_and_body_order():
    a = operator(70, [((0, 69), (3,)), ((5,), (5,)), ((), ())])
    zeros = RealVec(3)
    assert Normal.lincomb_active_modes_real(a, zeros) == {0, 3, 5, 69}
    assert Normal.lincomb_max_n_body_complex(a, ComplexVec(3)) == 1
    assert Normal.lincomb_max_n_body_real(operator(3, []), RealVec()) == 0
    with pytest.raises(ValueError, match="different fermionic mode spaces"):
        Normal.lincomb_commutator_real(a, zeros, operator(3, []), RealVec())
