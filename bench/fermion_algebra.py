"""Fermionic algebra beside OpenFermion and Qiskit Nature (when installed, as in `make bench`):
normal ordering of random raw ladder products, and the product and the commutator of two
normal-ordered 2-body operators, each result normal-ordered. Every library's terms are brought to
one order (creators, then annihilators, each by descending mode, with the sign of the
permutation) and must agree with ours."""

import numpy as np
from workload import OURS, Workload, close_dicts

from _tovu import FermionSprings, GeneralFermionOperatorArray, Modes, RealVec
from tovu import FermionSum

LIBRARIES = [OURS, "openfermion", "qiskit-nature"]


def random_two_body(rng, n_mode, n_term):
    """Distinct random c†(p) c†(q) c(r) c(s) terms (p < q, r < s) with normal coefficients."""
    seen, out = set(), []
    while len(out) < n_term:
        cre = tuple(sorted(rng.choice(n_mode, size=2, replace=False).tolist()))
        ann = tuple(sorted(rng.choice(n_mode, size=2, replace=False).tolist()))
        if (cre, ann) not in seen:
            seen.add((cre, ann))
            out.append(([(k, True) for k in cre] + [(k, False) for k in ann], float(rng.normal())))
    return out


def random_raw(rng, n_mode, n_term, length):
    """Raw products of `length` ladder operators on random modes (repeats included), each a
    creator or an annihilator at random."""
    modes = rng.integers(0, n_mode, size=(n_term, length)).tolist()
    flags = rng.integers(0, 2, size=(n_term, length)).astype(bool).tolist()
    coeffs = rng.normal(size=n_term).tolist()
    return [(list(zip(m, f, strict=True)), c) for m, f, c in zip(modes, flags, coeffs, strict=True)]


def text_of(terms):
    return ", ".join(
        f"({c!r}, " + " ".join(f"F{m}{'^' if cr else ''}" for m, cr in ops) + ")"
        for ops, c in terms
    )


def openfermion_op(terms):
    from openfermion import FermionOperator

    op = FermionOperator()
    for ops, c in terms:
        op += FermionOperator(tuple((m, int(cr)) for m, cr in ops), c)
    return op


def qiskit_nature_op(terms, n_mode):
    from qiskit_nature.second_q.operators import FermionicOp

    data = {}
    for ops, c in terms:
        label = " ".join(f"{'+' if cr else '-'}_{m}" for m, cr in ops)
        data[label] = data.get(label, 0.0) + c
    return FermionicOp(data, num_spin_orbitals=n_mode)


# ---- the workloads --------------------------------------------------------------------------


def normal_order_setup(library, n_mode, n_term, length):
    terms = random_raw(np.random.default_rng(4), n_mode, n_term, length)
    if library == OURS:
        # No user-layer object holds raw products: the array call is what a user makes.
        raw = GeneralFermionOperatorArray(
            Modes.from_count(n_mode), length, FermionSprings(text_of(terms))
        )
        coeffs = RealVec.from_array(np.array([c for _, c in terms]))
        return lambda: GeneralFermionOperatorArray.lincomb_to_normal_order_real(raw, coeffs)
    if library == "openfermion":
        from openfermion import normal_ordered

        op = openfermion_op(terms)
        return lambda: normal_ordered(op)
    op = qiskit_nature_op(terms, n_mode)
    return lambda: op.normal_order()


def algebra_setup(library, operation, n_mode, n_term):
    rng = np.random.default_rng(5)
    lhs, rhs = random_two_body(rng, n_mode, n_term), random_two_body(rng, n_mode, n_term)
    if library == OURS:
        a, b = (
            FermionSum.from_text(text_of(lhs), n_mode),
            FermionSum.from_text(text_of(rhs), n_mode),
        )
        return (lambda: a * b) if operation == "product" else (lambda: a.commutator(b))
    if library == "openfermion":
        from openfermion import commutator, normal_ordered

        fa, fb = openfermion_op(lhs), openfermion_op(rhs)
        if operation == "product":
            return lambda: normal_ordered(fa * fb)
        return lambda: normal_ordered(commutator(fa, fb))
    qa, qb = qiskit_nature_op(lhs, n_mode), qiskit_nature_op(rhs, n_mode)
    if operation == "product":
        return lambda: (qa @ qb).normal_order()
    return lambda: (qa @ qb - qb @ qa).normal_order()


# ---- answers in one form ----------------------------------------------------------------------


def ordered(ops):
    """(creators by descending mode, then annihilators by descending mode) and the sign of the
    permutation that takes `ops`, a normal-ordered product of distinct operators, there."""
    key = sorted(ops, key=lambda op: (not op[1], -op[0]))
    position = {op: i for i, op in enumerate(key)}
    perm = [position[op] for op in ops]
    inversions = sum(perm[i] > perm[j] for i in range(len(perm)) for j in range(i + 1, len(perm)))
    return tuple(key), -1 if inversions % 2 else 1


def add_term(out, ops, c):
    key, sign = ordered(ops)
    out[key] = out.get(key, 0) + sign * c


def ours_terms(ops, coeffs):
    out = {}
    for t in range(len(ops)):
        cre, ann = ops.cmpnt_get_sets(t)
        add_term(out, [(k, True) for k in cre] + [(k, False) for k in ann], coeffs[t])
    return out


def answer(library, result):
    out = {}
    if library == OURS:
        if isinstance(result, FermionSum):
            return ours_terms(result.ops, result.coeffs)
        return ours_terms(*result)
    if library == "openfermion":
        for term, c in result.terms.items():
            add_term(out, [(m, bool(cr)) for m, cr in term], c)
        return out
    for label, c in result.items():
        ops = [(int(op[2:]), op[0] == "+") for op in label.split()]
        add_term(out, ops, c)
    return out


def workloads():
    n_mode, n_raw, length = 12, 10_000, 4
    out = [
        Workload(
            "Normal ordering of raw ladder products",
            f"{n_raw:,} products of {length} on {n_mode} modes",
            normal_order_setup,
            (n_mode, n_raw, length),
            LIBRARIES,
            answer,
            close_dicts,
        )
    ]
    # Qiskit Nature's normal ordering grows faster than the square of the term count (two
    # 100-term operators take 5 s, 200-term ones 85 s): it runs on the small commutator only.
    for operation, n_term, libraries in [
        ("product", 500, [OURS, "openfermion"]),
        ("commutator", 300, [OURS, "openfermion"]),
        ("commutator", 60, LIBRARIES),
    ]:
        out.append(
            Workload(
                f"Fermionic {operation}, normal-ordered",
                f"two {n_term}-term 2-body operators on 40 modes",
                algebra_setup,
                (operation, 40, n_term),
                libraries,
                answer,
                close_dicts,
            )
        )
    return out
