// QubitPauliArray: the symplectic bits of all components as two (components x qubits) NumPy
// matrices, one byte per bit, converted to and from the packed rows 64 bits at a time.
#include "python/qubit/pauli_symplectic.hpp"

#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "python/bind/numpy.hpp"
#include "tovu/container/pack.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::py {

// The parameter kind "a two-dimensional NumPy array of dtype bool or uint8": TypeError for
// anything else. A bool array counts every non-zero byte as True (as NumPy does); a uint8 array
// must hold only 0 and 1, which the reading checks.
struct BitArray2D : Held {
    using Held::Held;
    const char* param = nullptr;
    PyArrayObject* array() const { return reinterpret_cast<PyArrayObject*>(obj); }
    bool is_bool() const { return PyArray_TYPE(array()) == NPY_BOOL; }
    npy_intp dim(int k) const { return PyArray_DIM(array(), k); }
};

template <>
struct Arg<BitArray2D> {
    static BitArray2D convert(PyObject* obj, const char* param) {
        constexpr const char* expected = "a two-dimensional numpy array of dtype bool or uint8";
        if (!PyArray_Check(obj)) argument_type_error(param, expected, obj);
        auto* arr = reinterpret_cast<PyArrayObject*>(obj);
        const int type = PyArray_TYPE(arr);
        if (PyArray_NDIM(arr) != 2 || (type != NPY_BOOL && type != NPY_UINT8)) {
            Owned dtype(check(PyObject_Str(reinterpret_cast<PyObject*>(PyArray_DESCR(arr)))));
            const char* dtype_text = check(PyUnicode_AsUTF8(dtype.get()));
            argument_error(PyExc_TypeError, param,
                           std::string("expected ") + expected + ", got an array of dtype " +
                               dtype_text + " with " + std::to_string(PyArray_NDIM(arr)) +
                               " dimension(s)");
        }
        BitArray2D out(obj);
        out.param = param;
        return out;
    }
};

}  // namespace tovu::py

namespace tovu::py::qubit {

namespace {

using tovu::qubit::mode::Qubits;
using tovu::qubit::pauli::CmpntList;

std::string shape_text(const BitArray2D& a) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "(" + std::to_string(...).
    std::string out(1, '(');
    out += std::to_string(a.dim(0));
    out += ", ";
    out += std::to_string(a.dim(1));
    out += ')';
    return out;
}

}  // namespace

namespace {

// x and z of every component, as new C-contiguous bool arrays of shape (components, qubits).
std::tuple<Owned, Owned> to_symplectic(Ref<CmpntList> self) {
    const std::uint64_t rows = self->len();
    const std::uint64_t cols = self->n_qubit();
    constexpr auto max_bytes = static_cast<std::uint64_t>(std::numeric_limits<npy_intp>::max());
    if (cols != 0 && rows > max_bytes / cols)
        throw_error(PyExc_MemoryError, "symplectic matrices of " + std::to_string(rows) + " x " +
                                           std::to_string(cols) + " bits do not fit in memory");
    npy_intp dims[2] = {static_cast<npy_intp>(rows), static_cast<npy_intp>(cols)};
    Owned x(check(PyArray_SimpleNew(2, dims, NPY_BOOL)));
    Owned z(check(PyArray_SimpleNew(2, dims, NPY_BOOL)));
    auto* x_out =
        static_cast<std::uint8_t*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(x.get())));
    auto* z_out =
        static_cast<std::uint8_t*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(z.get())));
    if (cols != 0) {
        tovu::utils::InterruptPoll poll;
        for (std::uint64_t i = 0; i < rows; ++i) {
            poll.steps(cols);
            tovu::container::unpack_bits(self->x_row(i).data(), cols, x_out + i * cols);
            tovu::container::unpack_bits(self->z_row(i).data(), cols, z_out + i * cols);
        }
    }
    return {std::move(x), std::move(z)};
}

// Packs row i of `a` (n bytes) into `words`, through `scratch` when the row is not contiguous.
// A uint8 byte above 1 raises ValueError naming its place.
void pack_row(const BitArray2D& a, npy_intp i, std::uint64_t* words,
              std::vector<std::uint8_t>& scratch) {
    PyArrayObject* arr = a.array();
    const npy_intp n = a.dim(1);
    const npy_intp step = PyArray_STRIDE(arr, 1);
    const auto* row =
        reinterpret_cast<const std::uint8_t*>(PyArray_BYTES(arr)) + i * PyArray_STRIDE(arr, 0);
    const std::uint8_t* bytes = row;
    if (step != 1) {
        for (npy_intp k = 0; k < n; ++k) scratch[static_cast<std::size_t>(k)] = row[k * step];
        bytes = scratch.data();
    }
    const auto len = static_cast<std::size_t>(n);
    if (a.is_bool()) {
        tovu::container::pack_nonzero_bits(bytes, len, words);
        return;
    }
    const std::size_t bad = tovu::container::pack_binary_bytes(bytes, len, words);
    if (bad != len)
        argument_error(PyExc_ValueError, a.param,
                       "expected values 0 and 1, got " + std::to_string(bytes[bad]) + " at [" +
                           std::to_string(i) + ", " + std::to_string(bad) + "]");
}

// A new array on `qubits` whose component i has X bit k = x[i, k] and Z bit k = z[i, k]. Both
// shapes are checked, then the rows are allocated at once, then packed: a failure anywhere drops
// the partial array and returns nothing.
CmpntList from_symplectic(Ref<Qubits> qubits, BitArray2D x, BitArray2D z) {
    if (x.dim(0) != z.dim(0) || x.dim(1) != z.dim(1))
        throw_error(PyExc_ValueError,
                    "x and z have different shapes " + shape_text(x) + " and " + shape_text(z));
    const std::uint64_t n_qubit = qubits->len();
    if (static_cast<std::uint64_t>(x.dim(1)) != n_qubit)
        throw_error(PyExc_ValueError, "the arrays have " + std::to_string(x.dim(1)) +
                                          " columns, but the register has " +
                                          std::to_string(n_qubit) + " qubits");
    const auto rows = static_cast<std::uint64_t>(x.dim(0));
    CmpntList out(*qubits);
    out.table_mut().resize(rows);  // the size is checked against overflow before allocating
    if (n_qubit == 0) return out;
    const bool strided = PyArray_STRIDE(x.array(), 1) != 1 || PyArray_STRIDE(z.array(), 1) != 1;
    std::vector<std::uint8_t> scratch(strided ? static_cast<std::size_t>(n_qubit) : 0);
    tovu::utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < rows; ++i) {
        poll.steps(n_qubit);
        const auto r = static_cast<npy_intp>(i);
        pack_row(x, r, out.x_row_mut(i).data(), scratch);
        pack_row(z, r, out.z_row_mut(i).data(), scratch);
    }
    return out;
}

}  // namespace

void add_symplectic_methods(ClassBuilder<CmpntList>& b) {
    b.method<&to_symplectic, "to_symplectic($self)">(
         "Get the X and Z bits of every cmpnt as two new bool arrays of shape (cmpnts, qubits).")
        .static_method<&from_symplectic, "from_symplectic(qubits, x, z)">(
            "Get a new instance on `qubits` from the X and Z bits of its cmpnts, given as two "
            "arrays of dtype bool or uint8 (0 or 1) of shape (cmpnts, qubits).");
}

}  // namespace tovu::py::qubit
