"""Mapping 2-body Hamiltonians on 60 modes to qubits (Jordan-Wigner) in one process and on a
local Dask cluster of two worker processes (one thread each), what each stage of the chunked
mapping costs when run in one process, and what travels: the pickled bytes per fermionic term
sent to the workers and per Pauli term sent back.

Two Hamiltonians: random terms c†p c†q cr cs (one in ten a hopping c†p cq) with their adjoints,
which rarely share Pauli strings; and one shaped like a molecule's, random integrals (pq|rs) on 30
spatial orbitals with their eight-fold symmetry and both spins, whose terms share strings.

What limits the two-worker time: every Pauli string a chunk produces is cut by hash, shipped to
the worker merging its part, merged (a hash insertion), shipped to the client and joined into the
result's map there; the join, the cutting of the input and the submission run in one process.
These cost about as much per string as producing the string did, so on two cores (shared by the
client, the scheduler and the workers) two workers come out slower than one process for these
mappings. The workers run with glibc's trim threshold raised: Dask sets it to 64 KiB, which
hands freed memory straight back to the system, so every chunk faulted its tens of MB in afresh
and ran up to half again as long."""

import pickle
import sys
import time

import dask
import numpy as np
from distributed import Client, LocalCluster
from timing import best

from tovu import FermionSum, PauliSum
from tovu import dask as tdask

N_MODES = 60
N_CHUNKS = 8  # four per worker
N_PARTS = tdask.DEFAULT_PARTS


def sum_in_order(pieces):
    """The pieces added in order into a copy of the first, as a merge task does."""
    out = pieces[0].copy()
    for piece in pieces[1:]:
        out += piece
    return out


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


def molecule_like(n_spatial, n_integrals, seed=11):
    """1/2 sum (pq|rs) c†(p,a) c†(r,b) c(s,b) c(q,a) over random integrals with their eight
    symmetric index orders and the four spin pairs (spin orbital 2p + spin)."""
    rng = np.random.default_rng(seed)
    quads = rng.integers(0, n_spatial, size=(n_integrals, 4))
    values = rng.normal(size=n_integrals)
    terms = []
    for (p, q, r, s), v in zip(quads.tolist(), values.tolist(), strict=True):
        orders = {(p, q, r, s), (q, p, r, s), (p, q, s, r), (q, p, s, r)}
        orders |= {(r, s, p, q) for p, q, r, s in orders}
        for a, b, c, d in orders:
            for sa in (0, 1):
                for sb in (0, 1):
                    ops = [(2 * a + sa, True), (2 * c + sb, True)]
                    ops += [(2 * d + sb, False), (2 * b + sa, False)]
                    terms.append((ops, 0.5 * v))
    return FermionSum.from_ladder_strings(terms, 2 * n_spatial)


def timed(fn):
    start = time.perf_counter()
    result = fn()
    return time.perf_counter() - start, result


def stages(h, chunk_size):
    """Seconds for each stage of the chunked mapping, all in this process."""
    pieces = list(tdask.chunks(h, chunk_size))
    t_map, partial = timed(lambda: [c.to_qubits("jordan_wigner") for c in pieces])
    t_cut, split = timed(lambda: [p.split_by_hash(N_PARTS) for p in partial])
    t_merge, merged = timed(lambda: [sum_in_order([s[j] for s in split]) for j in range(N_PARTS)])
    t_join, _ = timed(lambda: PauliSum.concatenate(merged))
    n_partial = sum(len(p) for p in partial)
    return t_map, t_cut, t_merge, t_join, n_partial


def report(client, name, h):
    chunk_size = -(-len(h) // N_CHUNKS)
    t_one, plain = best(lambda: h.to_qubits("jordan_wigner"), repeat=3)
    t_two, got = best(
        lambda: tdask.map_to_qubits(h, client=client, chunk_size=chunk_size), repeat=3
    )
    same = tdask.map_to_qubits(h, client=None, chunk_size=chunk_size)
    assert got == same and list(got) == list(same)
    t_map, t_cut, t_merge, t_join, n_partial = stages(h, chunk_size)
    first = next(tdask.chunks(h, chunk_size))
    sent = len(pickle.dumps(first, protocol=5)) / len(first)
    partial = first.to_qubits("jordan_wigner")
    back = len(pickle.dumps(partial, protocol=5)) / len(partial)
    print(f"  {name}: {len(h):,} fermionic terms -> {len(plain):,} Pauli strings")
    print(f"    one process, to_qubits        {t_one:6.2f} s")
    print(f"    two workers                   {t_two:6.2f} s   ({t_one / t_two:.2f}x)")
    print(f"    the stages, in one process: mapping {N_CHUNKS} chunks {t_map:.2f} s, cutting")
    print(f"      by hash {t_cut:.2f} s, merging {N_PARTS} parts {t_merge:.2f} s, joining")
    print(f"      {t_join:.2f} s; the chunks give {n_partial:,} strings before merging")
    print(f"    bytes per term: {sent:.1f} sent, {back:.1f} per Pauli term returned")


def main():
    print(f"Jordan-Wigner mapping on {N_MODES} modes, {N_CHUNKS} chunks, {N_PARTS} parts")
    dask.config.set({"distributed.nanny.pre-spawn-environ.MALLOC_TRIM_THRESHOLD_": 1 << 30})
    with LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None) as cluster:
        with Client(cluster) as client:
            for n_pairs in (50_000, 200_000):
                report(client, "random terms", random_two_body(N_MODES, n_pairs))
            report(client, "molecule-like", molecule_like(N_MODES // 2, 40_000))
    return 0


if __name__ == "__main__":
    sys.exit(main())
