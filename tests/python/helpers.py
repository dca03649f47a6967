"""Helpers shared by the test files."""

import contextlib
import signal

from _tovu import ComplexVec, RealVec

# The coefficient vector class of each field, for tests whose methods name the field
# (`to_dense_real`, `apply_to_state_complex`).
VEC = {"real": RealVec, "complex": ComplexVec}


def texts(a):
    """The text of every component of an array, in order."""
    return [a.cmpnt_to_string(i) for i in range(len(a))]


def vec(cls, values):
    """A coefficient vector of class `cls` (RealVec, ComplexVec, SignVec, ComplexSignVec) holding
    `values`, set item by item, which every vector class takes."""
    v = cls(len(values))
    for i, x in enumerate(values):
        v[i] = x
    return v


@contextlib.contextmanager
def keyboard_interrupt_during_call(interval=0.005, raise_at=3, before_raise=None):
    """SIGALRM every `interval` seconds; the handler raises KeyboardInterrupt the `raise_at`-th
    time it runs, after calling `before_raise()` if given (so a test can look at the call while
    it is still running). Alarms that arrive while a call never checks for signals are handled
    once, when it returns, so a KeyboardInterrupt out of a single call inside this block shows
    that the call checked for signals during its work. The timer and the previous handler are
    restored on exit."""
    handled = 0

    def handler(signum, frame):
        nonlocal handled
        handled += 1
        if handled == raise_at:
            signal.setitimer(signal.ITIMER_REAL, 0)
            if before_raise is not None:
                before_raise()
            raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, interval, interval)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def peer(name):
    """The peer library `name`, imported; the test is skipped where it is absent, except in the
    interop environment (TOVU_REQUIRE_PEERS set), where every peer must be there."""
    import importlib
    import os

    import pytest

    if os.environ.get("TOVU_REQUIRE_PEERS"):
        return importlib.import_module(name)
    return pytest.importorskip(name)


def endless_pauli_product():
    """Operands of a product that takes minutes: 2^32 products of strings on no qubits, into an
    output that already holds one term (coefficient 5). Answers (lhs, coeffs, out, out_map,
    out_coeffs) for ``QubitPauliArray.lincomb_mul_real(lhs, coeffs, lhs, coeffs, out, out_map,
    out_coeffs)``."""
    from _tovu import ComplexVec, Map, QubitPauliArray, RealVec

    lhs = QubitPauliArray()
    lhs.resize(2**16)
    coeffs = RealVec(2**16)
    out = QubitPauliArray()
    out.resize(1)
    out_map, out_coeffs = Map(), vec(ComplexVec, [5.0])
    out.refresh_map(out_map)
    return lhs, coeffs, out, out_map, out_coeffs
