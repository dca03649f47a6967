"""Chunked mapping, products and sparse matrices on a local Dask cluster of two worker processes,
against the same operations in one process."""

import os
import signal
import sys
import threading
import time

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")
cloudpickle = pytest.importorskip("cloudpickle")

from tovu import ENCODINGS, FermionSum, PauliSum  # noqa: E402
from tovu import dask as tdask  # noqa: E402

# The tasks defined here travel by value: the workers cannot import this test module.
cloudpickle.register_pickle_by_value(sys.modules[__name__])

N_MODES = 8


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    )
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


def two_body(n_modes, n_terms, seed, dyadic):
    """Random terms c†p c†q cr cs and c†p cq with their adjoints. Dyadic coefficients (small
    multiples of 1/64) make every partial sum exact, so any bracketing gives the same bits."""
    rng = np.random.default_rng(seed)
    terms = []
    for k in range(n_terms):
        p, q, r, s = (int(m) for m in rng.choice(n_modes, size=4, replace=False))
        ops = (
            [(p, True), (q, False)]
            if k % 5 == 0
            else [(p, True), (q, True), (r, False), (s, False)]
        )
        c = (
            complex(rng.integers(-64, 65), rng.integers(-64, 65)) / 64
            if dyadic
            else complex(rng.normal(), rng.normal())
        )
        terms.append((ops, c))
        terms.append(([(m, not cr) for m, cr in reversed(ops)], c.conjugate()))
    return FermionSum.from_ladder_strings(terms, n_modes)


@pytest.mark.parametrize("encoding", sorted(ENCODINGS))
def test_chunked_mapping_equals_one_process(client, encoding):
    h = two_body(N_MODES, 300, seed=1, dyadic=True)
    ordering = list(reversed(range(N_MODES)))
    got = tdask.map_to_qubits(h, encoding, ordering, client=client, chunk_size=37)
    want = h.to_qubits(encoding, ordering, atol=0)
    assert len(got) > 50 and got == want


def contributions(h, encoding):
    """For every Pauli string of the mapping: the number of terms that reach it and the sum of
    the magnitudes of their contributions (each term mapped on its own)."""
    count, magnitude = {}, {}
    for term in tdask.chunks(h, 1):
        for string, c in term.to_qubits(encoding, atol=0):
            count[string] = count.get(string, 0) + 1
            magnitude[string] = magnitude.get(string, 0.0) + abs(c.real) + abs(c.imag)
    return count, magnitude


def test_rounding_against_one_process_is_within_the_documented_bound(client):
    h = two_body(N_MODES, 200, seed=2, dyadic=False)
    got = tdask.map_to_qubits(h, "bravyi_kitaev", client=client, chunk_size=23)
    # The same chunks and tree in this process: bit-identical, whichever worker did what.
    assert got == tdask.map_to_qubits(h, "bravyi_kitaev", client=None, chunk_size=23)
    want = dict(h.to_qubits("bravyi_kitaev", atol=0))
    count, magnitude = contributions(h, "bravyi_kitaev")
    u = 2.0**-53
    differ = 0
    for string, c in got:
        bound = 2 * (count[string] - 1) * u * magnitude[string]
        w = want.pop(string, 0)
        assert abs(c.real - w.real) <= bound and abs(c.imag - w.imag) <= bound
        differ += c != w
    assert all(abs(w) <= 2 * (count[s] - 1) * u * magnitude[s] for s, w in want.items())
    # Rounding is actually exercised: some coefficients differ in their last bits.
    assert differ > 0


def test_parts_change_the_term_order_only_and_the_tree_is_exact_on_dyadic_sums(client):
    h = two_body(N_MODES, 300, seed=5, dyadic=False)
    one_part = tdask.map_to_qubits(h, "parity", client=None, chunk_size=30, n_parts=1)
    seven = tdask.map_to_qubits(h, "parity", client=client, chunk_size=30, n_parts=7)
    # The same coefficients bit for bit (equality is exact and ignores order), in another order.
    assert seven == one_part and list(seven) != list(one_part)
    # The same parts here and on the cluster: the same order too.
    assert list(seven) == list(tdask.map_to_qubits(h, "parity", chunk_size=30, n_parts=7))
    # A deep tree (20 chunks, two inputs per merge) on dyadic sums: the one-process result.
    d = two_body(N_MODES, 300, seed=6, dyadic=True)
    deep = tdask.map_to_qubits(d, "parity", client=client, chunk_size=30, n_parts=3, fan_in=2)
    assert deep == d.to_qubits("parity", atol=0)


def test_products_and_sparse_matrices(client, tmp_path):
    h = two_body(6, 40, seed=3, dyadic=True)
    assert tdask.multiply(h, h, client=client, chunk_size=9) == h * h
    q = h.to_qubits("parity", atol=0)
    assert tdask.multiply(q, q, client=client, chunk_size=11) == q * q
    sparse = tdask.to_sparse(q, client=client, chunk_size=11)
    assert abs(sparse - q.to_sparse()).max() == 0
    # From a file, to a file written by the last merge on a worker.
    h.save(tmp_path / "h.npz")
    assert (
        tdask.map_to_qubits(tmp_path / "h.npz", "parity", client=client, out=tmp_path / "q.out")
        is None
    )
    assert sorted(p.name for p in tmp_path.iterdir()) == ["h.npz", "q.out"]  # exactly that name
    assert PauliSum.load(tmp_path / "q.out") == q
    assert tdask.to_sparse(tmp_path / "q.out", True, client=client).nnz == q.to_sparse(True).nnz


@pytest.mark.parametrize(
    ("make", "error"),
    [
        (lambda: tdask.map_to_qubits(FermionSum.zero(2), "nope"), ValueError),
        (lambda: tdask.map_to_qubits(FermionSum.zero(2), chunk_size=0), ValueError),
        (lambda: tdask.map_to_qubits(FermionSum.zero(2), n_parts=0), ValueError),
        (lambda: tdask.multiply(PauliSum.zero(2), PauliSum.zero(2), fan_in=1.5), ValueError),
        (lambda: tdask.map_to_qubits(FermionSum.zero(2), fan_in=1), "fan_in"),
        (lambda: tdask.map_sum(None, [1], PauliSum, PauliSum(1), fan_in=1), "fan_in"),
        (lambda: tdask.map_to_qubits(PauliSum.zero(2)), TypeError),
        (lambda: tdask.multiply(PauliSum.zero(2), PauliSum.zero(3)), ValueError),
        (lambda: tdask.multiply(PauliSum.zero(2), FermionSum.zero(2)), TypeError),
    ],
)
def test_bad_arguments_fail_before_any_work(make, error):
    if isinstance(error, str):  # a ValueError that names the argument
        with pytest.raises(ValueError, match=error):
            make()
        return
    with pytest.raises(error):
        make()


def test_empty_sum_gives_the_empty_result(client):
    assert tdask.map_to_qubits(FermionSum.zero(3), client=client) == PauliSum.zero(3)


def failing_task(chunk):
    if chunk[0] == 3:
        raise ArithmeticError(f"chunk starting at {chunk[0]} is bad")
    return list(chunk)


def test_a_chunk_that_gives_no_sum_is_refused(client):
    with pytest.raises(TypeError, match="^a chunk gave list, not a PauliSum or FermionSum$"):
        tdask.map_sum(client, [range(3)], failing_task, PauliSum.zero(1))


def failing_sum(chunk):
    """X0 counted once per chunk, except that one chunk fails."""
    failing_task(chunk)
    return PauliSum.from_text("(1, X0)", 1)


def test_a_failing_chunk_raises_its_exception_in_the_caller(client):
    parts = [range(k, k + 1) for k in range(6)]
    with pytest.raises(ArithmeticError, match="chunk starting at 3 is bad"):
        tdask.map_reduce(client, parts, failing_task, lambda a, b: a + b, [])
    with pytest.raises(ArithmeticError, match="chunk starting at 3 is bad"):
        tdask.map_sum(client, parts, failing_sum, PauliSum.zero(1), n_parts=2)
    # The client is still fine afterwards.
    assert tdask.map_reduce(client, parts[:3], failing_task, lambda a, b: a + b, []) == [0, 1, 2]
    assert tdask.map_sum(client, parts[:3], failing_sum, PauliSum.zero(1)) == PauliSum.from_text(
        "(3, X0)", 1
    )


def gated_map(chunk, encoding, gate):
    """A chunk's map. Once any chunk has been mapped, every chunk that starts after waits until
    the file `open` exists in the directory `gate`: at most one chunk per worker thread runs
    before the test opens the gate, so the run cannot end before it does."""
    if os.path.exists(os.path.join(gate, "mapped")):
        while not os.path.exists(os.path.join(gate, "open")):
            time.sleep(0.01)
    result = chunk.to_qubits(encoding, atol=0)
    open(os.path.join(gate, "mapped"), "a").close()
    return result


def test_a_killed_worker_is_replaced_and_the_result_stays_exact(client, tmp_path):
    h = two_body(N_MODES, 300, seed=4, dyadic=False)
    want = tdask.map_to_qubits(h, "jordan_wigner", client=None, chunk_size=40)
    pids = client.run(os.getpid)
    parts = list(tdask.chunks(h, 40))
    assert len(parts) > 2  # more chunks than worker threads, so some wait at the gate
    holder = {}
    run = threading.Thread(
        target=lambda: holder.setdefault(
            "result",
            tdask.map_sum(
                client,
                parts,
                gated_map,
                PauliSum.zero(N_MODES),
                ("jordan_wigner", str(tmp_path)),
            ),
        )
    )
    run.start()

    def holding_partials():
        return [
            worker
            for worker, keys in client.has_what().items()
            if any("_split_task" in str(key) for key in keys)
        ]

    # The first chunk mapped leaves its partial results on its worker; the deadline only bounds
    # a failure.
    deadline = time.monotonic() + 60
    while not holding_partials() and time.monotonic() < deadline:
        time.sleep(0.05)
    victims = holding_partials()
    # The victim holds finished partial results, which die with it, and the run goes on.
    assert victims and run.is_alive()
    os.kill(pids[victims[0]], signal.SIGKILL)
    (tmp_path / "open").touch()
    run.join(120)
    assert not run.is_alive() and holder["result"] == want
    client.wait_for_workers(2, timeout=60)
    assert pids[victims[0]] not in client.run(os.getpid).values()
