"""Mapping a random 2-body Hamiltonian on 60 modes to qubits (Jordan-Wigner) in one process and
on a local Dask cluster of two worker processes (one thread each), and what travels: the pickled
bytes per fermionic term sent to the workers and per Pauli term sent back by a chunk.

What limits the two-worker time: mapping costs about as much per output string as merging does
(a hash insert each), and random terms on 60 modes rarely share strings, so the output is about
3.5 strings per term. The top merge of the tree then handles the whole output on one worker,
serially, every partial result crosses a process boundary (32 bytes per string, pickled, sent,
unpickled, its map rebuilt), and the result goes back to the client. The chunked work is split
in two, the rest is not: on two cores also busy with other jobs this is slower than one process.
The speed-up grows with the work per output string (products, partial sparse matrices,
Hamiltonians whose terms share many strings) and with the number of workers."""

import pickle
import sys
import time

import numpy as np
from distributed import Client, LocalCluster
from timing import best

from tovu import FermionSum
from tovu.dask import chunks, map_to_qubits

N_MODES = 60
SIZES = [50_000, 200_000]  # pairs of a raw term and its adjoint
CHUNK = 50_000


def random_two_body(n_modes, n_pairs, seed=7):
    rng = np.random.default_rng(seed)
    quads = np.argsort(rng.random((n_pairs, n_modes)), axis=1)[:, :4]
    values = rng.normal(size=n_pairs)
    terms = []
    for k, ((p, q, r, s), c) in enumerate(zip(quads.tolist(), values.tolist(), strict=True)):
        ops = (
            [(p, True), (q, False)]
            if k % 10 == 0
            else [(p, True), (q, True), (r, False), (s, False)]
        )
        terms.append((ops, c))
        terms.append(([(m, not cr) for m, cr in reversed(ops)], c))
    return FermionSum.from_ladder_strings(terms, n_modes)


def main():
    print(
        f"Jordan-Wigner mapping of random 2-body Hamiltonians on {N_MODES} modes, "
        f"chunks of {CHUNK:,}"
    )
    with LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None) as cluster:
        with Client(cluster) as client:
            for n_pairs in SIZES:
                h = random_two_body(N_MODES, n_pairs)
                t_one, plain = best(lambda h=h: h.to_qubits("jordan_wigner"), repeat=2)
                t_two, got = best(
                    lambda h=h: map_to_qubits(h, client=client, chunk_size=CHUNK), repeat=2
                )
                t_tree, same = best(
                    lambda h=h: map_to_qubits(h, client=None, chunk_size=CHUNK), repeat=1
                )
                assert got == same and dict(got).keys() == dict(plain).keys()
                first = next(chunks(h, CHUNK))
                sent = len(pickle.dumps(first, protocol=5)) / len(first)
                partial = first.to_qubits("jordan_wigner")
                back = len(pickle.dumps(partial, protocol=5)) / len(partial)
                start = time.perf_counter()
                pieces = list(chunks(h, CHUNK))
                t_cut = time.perf_counter() - start
                del pieces
                print(f"  {len(h):,} fermionic terms -> {len(got):,} Pauli strings")
                print(f"    one process, to_qubits        {t_one:8.2f} s")
                print(f"    one process, chunks and tree  {t_tree:8.2f} s")
                print(f"    two workers                   {t_two:8.2f} s   ({t_one / t_two:.2f}x)")
                print(f"    cutting into chunks (client)  {t_cut:8.2f} s")
                print(f"    bytes per term: {sent:.1f} sent, {back:.1f} per Pauli term returned")
    return 0


if __name__ == "__main__":
    sys.exit(main())
