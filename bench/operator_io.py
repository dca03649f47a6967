"""Reading a large Pauli operator from text, and saving and loading it, beside OpenFermion (when
installed, as in `make bench`): each library reads its own text form of the same operator
(ours: "(c, X0 Y3 ...), ..."; OpenFermion's: "c [X0 Y3 ...] + ...") and writes its own file
(ours: `PauliSum.save`; OpenFermion: `save_operator`), and every library must end with the same
terms and coefficients."""

import os
import tempfile

import numpy as np
from workload import OURS, Workload, close_dicts

from tovu import PauliSum

N_QUBIT, WEIGHT = 100, 8
LIBRARIES = [OURS, "openfermion"]


def random_terms(n_term):
    """(text of the string, coefficient) for random strings of WEIGHT qubits."""
    rng = np.random.default_rng(n_term)
    qubits = np.argsort(rng.random((n_term, N_QUBIT)), axis=1)[:, :WEIGHT]
    qubits.sort(axis=1)
    letters = rng.choice(np.array(list("XYZ")), size=(n_term, WEIGHT))
    coeffs = rng.normal(size=n_term)
    return [
        (" ".join(f"{p}{q}" for p, q in zip(ls, qs, strict=True)), float(c))
        for ls, qs, c in zip(letters.tolist(), qubits.tolist(), coeffs, strict=True)
    ]


def ours_text(terms):
    return ", ".join(f"({c!r}, {s})" for s, c in terms)


def openfermion_text(terms):
    return " +\n".join(f"{c!r} [{s}]" for s, c in terms)


def parse_setup(library, n_term):
    terms = random_terms(n_term)
    if library == OURS:
        text = ours_text(terms)
        return lambda: PauliSum.from_text(text, N_QUBIT)
    from openfermion import QubitOperator

    text = openfermion_text(terms)
    return lambda: QubitOperator(text)


def save_load_setup(library, n_term):
    terms = random_terms(n_term)
    tmp = tempfile.TemporaryDirectory()
    if library == OURS:
        op = PauliSum.from_text(ours_text(terms), N_QUBIT)
        path = os.path.join(tmp.name, "op.npz")

        def run():
            op.save(path)
            return PauliSum.load(path), tmp

        return run
    from openfermion import QubitOperator, load_operator, save_operator

    op = QubitOperator(openfermion_text(terms))

    def run():
        save_operator(op, "op", tmp.name, allow_overwrite=True)
        return load_operator("op", tmp.name), tmp

    return run


def answer(library, result):
    if isinstance(result, tuple):
        result = result[0]
    if library == OURS:
        return dict(result)
    return {" ".join(f"{p}{q}" for q, p in term): c for term, c in result.terms.items()}


def workloads():
    out = [
        Workload(
            "Reading a Pauli operator from text",
            f"1,000,000 terms on {N_QUBIT} qubits",
            parse_setup,
            (1_000_000,),
            LIBRARIES,
            answer,
            close_dicts,
        )
    ]
    out.append(
        Workload(
            "Saving a Pauli operator, then loading it",
            f"100,000 terms on {N_QUBIT} qubits",
            save_load_setup,
            (100_000,),
            LIBRARIES,
            answer,
            close_dicts,
        )
    )
    return out
