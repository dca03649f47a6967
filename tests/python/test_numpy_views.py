"""NumPy without copies: RealVec and ComplexVec export their elements through the buffer protocol
(a writable view that holds a shared borrow while it lives), and QubitPauliArray moves its X and
Z bits to and from two (components x qubits) matrices in one call each."""

import copy
import gc
import pickle

import numpy as np
import pytest

import _tovu as t

VECS = [(t.RealVec, np.float64, "d", 2.5), (t.ComplexVec, np.complex128, "Zd", 2.5 - 1j)]


class RealSub(t.RealVec):
    pass


class ComplexSub(t.ComplexVec):
    pass


SUBCLASSES = {t.RealVec: RealSub, t.ComplexVec: ComplexSub}


def address(a):
    return a.__array_interface__["data"][0]


@pytest.mark.parametrize(("cls", "dtype", "fmt", "value"), VECS)
def test_a_view_is_the_vectors_own_memory(cls, dtype, fmt, value):
    v = cls(5)
    view = np.asarray(v)
    assert view.dtype == dtype and view.shape == (5,) and view.strides == (view.itemsize,)
    assert view.flags.c_contiguous and view.flags.writeable
    again = np.asarray(v)
    assert np.shares_memory(view, again) and address(view) == address(again)
    view[3] = value
    assert v[3] == value and again[3] == value
    m = memoryview(v)
    assert (m.format, m.itemsize, m.shape, m.strides, m.ndim) == (
        fmt,
        view.itemsize,
        (5,),
        (m.itemsize,),
        1,
    )
    assert not m.readonly and m.c_contiguous and m.nbytes == 5 * m.itemsize


MUTATORS = {
    "resize": lambda v, x: v.resize(100),
    "append": lambda v, x: v.append(x),
    "extend_internal": lambda v, x: v.extend_internal(),
    "extend_external": lambda v, x: v.extend_external(type(v)(3)),
    "setitem": lambda v, x: v.__setitem__(0, x),
    "imul_elem": lambda v, x: v.imul_elem(0, x),
    "fill_slice": lambda v, x: v.fill_slice(slice(None), x),
    "scale_slice": lambda v, x: v.scale_slice(slice(None), x),
}


@pytest.mark.parametrize("mutate", list(MUTATORS))
@pytest.mark.parametrize(("cls", "dtype", "fmt", "value"), VECS)
def test_a_live_view_refuses_every_change_of_the_vector(cls, dtype, fmt, value, mutate):
    for export in (np.asarray, memoryview):
        v = cls(4)
        view = export(v)
        with pytest.raises(RuntimeError, match="Already borrowed"):
            MUTATORS[mutate](v, value)
        assert len(v) == len(view) == 4
        del view
        MUTATORS[mutate](v, value)  # works again once the view is gone


@pytest.mark.parametrize(("cls", "dtype", "fmt", "value"), VECS)
def test_views_end_their_borrow_when_released_or_collected(cls, dtype, fmt, value):
    v = cls(3)
    m = memoryview(v)
    with pytest.raises(RuntimeError):
        v.resize(4)
    m.release()
    v.resize(4)
    gc.disable()  # an automatic collection here would end the cycle early
    try:
        cycle = [np.asarray(v)]
        cycle.append(cycle)
        del cycle
        with pytest.raises(RuntimeError):
            v.resize(5)  # the view lives on in the unreachable cycle
    finally:
        gc.enable()
    gc.collect()
    v.resize(5)
    assert len(v) == 5


@pytest.mark.parametrize(("cls", "dtype", "fmt", "value"), VECS)
def test_an_empty_vector_exports_an_empty_buffer(cls, dtype, fmt, value):
    v = cls(0)
    view = np.asarray(v)
    assert view.shape == (0,) and view.dtype == dtype and memoryview(v).nbytes == 0
    with pytest.raises(RuntimeError):
        v.append(value)
    del view
    v.append(value)
    assert np.asarray(v).tolist() == [value]


@pytest.mark.parametrize(("cls", "dtype", "fmt", "value"), VECS)
def test_reads_pickles_and_copies_work_beside_a_view_and_own_their_memory(cls, dtype, fmt, value):
    for v in (cls(4), SUBCLASSES[cls](4)):
        view = np.asarray(v)
        view[1] = value
        for other in (
            pickle.loads(pickle.dumps(v)),
            v.copy_slice(slice(None)),
            cls.from_array(view),
        ):
            assert other == v and not np.shares_memory(np.asarray(other), view)
            other[1] = 0.0
            assert view[1] == value
        assert v.to_array()[1] == value and v == v.copy_slice(slice(None)) and len(v) == 4
        assert copy.deepcopy([view])[0].tolist() == view.tolist()


@pytest.mark.parametrize(("cls", "dtype", "fmt", "value"), VECS)
def test_an_export_during_an_exclusive_borrow_fails_and_leaves_no_borrow(cls, dtype, fmt, value):
    v = cls(2)

    class Index:
        def __index__(self):
            memoryview(v)  # v is borrowed exclusively by imul_elem meanwhile
            return 0

    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        v.imul_elem(Index(), value)
    assert v.to_array() == [1, 1]
    v.resize(3)  # no borrow was left behind


# ---- symplectic bits ----------------------------------------------------------------------------

PAULIS = {(0, 0): t.PauliMatrix.I, (1, 0): t.PauliMatrix.X, (1, 1): t.PauliMatrix.Y}
PAULIS[(0, 1)] = t.PauliMatrix.Z


def expected_lists(x, z):
    return [
        [PAULIS[(int(a), int(b))] for a, b in zip(xr, zr, strict=True)]
        for xr, zr in zip(x, z, strict=True)
    ]


def layouts(bits):
    """The same bits as arrays of every supported dtype and memory order."""
    wide = np.zeros((bits.shape[0], 2 * bits.shape[1]), dtype=bool)
    wide[:, ::2] = bits
    return [bits, bits.astype(np.uint8), np.asfortranarray(bits), wide[:, ::2], bits[::-1][::-1]]


@pytest.mark.parametrize("n_qubit", [1, 63, 64, 65, 130])
@pytest.mark.parametrize("n_cmpnt", [0, 9])
def test_symplectic_round_trips(n_qubit, n_cmpnt):
    rng = np.random.default_rng(n_qubit * 31 + n_cmpnt)
    x = rng.random((n_cmpnt, n_qubit)) < 0.5
    z = rng.random((n_cmpnt, n_qubit)) < 0.5
    q = t.Qubits.from_count(n_qubit)
    built = [
        t.QubitPauliArray.from_symplectic(q, xi, zi)
        for xi, zi in zip(layouts(x), layouts(z), strict=True)
    ]
    a = built[0]
    assert all(b == a for b in built) and len(a) == n_cmpnt and a.qubits == q
    assert [a.cmpnt_get_list(i) for i in range(n_cmpnt)] == expected_lists(x, z)
    if n_cmpnt:
        a.cmpnt_set_pauli(-1, -1, t.PauliMatrix.X)  # the last string is not the identity
        x[-1, -1], z[-1, -1] = True, False
    assert t.QubitPauliArray.from_dict(a.to_dict()) == a
    xo, zo = t.QubitPauliArray.from_dict(a.to_dict()).to_symplectic()
    for got, want in ((xo, x), (zo, z)):
        assert got.dtype == np.bool_ and got.shape == (n_cmpnt, n_qubit) and got.flags.c_contiguous
        assert np.array_equal(got, want)
    assert not np.shares_memory(xo, zo)


def test_symplectic_on_other_registers():
    springs = t.PauliSprings("X0 Y2, Z1, Y0 Y1 Y2")
    a = t.QubitPauliArray(t.Qubits.from_count(3), springs)
    a.relabel(t.Qubits.from_inds([9, 4, 7]))
    x, z = a.to_symplectic()
    assert x.tolist() == [[True, False, True], [False, False, False], [True, True, True]]
    assert z.tolist() == [[False, False, True], [False, True, False], [True, True, True]]
    assert t.QubitPauliArray.from_symplectic(a.qubits, x, z) == a
    empty = t.QubitPauliArray.from_symplectic(
        t.Qubits.from_count(0), *(np.zeros((4, 0), bool),) * 2
    )
    assert len(empty) == 4 and len(empty.qubits) == 0 and empty.to_dict()["cmpnts"] == ", , , "
    assert [arr.shape for arr in empty.to_symplectic()] == [(4, 0), (4, 0)]
    # A bool array counts every non-zero byte as True, as NumPy does.
    odd = np.array([[0, 2, 255]], dtype=np.uint8).view(bool)
    b = t.QubitPauliArray.from_symplectic(t.Qubits.from_count(3), odd, np.zeros((1, 3), bool))
    assert b.cmpnt_to_string(0) == "X1 X2"


GOOD = np.zeros((2, 3), dtype=bool)
REFUSED = {
    "list": (
        [[0, 1, 0]] * 2,
        GOOD,
        TypeError,
        "argument 'x': expected a two-dimensional numpy array",
    ),
    "int64": (GOOD, GOOD.astype(np.int64), TypeError, "argument 'z'.*dtype int64 with 2"),
    "int8": (GOOD.astype(np.int8), GOOD, TypeError, "argument 'x'.*dtype int8"),
    "one dimension": (GOOD[0], GOOD, TypeError, "bool with 1 dimension"),
    "three dimensions": (GOOD, GOOD[None], TypeError, "bool with 3 dimension"),
    "shapes differ": (GOOD, GOOD[:1], ValueError, r"different shapes \(2, 3\) and \(1, 3\)"),
    "register differs": (
        GOOD[:, :2],
        GOOD[:, :2],
        ValueError,
        "2 columns, but the register has 3 qubits",
    ),
    "uint8 value 2": (
        GOOD.astype(np.uint8),
        np.array([[0, 1, 0], [1, 0, 2]], np.uint8),
        ValueError,
        r"argument 'z': expected values 0 and 1, got 2 at \[1, 2\]",
    ),
    "uint8 value 255 in a word": (
        np.full((2, 3), 255, np.uint8),
        GOOD,
        ValueError,
        r"got 255 at \[0, 0\]",
    ),
}


@pytest.mark.parametrize("case", list(REFUSED))
def test_from_symplectic_refuses_bad_arrays(case):
    x, z, error, message = REFUSED[case]
    before = [np.array(v, copy=True) for v in (x, z)]
    with pytest.raises(error, match=message):
        t.QubitPauliArray.from_symplectic(t.Qubits.from_count(3), x, z)
    assert all(np.array_equal(b, v) for b, v in zip(before, (x, z), strict=True))


def test_a_late_bad_byte_is_found_in_a_long_row():
    x = np.zeros((3, 200), np.uint8)
    x[2, 137] = 9
    with pytest.raises(ValueError, match=r"got 9 at \[2, 137\]"):
        t.QubitPauliArray.from_symplectic(t.Qubits.from_count(200), x, x[::-1] * 0)
