"""Every workload beside the peer libraries, in one run, as one table.

For each workload, every library first computes the answer once, and its answer is checked
against ours (a mismatch stops the run with an error); then each library is timed over several
runs after that first one (median and minimum), and the growth of its peak resident memory is
measured in a fresh process while it does the work once. The table goes to stdout as Markdown,
after a header that names the date, the machine and the versions; progress goes to stderr.

    python bench/table.py                   # every workload
    python bench/table.py mapping clifford  # the workloads of those modules only
    python bench/table.py --readme README.md  # also replace the table in the README

Run it through `make bench`, which builds the module and the peers' environment first.
"""

import argparse
import datetime
import functools
import gc
import importlib
import importlib.metadata
import os
import platform
import re
import statistics
import sys
import time

from timing import fresh_peak_mb
from workload import OURS, Workload

MODULES = [
    "mapping",
    "fermion_algebra",
    "pauli_lincomb",
    "pauli_products",
    "clifford",
    "operator_io",
    "molecules",
    "linear_operator",
    "grouping",
    "tapering",
]
PEERS = ["openfermion", "qiskit", "qiskit-nature", "pennylane", "stim", "pyscf", "numpy", "scipy"]
MARK_BEGIN, MARK_END = "<!-- bench table begins -->", "<!-- bench table ends -->"

# Every library's first run only gives the answer that is checked: it is never timed, because it
# pays first-touch costs that later runs do not (Qiskit's product of two 1,000-term sums takes
# 2-4 times as long the first time, most of it faulting in the half gigabyte it allocates). Then
# a run is repeated until it has been timed MIN_RUNS times and for MIN_SECONDS, within MAX_RUNS
# (on a shared machine the median of five runs of half a second moved by a factor of two);
# a library whose runs take more than SLOW seconds is timed three times, and one whose first run
# takes more than LONG seconds has that run counted as the first of its three (a 10 s run is
# dominated by its own work, not by a first touch, and the table stays within an hour).
MIN_RUNS, MIN_SECONDS, MAX_RUNS, SLOW, LONG = 7, 1.0, 25, 2.0, 10.0


def log(text):
    print(text, file=sys.stderr, flush=True)


def timed(run):
    start = time.perf_counter()
    result = run()
    return time.perf_counter() - start, result


def measure(run, answer_of):
    """(the times of the counted runs, `answer_of` the first run's result); the result itself is
    dropped before the timed runs (a large one held alive would crowd out the next run)."""
    first, result = timed(run)
    answer = answer_of(result)
    del result
    # The garbage of earlier work is collected once, so that no library pays for another's; not
    # before every run, because a collection walks every live object and evicts the inputs of a
    # kernel of a millisecond from the cache (ours ran 35% slower on the pair products so). The
    # collector stays on during the runs, as a user has it.
    gc.collect()
    if first > LONG:
        return [first] + [timed(run)[0] for _ in range(2)], answer
    times = []
    while len(times) < MAX_RUNS and (len(times) < MIN_RUNS or sum(times) < MIN_SECONDS):
        times.append(timed(run)[0])
        if times[0] > SLOW and len(times) == 3:
            break
    return times, answer


class Row:
    def __init__(self, workload, library, times, peak):
        self.workload, self.library = workload, library
        self.median, self.minimum = statistics.median(times), min(times)
        self.runs, self.peak = len(times), peak
        self.ratio = None


class NotRun:
    """A peer whose route cannot do the workload here, with the evidence."""

    def __init__(self, workload, library, reason):
        self.workload, self.library, self.reason = workload, library, reason


def run_workload(w: Workload):
    """The rows of one workload, ours first; raises AssertionError when a peer disagrees."""
    rows, ours_answer = [], None
    for library in w.libraries:
        try:
            run = w.setup(library, *w.args)
        except ImportError:
            log(f"  {library}: not installed, skipped")
            continue
        times, answer = measure(run, functools.partial(w.answer, library))
        if library == OURS:
            ours_answer = answer
        else:
            w.same(ours_answer, answer, f"{w.name} ({w.size}): {library}")
        del answer
        peak = fresh_peak_mb(w.setup, library, *w.args)
        row = Row(w, library, times, peak)
        if library != OURS:
            row.ratio = row.median / rows[0].median
        rows.append(row)
        log(f"  {library:<14} median {duration(row.median):>9}  ({row.runs} runs)")
    for library, reason in w.not_run.items():
        rows.append(NotRun(w, library, reason))
        log(f"  {library:<14} not run: {reason}")
    return rows


def duration(seconds):
    if seconds >= 1:
        return f"{seconds:.2f} s"
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.1f} ms"
    return f"{seconds * 1e6:.0f} µs"


def ratio_text(row):
    if row.ratio is None:
        return "1"
    return f"{row.ratio:.1f}x" if row.ratio >= 10 else f"{row.ratio:.2f}x"


def table(rows):
    lines = [
        "| Workload | Size | Library | Median | Min | Peak memory | Peer / ours |",
        "|---|---|---|--:|--:|--:|--:|",
    ]
    last = None
    for row in rows:
        w = row.workload
        first = (w.name, w.size) != last
        last = (w.name, w.size)
        start = f"| {w.name if first else ''} | {w.size if first else ''} | {row.library} "
        if isinstance(row, NotRun):
            lines.append(start + f"| not run: {row.reason} | | | |")
            continue
        lines.append(
            start + f"| {duration(row.median)} | {duration(row.minimum)} | +{row.peak:.0f} MB "
            f"| {ratio_text(row)} |"
        )
    return "\n".join(lines)


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return platform.processor() or "unknown CPU"


def versions():
    out = [f"Python {platform.python_version()}"]
    for name in PEERS:
        try:
            out.append(f"{name} {importlib.metadata.version(name)}")
        except importlib.metadata.PackageNotFoundError:
            pass
    return ", ".join(out)


def header():
    today = datetime.date.today().isoformat()
    return (
        f"{today}, {os.cpu_count()} cores ({cpu_model()}), {platform.system()} "
        f"{platform.machine()}; {versions()}. Times: median and minimum of several runs after "
        "an untimed first one (three for runs over 2 s, the first counted over 10 s); peak "
        "memory: the growth of the peak resident size while the work runs once in a fresh "
        "process, its inputs already built; ratio: the peer's median over ours."
    )


def replace_in_readme(path, text):
    with open(path) as f:
        readme = f.read()
    pattern = re.compile(re.escape(MARK_BEGIN) + ".*?" + re.escape(MARK_END), re.S)
    if not pattern.search(readme):
        raise SystemExit(f"{path} has no {MARK_BEGIN} ... {MARK_END} section")
    block = f"{MARK_BEGIN}\n{text}\n{MARK_END}"
    with open(path, "w") as f:
        f.write(pattern.sub(lambda _: block, readme))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("modules", nargs="*", help=f"some of: {', '.join(MODULES)}")
    parser.add_argument("--readme", help="replace the table in this README")
    args = parser.parse_args()
    unknown = set(args.modules) - set(MODULES)
    if unknown:
        parser.error(f"no workload module {', '.join(sorted(unknown))}")
    rows = []
    for name in args.modules or MODULES:
        for w in importlib.import_module(name).workloads():
            log(f"{w.name}, {w.size}")
            rows.extend(run_workload(w))
    text = f"{header()}\n\n{table(rows)}"
    print(text)
    if args.readme:
        replace_in_readme(args.readme, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
