/*
 * Checks NumPy arrays passed from Python and uses them for products and expectations of a planned
 * operator. Arg<DenseArray>::convert rejects arrays of another dtype, rank or layout before any
 * work is done. Each entry point then checks the row count against the space's size. It picks the
 * kernel instantiation from the plan's real or complex entries and the array's dtype. It allocates
 * the result array and runs the kernel on kernel_threads() threads inside released().
 */
#include "python/bind/dense.hpp"

#include <span>
#include <string>

#include "python/bind/host.hpp"
#include "python/bind/numpy.hpp"

namespace tovu::py {

namespace at = container::apply_terms;
namespace sec = container::sector_matrix;

namespace {

// The cast holds because convert accepts only objects that pass PyArray_Check.
PyArrayObject* as_array(const DenseArray& a) { return reinterpret_cast<PyArrayObject*>(a.obj); }

bool is_complex(const DenseArray& a) { return PyArray_TYPE(as_array(a)) == NPY_COMPLEX128; }

// The rows (the first dimension) and columns of the array, checked against the space's size.
std::uint64_t columns(const DenseArray& a, std::uint64_t dim, const char* what) {
    PyArrayObject* arr = as_array(a);
    // For 3 qubits dim is 8: shape (8, 5) passes and gives 5 columns, and a 1-D array of length 8
    // gives 1 column.
    const auto rows = static_cast<std::uint64_t>(PyArray_DIM(arr, 0));
    if (rows != dim)
        throw_error(PyExc_ValueError, std::string(what) + " has " + std::to_string(rows) +
                                          " rows where the operator acts on " +
                                          std::to_string(dim) + " basis states");
    return PyArray_NDIM(arr) == 2 ? static_cast<std::uint64_t>(PyArray_DIM(arr, 1)) : 1;
}

template <class T>
std::span<const T> read(const DenseArray& a) {
    PyArrayObject* arr = as_array(a);
    // PyArray_SIZE counts every element, so a 2-D array is read as one flat span in C order, row
    // by row.
    return {static_cast<const T*>(PyArray_DATA(arr)), static_cast<std::size_t>(PyArray_SIZE(arr))};
}

// A new array of the vector's shape, of dtype T.
template <class T>
Owned new_like(const DenseArray& a, std::span<T>& out) {
    PyArrayObject* arr = as_array(a);
    // The result has the same number of dimensions and the same extents as the input; only the
    // dtype may differ.
    Owned made(check(PyArray_SimpleNew(PyArray_NDIM(arr), PyArray_DIMS(arr), numpy_type_num<T>())));
    auto* res = reinterpret_cast<PyArrayObject*>(made.get());
    out = {static_cast<T*>(PyArray_DATA(res)), static_cast<std::size_t>(PyArray_SIZE(res))};
    return made;
}

// Calls f.template operator()<C, V>() for the plan's entry type C and the vector's type V.
template <class Plan, class F>
auto dispatch(const Plan& plan, const DenseArray& v, F&& f) {
    // Four instantiations; ProductOf<C, V> then decides the output element type, which is float64
    // only for a real plan on a float64 vector.
    if (plan.real)
        return is_complex(v) ? f.template operator()<double, Complex>()
                             : f.template operator()<double, double>();
    return is_complex(v) ? f.template operator()<Complex, Complex>()
                         : f.template operator()<Complex, double>();
}

}  // namespace

DenseArray Arg<DenseArray>::convert(PyObject* obj, const char* param) {
    if (!PyArray_Check(obj))
        argument_type_error(param, "a numpy array of dtype float64 or complex128", obj);
    auto* arr = reinterpret_cast<PyArrayObject*>(obj);
    const int type = PyArray_TYPE(arr);
    if (type != NPY_FLOAT64 && type != NPY_COMPLEX128)
        argument_error(PyExc_TypeError, param,
                       "expected a numpy array of dtype float64 or complex128, got dtype " +
                           dtype_text(PyArray_DESCR(arr)));
    if (PyArray_NDIM(arr) != 1 && PyArray_NDIM(arr) != 2)
        argument_error(PyExc_ValueError, param,
                       "expected a vector or a matrix of columns (1 or 2 dimensions), got " +
                           std::to_string(PyArray_NDIM(arr)) + " dimensions");
    // The kernels read the data through one flat pointer, so other strides, misalignment or a
    // foreign byte order would yield wrong values.
    if (!PyArray_IS_C_CONTIGUOUS(arr) || !PyArray_ISALIGNED(arr) || !PyArray_ISNOTSWAPPED(arr))
        argument_error(PyExc_ValueError, param,
                       "expected a C-contiguous, aligned array in the machine's byte order "
                       "(np.ascontiguousarray makes one)");
    return DenseArray(obj);
}

Owned space_product(const at::SpacePlan& plan, const DenseArray& vector) {
    // 10 qubits give 1 << 10 = 1024 rows.
    const std::uint64_t dim = std::uint64_t(1) << plan.n_qubit;
    const std::uint64_t n_vec = columns(vector, dim, "the vector");
    // Read before the kernel runs, while errors can still be raised: a bad TOVU_NUM_THREADS raises
    // ValueError here.
    const unsigned threads = kernel_threads();
    return dispatch(plan, vector, [&]<class C, class V>() {
        std::span<sec::ProductOf<C, V>> out;
        Owned made = new_like(vector, out);
        const std::span<const V> in = read<V>(vector);
        // An array with zero elements skips the kernel, and the new empty array is returned.
        if (!out.empty()) released([&] { at::apply_space<C, V>(plan, in, out, n_vec, threads); });
        return made;
    });
}

Owned sector_product(const sec::SectorPlan& plan, const DenseArray& vector) {
    const std::uint64_t n_vec = columns(vector, plan.sector.dim(), "the vector");
    // The split of the sector's work over the threads is computed once, before the dtype dispatch.
    const sec::Split split = sec::split_sector(plan, kernel_threads());
    return dispatch(plan, vector, [&]<class C, class V>() {
        std::span<sec::ProductOf<C, V>> out;
        Owned made = new_like(vector, out);
        const std::span<const V> in = read<V>(vector);
        if (!out.empty()) released([&] { sec::apply_sector<C, V>(plan, in, out, n_vec, split); });
        return made;
    });
}

Complex space_expectation(const at::SpacePlan& plan, const DenseArray& psi) {
    // Checked first, because columns alone would also accept a matrix.
    if (PyArray_NDIM(as_array(psi)) != 1)
        throw_error(PyExc_ValueError, "a state is a one-dimensional array");
    // Only the row check is wanted here, so the column count is discarded.
    columns(psi, std::uint64_t(1) << plan.n_qubit, "the state");
    const unsigned threads = kernel_threads();
    return dispatch(plan, psi, [&]<class C, class V>() {
        const std::span<const V> in = read<V>(psi);
        return released([&] { return at::expect_space<C, V>(plan, in, threads); });
    });
}

}  // namespace tovu::py
