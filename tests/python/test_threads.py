"""Long kernels let other Python threads run, while the objects they work on stay borrowed.

Each case runs in a child process. Its kernel is given far more work than it could finish in
minutes; another thread waits for the kernel to start and then touches the kernel's operands. It
can only run at all while the kernel has given the interpreter lock up (the switch interval is
raised so that no Python code hands the lock over on a timer), and only then does it meet the
borrows the kernel holds. Having met them, it sends SIGINT to the main thread, whose kernel stops
at its next signal check and leaves every object it works on as it was. A kernel that kept the
lock would keep that thread out until it had done all its work: the child's timeout fails it."""

import json
import os
import signal
import subprocess
import sys
import threading
import time
from dataclasses import dataclass

import numpy as np
import pytest
from helpers import endless_pauli_product, texts

from _tovu import (
    ComplexVec,
    FermionSprings,
    GeneralFermionOperatorArray,
    JordanWignerMapper,
    Modes,
    NormalFermionOperatorArray,
    QubitPauliArray,
    Qubits,
    RealVec,
)

MUTABLY_BORROWED, BORROWED = "Already mutably borrowed", "Already borrowed"


@dataclass
class Kernel:
    call: object  # runs the kernel
    touches: list  # calls that reach its operands; each changes nothing when it succeeds
    state: object  # a picture of everything the kernel works on, compared with ==


def doubled(a, times):
    """`a`, doubled `times` times by appending a copy of itself."""
    for _ in range(times):
        a.extend(a.cmpnts_clone(None))
    return a


def pauli_products():
    """2^32 products of strings on no qubits, into an output that holds a term already."""
    lhs, c, out, m, oc = endless_pauli_product()
    return Kernel(
        lambda: QubitPauliArray.lincomb_mul_real(lhs, c, lhs, c, out, m, oc),
        [lambda: len(out), lambda: lhs.resize(2**16)],
        lambda: (texts(out), len(m), oc.to_array(), len(lhs)),
    )


def sparse_matrix():
    """2^16 strings on 20 qubits, each 2^20 entries of the matrix."""
    a = QubitPauliArray(Qubits.from_count(20))
    a.resize(2**16)
    c = RealVec.from_array(np.ones(2**16))
    return Kernel(
        lambda: QubitPauliArray.lincomb_to_sparse_real(a, c, False),
        [lambda: a.resize(2**16)],
        lambda: (len(a), c.to_array()),
    )


def sorting():
    """10^6 strings in descending pairs, sorted ascending: each partition peels off one pair."""
    n = 10**6
    keys = (n - np.arange(n)) // 2
    x = (keys[:, None] >> np.arange(20)) & 1 == 1
    a = QubitPauliArray.from_symplectic(Qubits.from_count(20), x, np.zeros_like(x))
    return Kernel(
        lambda: a.lexicographic_sort(True),
        [lambda: len(a)],
        lambda: a.cmpnts_clone(None),
    )


def fermion_commutator():
    """2^32 pairs of operators on four modes, nearly all the identity."""
    a = NormalFermionOperatorArray(Modes.from_count(4))
    a.append_clear()
    a.cmpnt_set_from_sets(0, {0, 1}, {2})
    a.resize(2**16)
    c = ComplexVec.from_array(np.full(2**16, 1j))
    return Kernel(
        lambda: NormalFermionOperatorArray.lincomb_commutator_complex(a, c, a, c),
        [lambda: a.resize(2**16)],
        lambda: (a.cmpnts_clone(None), c.to_array()),
    )


def mapping():
    """4096 copies of n0 n1 ... n9, each 2^10 strings under Jordan-Wigner."""
    a = NormalFermionOperatorArray(Modes.from_count(40))
    a.append_clear()
    a.cmpnt_set_from_sets(0, set(range(10)), set(range(10)))
    doubled(a, 12)
    c = RealVec.from_array(np.ones(len(a)))
    mapper = JordanWignerMapper(Qubits.from_count(40), None)
    return Kernel(
        lambda: mapper.apply_lincomb_real(a, c),
        [lambda: a.resize(len(a))],
        lambda: (a.cmpnts_clone(None), c.to_array()),
    )


def normal_ordering():
    """2^17 copies of twelve annihilators before twelve creators on the same modes: 2^12 terms
    each."""
    word = " ".join([f"F{m}" for m in range(12)] + [f"F{m}^" for m in range(12)])
    a = doubled(GeneralFermionOperatorArray(springs=FermionSprings(word)), 17)
    c = RealVec.from_array(np.ones(len(a)))
    return Kernel(
        lambda: GeneralFermionOperatorArray.lincomb_to_normal_order_real(a, c),
        [lambda: a.resize(len(a))],
        lambda: (a.cmpnts_clone(None), c.to_array()),
    )


def grouping():
    """400,000 strings with a letter on each of 64 qubits, qubit-wise: no two agree, so each is
    tested against every group made before it, 8 * 10^10 tests."""
    rng = np.random.default_rng(4)
    letter = rng.integers(1, 4, (400_000, 64))
    a = QubitPauliArray.from_symplectic(Qubits.from_count(64), letter != 3, letter != 1)
    c = RealVec.from_array(np.ones(len(a)))
    return Kernel(
        lambda: QubitPauliArray.lincomb_group_commuting_real(a, c, True),
        [lambda: a.resize(len(a))],
        lambda: (a.cmpnts_clone(None), c.to_array()),
    )


def probe_spin():
    """The toolkit's own long loop, with the lock released, never ending until interrupted."""
    sys.path.insert(0, os.environ["TOVU_PROBE_DIR"])
    from _tovu_probe import Probe

    p = Probe(3, 7)
    return Kernel(
        lambda: p.spin(0, True),
        [lambda: p.push_all([])],
        lambda: [p[i] for i in range(len(p))],
    )


KERNELS = {
    "pauli_products": (pauli_products, [MUTABLY_BORROWED, BORROWED]),
    "sparse_matrix": (sparse_matrix, [BORROWED]),
    "sorting": (sorting, [MUTABLY_BORROWED]),
    "fermion_commutator": (fermion_commutator, [BORROWED]),
    "mapping": (mapping, [BORROWED]),
    "normal_ordering": (normal_ordering, [BORROWED]),
    "grouping": (grouping, [BORROWED]),
}


def meet_the_borrows(name):
    """The child's part: runs the kernel `name` on the main thread while another thread waits to
    meet its borrows and then interrupts it. Prints what happened as JSON."""
    import scipy.sparse  # noqa: F401  (imported before, not while a result is made)

    kernel = (probe_spin if name == "probe_spin" else KERNELS[name][0])()
    before = kernel.state()
    main, started, returned, met = threading.main_thread().ident, threading.Event(), False, []

    def touch_then_interrupt():
        started.wait()
        while not returned:
            errors = []
            for touch in kernel.touches:
                try:
                    touch()
                    errors.append(None)
                except RuntimeError as e:
                    errors.append(str(e))
            if any(errors):
                met.extend(errors)
                signal.pthread_kill(main, signal.SIGINT)
                return
            # Only reached if this thread came in before the kernel took its borrows, or after
            # it returned: the sleep hands the lock back, which this thread would otherwise keep
            # for the switch interval.
            time.sleep(0.001)

    # Ctrl-C raises KeyboardInterrupt here even where this process inherited SIGINT ignored (a
    # job started in the background of a shell without job control ignores it).
    signal.signal(signal.SIGINT, signal.default_int_handler)
    # The lock changes threads only where a thread gives it up.
    sys.setswitchinterval(1000)
    other = threading.Thread(target=touch_then_interrupt)
    other.start()
    try:
        started.set()
        kernel.call()
        outcome = "finished"
    except KeyboardInterrupt:
        outcome = "interrupted"
    returned = True
    other.join()
    print(json.dumps({"outcome": outcome, "met": met, "unchanged": kernel.state() == before}))


def run_child(name):
    """Runs `meet_the_borrows(name)` in a child process and answers what it printed. The timeout
    only bounds a failure: a passing case needs no more than its setup and one signal check."""
    script = (
        f"import sys; sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r}); "
        f"import test_threads; test_threads.meet_the_borrows({name!r})"
    )
    try:
        child = subprocess.run(
            [sys.executable, "-c", script], capture_output=True, text=True, timeout=180
        )
    except subprocess.TimeoutExpired:
        pytest.fail(f"{name}: no other thread ran while the kernel worked")
    assert child.returncode == 0, child.stderr
    return json.loads(child.stdout)


@pytest.mark.parametrize("name", KERNELS)
def test_another_thread_meets_the_borrows_of_a_running_kernel(name):
    expected = {"outcome": "interrupted", "met": KERNELS[name][1], "unchanged": True}
    assert run_child(name) == expected


def test_the_toolkit_releases_the_lock_for_a_long_loop(probe):
    expected = {"outcome": "interrupted", "met": [BORROWED], "unchanged": True}
    assert run_child("probe_spin") == expected
