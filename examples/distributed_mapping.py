"""A random 2-body Hamiltonian on 60 modes mapped to qubits on a local Dask cluster of two worker
processes, checked against the mapping in one process: the same Pauli strings, and coefficients
equal bit for bit to the same chunks merged in the same tree here, and within the rounding bound
of a sum taken in another order to the plain one-process mapping.

On a cluster, only the client line changes: ``Client("tcp://scheduler-address:8786")``.

    PYTHONPATH=build/release:src/python .venv/bin/python examples/distributed_mapping.py
"""

import sys

import numpy as np
from distributed import Client, LocalCluster

from tovu import FermionSum
from tovu.dask import map_to_qubits

N_MODES = 60
N_PAIRS = 20_000  # a raw term and its adjoint each
CHUNK = 4_000


def random_two_body(n_modes, n_pairs, seed=7):
    """c†p c†q cr cs (and one term in ten a hopping c†p cq) with its adjoint, real coefficients."""
    rng = np.random.default_rng(seed)
    terms = []
    for k in range(n_pairs):
        p, q, r, s = (int(m) for m in rng.choice(n_modes, size=4, replace=False))
        ops = (
            [(p, True), (q, False)]
            if k % 10 == 0
            else [(p, True), (q, True), (r, False), (s, False)]
        )
        c = float(rng.normal())
        terms.append((ops, c))
        terms.append(([(m, not cr) for m, cr in reversed(ops)], c))
    return FermionSum.from_ladder_strings(terms, n_modes)


def main():
    h = random_two_body(N_MODES, N_PAIRS)
    with LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None) as cluster:
        with Client(cluster) as client:
            got = map_to_qubits(
                h, "jordan_wigner", client=client, chunk_size=CHUNK, show_progress=True
            )
    print(f"\n{len(h):,} fermionic terms on {N_MODES} modes -> {len(got):,} Pauli strings")

    same_tree = map_to_qubits(h, "jordan_wigner", client=None, chunk_size=CHUNK)
    assert got == same_tree and list(got) == list(same_tree), "the cluster and this process differ"
    print("equal, bit for bit, to the same chunks merged in the same tree in this process")

    plain = h.to_qubits("jordan_wigner")
    mine, theirs = dict(got), dict(plain)
    assert mine.keys() == theirs.keys(), "different Pauli strings"
    # A coefficient sums at most len(h) contributions, together at most sum |c| in magnitude.
    bound = 2 * len(h) * 2.0**-53 * np.abs(h.coeffs).sum()
    differences = np.array([abs(mine[s] - theirs[s]) for s in mine])
    worst = float(np.max(differences, initial=0.0))
    assert worst <= bound, f"coefficients differ by {worst:.3g} > {bound:.3g}"
    exact = int(np.sum(differences == 0))
    print(
        f"against the plain one-process mapping: the same strings, "
        f"{exact:,} of {len(got):,} coefficients bit-equal, the largest difference {worst:.3g}"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
