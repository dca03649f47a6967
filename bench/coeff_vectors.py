"""Coefficient vectors: bulk import from NumPy beside numpy.copy, and element access.

`RealVec.from_array` of a contiguous float64 array is a single copy, so it should run at about
the speed of numpy.copy. Run with `make bench`."""

import timeit

import numpy as np

from _tovu import ComplexSign, ComplexSignVec, ComplexVec, RealVec, Sign, SignVec

N = 10_000_000


def best_seconds(fn, number=5):
    return min(timeit.repeat(fn, number=1, repeat=number))


def main():
    reals = np.random.default_rng(0).standard_normal(N)
    complexes = reals + 1j * reals[::-1]
    phases = np.random.default_rng(1).integers(0, 4, N, dtype=np.uint8)
    signs = phases > 1

    rows = [
        (
            "RealVec.from_array (float64, 1e7)",
            lambda: RealVec.from_array(reals),
            lambda: np.copy(reals),
        ),
        (
            "ComplexVec.from_array (complex128, 1e7)",
            lambda: ComplexVec.from_array(complexes),
            lambda: np.copy(complexes),
        ),
        (
            "RealVec.from_array, stride 2 (5e6)",
            lambda: RealVec.from_array(reals[::2]),
            lambda: np.copy(reals[::2]),
        ),
        (
            "SignVec.from_phases (bool, 1e7)",
            lambda: SignVec.from_phases(signs),
            lambda: np.packbits(signs),
        ),
        (
            "ComplexSignVec.from_phases (uint8, 1e7)",
            lambda: ComplexSignVec.from_phases(phases),
            lambda: np.copy(phases),
        ),
    ]
    print(f"{'operation':42} {'tovu ms':>9} {'numpy ms':>9} {'ratio':>6}")
    for what, ours, theirs in rows:
        a, b = best_seconds(ours) * 1e3, best_seconds(theirs) * 1e3
        print(f"{what:42} {a:9.2f} {b:9.2f} {a / b:6.2f}")

    v, sv, cv = RealVec(1000), SignVec(1000), ComplexSignVec(1000)
    s, c = Sign(True), ComplexSign(3)
    lst = [1.0] * 1000
    print("\nelement access, ns per call:")
    names = {"v": v, "sv": sv, "cv": cv, "s": s, "c": c, "lst": lst}
    for what, stmt in [
        ("RealVec[i]", "v[500]"),
        ("list[i] (reference)", "lst[500]"),
        ("SignVec[i] (new Sign)", "sv[500]"),
        ("SignVec[i] = s", "sv[500] = s"),
        ("list[i] = x (reference)", "lst[500] = s"),
        ("ComplexSignVec.imul_elem", "cv.imul_elem(-1, c)"),
    ]:
        runs = timeit.repeat(stmt, globals=names, number=200_000, repeat=5)
        t = min(runs) / 200_000 * 1e9
        print(f"  {what:28} {t:7.1f}")


if __name__ == "__main__":
    main()
