"""Every method family, called many times, leaves the reference counts of its arguments unchanged
and the process's memory flat: a missing Py_DECREF shows as Python blocks that pile up, an unfreed
core buffer as C heap that grows, on the success paths and on the error paths alike."""

import ctypes
import gc
import os
import sys
import tempfile

import numpy as np
import pytest

import _tovu as t

N_CALLS = 4000


class _MallInfo2(ctypes.Structure):
    _fields_ = [
        (name, ctypes.c_size_t)
        for name in ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks")
        + ("uordblks", "fordblks", "keepcost")
    ]


try:
    _libc = ctypes.CDLL(None)
    _libc.mallinfo2.restype = _MallInfo2
except (OSError, AttributeError):  # not glibc: only the Python-side checks run
    _libc = None


def heap_in_use():
    if _libc is None:
        return 0
    info = _libc.mallinfo2()
    return info.uordblks + info.hblkhd


def swallow(fn):
    def call():
        try:
            fn()
        except (ValueError, TypeError, IndexError, OverflowError, RuntimeError, OSError):
            pass

    return call


def cases():
    q = t.Qubits.from_count(70)
    springs = t.PauliSprings("(0.5, X0 Y3 Z69), (-1, Z1), X2")
    a = t.QubitPauliArray(q, springs)
    b = a.cmpnts_clone(None)  # changed freely by the setter cases
    indexed = a.cmpnts_clone(None)  # kept in step with its map `m` (only the map cases use it)
    m = t.Map()
    indexed.refresh_map(m)
    real = t.RealVec.from_array(np.array([0.5, -1.0, 2.0]))
    cplx = t.ComplexVec.from_array(np.array([0.5j, -1.0, 2.0]))
    sv, csv = t.SignVec(100), t.ComplexSignVec(100)
    tmp = os.path.join(tempfile.mkdtemp(), "a.bin")
    a.save_to_file(tmp)
    arr = np.linspace(0.0, 1.0, 50)
    phases = np.arange(50, dtype=np.uint8)
    bits70 = np.ones((3, 70), dtype=np.uint8)

    modes = t.Modes.from_pair_count_spin_minor(35)
    fs = t.FermionStateArray(modes, t.BinarySprings("[1, 0, 1], [0, 1], [1, 1, 1]"))
    fm = t.Map()
    fs.refresh_map(fm)
    fc = t.RealVec(3)
    small = t.FermionStateArray(springs=t.BinarySprings("[1, 0, 1], [0, 1]"))

    def scaled_iadd_round():
        c, mp, co = a.copy_terms_real(real, False)
        c.scaled_iadd_real(co, mp, a, real, 0.5)

    return {
        "qubits": (lambda: t.Qubits.from_inds([3, 1, 2]), [q]),
        "qubits errors": (swallow(lambda: t.Qubits.from_inds([1, 1])), []),
        "pauli enum": (
            lambda: (t.PauliMatrix.ALL[2], int(t.PauliMatrix.Y), str(t.PauliMatrix.Z)),
            [],
        ),
        "scalars": (lambda: (t.Sign(True) * t.Sign(False), t.ComplexSign(3) ** -1), []),
        "sign vectors": (lambda: (sv[-1], sv.__setitem__(3, t.Sign(True)), str(csv)), [sv, csv]),
        "vector growth": (lambda: (t.RealVec(10).resize(1000), t.SignVec(3).extend_internal()), []),
        "vector numpy": (
            lambda: (t.RealVec.from_array(arr).to_array(), t.ComplexSignVec.from_phases(phases)),
            [arr, phases],
        ),
        "vector slices": (
            lambda: (real.copy_slice(slice(None, None, -1)), real.norm_slice(slice(0, 2), True)),
            [real],
        ),
        "vector parse": (lambda: t.ComplexVec.parse("(1+2j, X0), (-i, Y1)"), []),
        "vector errors": (
            swallow(lambda: (t.SignVec.parse("1, 2"), real[7], real.fill_slice(3, 1.0))),
            [real],
        ),
        "springs": (lambda: (str(t.FermionSprings("F3^ F1, F0")), t.BinarySprings("[1, 0]")), []),
        "springs errors": (swallow(lambda: t.PauliSprings("X0 W1")), []),
        "array build": (lambda: t.QubitPauliArray(q, springs), [q, springs]),
        "array phases": (lambda: t.QubitPauliArray.with_phases(None, springs), [springs]),
        "array errors": (
            swallow(lambda: t.QubitPauliArray(t.Qubits.from_count(2), springs)),
            [springs],
        ),
        "array accessors": (
            lambda: (a.cmpnt_get_list(0), a.cmpnt_get_dict(0), a.cmpnt_to_string(1), a.qubits),
            [a],
        ),
        "array setters": (
            lambda: (
                b.cmpnt_set_from_dict(2, {5: t.PauliMatrix.X}),
                b.cmpnt_set_from_spring(2, springs, 2),
                b.cmpnt_set_pauli(2, -1, t.PauliMatrix.Y),
            ),
            [b, springs],
        ),
        "array dicts": (lambda: t.QubitPauliArray.from_dict(a.to_dict()), [a]),
        "vector buffers": (
            lambda: (
                np.asarray(real).sum(),
                memoryview(cplx).nbytes,
                (lambda view: swallow(lambda: real.resize(7))())(np.asarray(real)),
            ),
            [real, cplx],
        ),
        "array symplectic": (
            lambda: (
                t.QubitPauliArray.from_symplectic(q, *a.to_symplectic()),
                swallow(lambda: t.QubitPauliArray.from_symplectic(q, bits70, bits70[:1]))(),
                swallow(lambda: t.QubitPauliArray.from_symplectic(q, 3 * bits70, bits70))(),
            ),
            [q, a],
        ),
        "array clone and compare": (
            lambda: (a.cmpnts_clone([2, 0]), a.cmpnts_eq(None, b, None), a == b),
            [a, b],
        ),
        "array standardize": (lambda: a.standardized(80), [a]),
        "map": (
            lambda: (
                indexed.mapped_lookup(m, a, 1),
                indexed.mapped_insert(m, a, 0),
                indexed.mapped_equal(m, a),
            ),
            [a, indexed, m],
        ),
        "map remove and insert": (
            lambda: (indexed.mapped_remove(m, a, 0), indexed.mapped_insert(m, a, 0)),
            [a, indexed, m],
        ),
        "map refresh": (lambda: b.refresh_map(t.Map()), [b]),
        "terms": (
            lambda: (a.collect_terms_complex(cplx, True), a.copy_terms_real(real, True)),
            [a],
        ),
        "scaled add": (scaled_iadd_round, [a, real]),
        "measurement groups": (
            lambda: (
                t.QubitPauliArray.lincomb_group_commuting_real(a, real, False),
                t.QubitPauliArray.lincomb_group_commuting_complex(a, cplx, True),
                swallow(lambda: t.QubitPauliArray.lincomb_group_commuting_real(b, real, 1))(),
            ),
            [a, b, real, cplx],
        ),
        "borrow errors": (swallow(lambda: b.cmpnt_copy_external(0, b, 1)), [b]),
        "fermion modes and states": (
            lambda: (
                t.Modes.from_fock_space_dim(9),
                fs.modes,
                fs.cmpnt_get_set(2),
                fs.mapped_lookup(fm, fs, 1),
                fs.vdot_real(fm, fc, fs, fc),
                small.to_dense_complex(t.ComplexVec(2), True),
                t.FermionStateArray(modes, t.BinarySprings("[0, 1]")),
            ),
            [modes, fs, fm, fc, small],
        ),
        "fermion errors": (
            lambda: [
                swallow(call)()
                for call in (
                    lambda: t.Modes.from_fock_space_dim(0),
                    lambda: t.Modes.from_pair_count_spin_major(2**63),
                    lambda: fs.cmpnt_copy_external(0, small, 0),
                    lambda: t.FermionStateArray(t.Modes.from_count(1), t.BinarySprings("[0, 1]")),
                )
            ],
            [fs, small],
        ),
        "files": (lambda: (a.save_to_file(tmp), t.QubitPauliArray.load_from_file(tmp)), [a]),
        "file errors": (swallow(lambda: t.QubitPauliArray.load_from_file(tmp + ".missing")), []),
    }


CASES = cases()


@pytest.mark.parametrize("name", list(CASES))
def test_no_leak(name):
    call, args = CASES[name]
    for _ in range(200):  # warm caches, interned strings, allocator pools
        call()
    gc.collect()
    refs = [sys.getrefcount(x) for x in args]
    blocks, heap = sys.getallocatedblocks(), heap_in_use()
    for _ in range(N_CALLS):
        call()
    gc.collect()
    assert [sys.getrefcount(x) for x in args] == refs
    # A leak of one object or a few bytes per call would add thousands of blocks or tens of KB.
    assert sys.getallocatedblocks() - blocks < N_CALLS // 10
    assert heap_in_use() - heap < 256 * 1024
