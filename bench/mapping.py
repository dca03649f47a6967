"""Mapping a random 2-body number-conserving Hamiltonian to qubits (normal ordering of the raw
input included), Jordan-Wigner and Bravyi-Kitaev, beside OpenFermion, PennyLane and Qiskit Nature
(when installed, as in `make bench`), after checking that every library gave the same operator:
the same Pauli strings with the same coefficients."""

import sys

import numpy as np
from timing import best, fresh_peak_mb, peak_text

from _tovu import (
    BravyiKitaevMapper,
    FermionSprings,
    GeneralFermionOperatorArray,
    JordanWignerMapper,
    Modes,
    Qubits,
    RealVec,
)

SIZES = [(20, 10_000), (40, 10_000)]  # (modes, pairs of raw terms)
ENCODINGS = ["jordan_wigner", "bravyi_kitaev"]


def raw_terms(n_mode, n_term, seed):
    """Hermitian: pairs of a raw string and its adjoint with one real coefficient, the string
    c†p c†q cr cs (p != q, r != s, in random order) or a hopping term c†p cq."""
    rng = np.random.default_rng(seed)
    out = []
    for k in range(n_term):
        if k % 10 == 0:
            p, q = rng.choice(n_mode, size=2, replace=False).tolist()
            ops = [(p, True), (q, False)]
        else:
            p, q = rng.choice(n_mode, size=2, replace=False).tolist()
            r, s = rng.choice(n_mode, size=2, replace=False).tolist()
            ops = [(p, True), (q, True), (r, False), (s, False)]
        c = float(rng.normal())
        out.append((ops, c))
        out.append(([(m, not cr) for m, cr in reversed(ops)], c))
    return out


def ours_input(n_mode, terms):
    text = ", ".join(" ".join(f"F{m}{'^' if c else ''}" for m, c in ops) for ops, _ in terms)
    raw = GeneralFermionOperatorArray(Modes.from_count(n_mode), 4, FermionSprings(text))
    return raw, RealVec.from_array(np.array([c for _, c in terms]))


def ours_run(n_mode, encoding, raw, coeffs):
    mapper = {"jordan_wigner": JordanWignerMapper, "bravyi_kitaev": BravyiKitaevMapper}[encoding]
    mapper = mapper(Qubits.from_count(n_mode))

    def run():
        normal, nc = GeneralFermionOperatorArray.lincomb_to_normal_order_real(raw, coeffs)
        return mapper.apply_lincomb_real(normal, nc)

    return run


def openfermion_run(n_mode, encoding, terms):
    import openfermion as of

    op = of.FermionOperator()
    for ops, c in terms:
        op += of.FermionOperator(tuple((m, int(cr)) for m, cr in ops), c)
    extra = {"n_qubits": n_mode} if encoding == "bravyi_kitaev" else {}
    return lambda: getattr(of, encoding)(of.normal_ordered(op), **extra)


def pennylane_run(n_mode, encoding, terms):
    import pennylane as qml
    from pennylane.fermi import FermiSentence, FermiWord

    sentence = FermiSentence({})
    for ops, c in terms:
        word = FermiWord({(k, m): "+" if cr else "-" for k, (m, cr) in enumerate(ops)})
        sentence[word] = sentence.get(word, 0.0) + c
    if encoding == "jordan_wigner":
        return lambda: qml.jordan_wigner(sentence, ps=True)
    return lambda: qml.bravyi_kitaev(sentence, n_mode, ps=True)


def qiskit_nature_run(n_mode, encoding, terms):
    from qiskit_nature.second_q.mappers import BravyiKitaevMapper as QBK
    from qiskit_nature.second_q.mappers import JordanWignerMapper as QJW
    from qiskit_nature.second_q.operators import FermionicOp

    data = {}
    for ops, c in terms:
        label = " ".join(f"{'+' if cr else '-'}_{m}" for m, cr in ops)
        data[label] = data.get(label, 0.0) + c
    op = FermionicOp(data, num_spin_orbitals=n_mode)
    mapper = QJW() if encoding == "jordan_wigner" else QBK()
    return lambda: mapper.map(op.normal_order())


def ours_terms(result):
    paulis, coeffs, _ = result
    return {paulis.cmpnt_to_string(i): coeffs[i] for i in range(len(paulis))}


def openfermion_terms(result):
    return {" ".join(f"{p}{q}" for q, p in term): c for term, c in result.terms.items()}


def pennylane_terms(result):
    # Wire labels may come back as NumPy or float numbers (3.0): written as plain integers.
    return {
        " ".join(f"{word[q]}{int(q)}" for q in sorted(word.keys(), key=int)): c
        for word, c in result.items()
    }


def qiskit_nature_terms(result):
    out = {}
    for label, c in zip(result.paulis.to_labels(), result.coeffs, strict=True):
        out[" ".join(f"{p}{q}" for q, p in enumerate(reversed(label)) if p != "I")] = c
    return out


PEERS = [
    ("openfermion", openfermion_run, openfermion_terms),
    ("pennylane", pennylane_run, pennylane_terms),
    ("qiskit-nature", qiskit_nature_run, qiskit_nature_terms),
]


def setup(library, n_mode, n_term, encoding):
    """The mapping of `library`, ready to run (for the fresh-process peak)."""
    terms = raw_terms(n_mode, n_term, n_mode)
    if library == "tovu":
        return ours_run(n_mode, encoding, *ours_input(n_mode, terms))
    make = {name: run for name, run, _ in PEERS}[library]
    return make(n_mode, encoding, terms)


def same(ours, theirs, name):
    theirs = {k: complex(v) for k, v in theirs.items() if abs(v) > 1e-12}
    ours = {k: v for k, v in ours.items() if abs(v) > 1e-12}
    assert ours.keys() == theirs.keys(), f"{name}: different Pauli strings"
    worst = max((abs(ours[k] - theirs[k]) for k in ours), default=0.0)
    assert worst < 1e-9, f"{name}: coefficients differ by {worst}"


def main():
    print("Mapping a random 2-body Hamiltonian to qubits, normal ordering included")
    print("(ratio: peer / ours; peak: fresh process)")
    for n_mode, n_term in SIZES:
        terms = raw_terms(n_mode, n_term, n_mode)
        raw, coeffs = ours_input(n_mode, terms)
        for encoding in ENCODINGS:
            t_ours, result = best(ours_run(n_mode, encoding, raw, coeffs))
            mine = ours_terms(result)
            peak = fresh_peak_mb(setup, "tovu", n_mode, n_term, encoding)
            print(f"  {encoding} on {n_mode} modes, {n_term:,} raw terms -> {len(mine):,} strings")
            print(f"    {'tovu':<14} {t_ours * 1e3:9.1f} ms{peak_text(peak)}")
            for name, make, convert in PEERS:
                try:
                    run = make(n_mode, encoding, terms)
                except ImportError:
                    print(f"    {name} is not installed")
                    continue
                t, theirs = best(run, repeat=1)
                same(mine, convert(theirs), name)
                peak = fresh_peak_mb(setup, name, n_mode, n_term, encoding)
                print(
                    f"    {name:<14} {t * 1e3:9.1f} ms   ({t / t_ours:6.1f}x ours){peak_text(peak)}"
                )
    return 0


if __name__ == "__main__":
    sys.exit(main())
