"""Allocation failures, walked one by one: in a module built with TOVU_FAIL_ALLOC every C++
allocation is counted and the N-th can be made to fail. For each call below, N = 1, 2, ... fails
the N-th allocation of that call, until the call makes fewer than N and succeeds. After each
MemoryError every argument must equal the copy taken before the call, and once the arguments are
dropped every allocation made since must be freed.

The module's control functions are reached through its own file with ctypes; in a normal build
they do not exist and the whole file is skipped (`make test-asan` builds with the hook)."""

import copy
import ctypes
import os
import tempfile
import warnings
from dataclasses import dataclass, field

import numpy as np
import pytest
from helpers import vec

import _tovu as t


def _load_hook():
    try:
        lib = ctypes.CDLL(t.__file__)
        lib.tovu_fail_alloc_count.restype = ctypes.c_uint64
    except (OSError, AttributeError):
        return None
    lib.tovu_fail_alloc_count.argtypes = []
    lib.tovu_fail_alloc_live.restype = ctypes.c_int64
    lib.tovu_fail_alloc_live.argtypes = []
    lib.tovu_fail_alloc_arm.restype = None
    lib.tovu_fail_alloc_arm.argtypes = [ctypes.c_uint64, ctypes.c_int]
    lib.tovu_fail_alloc_failed.restype = ctypes.c_uint64
    lib.tovu_fail_alloc_failed.argtypes = []
    return lib


HOOK = _load_hook()
pytestmark = pytest.mark.skipif(HOOK is None, reason="module built without TOVU_FAIL_ALLOC")

# ---- pictures of the arguments ------------------------------------------------------------------


def _floats(xs):
    return [x.hex() for x in xs]  # exact, and tells -0.0 from 0.0


def picture(obj, n):
    """Plain Python data that equal values share and unequal ones do not; of a sequence, its
    length and its first `n` items."""
    if isinstance(obj, t.RealVec):
        return {"len": len(obj), "values": _floats(obj[i] for i in range(n))}
    if isinstance(obj, t.ComplexVec):
        values = [obj[i] for i in range(n)]
        return {"len": len(obj), "values": [(v.real.hex(), v.imag.hex()) for v in values]}
    if isinstance(obj, (t.SignVec, t.ComplexSignVec)):
        return {"len": len(obj), "values": [obj[i].to_phase() for i in range(n)]}
    if isinstance(obj, t.QubitPauliArray):
        return {
            "len": len(obj),
            "qubits": obj.cmpnts_clone([]).to_dict()["qubits"],  # reads no component
            "cmpnts": [obj.cmpnt_to_string(i) for i in range(n)],
        }
    if isinstance(obj, t.QubitStateArray):
        return {
            "len": len(obj),
            "n_qubit": len(obj.qubits),
            "cmpnts": [obj.cmpnt_to_string(i) for i in range(n)],
        }
    if isinstance(obj, (t.FermionStateArray, t.NormalFermionOperatorArray)):
        return {
            "len": len(obj),
            "n_mode": len(obj.modes),
            "cmpnts": [obj.cmpnt_to_string(i) for i in range(n)],
        }
    if isinstance(obj, t.GeneralFermionOperatorArray):
        return {
            "len": len(obj),
            "n_mode": len(obj.modes),
            "max_string_len": obj.max_string_len,
            "cmpnts": [obj.cmpnt_to_string(i) for i in range(n)],
        }
    if isinstance(obj, (t.PauliSprings, t.FermionSprings, t.BinarySprings)):
        return {"len": len(obj), "text": str(obj)}
    if isinstance(obj, (t.Qubits, t.Modes)):
        return {"len": len(obj)}
    if isinstance(obj, t.CliffordGateList):
        return {"len": len(obj), "text": repr(obj)}
    if isinstance(obj, MAPPERS):
        # What a mapper does (its scratch is rewritten by every call).
        strings, coeffs, _ = obj.apply_complex([(0, True), (1, False)])
        return [(strings.cmpnt_to_string(i), coeffs[i]) for i in range(len(strings))]
    if isinstance(obj, np.ndarray):
        return {"dtype": str(obj.dtype), "values": obj.tolist()}
    return copy.deepcopy(obj)  # plain Python values: str, int, float, dict, list, slice, None


MAPPERS = (t.JordanWignerMapper, t.BravyiKitaevMapper, t.ParityMapper, t.ParaparticularMapper)


def twin(obj):
    """An independent equal copy where the class compares with ==, else None."""
    if isinstance(obj, ARRAYS):
        return obj.cmpnts_clone(None)
    if isinstance(obj, (t.SignVec, t.ComplexSignVec)):
        return copy.copy(obj)
    if isinstance(obj, (t.RealVec, t.ComplexVec)):
        return obj.copy_slice(slice(None))
    return None


ARRAYS = (
    t.QubitPauliArray,
    t.QubitStateArray,
    t.FermionStateArray,
    t.NormalFermionOperatorArray,
    t.GeneralFermionOperatorArray,
)
FERMIONIC = (t.FermionStateArray, t.NormalFermionOperatorArray, t.GeneralFermionOperatorArray)


def space_of(array):
    fermionic = isinstance(array, FERMIONIC)
    return (type(array), array.modes if fermionic else array.qubits)


def map_picture(m, array, probes):
    """A map as the calls see it: its length and its answer for every component (up to each
    count given) of every array on the same register as the array it describes."""
    try:
        answers = [
            [array.mapped_lookup(m, p, i) for i in range(n)]
            for p, n in probes
            if space_of(p) == space_of(array)
        ]
    except BaseException as e:  # noqa: BLE001 - a broken map may trip the consistency check
        answers = f"lookup raised {type(e).__name__}: {e}"
    return {"len": len(m), "lookups": answers}


def pictures(args, maps, lengths=None):
    """The pictures of all arguments. Given the lengths from before the call, only the items
    below both lengths are read: an object whose length changed may have less storage than its
    length says, and reading past it could crash the process (the length tells the fault)."""

    def readable(name, value):
        return min(len(value), (lengths or {}).get(name, len(value)))

    probes = [(v, readable(name, v)) for name, v in args.items() if isinstance(v, ARRAYS)]
    out = {}
    for name, value in args.items():
        if isinstance(value, t.Map):
            out[name] = map_picture(value, args[maps[name]], probes)
        else:
            out[name] = picture(value, readable(name, value) if _sized(value) else None)
    return out


def _sized(value):
    return hasattr(type(value), "__len__")


def lengths_of(args):
    return {name: len(v) for name, v in args.items() if _sized(v)}


def difference(before, after):
    """Where two pictures differ, briefly."""
    if isinstance(before, dict) and isinstance(after, dict):
        return "; ".join(
            f"{key} {difference(before.get(key), after.get(key))}"
            for key in before
            if key in after and before[key] != after[key]
        )
    if isinstance(before, list) and isinstance(after, list):
        same = next(
            (i for i, (x, y) in enumerate(zip(before, after, strict=False)) if x != y),
            min(len(before), len(after)),
        )
        if len(before) == len(after):
            return f"[{same}] {before[same]!r} -> {after[same]!r}"
        return (
            f"{len(before)} items -> {len(after)}, alike up to [{same}]: "
            f"{_short(before[same:])} -> {_short(after[same:])}"
        )
    return f"{_short(before)} -> {_short(after)}"


def _short(value, limit=120):
    text = repr(value)
    return text if len(text) <= limit else text[:limit] + "..."


# ---- the walk -----------------------------------------------------------------------------------


@dataclass
class Case:
    make: object  # () -> dict of named arguments, new on every call
    call: object  # (dict) -> the one method call under test
    maps: dict = field(default_factory=dict)  # Map argument -> the array argument it describes


def allocations_of(case):
    """The number of allocations the call makes when none fails (after two warm-up calls, so
    anything the module makes once has been made)."""
    for _ in range(2):
        case.call(case.make())
    args = case.make()
    before = HOOK.tovu_fail_alloc_count()
    result = case.call(args)
    n = HOOK.tovu_fail_alloc_count() - before
    del result, args
    return n


def failing_call(case, n):
    """Fails the n-th allocation of one call on fresh arguments; the problems found, and whether
    the call succeeded (the walk is over)."""
    problems = []
    live = HOOK.tovu_fail_alloc_live()
    args = case.make()
    before = pictures(args, case.maps)
    lengths = lengths_of(args)
    twins = {name: twin(value) for name, value in args.items()}
    outcome = None
    HOOK.tovu_fail_alloc_arm(n, 0)
    try:
        result = case.call(args)
        del result
    except MemoryError:
        outcome = "MemoryError"
    except BaseException as e:  # noqa: BLE001 - anything else is reported
        outcome = f"{type(e).__name__}: {e}"
    finally:
        failed = HOOK.tovu_fail_alloc_failed()
        HOOK.tovu_fail_alloc_arm(0, 0)
    if outcome is None:
        if failed:
            problems.append("succeeded although the allocation failed")
        return problems, True
    if outcome != "MemoryError":
        problems.append(f"raised {outcome} instead of MemoryError")
    elif not failed:
        problems.append("raised MemoryError with no allocation failed")
    after = pictures(args, case.maps, lengths)
    for name in args:
        if after[name] != before[name]:
            problems.append(f"{name} changed: {difference(before[name], after[name])}")
        elif twins[name] is not None and not (twins[name] == args[name]):
            problems.append(f"{name} changed: unequal to its copy, although it prints the same")
    del args, twins
    leaked = HOOK.tovu_fail_alloc_live() - live
    if leaked:
        problems.append(f"{leaked} allocation(s) not freed")
    return problems, False


def walk(case):
    n_alloc = allocations_of(case)
    assert n_alloc > 0, "the call allocates nothing: it tests nothing here"
    problems = []
    for n in range(1, n_alloc + 2):
        found, succeeded = failing_call(case, n)
        problems += [f"N={n}/{n_alloc}: {p}" for p in found]
        if succeeded:
            break
    else:
        problems.append(f"the call still fails with {n_alloc + 1} allocations allowed")
    return problems


# ---- inputs -------------------------------------------------------------------------------------

Q70 = t.Qubits.from_count(70)  # two words per row in each part
PAULI_TEXT = ", ".join(f"X{i} Y{i + 24} Z{i + 48}" for i in range(22))


def _terms_text():
    """1200 terms (past the point where the text's reader sizes its storage) on 70 qubits: each
    string about three times, some cancelling, some with repeated qubits."""
    strings = pauli_strings(0, 200) + ["X0 Y0 Z1", "Z3 Z3"] * 100
    coeffs = ["0.5", "-1j", "2", "-0.5"]
    return ", ".join(f"({coeffs[k % 4]}, {strings[(7 * k) % 400]})" for k in range(1200))


def pauli_strings(first, count):
    """`count` (at most 200) distinct strings, each with three Paulis on distinct qubits of 70."""
    return [
        f"X{k % 70} Z{(k + 1 + k // 70) % 70} Y{(k + 35) % 70}" for k in range(first, first + count)
    ]


TERMS_TEXT = _terms_text()


def full_string(k):
    """A string with a letter on each of the 70 qubits, different for each k < 3^70."""
    return " ".join(f"{'XYZ'[(k // 3**q) % 3 if q < 5 else q % 3]}{q}" for q in range(70))


def array(strings, qubits=Q70):
    if not strings:
        return t.QubitPauliArray(qubits)
    return t.QubitPauliArray(qubits, t.PauliSprings(", ".join(strings)))


def indexed(strings):
    """An array and its map, built by insertion as a linear combination grows (refresh_map would
    leave room to spare)."""
    src = array(strings)
    a, m = t.QubitPauliArray(src.qubits), t.Map()
    for i in range(len(src)):
        a.mapped_insert(m, src, i)
    return a, m


def with_map(strings, **more):
    a, m = indexed(strings)
    return {"a": a, "m": m, **more}


def _map_grows_at():
    """The smallest number of entries (at least 8) at which one more insertion makes the map
    rehash, found through its reported size rather than assumed."""
    strings = pauli_strings(0, 200)
    for k in range(8, 200):
        a, m = indexed(strings[:k])
        size = m.__sizeof__()
        a.mapped_insert(m, array([strings[k]]), 0)
        if m.__sizeof__() > size:
            return k
    raise AssertionError("the map never grew")


GROW_AT = _map_grows_at() if HOOK is not None else 8

SAMPLES = {
    t.SignVec: [t.Sign(True), t.Sign(False), t.Sign(True)],
    t.ComplexSignVec: [t.ComplexSign(1), t.ComplexSign(2), t.ComplexSign(3), t.ComplexSign(0)],
    t.RealVec: [0.5, -0.0, -2.25, 3.0],
    t.ComplexVec: [0.5 - 1j, -2.0, 1.5j, -0.0 + 0.25j],
}
TEXTS = {
    t.SignVec: "1, -1",
    t.ComplexSignVec: "i, -1, -i, 1",
    t.RealVec: "0.5, -2, -0.0, 1e300",
    t.ComplexVec: "0.5+1j, -2, -0.0-1.5j, 1e300j",
}


HUGE = 600_000  # elements: real and complex vectors of this length take the huge-page path


def sampled(cls, n):
    """A vector of `n` items of class `cls`, the samples over and over."""
    samples = SAMPLES[cls]
    return vec(cls, [samples[i % len(samples)] for i in range(n)])


def reals(n):
    return sampled(t.RealVec, n)


def cplxs(n):
    return sampled(t.ComplexVec, n)


def export_then_resize(v):
    """A view of the elements; when the export fails, the vector must be left without a borrow
    (a resize to its own length allocates nothing and fails if a borrow were left)."""
    try:
        view = memoryview(v)
    except MemoryError:
        v.resize(len(v))
        raise
    return view.nbytes


def vector_cases(cls):
    name = cls.__name__
    x = SAMPLES[cls][0]
    cases = {
        f"{name}(n_element)": Case(dict, lambda a: cls(130)),
        f"{name}.resize": Case(lambda: {"v": sampled(cls, 70)}, lambda a: a["v"].resize(300)),
        f"{name}.resize (huge pages)": Case(
            lambda: {"v": sampled(cls, 70)}, lambda a: a["v"].resize(HUGE)
        ),
        f"{name}.append": Case(lambda: {"v": sampled(cls, 64)}, lambda a: a["v"].append(x)),
        f"{name}.extend_internal": Case(
            lambda: {"v": sampled(cls, 40)}, lambda a: a["v"].extend_internal()
        ),
        f"{name}.extend_external": Case(
            lambda: {"v": sampled(cls, 40), "w": sampled(cls, 90)},
            lambda a: a["v"].extend_external(a["w"]),
        ),
        f"{name}.parse": Case(
            lambda: {"s": ", ".join([TEXTS[cls]] * 40)}, lambda a: cls.parse(a["s"])
        ),
    }
    if cls in (t.SignVec, t.ComplexSignVec):
        cases[f"{name} copy, deepcopy and str"] = Case(
            lambda: {"v": sampled(cls, 100)},
            lambda a: (copy.copy(a["v"]), copy.deepcopy(a["v"]), str(a["v"])),
        )
    if cls is t.SignVec:
        cases["SignVec.from_phases"] = Case(
            lambda: {"p": np.arange(150) % 3 == 0}, lambda a: t.SignVec.from_phases(a["p"])
        )
        cases["SignVec.from_phases (strided)"] = Case(
            lambda: {"p": (np.arange(300) % 3 == 0)[::2]},
            lambda a: t.SignVec.from_phases(a["p"]),
        )
    if cls is t.ComplexSignVec:
        cases["ComplexSignVec.from_phases"] = Case(
            lambda: {"p": (np.arange(150) % 7).astype(np.uint8)},
            lambda a: t.ComplexSignVec.from_phases(a["p"]),
        )
    if cls in (t.RealVec, t.ComplexVec):
        dtype = float if cls is t.RealVec else complex
        cases[f"{name}.from_array"] = Case(
            lambda: {"p": np.linspace(-1.0, 1.0, 150).astype(dtype)},
            lambda a: cls.from_array(a["p"]),
        )
        cases[f"{name}.from_array (strided)"] = Case(
            lambda: {"p": np.linspace(-1.0, 1.0, 300).astype(dtype)[::2]},
            lambda a: cls.from_array(a["p"]),
        )
        cases[f"{name} buffer export"] = Case(
            lambda: {"v": sampled(cls, 100)}, lambda a: export_then_resize(a["v"])
        )
        cases[f"{name}.copy_slice"] = Case(
            lambda: {"v": sampled(cls, 100)},
            lambda a: a["v"].copy_slice(slice(None, None, -2)),
        )
    return cases


def pauli_cases():
    strings = pauli_strings(0, 30)
    cases = {
        "QubitPauliArray(qubits, springs)": Case(
            lambda: {"q": Q70, "s": t.PauliSprings(PAULI_TEXT)},
            lambda a: t.QubitPauliArray(a["q"], a["s"]),
        ),
        "QubitPauliArray(None, springs)": Case(
            lambda: {"s": t.PauliSprings(PAULI_TEXT)},
            lambda a: t.QubitPauliArray(None, a["s"]),
        ),
        "QubitPauliArray.from_symplectic": Case(
            lambda: {"q": Q70, **dict(zip("xz", array(strings).to_symplectic(), strict=True))},
            lambda a: t.QubitPauliArray.from_symplectic(a["q"], a["x"], a["z"]),
        ),
        "QubitPauliArray.from_symplectic (strided uint8)": Case(
            lambda: {
                "q": Q70,
                **{
                    k: v.astype(np.uint8)[::-1]
                    for k, v in zip("xz", array(strings).to_symplectic(), strict=True)
                },
            },
            lambda a: t.QubitPauliArray.from_symplectic(a["q"], a["x"], a["z"]),
        ),
        "QubitPauliArray.with_phases": Case(
            lambda: {"s": t.PauliSprings("X0 Y0, " + PAULI_TEXT)},
            lambda a: t.QubitPauliArray.with_phases(Q70, a["s"]),
        ),
        "QubitPauliArray.terms_from_text (one pass, on a register)": Case(
            lambda: {"s": TERMS_TEXT}, lambda a: t.QubitPauliArray.terms_from_text(a["s"], Q70)
        ),
        "QubitPauliArray.terms_from_text (one pass, rows widening)": Case(
            lambda: {"s": TERMS_TEXT + ", (1, Y300 Z2), (-1, Y300 Z2), (2, Z5000)"},
            lambda a: t.QubitPauliArray.terms_from_text(a["s"], None),
        ),
        "QubitPauliArray.terms_from_text (in steps)": Case(
            lambda: {"s": "((1, X0 Y0)), " + TERMS_TEXT},
            lambda a: t.QubitPauliArray.terms_from_text(a["s"], None),
        ),
        "QubitPauliArray.resize": Case(
            lambda: {"a": array(strings[:5])}, lambda a: a["a"].resize(40)
        ),
        "QubitPauliArray.append_clear": Case(
            lambda: {"a": array(strings[:8])}, lambda a: a["a"].append_clear()
        ),
        "QubitPauliArray.extend": Case(
            lambda: {"a": array(strings[:5]), "b": array(strings)}, lambda a: a["a"].extend(a["b"])
        ),
        "QubitPauliArray.split_terms_complex": Case(
            lambda: {"a": array(strings), "c": t.ComplexVec(30)},
            lambda a: a["a"].split_terms_complex(a["c"], 4),
        ),
        "QubitPauliArray.cmpnts_clone(None)": Case(
            lambda: {"a": array(strings)}, lambda a: a["a"].cmpnts_clone(None)
        ),
        "QubitPauliArray.cmpnts_clone(indices)": Case(
            lambda: {"a": array(strings), "i": [3, -1, 0, 3, 7] * 4},
            lambda a: a["a"].cmpnts_clone(a["i"]),
        ),
        "QubitPauliArray.cmpnts_eq": Case(
            lambda: {"a": array(strings), "b": array(strings), "i": list(range(30))},
            lambda a: a["a"].cmpnts_eq(a["i"], a["b"], a["i"]),
        ),
        "QubitPauliArray.cmpnt_set_from_list": Case(
            lambda: {"a": array(strings[:4]), "p": [t.PauliMatrix.Y, t.PauliMatrix.X] * 30},
            lambda a: a["a"].cmpnt_set_from_list(2, a["p"]),
        ),
        "QubitPauliArray.cmpnt_set_from_dict": Case(
            lambda: {"a": array(strings[:4]), "p": {k: t.PauliMatrix.Z for k in range(0, 70, 3)}},
            lambda a: a["a"].cmpnt_set_from_dict(1, a["p"]),
        ),
        "QubitPauliArray.cmpnt_get_list and cmpnt_get_dict": Case(
            lambda: {"a": array(strings[:4])},
            lambda a: (a["a"].cmpnt_get_list(1), a["a"].cmpnt_get_dict(2)),
        ),
        "QubitPauliArray.cmpnt_to_string": Case(
            lambda: {"a": array(strings[:2] + [PAULI_TEXT.replace(",", "")])},
            lambda a: a["a"].cmpnt_to_string(2),
        ),
        "QubitPauliArray.qubits": Case(
            lambda: {"a": array(strings[:2], t.Qubits.from_inds(list(range(90, 20, -1))))},
            lambda a: a["a"].qubits,
        ),
        "QubitPauliArray.to_dict": Case(lambda: {"a": array(strings)}, lambda a: a["a"].to_dict()),
        "QubitPauliArray.from_dict": Case(
            lambda: {"d": {"qubits": list(range(80, 10, -1)), "cmpnts": PAULI_TEXT}},
            lambda a: t.QubitPauliArray.from_dict(a["d"]),
        ),
        "QubitPauliArray.relabel": Case(
            lambda: {"a": array(strings[:6]), "q": t.Qubits.from_inds(list(range(100, 30, -1)))},
            lambda a: a["a"].relabel(a["q"]),
        ),
        "QubitPauliArray.standardize (wider)": Case(
            lambda: {"a": array(strings[:6], t.Qubits.from_inds(list(range(69, -1, -1))))},
            lambda a: a["a"].standardize(140),
        ),
        "QubitPauliArray.standardize (narrower)": Case(
            lambda: {"a": array(strings[:6])}, lambda a: a["a"].standardize(40)
        ),
        "QubitPauliArray.standardized": Case(
            lambda: {"a": array(strings[:6], t.Qubits.from_inds(list(range(69, -1, -1))))},
            lambda a: a["a"].standardized(140),
        ),
        "QubitPauliArray.refresh_map (new map)": Case(
            lambda: {"a": array(strings), "m": t.Map()},
            lambda a: a["a"].refresh_map(a["m"]),
            maps={"m": "a"},
        ),
        "QubitPauliArray.mapped_insert (rehash)": Case(
            lambda: with_map(strings[:GROW_AT], o=array(strings[-1:])),
            lambda a: a["a"].mapped_insert(a["m"], a["o"], 0),
            maps={"m": "a"},
        ),
        "QubitPauliArray.save_to_file": Case(
            lambda: {"a": array(strings), "p": _path()},
            lambda a: a["a"].save_to_file(a["p"]),
        ),
        "QubitPauliArray.load_from_file": Case(
            lambda: {"p": _saved(array(strings))},
            lambda a: t.QubitPauliArray.load_from_file(a["p"]),
        ),
    }
    # The map describes a smaller array than the one refreshed into it.
    cases["QubitPauliArray.refresh_map (populated map)"] = Case(
        lambda: {"b": (bm := indexed(strings[:5]))[0], "m": bm[1], "a": array(strings)},
        lambda a: a["a"].refresh_map(a["m"]),
        maps={"m": "b"},
    )
    with_dups = strings[:20] + strings[:12]  # 32 terms, 20 distinct: the map grows twice
    for kind, coeffs, scalar in (("real", reals, -0.5), ("complex", cplxs, 0.5 - 2j)):
        for flag in (True, False):
            cases[f"QubitPauliArray.collect_terms_{kind}(sum={flag})"] = Case(
                lambda coeffs=coeffs: {"a": array(with_dups), "c": coeffs(len(with_dups))},
                lambda a, kind=kind, flag=flag: getattr(a["a"], f"collect_terms_{kind}")(
                    a["c"], flag
                ),
            )
            cases[f"QubitPauliArray.copy_terms_{kind}(nonzero={flag})"] = Case(
                lambda coeffs=coeffs: {"a": array(with_dups), "c": coeffs(len(with_dups))},
                lambda a, kind=kind, flag=flag: getattr(a["a"], f"copy_terms_{kind}")(a["c"], flag),
            )
        # self holds 6 terms, rhs 12 of which 2 are already there: 10 new terms, the map grows
        cases[f"QubitPauliArray.scaled_iadd_{kind}"] = Case(
            lambda coeffs=coeffs: {
                **with_map(strings[:6]),
                "c": coeffs(6),
                "r": array(strings[4:16]),
                "rc": coeffs(12),
            },
            lambda a, kind=kind, scalar=scalar: getattr(a["a"], f"scaled_iadd_{kind}")(
                a["c"], a["m"], a["r"], a["rc"], scalar
            ),
            maps={"m": "a"},
        )
    return cases


_TMP = tempfile.mkdtemp(prefix="tovu-alloc-")


def _path():
    return os.path.join(_TMP, "a.bin")


def _saved(a):
    path = os.path.join(_TMP, "saved.bin")
    a.save_to_file(path)
    return path


def other_cases():
    text = ", ".join(f"F{i}^ F{(i * 5) % 40} F{i + 1}" for i in range(30))
    return {
        "PauliSprings(s)": Case(lambda: {"s": PAULI_TEXT}, lambda a: t.PauliSprings(a["s"])),
        "FermionSprings(s)": Case(lambda: {"s": text}, lambda a: t.FermionSprings(a["s"])),
        "BinarySprings(s)": Case(
            lambda: {"s": ", ".join("[1, 0, 1, 1, 0, 0, 1]" for _ in range(30))},
            lambda a: t.BinarySprings(a["s"]),
        ),
        "PauliSprings copy, deepcopy and str": Case(
            lambda: {"s": t.PauliSprings(PAULI_TEXT)},
            lambda a: (copy.copy(a["s"]), copy.deepcopy(a["s"]), str(a["s"])),
        ),
        "FermionSprings copy, str and get_ops": Case(
            lambda: {"s": t.FermionSprings(text)},
            lambda a: (copy.copy(a["s"]), str(a["s"]), a["s"].get_ops(3)),
        ),
        "Qubits.from_inds": Case(
            lambda: {"i": list(range(200, 100, -1))}, lambda a: t.Qubits.from_inds(a["i"])
        ),
        **dense_product_cases(),
    }


def dense_product_cases():
    """Products with dense vectors: only a new array comes out, the plan and scratch are the
    C++ allocations; the vectors themselves are not arguments the walk compares."""
    q10, m10 = t.Qubits.from_count(10), t.Modes.from_count(10)
    text = ", ".join(f"X{k} Z{(k + 3) % 10}, Y{k} Y{(k + 1) % 10}" for k in range(10))
    ladder = t.FermionSprings(", ".join(f"F{k}^ F{(k + 1) % 10}, F{k}^ F{k}" for k in range(10)))
    whole, sector = np.linspace(-1, 1, 1024), np.linspace(-1, 1, 2 * 252).reshape(252, 2)

    def paulis():
        return {"a": t.QubitPauliArray(q10, t.PauliSprings(text)), "c": cplxs(20)}

    def ops():
        a = t.NormalFermionOperatorArray(m10, ladder)
        return {"a": a, "c": t.RealVec.from_array(np.linspace(-1, 1, len(a)))}

    P, N = t.QubitPauliArray, t.NormalFermionOperatorArray
    return {
        "QubitPauliArray.lincomb_apply_dense_complex": Case(
            paulis, lambda a: P.lincomb_apply_dense_complex(a["a"], a["c"], whole)
        ),
        "QubitPauliArray.lincomb_apply_dense_complex (sector)": Case(
            paulis, lambda a: P.lincomb_apply_dense_complex(a["a"], a["c"], sector, 5)
        ),
        "QubitPauliArray.lincomb_expectation_dense_complex": Case(
            paulis, lambda a: P.lincomb_expectation_dense_complex(a["a"], a["c"], whole)
        ),
        "NormalFermionOperatorArray.lincomb_apply_dense_real": Case(
            ops, lambda a: N.lincomb_apply_dense_real(a["a"], a["c"], whole)
        ),
        "NormalFermionOperatorArray.lincomb_apply_dense_real (spin sector)": Case(
            ops, lambda a: N.lincomb_apply_dense_real(a["a"], a["c"], sector[:100], 5, 2)
        ),
    }


def state_cases():
    text = ", ".join("[" + ", ".join(str((k >> q) & 1) for q in range(70)) + "]" for k in range(40))
    dense = [0.0 if k % 3 else k - 20.5 for k in range(64)]

    def mapped_states(qubits):
        a, m, c = t.QubitStateArray(qubits, t.BinarySprings(text)), t.Map(), t.RealVec(40)
        a.refresh_map(m)
        return {"a": a, "m": m, "c": c}

    return {
        "QubitStateArray(qubits, springs)": Case(
            lambda: {"q": Q70, "s": t.BinarySprings(text)},
            lambda a: t.QubitStateArray(a["q"], a["s"]),
        ),
        "QubitStateArray.from_dense_real": Case(
            lambda: {**mapped_states(t.Qubits.from_count(70)), "src": dense},
            lambda a: a["a"].from_dense_real(a["m"], a["c"], a["src"], False),
            maps={"m": "a"},
        ),
        "QubitStateArray.from_dense_real (numpy)": Case(
            lambda: {**mapped_states(t.Qubits.from_count(70)), "src": np.array(dense)},
            lambda a: a["a"].from_dense_real(a["m"], a["c"], a["src"], False),
            maps={"m": "a"},
        ),
        "QubitStateArray.extend_from_indices": Case(
            lambda: {
                "a": t.QubitStateArray(Q70, t.BinarySprings(text)),
                "i": np.arange(50, dtype=np.uint64) * 7919,
            },
            lambda a: a["a"].extend_from_indices(a["i"]),
        ),
        "QubitStateArray.from_dense_complex": Case(
            lambda: {
                **mapped_states(t.Qubits.from_count(70)),
                "c": t.ComplexVec(40),
                "src": [complex(x, 1) for x in dense],
            },
            lambda a: a["a"].from_dense_complex(a["m"], a["c"], a["src"], False),
            maps={"m": "a"},
        ),
        "QubitStateArray.to_dense_complex": Case(
            lambda: {
                "a": t.QubitStateArray(t.Qubits.from_count(6), t.BinarySprings("[1], [0, 1]")),
                "c": t.ComplexVec(2),
            },
            lambda a: a["a"].to_dense_complex(a["c"], True),
        ),
        "QubitStateArray.standardize": Case(
            lambda: {
                "a": t.QubitStateArray(
                    t.Qubits.from_inds(list(range(70, 0, -1))), t.BinarySprings(text)
                )
            },
            lambda a: a["a"].standardize(71),
        ),
        "QubitPauliArray.apply_to_state_complex": Case(
            lambda: {
                "p": t.QubitPauliArray(t.Qubits.from_count(70), t.PauliSprings("X0, Y3 Z5, X69")),
                "pc": t.ComplexVec(3),
                "s": t.QubitStateArray(Q70, t.BinarySprings(text)),
                "sc": t.ComplexVec(40),
                **mapped_states(t.Qubits.from_count(70)),
                "c": t.ComplexVec(40),
            },
            lambda a: a["p"].apply_to_state_complex(
                a["pc"], a["s"], a["sc"], a["a"], a["m"], a["c"]
            ),
            maps={"m": "a"},
        ),
        "QubitStateArray.cmpnt_set_from_set": Case(
            lambda: {"a": t.QubitStateArray(Q70, t.BinarySprings(text)), "b": {1, 5, 69}},
            lambda a: a["a"].cmpnt_set_from_set(3, a["b"]),
        ),
    }


def fermion_state_cases():
    text = ", ".join("[" + ", ".join(str((k >> q) & 1) for q in range(70)) + "]" for k in range(40))
    dense = [0.0 if k % 3 else k - 20.5 for k in range(64)]
    modes = t.Modes.from_pair_count_spin_minor(35)

    def mapped_states():
        a, m, c = t.FermionStateArray(modes, t.BinarySprings(text)), t.Map(), t.RealVec(40)
        a.refresh_map(m)
        return {"a": a, "m": m, "c": c}

    return {
        "FermionStateArray(modes, springs)": Case(
            lambda: {"q": modes, "s": t.BinarySprings(text)},
            lambda a: t.FermionStateArray(a["q"], a["s"]),
        ),
        "FermionStateArray(springs)": Case(
            lambda: {"s": t.BinarySprings(text)},
            lambda a: t.FermionStateArray(springs=a["s"]),
        ),
        "FermionStateArray.from_dense_complex": Case(
            lambda: {
                **mapped_states(),
                "c": t.ComplexVec(40),
                "src": [complex(x, 1) for x in dense],
            },
            lambda a: a["a"].from_dense_complex(a["m"], a["c"], a["src"], False),
            maps={"m": "a"},
        ),
        "FermionStateArray.to_dense_real": Case(
            lambda: {
                "a": t.FermionStateArray(t.Modes.from_count(6), t.BinarySprings("[1], [0, 1]")),
                "c": t.RealVec(2),
            },
            lambda a: a["a"].to_dense_real(a["c"], False),
        ),
        "FermionStateArray.mapped_insert": Case(
            lambda: {
                **mapped_states(),
                "o": t.FermionStateArray(modes, t.BinarySprings("[0, 0, 0, 0, 0, 0, 0, 1]")),
            },
            lambda a: a["a"].mapped_insert(a["m"], a["o"], 0),
            maps={"m": "a"},
        ),
        "FermionStateArray.cmpnts_clone and modes": Case(
            lambda: {"a": t.FermionStateArray(modes, t.BinarySprings(text))},
            lambda a: (a["a"].cmpnts_clone([3, 1, 3]), a["a"].modes),
        ),
    }


def normal_operator_cases():
    modes = t.Modes.from_count(70)
    springs = t.FermionSprings(", ".join(f"F{k}^ F{k} F{k + 35}" for k in range(30)))
    hermitian = t.FermionSprings(", ".join(f"F{k}^ F{k + 1}, F{k + 1}^ F{k}" for k in range(30)))

    def op(text=springs):
        a = t.NormalFermionOperatorArray(modes, text)
        return a, t.RealVec.from_array(np.linspace(-1, 1, len(a)))

    def pair():
        (a, ac), (b, bc) = op(), op(hermitian)
        return {"a": a, "ac": ac, "b": b, "bc": bc}

    narrow = t.Modes.from_count(40)  # operators act on states of at most 64 modes
    near = t.FermionSprings(", ".join(f"F{k}^ F{k} F{k + 5}" for k in range(30)))

    def mapped_output():
        o, m = t.FermionStateArray(narrow, t.BinarySprings("[1], [0, 1]")), t.Map()
        o.refresh_map(m)
        return {"o": o, "m": m, "oc": t.ComplexVec.from_array(np.array([3.0, 4j]))}

    N = t.NormalFermionOperatorArray
    return {
        "NormalFermionOperatorArray(modes, springs)": Case(
            lambda: {"q": modes, "s": springs}, lambda a: N(a["q"], a["s"])
        ),
        "NormalFermionOperatorArray.cmpnt_set_from_spring": Case(
            lambda: {"a": op()[0], "s": t.FermionSprings("F3^ F0^ F1 F0")},
            lambda a: a["a"].cmpnt_set_from_spring(2, a["s"], 0),
        ),
        "NormalFermionOperatorArray.cmpnt_mul": Case(
            lambda: {"a": N(modes, t.FermionSprings("F0 F1 F2 F3, F3^ F2^ F1^ F0^"))},
            lambda a: a["a"].cmpnt_mul(0, a["a"], 1),
        ),
        "NormalFermionOperatorArray.dagger_get_signs": Case(
            lambda: {"a": op()[0]}, lambda a: a["a"].dagger_get_signs()
        ),
        "NormalFermionOperatorArray.lincomb_mul_real": Case(
            pair, lambda a: N.lincomb_mul_real(a["a"], a["ac"], a["b"], a["bc"])
        ),
        "NormalFermionOperatorArray.lincomb_commutator_real": Case(
            pair, lambda a: N.lincomb_commutator_real(a["a"], a["ac"], a["b"], a["bc"])
        ),
        "NormalFermionOperatorArray.lincomb_is_hermitian_real": Case(
            pair, lambda a: N.lincomb_is_hermitian_real(a["b"], a["bc"], 0.0)
        ),
        "NormalFermionOperatorArray.lincomb_conserves_particle_number_real": Case(
            pair, lambda a: N.lincomb_conserves_particle_number_real(a["a"], a["ac"], 0.0)
        ),
        "NormalFermionOperatorArray.apply_to_state_complex": Case(
            lambda: {
                "a": t.NormalFermionOperatorArray(narrow, near),
                "ac": t.ComplexVec.from_array(np.ones(30) * 1j),
                "s": t.FermionStateArray(narrow, t.BinarySprings("[1, 1, 0, 1], [0, 1, 1]")),
                "sc": t.ComplexVec.from_array(np.array([1.0, 2j])),
                **mapped_output(),
            },
            lambda a: a["a"].apply_to_state_complex(
                a["ac"], a["s"], a["sc"], a["o"], a["m"], a["oc"]
            ),
            maps={"m": "o"},
        ),
        "NormalFermionOperatorArray.from_ladder_product": Case(
            lambda: {"q": modes, "ops": [(k % 5, k % 2 == 0) for k in range(9)]},
            lambda a: N.from_ladder_product(a["q"], a["ops"]),
        ),
    }


def mapper_cases():
    q = t.Qubits.from_count(70)
    ops = [(3, True), (69, True), (5, False), (0, False)]
    states = t.FermionStateArray(t.Modes.from_count(70), t.BinarySprings("[1, 0, 1], [0, 1]"))
    cases = {}
    for cls in (t.JordanWignerMapper, t.BravyiKitaevMapper):
        name = cls.__name__
        cases[f"{name}(qubits, ordering)"] = Case(
            lambda cls=cls: {"q": q, "o": list(range(69, -1, -1))},
            lambda a, cls=cls: cls(a["q"], a["o"]),
        )
        cases[f"{name}.apply_complex"] = Case(
            lambda cls=cls: {"m": cls(q), "ops": ops}, lambda a: a["m"].apply_complex(a["ops"])
        )
        cases[f"{name}.apply_real and apply_state"] = Case(
            lambda cls=cls: {"m": cls(q), "ops": ops, "s": states},
            lambda a: (a["m"].apply_real(a["ops"]), a["m"].apply_state(a["s"], 1)),
        )
    return cases


def general_operator_cases():
    modes = t.Modes.from_count(70)
    springs = t.FermionSprings(", ".join(f"F{k}^ F{k + 35} F{k}" for k in range(30)))
    G = t.GeneralFermionOperatorArray

    def quiet(call):
        """The call with the growth warning silenced (it is issued before anything changes)."""

        def run(a):
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                return call(a)

        return run

    def op(text=springs, capacity=None):
        a = G(modes, capacity, text)
        return a, t.RealVec.from_array(np.linspace(-1, 1, len(a)))

    def mapped(**more):
        a, c = op()
        m = t.Map()
        a.refresh_map(m)
        return {"a": a, "c": c, "m": m, **more}

    long = t.FermionSprings("F1^ F2 F3^ F1 F0 F69^ F1")
    return {
        "GeneralFermionOperatorArray(modes, springs)": Case(
            lambda: {"q": modes, "s": springs}, lambda a: G(a["q"], 2, a["s"])
        ),
        "GeneralFermionOperatorArray.cmpnt_set_from_ops": Case(
            lambda: {"a": op()[0], "m": list(range(9)), "f": [True, False] * 4 + [True]},
            quiet(lambda a: a["a"].cmpnt_set_from_ops(2, a["m"], a["f"])),
        ),
        "GeneralFermionOperatorArray._reserve_string_length": Case(
            lambda: {"a": op()[0]}, lambda a: a["a"]._reserve_string_length(40, warn=False)
        ),
        "GeneralFermionOperatorArray.cmpnt_copy_external": Case(
            lambda: {"a": op()[0], "o": G(modes, None, long)},
            quiet(lambda a: a["a"].cmpnt_copy_external(1, a["o"], 0)),
        ),
        "GeneralFermionOperatorArray.extend (grows)": Case(
            lambda: {"a": op()[0], "o": G(modes, None, long)},
            quiet(lambda a: a["a"].extend(a["o"])),
        ),
        "GeneralFermionOperatorArray.mapped_insert (grows)": Case(
            lambda: mapped(o=G(modes, None, long)),
            quiet(lambda a: a["a"].mapped_insert(a["m"], a["o"], 0)),
            maps={"m": "a"},
        ),
        "GeneralFermionOperatorArray.scaled_iadd_real": Case(
            lambda: {**mapped(), "o": op(t.FermionSprings("F1 F1^ F1, F0^ F35 F0"), 9)[0]},
            lambda a: a["a"].scaled_iadd_real(a["c"], a["m"], a["o"], t.RealVec(2), 0.5),
            maps={"m": "a"},
        ),
        "GeneralFermionOperatorArray.collect_terms_real": Case(
            lambda: {"a": op()[0], "c": op()[1]}, lambda a: a["a"].collect_terms_real(a["c"], True)
        ),
        "GeneralFermionOperatorArray.lincomb_mul_real": Case(
            lambda: dict(zip(("a", "ac"), op(), strict=True)),
            lambda a: G.lincomb_mul_real(a["a"], a["ac"], a["a"], a["ac"]),
        ),
        "GeneralFermionOperatorArray.lincomb_to_normal_order_complex": Case(
            lambda: {"a": op()[0], "c": t.ComplexVec(30)},
            lambda a: G.lincomb_to_normal_order_complex(a["a"], a["c"]),
        ),
        "GeneralFermionOperatorArray.from_ladder_product": Case(
            lambda: {"q": modes, "ops": [(k % 5, k % 2 == 0) for k in range(9)]},
            lambda a: G.from_ladder_product(a["q"], a["ops"]),
        ),
        "NormalFermionOperatorArray.lincomb_to_general_real": Case(
            lambda: {
                "a": t.NormalFermionOperatorArray(modes, t.FermionSprings("F0^ F3^ F1, F69")),
                "m": t.Map(),
                "c": t.RealVec(2),
            },
            lambda a: t.NormalFermionOperatorArray.lincomb_to_general_real(a["a"], a["m"], a["c"]),
            maps={"m": "a"},
        ),
    }


def clifford_cases():
    strings = pauli_strings(0, 150)  # three blocks of 64 strings
    gates = [(t.CliffordGate.H, k % 70) for k in range(0, 70, 7)]
    gates += [(t.CliffordGate.CX, k, (k + 64) % 70) for k in range(0, 70, 5)]
    gates += [(t.CliffordGate.S, k) for k in range(1, 70, 9)]
    commuting = [f"{p}{k} {p}{k + 1}" for k in range(0, 68, 4) for p in "XZ"] * 2

    def gate_list():
        return t.CliffordGateList.from_iterable(gates)

    def states(n):
        s = t.QubitStateArray(t.Qubits.from_count(8))
        s.resize(n)
        for i in range(n):
            s.cmpnt_set_from_set(i, {k for k in range(8) if (i * 37 + 5) >> k & 1})
        return s

    def subspace():
        arrays, maps = [states(k) for k in (3, 5, 9)], []
        for a in arrays:
            maps.append(t.Map())
            a.refresh_map(maps[-1])
        return arrays, maps, [reals(len(a)) for a in arrays]

    op = [f"X{k} Z{(k + 3) % 8}" for k in range(8)] + [f"Y{k}" for k in range(8)]
    return {
        "CliffordGateList.from_iterable": Case(
            lambda: {"g": gates * 3}, lambda a: t.CliffordGateList.from_iterable(a["g"])
        ),
        "CliffordGateList.push_cx": Case(
            lambda: {"g": t.CliffordGateList.from_iterable(gates[:16])},
            lambda a: a["g"].push_cx(1, 2),
        ),
        "CliffordGateList copy, deepcopy and repr": Case(
            lambda: {"g": gate_list()},
            lambda a: (copy.copy(a["g"]), copy.deepcopy(a["g"]), repr(a["g"])),
        ),
        # 150 short strings in 4 groups of dozens (members beyond the first few of a group are
        # kept apart); 100 strings with a letter on every qubit, no two alike qubit by qubit: a
        # group each, in two blocks of 64.
        "QubitPauliArray.lincomb_group_commuting_complex": Case(
            lambda: {"a": array(strings), "c": cplxs(len(strings))},
            lambda a: t.QubitPauliArray.lincomb_group_commuting_complex(a["a"], a["c"], False),
        ),
        "QubitPauliArray.lincomb_group_commuting_real (qubit-wise)": Case(
            lambda: {"a": array([full_string(k) for k in range(100)]), "c": reals(100)},
            lambda a: t.QubitPauliArray.lincomb_group_commuting_real(a["a"], a["c"], True),
        ),
        "QubitPauliArray.conj_clifford_list": Case(
            lambda: {"a": array(strings), "g": gate_list()},
            lambda a: a["a"].conj_clifford_list(a["g"]),
        ),
        # Long enough a list for the tableau route: images first, results built aside.
        "QubitPauliArray.conj_clifford_list (tableau)": Case(
            lambda: {
                "a": array(strings * 4),
                "g": t.CliffordGateList.from_iterable(gates * 400),
            },
            lambda a: a["a"].conj_clifford_list(a["g"]),
        ),
        "QubitPauliArray.canonicalize_all_complex_sign": Case(
            lambda: {"a": array(strings[:40]), "c": sampled(t.ComplexSignVec, 40)},
            lambda a: a["a"].canonicalize_all_complex_sign(a["c"]),
        ),
        "QubitPauliArray.canonicalize_all_sign": Case(
            lambda: {"a": array(commuting), "c": sampled(t.SignVec, len(commuting))},
            lambda a: a["a"].canonicalize_all_sign(a["c"]),
        ),
        "QubitPauliArray.canonicalize_sign": Case(
            lambda: {
                "a": array(commuting),
                "c": sampled(t.SignVec, len(commuting)),
                "o": [(k, p) for k in range(0, 70, 3) for p in t.SymplecticPart.ALL],
                "s": list(range(0, len(commuting), 2)),
                "r": list(range(1, len(commuting), 2)),
            },
            lambda a: a["a"].canonicalize_sign(a["c"], a["o"], a["s"], a["r"]),
        ),
        "QubitPauliArray.centralizer_and_remainder": Case(
            lambda: {"a": array(strings[:20] + commuting[:4])},
            lambda a: a["a"].centralizer_and_remainder(),
        ),
        "QubitPauliArray.lincomb_project_into_ortho_subspace_complex": Case(
            lambda: {"a": array(op, t.Qubits.from_count(8)), "c": cplxs(len(op)), "s": states(40)},
            lambda a: t.QubitPauliArray.lincomb_project_into_ortho_subspace_complex(
                a["a"], a["c"], a["s"]
            ),
        ),
        # The lists are made in the call from arguments held one by one, which the walk checks.
        "QubitPauliArray.lincomb_project_into_nonortho_subspace_real": Case(
            lambda: {
                **{
                    f"{k}{i}": x
                    for k, xs in zip("smc", subspace(), strict=True)
                    for i, x in enumerate(xs)
                },
                "a": array(op, t.Qubits.from_count(8)),
                "c": reals(16),
            },
            lambda a: t.QubitPauliArray.lincomb_project_into_nonortho_subspace_real(
                a["a"],
                a["c"],
                [a[f"s{i}"] for i in range(3)],
                [a[f"m{i}"] for i in range(3)],
                [a[f"c{i}"] for i in range(3)],
            ),
            maps={f"m{i}": f"s{i}" for i in range(3)},
        ),
    }


CASES = {
    **{k: v for cls in SAMPLES for k, v in vector_cases(cls).items()},
    **pauli_cases(),
    **state_cases(),
    **fermion_state_cases(),
    **normal_operator_cases(),
    **mapper_cases(),
    **general_operator_cases(),
    **clifford_cases(),
    **other_cases(),
}


@pytest.mark.parametrize("name", list(CASES))
def test_allocation_failures_change_nothing_and_free_everything(name):
    problems = walk(CASES[name])
    assert not problems, f"{name}:\n  " + "\n  ".join(problems)


def test_the_hook_counts_and_fails():
    """The harness itself: an armed allocation fails once, with MemoryError, and is counted."""
    before = HOOK.tovu_fail_alloc_count()
    live = HOOK.tovu_fail_alloc_live()
    v = t.RealVec(10)
    assert HOOK.tovu_fail_alloc_count() == before + 1
    assert HOOK.tovu_fail_alloc_live() == live + 1
    HOOK.tovu_fail_alloc_arm(1, 0)
    with pytest.raises(MemoryError):
        t.RealVec(10)
    assert HOOK.tovu_fail_alloc_failed() == 1
    assert len(t.RealVec(10)) == 10  # one failure only
    HOOK.tovu_fail_alloc_arm(0, 0)
    del v
    assert HOOK.tovu_fail_alloc_live() == live
