"""How each kernel's cost grows with its input, beside the best peer of the benchmark table, and
where each library stops (time or memory): the time and peak memory of every size, the size of
the output, and the fitted exponent (slope of log time against log size) per library.

    python bench/scaling.py                        # every kernel, report to stdout
    python bench/scaling.py mapping sparse         # those kernels only
    python bench/scaling.py --out bench/SCALING.md # also write the report there

Every point runs in a fresh process (its own heap, so one size's garbage cannot hide the next
one's allocations): the inputs are built first, then the peak resident size is reset and the
work runs once (untimed, the peak's run), then it is timed (the best of two to five runs, within
two seconds; one run past 10 s). A library stops at the first size whose run takes more than
CAP_SECONDS or whose peak grows past CAP_MB, and skips the next size when the growth of its last
two points projects it past three times either cap. Before timing, each peer's answer is checked
against ours at the kernel's smallest size (the same checks as the table's).

Not part of the test suite, nor of `make bench` (about 15 minutes on an idle machine); run it
with the peers installed, as `make bench` sets them up."""

import argparse
import ctypes
import datetime
import gc
import importlib.metadata
import math
import multiprocessing
import os
import platform
import sys
import time
from dataclasses import dataclass

import numpy as np

CAP_SECONDS, CAP_MB = 20.0, 8000.0
# A Clifford sweep stops earlier: past the crossing, longer circuits only extend straight lines.
CLIFFORD_CAP_SECONDS = 10.0
# Fits leave out points faster than this: a fixed cost per call dominates them.
FIT_FLOOR = 5e-3
# A fitted exponent within this of what the input and output need is not a finding: a
# tenth or so is what load and caches move a fit by over these few points.
SLACK = 0.15


# ---- the kernels --------------------------------------------------------------------------------


def mapping_terms(n_mode, n_raw, seed):
    """Raw terms as mapping.raw_terms draws them (pairs of a string and its adjoint, one in ten a
    hopping term, the others c†p c†q cr cs with p != q and r != s, in random order), drawn as
    arrays: a million terms one rng call at a time would take longer than mapping them."""
    rng = np.random.default_rng(seed)
    n_pair = n_raw // 2
    p = rng.integers(0, n_mode, size=n_pair)
    q = (p + rng.integers(1, n_mode, size=n_pair)) % n_mode
    r = rng.integers(0, n_mode, size=n_pair)
    s = (r + rng.integers(1, n_mode, size=n_pair)) % n_mode
    coeffs = rng.normal(size=n_pair)
    out = []
    for k, (a, b, c, d, x) in enumerate(
        zip(p.tolist(), q.tolist(), r.tolist(), s.tolist(), coeffs.tolist(), strict=True)
    ):
        ops = (
            [(a, True), (b, False)]
            if k % 10 == 0
            else [(a, True), (b, True), (c, False), (d, False)]
        )
        out.append((ops, x))
        out.append(([(m, not cr) for m, cr in reversed(ops)], x))
    return out


MAPPING_MODES = 40


def mapping_setup(library, n_raw):
    import mapping

    terms = mapping_terms(MAPPING_MODES, n_raw, 7)
    return mapping.RUNS[library](MAPPING_MODES, "jordan_wigner", terms)


def mapping_check(size):
    import mapping
    from workload import close_dicts

    ours = mapping.answer("tovu", mapping_setup("tovu", size)())
    theirs = mapping.answer("openfermion", mapping_setup("openfermion", size)())
    close_dicts(ours, theirs, f"mapping of {size} raw terms: openfermion")


SPARSE_TERMS, SPARSE_WEIGHT = 20, 4


def sparse_setup(library, n_qubit):
    import pauli_lincomb

    return pauli_lincomb.sparse_setup(library, n_qubit, SPARSE_TERMS, SPARSE_WEIGHT)


def sparse_check(size):
    import pauli_lincomb as pl

    ours = pl.matrix_answer("tovu", sparse_setup("tovu", size)())
    theirs = pl.matrix_answer("qiskit", sparse_setup("qiskit", size)())
    pl.same_matrix(ours, theirs, f"sparse matrix on {size} qubits: qiskit")


PRODUCT_QUBITS, PRODUCT_WEIGHT = 64, 6


def product_setup(library, n_term):
    import pauli_lincomb

    return pauli_lincomb.product_setup(library, PRODUCT_QUBITS, n_term, PRODUCT_WEIGHT)


def product_check(size):
    import pauli_lincomb as pl
    from workload import close_dicts

    ours = pl.product_answer("tovu", product_setup("tovu", size)())
    theirs = pl.product_answer("qiskit", product_setup("qiskit", size)())
    close_dicts(ours, theirs, f"product of {size}-term sums: qiskit")


ORDER_MODES, ORDER_PRODUCTS = 12, 10_000


def order_setup(library, length):
    import fermion_algebra

    return fermion_algebra.normal_order_setup(library, ORDER_MODES, ORDER_PRODUCTS, length)


def order_check(size):
    import fermion_algebra as fa
    from workload import close_dicts

    ours = fa.answer("tovu", order_setup("tovu", size)())
    theirs = fa.answer("openfermion", order_setup("openfermion", size)())
    close_dicts(ours, theirs, f"normal ordering of length {size}: openfermion")


def chain_integrals(n_atom):
    """(constant, h_pq, (pq|rs) in chemists' order, electrons) of a chain of hydrogen atoms 1 Å
    apart in STO-3G, in RHF's molecular orbitals (as molecules.integrals, without the FCI)."""
    from pyscf import ao2mo, gto, lib, scf

    lib.num_threads(1)
    atom = "; ".join(f"H 0 0 {k:.1f}" for k in range(n_atom))
    mol = gto.M(atom=atom, basis="sto-3g", verbose=0)
    hf = scf.RHF(mol).run()
    c = hf.mo_coeff
    one = c.T @ hf.get_hcore() @ c
    two = ao2mo.restore(1, ao2mo.kernel(mol, c), c.shape[1])
    return mol.energy_nuc(), one, two, mol.nelectron


def sector_setup(library, n_atom):
    constant, one, two, n_e = chain_integrals(n_atom)
    if library == "tovu":
        from tovu import FermionSum

        h = FermionSum.from_integrals(constant, one, two)
        return lambda: h.to_sparse(n_e)
    import openfermion as of

    # As molecules.openfermion_run: (ps|qr) lands at [p, q, r, s] for a+p a+q ar as.
    one_s, two_s = of.chem.molecular_data.spinorb_from_spatial(one, two.transpose(0, 2, 3, 1))
    op = of.get_fermion_operator(of.InteractionOperator(constant, one_s, 0.5 * two_s))
    n_modes = 2 * one.shape[0]
    # Its own route to a sector's matrix, straight from the fermionic operator.
    return lambda: of.linalg.get_number_preserving_sparse_operator(
        op, n_modes, n_e, spin_preserving=False
    )


def sector_check(size):
    """The sectors' bases are in different orders: the matrices must agree in what does not
    depend on the order of the basis, their trace, Frobenius norm and lowest eigenvalue."""
    from scipy.sparse.linalg import eigsh

    ours, theirs = sector_setup("tovu", size)(), sector_setup("openfermion", size)()
    assert ours.shape == theirs.shape, f"H{size} sector: shapes {ours.shape} and {theirs.shape}"
    for what, f in [
        ("trace", lambda m: m.diagonal().sum()),
        ("norm", lambda m: math.sqrt(abs(m.multiply(m.conj()).sum()))),
        ("lowest eigenvalue", lambda m: eigsh(m, k=1, which="SA")[0][0]),
    ]:
        a, b = f(ours), f(theirs)
        assert abs(a - b) < 1e-8 * max(1.0, abs(a)), f"H{size} sector: {what} {a} against {b}"


def clifford_setup(library, n_gate):
    import clifford

    return clifford.conj_setup(library, n_gate)


def clifford_check(size):
    import clifford

    ours = clifford.conj_answer("tovu", clifford_setup("tovu", size)())
    for library in CLIFFORD_LIBRARIES[1:]:
        theirs = clifford.conj_answer(library, clifford_setup(library, size)())
        clifford.same_conj(ours, theirs, f"Clifford conjugation, {size} gates: {library}")


CLIFFORD_LIBRARIES = [
    "tovu",
    "stim Tableau, one call per string",
    "stim Tableau built in the run, one call per string",
    "stim FlipSimulator, no signs",
]


def output_size(result):
    """Terms of an operator, stored entries of a matrix, strings of a conjugation."""
    if hasattr(result, "nnz"):
        return int(result.nnz)
    if hasattr(result, "terms"):  # OpenFermion's operators
        return len(result.terms)
    if hasattr(result, "paulis"):  # Qiskit's SparsePauliOp
        return len(result.paulis)
    if isinstance(result, tuple):  # our (strings, phases or coefficients)
        return len(result[1])
    if hasattr(result, "batch_size"):  # stim's FlipSimulator
        return int(result.batch_size)
    return len(result)


@dataclass
class Kernel:
    name: str
    title: str
    x_label: str  # what the size axis counts
    output_label: str
    sizes: list
    libraries: list  # ours first
    setup: object
    check: object
    # The size axis of the fit, from a size (the default: the size itself).
    x_of: object = None
    size_text: object = None
    cap_seconds: float = CAP_SECONDS
    note: str = ""

    def x(self, size):
        return self.x_of(size) if self.x_of else size

    def text(self, size):
        return self.size_text(size) if self.size_text else f"{size:,}"


KERNELS = {
    k.name: k
    for k in [
        Kernel(
            "mapping",
            "Jordan-Wigner mapping, normal ordering included (40 modes, read from text)",
            "raw terms",
            "Pauli terms",
            [1_000, 10_000, 100_000, 1_000_000],
            ["tovu", "openfermion"],
            mapping_setup,
            mapping_check,
            note="On 40 modes the raw terms repeat more and more from 10^5 on: the collected "
            "output grows slower than the input, and the work follows the input.",
        ),
        Kernel(
            "sparse",
            f"Sparse matrix of a Pauli sum ({SPARSE_TERMS} random weight-{SPARSE_WEIGHT} terms)",
            "matrix dimension 2^qubits",
            "stored entries",
            [10, 12, 14, 16, 18, 20, 22],
            ["tovu", "qiskit"],
            sparse_setup,
            sparse_check,
            x_of=lambda n: 2**n,
            size_text=lambda n: f"{n} qubits",
            note=f"At most {SPARSE_TERMS} entries a row: the output grows as the dimension.",
        ),
        Kernel(
            "product",
            f"Product of two Pauli sums, terms collected ({PRODUCT_QUBITS} qubits, weight "
            f"{PRODUCT_WEIGHT})",
            "terms per factor",
            "terms",
            [100, 300, 1_000, 3_000, 10_000],
            ["tovu", "qiskit"],
            product_setup,
            product_check,
            note="Nearly every product of two random strings is a string of its own: the "
            "output is the square of the terms per factor.",
        ),
        Kernel(
            "order",
            f"Normal ordering of {ORDER_PRODUCTS:,} raw ladder products on {ORDER_MODES} modes",
            "operators per product",
            "terms",
            [2, 3, 4, 5, 6, 7, 8],
            ["tovu", "openfermion"],
            order_setup,
            order_check,
            size_text=lambda n: f"length {n}",
            note="On 12 modes longer products repeat modes more often, and the collected output "
            "stops growing from length 5; what the expansion makes before it is collected (a "
            "term for each way of contracting the repeated modes) is not counted in the output.",
        ),
        Kernel(
            "sector",
            "Sector matrix of hydrogen chains (STO-3G, 1 Å), FermionSum.to_sparse(n_electrons)",
            "sector dimension",
            "stored entries",
            [2, 4, 6, 8, 10],
            ["tovu", "openfermion"],
            sector_setup,
            sector_check,
            x_of=lambda n: math.comb(2 * n, n),
            size_text=lambda n: f"H{n}, {2 * n} modes",
            note="Half filling, every spin projection (no `sz`); the entries of a row grow with "
            "the modes, so the output grows faster than the dimension.",
        ),
        Kernel(
            "clifford",
            "Clifford conjugation of 10,000 strings on 100 qubits against the gate count",
            "gates",
            "strings",
            [1_000, 3_000, 10_000, 30_000, 100_000, 300_000],
            CLIFFORD_LIBRARIES,
            clifford_setup,
            clifford_check,
            cap_seconds=CLIFFORD_CAP_SECONDS,
            note="The FlipSimulator pushes every string through every gate, and so does ours on "
            "short circuits; a tableau is built once from the circuit (stim's before the clock "
            "starts, or inside the run) and costs the same per string for any number of gates. "
            "Ours turns a long circuit into a tableau of its own (from about 25,000 gates on "
            "these strings), so its cost stops growing there too.",
        ),
    ]
}


# ---- one point, in a fresh process ------------------------------------------------------------


def _hwm_mb():
    with open("/proc/self/status") as f:
        return int(next(x for x in f if x.startswith("VmHWM:")).split()[1]) / 1024


def point(kernel_name, library, size):
    """{"seconds", "runs", "peak_mb", "output"} of one library at one size."""
    sys.setrecursionlimit(10_000)
    run = KERNELS[kernel_name].setup(library, size)
    gc.collect()
    ctypes.CDLL("libc.so.6").malloc_trim(0)
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak starts again from the current resident size
    base = _hwm_mb()
    start = time.perf_counter()
    result = run()
    first = time.perf_counter() - start
    peak = _hwm_mb() - base
    output = output_size(result)
    del result
    # The first run pays first-touch costs the later ones do not (faulting in fresh memory: at
    # 22 qubits the first sparse matrix spent 3.4 s of 7 s in the kernel, the next ones 0.2 s),
    # so it is never timed, unless it already passed the cap where the library stops.
    times = [first] if first > KERNELS[kernel_name].cap_seconds else []
    gc.collect()  # once: before every run, it would evict a short run's inputs from the cache
    # The best of a few: on a shared machine the minimum moves least. At least two runs below
    # 10 s, up to five within 2 s.
    while not times or (
        len(times) < 5 and (sum(times) < 2.0 or len(times) < 2) and times[-1] < 10.0
    ):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return {"seconds": min(times), "runs": len(times), "peak_mb": peak, "output": output}


def fresh_point(kernel_name, library, size):
    with multiprocessing.get_context("spawn").Pool(1) as pool:
        return pool.apply(point, (kernel_name, library, size))


# ---- the sweep and the report -----------------------------------------------------------------


def log(text):
    print(text, file=sys.stderr, flush=True)


def slope(xs, ys):
    """The least-squares slope of log y against log x."""
    lx, ly = np.log(np.asarray(xs, float)), np.log(np.asarray(ys, float))
    return float(np.polyfit(lx, ly, 1)[0])


def fitted(kernel, points):
    """(slope of time, slope of output, the sizes fitted) over the points at or above
    FIT_FLOOR (all of them when fewer than two are)."""
    kept = [p for p in points if p["seconds"] >= FIT_FLOOR]
    if len(kept) < 2:
        kept = points
    if len(kept) < 2:
        return None, None, kept
    xs = [kernel.x(p["size"]) for p in kept]
    return slope(xs, [p["seconds"] for p in kept]), slope(xs, [p["output"] for p in kept]), kept


def sweep(kernel):
    """{library: (points, why it stopped or None)}."""
    out = {}
    for library in kernel.libraries:
        points, stop = [], None
        for size in kernel.sizes:
            if len(points) >= 2:
                a, b = points[-2], points[-1]
                grow = math.log(kernel.x(size) / kernel.x(b["size"])) / math.log(
                    kernel.x(b["size"]) / kernel.x(a["size"])
                )
                t_next = b["seconds"] * (b["seconds"] / a["seconds"]) ** grow
                m_next = b["peak_mb"] * max(b["peak_mb"] / max(a["peak_mb"], 1.0), 1.0) ** grow
                if t_next > 3 * kernel.cap_seconds or m_next > 3 * CAP_MB:
                    stop = (
                        f"stops at {kernel.text(b['size'])}: {kernel.text(size)} is projected "
                        f"from its last two sizes at ~{t_next:.0f} s and ~{mb_text(m_next)}"
                    )
                    break
            log(f"  {kernel.name} {library} {kernel.text(size)}")
            p = fresh_point(kernel.name, library, size)
            p["size"] = size
            points.append(p)
            log(
                f"    {p['seconds']:.4g} s, +{p['peak_mb']:.0f} MB, {p['output']:,} "
                f"{kernel.output_label}"
            )
            if p["seconds"] > kernel.cap_seconds or p["peak_mb"] > CAP_MB:
                reason = (
                    f"{p['seconds']:.1f} s > {kernel.cap_seconds:.0f} s"
                    if p["seconds"] > kernel.cap_seconds
                    else f"+{p['peak_mb'] / 1024:.1f} GB > {CAP_MB / 1024:.0f} GB"
                )
                if size != kernel.sizes[-1]:
                    stop = f"stops at {kernel.text(size)} because its run took {reason}"
                break
        out[library] = (points, stop)
    return out


def mb_text(mb):
    return f"{mb / 1024:.1f} GB" if mb >= 1024 else f"{mb:.0f} MB"


def seconds_text(s):
    if s >= 1:
        return f"{s:.2f} s"
    if s >= 1e-3:
        return f"{s * 1e3:.1f} ms"
    if s >= 1e-6:
        return f"{s * 1e6:.0f} µs"
    return f"{s * 1e9:.0f} ns"


def report_kernel(kernel, results):
    lines = [f"## {kernel.title}", ""]
    lines.append(
        f"Size axis of the fits: {kernel.x_label}; output: {kernel.output_label}. "
        f"Checked against ours at {kernel.text(kernel.sizes[0])} before timing. {kernel.note}"
    )
    lines += ["", "| Size | Library | Time | Peak memory | Output |", "|---|---|--:|--:|--:|"]
    for size in kernel.sizes:
        for library, (points, _) in results.items():
            for p in points:
                if p["size"] == size:
                    lines.append(
                        f"| {kernel.text(size)} | {library} | {seconds_text(p['seconds'])} | "
                        f"+{p['peak_mb']:.0f} MB | {p['output']:,} |"
                    )
    lines.append("")
    slopes = {}
    for library, (points, stop) in results.items():
        t_slope, o_slope, kept = fitted(kernel, points)
        slopes[library] = (t_slope, o_slope, kept)
        if t_slope is None:
            lines.append(f"- {library}: too few points for a fit.")
        else:
            lines.append(
                f"- {library}: time grows as ({kernel.x_label})^{t_slope + 0.0:.2f}, the output as "
                f"^{round(o_slope, 2) + 0.0:.2f} (fitted over {kernel.text(kept[0]['size'])} .. "
                f"{kernel.text(kept[-1]['size'])})."
            )
        if points and points[0]["output"] and points[-1]["output"]:
            first, last = points[0], points[-1]
            per_first = seconds_text(first["seconds"] / first["output"])
            per_last = seconds_text(last["seconds"] / last["output"])
            lines.append(
                f"  Time per unit of output: {per_first} at {kernel.text(first['size'])}, "
                f"{per_last} at {kernel.text(last['size'])}."
            )
        if stop:
            lines.append(f"  {library} {stop}.")
    lines += crossings(kernel, results)
    lines.append("")
    lines.append(finding(kernel, results, slopes))
    lines.append("")
    return "\n".join(lines)


def crossings(kernel, results):
    """Where a peer's time crosses ours, between two sizes both ran (the size of the crossing
    interpolated on the log-log lines through them)."""
    ours = {p["size"]: p["seconds"] for p in results["tovu"][0]}
    out = []
    for library, (points, _) in results.items():
        if library == "tovu":
            continue
        shared = [(p["size"], ours[p["size"]], p["seconds"]) for p in points if p["size"] in ours]
        for k, ((s0, a0, b0), (s1, a1, b1)) in enumerate(zip(shared, shared[1:], strict=False)):
            # Only a lead that holds at every larger size both ran: a swap back and forth
            # between close times is load, not a crossing.
            if (a0 < b0) == (a1 < b1) or any((a < b) != (a1 < b1) for _, a, b in shared[k + 1 :]):
                continue
            # log(b/a) is linear in log x between the two sizes: where it is zero.
            d0, d1 = math.log(b0 / a0), math.log(b1 / a1)
            x0, x1 = math.log(kernel.x(s0)), math.log(kernel.x(s1))
            at = math.exp(x0 + (x1 - x0) * d0 / (d0 - d1))
            who = f"{library} overtakes ours" if b1 < a1 else f"ours overtakes {library}"
            out.append(
                f"- Crossing: {who} between {kernel.text(s0)} and {kernel.text(s1)} "
                f"({kernel.x_label} ~{at:,.0f}; {library} {seconds_text(b0)} against our "
                f"{seconds_text(a0)}, then {seconds_text(b1)} against {seconds_text(a1)})."
            )
    return out


def finding(kernel, results, slopes):
    """Where our time grows faster than the input and the output require, with the points."""
    t_slope, o_slope, kept = slopes["tovu"]
    if t_slope is None:
        return "Finding: none can be drawn, too few points of ours."
    needed = max(1.0, o_slope)
    if t_slope <= needed + SLACK:
        return (
            f"Finding: none. Our exponent {t_slope:.2f} is within what the input and output "
            f"require (~{needed:.2f})."
        )
    data = ", ".join(
        f"{kernel.text(p['size'])}: {seconds_text(p['seconds'])} for {p['output']:,} "
        f"{kernel.output_label}"
        for p in kept
    )
    return (
        f"**Finding:** our time grows as ({kernel.x_label})^{t_slope:.2f} while the input grows "
        f"as ^1 and the output as ^{o_slope:.2f}: {data}."
    )


def versions():
    out = [f"Python {platform.python_version()}"]
    for name in ["openfermion", "qiskit", "stim", "pyscf", "numpy", "scipy"]:
        try:
            out.append(f"{name} {importlib.metadata.version(name)}")
        except importlib.metadata.PackageNotFoundError:
            pass
    return ", ".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kernels", nargs="*", help=f"some of: {', '.join(KERNELS)}")
    parser.add_argument("--out", help="write the report to this file too")
    args = parser.parse_args()
    unknown = set(args.kernels) - set(KERNELS)
    if unknown:
        parser.error(f"no kernel {', '.join(sorted(unknown))}")
    started, load_before = time.time(), os.getloadavg()
    sections = []
    for name in args.kernels or KERNELS:
        kernel = KERNELS[name]
        log(f"{kernel.title}: checking at {kernel.text(kernel.sizes[0])}")
        kernel.check(kernel.sizes[0])
        sections.append(report_kernel(kernel, sweep(kernel)))
    load_after = os.getloadavg()
    header = (
        f"# Scaling of the kernels beside the best peer\n\n"
        f"Generated by `bench/scaling.py` on {datetime.date.today().isoformat()}, "
        f"{os.cpu_count()} cores, {platform.system()} {platform.machine()}; {versions()}. "
        f"Load average {load_before[0]:.1f} at the start and {load_after[0]:.1f} at the end, "
        f"{(time.time() - started) / 60:.0f} minutes. Times: the best of two to five runs "
        "(within 2 s; one past 10 s) after an untimed one, which alone counts only past the "
        "cap; peak memory: "
        "the growth of the peak resident size during the untimed run, in a fresh process per "
        "point, the inputs already built. "
        f"A library stops past {CAP_SECONDS:.0f} s or {CAP_MB / 1024:.0f} GB a point "
        f"({CLIFFORD_CAP_SECONDS:.0f} s in the Clifford sweep). Exponents: the least-squares "
        "slope of log time (or log output) against log size, over the points of at least "
        f"{FIT_FLOOR * 1e3:.0f} ms.\n"
    )
    text = header + "\n" + "\n".join(sections)
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
