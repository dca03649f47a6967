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
    NormalFermionOperatorArray,
    QubitPauliArray,
    Qubits,
)
from tovu import FermionSum


def many_short_jordan_wigner_terms():
    # 100,000 hops among 1,500 modes (a third of a second of mapping): each term is a few hundred
    # steps, far fewer than the steps between two signal checks, so only a count over the whole
    # call reaches a check.
    rng = np.random.default_rng(1)
    pairs = rng.integers(0, 1500, (100_000, 2))
    text = ", ".join(f"(1, F{i}^ F{j})" for i, j in pairs)
    return FermionSum.from_text(text, n_modes=1500)


def test_ctrl_c_stops_the_mapping_of_a_whole_sum():
    h = many_short_jordan_wigner_terms()
    ops, coeffs = h.ops, ComplexVec.from_array(h.coeffs)
    before_ops, before_coeffs = ops.cmpnts_clone(None), coeffs.copy_slice(slice(None))
    mapper = JordanWignerMapper(Qubits.from_count(1500), None)
    with keyboard_interrupt_during_call(), pytest.raises(KeyboardInterrupt):
        mapper.apply_lincomb_complex(ops, coeffs)
    assert ops == before_ops and coeffs == before_coeffs
    assert isinstance(ops, NormalFermionOperatorArray)


def test_ctrl_c_stops_the_centralizer_split():
    # Diagonal strings all commute, so every component is tested against all 20,000.
    z = np.random.default_rng(2).integers(0, 2, (20_000, 64)).astype(bool)
    strings = QubitPauliArray.from_symplectic(Qubits.from_count(64), np.zeros_like(z), z)
    before = strings.cmpnts_clone(None)
    with keyboard_interrupt_during_call(), pytest.raises(KeyboardInterrupt):
        strings.centralizer_and_remainder()
    assert strings == before


# A handler that runs a long call (one that checks for signals itself, after the ~50 ms the
# released kernel waits between checks) while the sort below waits in its check. Run in a child
# process so that a hang fails the test instead of stopping the suite.
HANDLER_RUNS_LONG_WORK = textwrap.dedent(
    """
    import signal
    import numpy as np
    from _tovu import QubitPauliArray, Qubits, RealVec

    rng = np.random.default_rng(3)
    x, z = rng.integers(0, 2, (2, 600_000, 64)).astype(bool)
    to_sort = QubitPauliArray.from_symplectic(Qubits.from_count(64), x, z)
    x, z = rng.integers(0, 2, (2, 300_000, 40)).astype(bool)
    to_collect = QubitPauliArray.from_symplectic(Qubits.from_count(40), x, z)
    for _ in range(2):
        to_collect.extend(to_collect.cmpnts_clone(None))
    ones = RealVec.from_array(np.ones(len(to_collect)))
    handled = []

    def handler(signum, frame):
        for _ in range(3):
            out, _, coeffs = to_collect.collect_terms_real(ones, True)
        handled.append((len(out), coeffs[0]))

    signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.02)
    to_sort.lexicographic_sort(True)
    signal.setitimer(signal.ITIMER_REAL, 0)
    assert handled == [(300_000, 4.0)], handled
    print("done")
    """
)


def test_a_signal_handler_may_run_long_calls_while_a_kernel_waits():
    result = subprocess.run(
        [sys.executable, "-c", HANDLER_RUNS_LONG_WORK], capture_output=True, text=True, timeout=120
    )
    assert result.returncode == 0 and result.stdout == "done\n", result.stderr
