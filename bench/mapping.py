"""Mapping a random 2-body number-conserving Hamiltonian to qubits (normal ordering of the raw
input included), Jordan-Wigner and Bravyi-Kitaev, beside OpenFermion, PennyLane and Qiskit Nature
(when installed, as in `make bench`): every library must give the same operator, the same Pauli
strings with the same coefficients."""

import numpy as np
from fermion_algebra import openfermion_op, qiskit_nature_op, text_of
from workload import OURS, Workload, close_dicts

from tovu import FermionSum

N_PAIR = 2_500  # pairs of a raw term and its adjoint


def raw_terms(n_mode, n_pair, seed):
    """Hermitian: pairs of a raw string and its adjoint with one real coefficient, the string
    c†p c†q cr cs (p != q, r != s, in random order) or a hopping term c†p cq."""
    rng = np.random.default_rng(seed)
    out = []
    for k in range(n_pair):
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


def ours_run(n_mode, encoding, terms):
    """Through the user layer: the raw strings as text, normal-ordered as they are read."""
    text = text_of(terms)
    return lambda: FermionSum.from_text(text, n_mode).to_qubits(encoding)


def openfermion_run(n_mode, encoding, terms):
    import openfermion as of

    op = openfermion_op(terms)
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

    op = qiskit_nature_op(terms, n_mode)
    mapper = QJW() if encoding == "jordan_wigner" else QBK()
    return lambda: mapper.map(op.normal_order())


def ours_terms(result):
    return dict(result)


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


RUNS = {
    OURS: ours_run,
    "openfermion": openfermion_run,
    "pennylane": pennylane_run,
    "qiskit-nature": qiskit_nature_run,
}
TERMS = {
    OURS: ours_terms,
    "openfermion": openfermion_terms,
    "pennylane": pennylane_terms,
    "qiskit-nature": qiskit_nature_terms,
}


def setup(library, n_mode, n_pair, encoding):
    return RUNS[library](n_mode, encoding, raw_terms(n_mode, n_pair, n_mode))


def answer(library, result):
    return TERMS[library](result)


def workloads():
    return [
        Workload(
            f"{encoding.replace('_', '-').title()} mapping, normal ordering included",
            f"{n_mode} modes, {2 * N_PAIR:,} raw terms",
            setup,
            (n_mode, N_PAIR, encoding),
            list(RUNS),
            answer,
            close_dicts,
        )
        for n_mode in (20, 40)
        for encoding in ("jordan_wigner", "bravyi_kitaev")
    ]
