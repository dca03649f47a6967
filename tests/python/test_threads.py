"""Long kernels let other Python threads run, while the objects they work on stay borrowed."""

import random
import signal
import sys
import threading
import time

import pytest

from _tovu import (
    ComplexVec,
    FermionSprings,
    GeneralFermionOperatorArray,
    JordanWignerMapper,
    Map,
    Modes,
    NormalFermionOperatorArray,
    PauliMatrix,
    PauliSprings,
    QubitPauliArray,
    Qubits,
    RealVec,
)


def paulis(n_qubit, n, seed):
    rng = random.Random(seed)
    a = QubitPauliArray(Qubits.from_count(n_qubit))
    a.resize(n)
    for i in range(n):
        a.cmpnt_set_from_list(i, [rng.choice(PauliMatrix.ALL) for _ in range(n_qubit)])
    return a


def normal_ops(n_mode, n, seed):
    rng = random.Random(seed)
    a = NormalFermionOperatorArray(Modes.from_count(n_mode))
    for _ in range(n):
        a.append_clear()
        a.cmpnt_set_from_sets(
            -1, set(rng.sample(range(n_mode), 2)), set(rng.sample(range(n_mode), 2))
        )
    return a


# Each builds fresh objects and answers one call on them whose work grows with `scale`.
def pauli_mul(scale, seed):
    lhs, rhs = paulis(30, 60 * scale, seed), paulis(30, 400, seed + 1)
    cl, cr = RealVec(len(lhs)), RealVec(len(rhs))
    out = QubitPauliArray(lhs.qubits)
    return lambda: QubitPauliArray.lincomb_mul_real(lhs, cl, rhs, cr, out, Map(), ComplexVec())


def pauli_sparse(scale, seed):
    a = paulis(15, 3 * scale, seed)
    c = ComplexVec(len(a))
    return lambda: QubitPauliArray.lincomb_to_sparse_complex(a, c, False)


def pauli_sort(scale, seed):
    rng = random.Random(seed)
    strings = (
        " ".join(f"{p}{q}" for p, q in zip("XYZ", rng.sample(range(64), 3), strict=True))
        for _ in range(10_000 * scale)
    )
    a = QubitPauliArray(Qubits.from_count(64), PauliSprings(", ".join(strings)))
    return lambda: a.cmpnts_clone(None).lexicographic_sort(True)


def normal_commutator(scale, seed):
    a, b = normal_ops(12, 20 * scale, seed), normal_ops(12, 300, seed + 1)
    ca, cb = ComplexVec(len(a)), ComplexVec(len(b))
    return lambda: NormalFermionOperatorArray.lincomb_commutator_complex(a, ca, b, cb)


def mapped(scale, seed):
    a = normal_ops(40, 1500 * scale, seed)
    c = RealVec(len(a))
    mapper = JordanWignerMapper(Qubits.from_count(40), None)
    return lambda: mapper.apply_lincomb_real(a, c)


def normal_order(scale, seed):
    # Twelve annihilators before twelve creators on the same modes: 2^12 terms each.
    rng = random.Random(seed)
    words = (
        " ".join(
            [f"F{m}" for m in rng.sample(range(12), 12)]
            + [f"F{m}^" for m in rng.sample(range(12), 12)]
        )
        for _ in range(scale)
    )
    a = GeneralFermionOperatorArray(springs=FermionSprings(", ".join(words)))
    c = RealVec(len(a))
    return lambda: GeneralFermionOperatorArray.lincomb_to_normal_order_real(a, c)


def light_runs_inside_heavy(heavy, light, rounds=10):
    """Whether a call of `light` in another thread starts or ends well inside a call of `heavy`.

    While `heavy` holds the interpreter lock no other thread runs any Python code, so every stamp
    the other thread takes falls before the kernel starts or after it ends; the margins of a
    quarter of the call leave room for that thread's own call and a switch of the lock on either
    side. Rounds repeat until it is seen, so a busy machine only makes the test take longer.
    """
    for _ in range(rounds):
        calls, stamps, stop = [], [], threading.Event()

        def loop(stop=stop, stamps=stamps):
            while not stop.is_set():
                stamps.append(time.perf_counter())
                light()
                stamps.append(time.perf_counter())

        other = threading.Thread(target=loop)
        other.start()
        try:
            for _ in range(2):
                start = time.perf_counter()
                heavy()
                calls.append((start, time.perf_counter()))
        finally:
            stop.set()
            other.join()
        for start, end in calls:
            margin = (end - start) / 4
            if any(start + margin < t < end - margin for t in stamps):
                return True
    return False


# The heavy calls take about a tenth of a second, thirty to a hundred times the light ones.
@pytest.mark.parametrize(
    ("kernel", "scale"),
    [
        (pauli_mul, 32),
        (pauli_sparse, 32),
        (pauli_sort, 24),
        (normal_commutator, 40),
        (mapped, 30),
        (normal_order, 48),
    ],
)
def test_independent_calls_in_two_threads_overlap(kernel, scale):
    assert light_runs_inside_heavy(kernel(scale, 1), kernel(1, 2))


def test_a_second_thread_meets_the_borrows_of_a_running_kernel():
    """The main thread multiplies 2^32 pairs of strings (minutes of work) with the lock released;
    another thread reaches its operands meanwhile and gets the borrow errors. Only then does a
    signal stop the product, which leaves its outputs as they were."""
    lhs = QubitPauliArray()
    lhs.resize(2**16)
    c = RealVec(2**16)
    out, out_map, out_coeffs = QubitPauliArray(), Map(), ComplexVec()
    errors, seen, finished = [], threading.Event(), threading.Event()

    def touch():
        # Before the kernel borrows them (or after) both calls succeed and change nothing. The
        # sleep hands the lock over: with the switch interval raised below, the lock changes
        # threads only where a thread gives it up, so no Python code in the signal handler (which
        # the kernel runs at its checks) lets this thread in while a kernel holds the lock.
        while not finished.is_set() and len(errors) < 2:
            time.sleep(0.001)
            for call in (lambda: len(out), lambda: lhs.resize(2**16)):
                try:
                    call()
                except RuntimeError as e:
                    if str(e) not in errors:
                        errors.append(str(e))
        seen.set()

    deadline, raised = time.monotonic() + 10, []

    def handler(signum, frame):
        # Once only: the timer repeats until it is stopped after the call.
        if not raised and (seen.is_set() or time.monotonic() > deadline):
            raised.append(True)
            raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, handler)
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    other = threading.Thread(target=touch)
    other.start()
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.01, 0.01)
        with pytest.raises(KeyboardInterrupt):
            QubitPauliArray.lincomb_mul_real(lhs, c, lhs, c, out, out_map, out_coeffs)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
        finished.set()
        other.join()
        sys.setswitchinterval(interval)
    assert sorted(errors) == ["Already borrowed", "Already mutably borrowed"]
    assert len(out) == 0 and len(out_map) == 0 and len(out_coeffs) == 0 and len(lhs) == 2**16
