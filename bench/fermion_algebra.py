"""Products of normal-ordered fermionic operators beside OpenFermion (when installed, as in
`make bench`: `FermionOperator` product then `normal_ordered`), after checking that both give the
same terms and coefficients."""

import sys

import numpy as np
from timing import best, fresh_peak_mb, peak_text

from _tovu import Modes, NormalFermionOperatorArray, RealVec

N_MODE, N_TERM, SEED = 40, 500, 5


def random_two_body(rng, n_mode, n_term):
    """Distinct random c†(p) c†(q) c(r) c(s) terms (p < q, r < s) with normal coefficients."""
    seen, out = set(), []
    while len(out) < n_term:
        cre = tuple(sorted(rng.choice(n_mode, size=2, replace=False).tolist()))
        ann = tuple(sorted(rng.choice(n_mode, size=2, replace=False).tolist()))
        if (cre, ann) not in seen:
            seen.add((cre, ann))
            out.append((cre, ann, float(rng.normal())))
    return out


def inputs(seed):
    rng = np.random.default_rng(seed)
    return random_two_body(rng, N_MODE, N_TERM), random_two_body(rng, N_MODE, N_TERM)


def ours(terms):
    array = NormalFermionOperatorArray(Modes.from_count(N_MODE))
    array.resize(len(terms))
    for i, (cre, ann, _) in enumerate(terms):
        array.cmpnt_set_from_sets(i, cre, ann)
    return array, RealVec.from_array(np.array([c for _, _, c in terms]))


def openfermion_op(terms):
    from openfermion import FermionOperator

    op = FermionOperator()
    for cre, ann, c in terms:
        op += FermionOperator(tuple((k, 1) for k in cre) + tuple((k, 0) for k in ann), c)
    return op


def setup(library, seed):
    """The product of `library`, ready to run (for the fresh-process peak)."""
    lhs, rhs = inputs(seed)
    if library == "tovu":
        (a, ac), (b, bc) = ours(lhs), ours(rhs)
        return lambda: NormalFermionOperatorArray.lincomb_mul_real(a, ac, b, bc)
    from openfermion import normal_ordered

    fa, fb = openfermion_op(lhs), openfermion_op(rhs)
    return lambda: normal_ordered(fa * fb)


def as_openfermion_terms(product, coeffs):
    """Our terms in OpenFermion's normal order (each group descending): reversing a group of k
    operators gives the sign (-1)^(k(k-1)/2)."""
    out = {}
    for t in range(len(product)):
        cre, ann = product.cmpnt_get_sets(t)
        key = tuple((k, 1) for k in reversed(cre)) + tuple((k, 0) for k in reversed(ann))
        flips = len(cre) * (len(cre) - 1) // 2 + len(ann) * (len(ann) - 1) // 2
        out[key] = -coeffs[t] if flips % 2 else coeffs[t]
    return out


def main():
    print(
        f"Product of two {N_TERM}-term 2-body operators on {N_MODE} modes, normal-ordered"
        " (peak: fresh process)"
    )
    t_ours, (product, coeffs) = best(setup("tovu", SEED))
    peak = fresh_peak_mb(setup, "tovu", SEED)
    print(f"    tovu        {t_ours * 1e3:9.1f} ms   ({len(product):,} terms){peak_text(peak)}")
    try:
        run = setup("openfermion", SEED)
    except ImportError:
        print("    openfermion is not installed")
        return 0
    t, result = best(run, repeat=1)
    expected = {k: v for k, v in result.terms.items() if v != 0}
    got = as_openfermion_terms(product, coeffs)
    assert got.keys() == expected.keys(), "openfermion: different terms"
    assert all(abs(got[k] - expected[k]) < 1e-9 for k in got), (
        "openfermion: a different coefficient"
    )
    peak = fresh_peak_mb(setup, "openfermion", SEED)
    print(f"    openfermion {t * 1e3:9.1f} ms   ({t / t_ours:6.2f}x ours){peak_text(peak)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
