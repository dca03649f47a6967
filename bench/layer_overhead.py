"""The user layer's cost over the raw module calls it makes, on sums of 10^4 terms and more:
the aim is at most 10% (ratio layer / raw <= 1.1)."""

import sys

import numpy as np
from timing import best

from _tovu import ComplexVec, Map, QubitPauliArray, Qubits
from tovu import FermionSum, PauliSum, QubitStates

N_QUBIT, N_TERM = 60, 20_000


def random_sum(rng):
    x, z = rng.integers(0, 2, size=(2, N_TERM, N_QUBIT)).astype(bool)
    return PauliSum.from_symplectic(x, z, rng.normal(size=N_TERM) + 0j)


def raw(op):
    paulis = op.paulis
    coeffs = ComplexVec.from_array(op.coeffs)
    return paulis, coeffs


def report(name, t_layer, t_raw):
    print(
        f"  {name:<34} layer {t_layer * 1e3:8.2f} ms   raw {t_raw * 1e3:8.2f} ms   "
        f"ratio {t_layer / t_raw:5.2f}"
    )


def main():
    rng = np.random.default_rng(0)
    a, b = random_sum(rng), random_sum(rng)
    (pa, ca), (pb, cb) = raw(a), raw(b)
    print(f"The layer over the raw calls ({N_TERM:,} terms on {N_QUBIT} qubits)")

    def raw_add():
        out = pa.cmpnts_clone(None)
        m = Map()
        out.refresh_map(m)
        c = ca.copy_slice(slice(None))
        out.scaled_iadd_complex(c, m, pb, cb, 1.0)
        return out

    report("a + b", best(lambda: a + b)[0], best(raw_add)[0])

    small_a = PauliSum.from_symplectic(
        *rng.integers(0, 2, size=(2, 300, N_QUBIT)).astype(bool), rng.normal(size=300) + 0j
    )
    small_b = PauliSum.from_symplectic(
        *rng.integers(0, 2, size=(2, 300, N_QUBIT)).astype(bool), rng.normal(size=300) + 0j
    )
    (sa, sca), (sb, scb) = raw(small_a), raw(small_b)

    def raw_mul():
        out, m, c = QubitPauliArray(Qubits.from_count(N_QUBIT)), Map(), ComplexVec()
        QubitPauliArray.lincomb_mul_complex(sa, sca, sb, scb, out, m, c)
        return out

    report("a * b (300 x 300 terms)", best(lambda: small_a * small_b)[0], best(raw_mul)[0])

    terms = [
        ([(int(p), True), (int(q), True), (int(r), False), (int(s), False)], 1.0)
        for p, q, r, s in rng.integers(0, 40, size=(20_000, 4))
        if p != q and r != s
    ]
    h = FermionSum.from_ladder_strings(terms, n_modes=40)
    from _tovu import JordanWignerMapper

    mapper = JordanWignerMapper(Qubits.from_count(40))
    ops, coeffs = h.ops, ComplexVec.from_array(h.coeffs)
    report(
        f"to_qubits ({len(h):,} fermionic terms)",
        best(lambda: h.to_qubits("jordan_wigner"))[0],
        best(lambda: mapper.apply_lincomb_complex(ops, coeffs))[0],
    )

    # A dense state of 14 qubits: the expectation is one application and one inner product.
    n = 14
    x, z = rng.integers(0, 2, size=(2, 200, n)).astype(bool)
    hq = PauliSum.from_symplectic(x, z, rng.normal(size=200) + 0j)
    psi = QubitStates.from_dense(rng.normal(size=2**n) + 1j * rng.normal(size=2**n))
    return 0 if report_expectation(hq, psi) else 1


def report_expectation(h, psi):
    got = h.expectation(psi)
    report(
        f"expectation ({len(psi):,} basis states)",
        best(lambda: h.expectation(psi))[0],
        best(lambda: psi.vdot(h.apply(psi)))[0],
    )
    return got == psi.vdot(h.apply(psi))


if __name__ == "__main__":
    sys.exit(main())
