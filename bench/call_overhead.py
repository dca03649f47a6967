"""Nanoseconds per call of the binding toolkit's entry points, beside CPython builtins of the
same shape. The toolkit allocates nothing to bind arguments; the aim is to stay within 1.5x of
the builtins. Run with `make bench` (or directly, after `make build`)."""

import os
import pathlib
import sys
import timeit

from _tovu import PauliMatrix, Qubits

N = 1_000_000
REPEAT = 5

q = Qubits.from_count(5)
q2 = Qubits.from_count(5)
d = {1: 2}
lst = [1, 2, 3]
x = PauliMatrix.X
n = 12345


def ns_per_call(stmt, namespace):
    best = min(timeit.repeat(stmt, globals=namespace, number=N, repeat=REPEAT))
    return best / N * 1e9


CASES = [
    # (what, tovu call, builtin call of the same shape)
    ("len() slot", "len(q)", "len(lst)"),
    ("== slot", "q == q2", "n == n"),
    ("method, no argument", "x.__copy__()", "lst.copy()"),
    ("static, one int argument", "Qubits.from_count(5)", "int.from_bytes(b'\\x05', 'little')"),
    ("static, two int arguments", "Qubits.from_offset(2, 3)", "complex(2, 3)"),
    ("static, keyword arguments", "Qubits.from_offset(i=2, n=3)", "dict(a=1, b=2)"),
    ("method on a list argument", "Qubits.from_inds([4, 5, 6])", "sorted([4, 5, 6])"),
    ("no-argument method of an int", "n.bit_length()", "n.bit_length()"),
]


# Shapes that no class of the module has yet, measured on the toolkit's test probe when built.
PROBE_CASES = [
    ("method, two ints and an object", "p.touch(0, p2, 1)", "s.find('b', 0, 3)"),
    ("method, one int", "p.index(-1)", "lst.index(3)"),
    ("exclusive self, shared object", "p.copy_from(p2)", "d.get(1)"),
]


def load_probe():
    directory = (
        os.environ.get("TOVU_PROBE_DIR") or pathlib.Path(__file__).parents[1] / "build/probe"
    )
    sys.path.insert(0, str(directory))
    try:
        import _tovu_probe
    except ImportError:
        return None
    return _tovu_probe


def main():
    ns = globals()
    cases = list(CASES)
    probe = load_probe()
    if probe is not None:
        ns.update(p=probe.Probe(3), p2=probe.Probe(3), s="abc")
        cases += PROBE_CASES
    print(f"{'call':32} {'tovu ns':>9} {'builtin ns':>11} {'ratio':>6}")
    for what, ours, theirs in cases:
        a, b = ns_per_call(ours, ns), ns_per_call(theirs, ns)
        print(f"{what:32} {a:9.1f} {b:11.1f} {a / b:6.2f}   ({ours}  vs  {theirs})")


if __name__ == "__main__":
    main()
