"""Signals during long calls: Ctrl-C stops calls whose work is many small items, and a signal
handler may itself run long calls while a kernel waits for it with the interpreter lock released."""

import subprocess
import sys
import textwrap

import numpy as np
import pytest
from helpers import keyboard_interrupt_during_call

from _tovu import (
    ComplexVec,
    JordanWignerMapper,
    Modes,
    NormalFermionOperatorArray,
    QubitPauliArray,
    Qubits,
)


def many_short_jordan_wigner_terms():
    """Every hop among 40 modes, 2^11 times over: 3.3 million terms (seconds of mapping, far
    longer than the signal checks the handler waits for). Each term is a few dozen steps, far
    fewer than the steps between two signal checks, so only a count over the whole call reaches
    a check."""
    ops = NormalFermionOperatorArray(Modes.from_count(40))
    for p in range(40):
        for q in range(40):
            ops.append_clear()
            ops.cmpnt_set_from_sets(-1, {p}, {q})
    for _ in range(11):
        ops.extend(ops.cmpnts_clone(None))
    rng = np.random.default_rng(1)
    return ops, ComplexVec.from_array(rng.normal(size=len(ops)) + 1j * rng.normal(size=len(ops)))


def test_ctrl_c_stops_the_mapping_of_a_whole_sum():
    ops, coeffs = many_short_jordan_wigner_terms()
    before_ops, before_coeffs = ops.cmpnts_clone(None), coeffs.copy_slice(slice(None))
    mapper = JordanWignerMapper(Qubits.from_count(40), None)
    with keyboard_interrupt_during_call(), pytest.raises(KeyboardInterrupt):
        mapper.apply_lincomb_complex(ops, coeffs)
    assert ops == before_ops and coeffs == before_coeffs


def test_ctrl_c_stops_the_centralizer_split():
    # Diagonal strings all commute, so every component is tested against all 20,000.
    z = np.random.default_rng(2).integers(0, 2, (20_000, 64)).astype(bool)
    strings = QubitPauliArray.from_symplectic(Qubits.from_count(64), np.zeros_like(z), z)
    before = strings.cmpnts_clone(None)
    with keyboard_interrupt_during_call(), pytest.raises(KeyboardInterrupt):
        strings.centralizer_and_remainder()
    assert strings == before


# A handler that runs long calls (ones that check for signals themselves, for longer than the
# ~50 ms the released kernel waits between its checks) while the product below waits in its check
# with its borrows held. Another thread, which can only run while the product has given up the
# interpreter lock (the switch interval is raised so that no Python code hands the lock over on a
# timer), sends the alarm once it meets the product's borrows; once the handler is done it must
# meet them again (the product resumed, without the lock), and then stops the product with SIGINT.
# Run in a child process so that a hang fails the test instead of stopping the suite.
HANDLER_RUNS_LONG_WORK = textwrap.dedent(
    """
    import signal
    import sys
    import threading
    import time
    import numpy as np
    from _tovu import ComplexVec, Map, QubitPauliArray, Qubits, RealVec

    rng = np.random.default_rng(3)
    x, z = rng.integers(0, 2, (2, 300_000, 40)).astype(bool)
    to_collect = QubitPauliArray.from_symplectic(Qubits.from_count(40), x, z)
    for _ in range(2):
        to_collect.extend(to_collect.cmpnts_clone(None))
    ones = RealVec.from_array(np.ones(len(to_collect)))
    # 2^32 products of strings on no qubits: minutes of work, into an output that holds a term.
    lhs = QubitPauliArray()
    lhs.resize(2**16)
    c = RealVec(2**16)
    out, m, oc = QubitPauliArray(), Map(), ComplexVec(1)
    out.resize(1)
    out.refresh_map(m)
    oc[0] = 5.0

    def borrow_met():
        try:
            len(out)
        except RuntimeError as e:
            return str(e)
        return None

    main, handled, seen = threading.main_thread().ident, threading.Event(), []

    def handler(signum, frame):
        seen.append(borrow_met())  # inside the product, paused at its check
        for _ in range(3):
            collected, _, coeffs = to_collect.collect_terms_real(ones, True)
        seen.append((len(collected), coeffs[0]))
        handled.set()

    def other():
        while borrow_met() is None:
            time.sleep(0.001)  # came in before the product took its borrows: hand the lock back
        signal.pthread_kill(main, signal.SIGALRM)
        handled.wait()
        seen.append(borrow_met())
        signal.pthread_kill(main, signal.SIGINT)

    signal.signal(signal.SIGALRM, handler)
    # SIGINT raises KeyboardInterrupt even if this process inherited it ignored (a background job).
    signal.signal(signal.SIGINT, signal.default_int_handler)
    sys.setswitchinterval(1000)
    thread = threading.Thread(target=other)
    thread.start()
    try:
        QubitPauliArray.lincomb_mul_real(lhs, c, lhs, c, out, m, oc)
    except KeyboardInterrupt:
        seen.append("interrupted")
    thread.join()
    assert seen == [
        "Already mutably borrowed",
        (300_000, 4.0),
        "Already mutably borrowed",
        "interrupted",
    ], seen
    assert (len(out), len(m), oc[0]) == (1, 1, 5.0)
    print("done")
    """
)


def test_a_signal_handler_may_run_long_calls_while_a_kernel_waits():
    result = subprocess.run(
        [sys.executable, "-c", HANDLER_RUNS_LONG_WORK], capture_output=True, text=True, timeout=120
    )
    assert result.returncode == 0 and result.stdout == "done\n", result.stderr
