/*
 * Builds the three NumPy arrays of a compressed-sparse-row matrix and hands them to
 * scipy.sparse.csr_matrix. check_fits refuses, with MemoryError and before anything is allocated,
 * any size whose arrays overflow NumPy's index type or exceed physical memory. The constructor
 * runs it, then picks int32 or int64 indices and float64 or complex128 data. A caller writes the
 * arrays through fill and records the entry count with set_len; to_scipy cuts indices and data to
 * that count. sector_to_csr runs these in order: check the dimension, count each row, allocate,
 * fill.
 */
#include "python/bind/sparse.hpp"

#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "python/bind/host.hpp"
#include "python/bind/numpy.hpp"
#include "tovu/utils/system.hpp"

namespace tovu::py {

namespace {

// The most memory one request could ever be given: the machine's physical memory, the ceiling
// every announced buffer of the library is held to.
std::uint64_t memory_ceiling() {
    // A result of 0 is taken as unknown memory: the ceiling becomes unlimited, so only overflow
    // refuses.
    const std::uint64_t memory = tovu::utils::system::physical_memory_bytes();
    return memory == 0 ? std::numeric_limits<std::uint64_t>::max() : memory;
}

// a * b + c without overflow, or nothing.
std::optional<std::uint64_t> mul_add(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    // For example mul_add(4, 8, 8) gives 40, the bytes of a 5-word indptr; a wrapped product or
    // sum gives nothing.
    std::uint64_t out;
    if (__builtin_mul_overflow(a, b, &out) || __builtin_add_overflow(out, c, &out))
        return std::nullopt;
    return out;
}

[[noreturn]] void refuse(std::uint64_t dim, std::uint64_t capacity) {
    throw_error(PyExc_MemoryError, "a sparse matrix of " + std::to_string(dim) +
                                       " rows with room for " + std::to_string(capacity) +
                                       " entries needs more memory than there is");
}

Owned new_array(std::uint64_t len, int type_num) {
    // The length is below NPY_MAX_INTP by check_fits (dim + 1 included, since dim < NPY_MAX_INTP),
    // so the cast does not wrap.
    npy_intp dims[1] = {static_cast<npy_intp>(len)};
    return Owned(check(PyArray_SimpleNew(1, dims, type_num)));
}

// Cuts a one-dimensional array that nothing else refers to down to its first `len` elements.
void shrink(Owned& arr, std::uint64_t len) {
    npy_intp dims[1] = {static_cast<npy_intp>(len)};
    PyArray_Dims shape = {dims, 1};
    // The reference check is off (0), which is why the array must have no other referrer; the
    // returned reference is held only to be released.
    Owned ignored(
        check(PyArray_Resize(reinterpret_cast<PyArrayObject*>(arr.get()), &shape, 0, NPY_CORDER)));
}

}  // namespace

// Example: dim 1000, capacity 5000, complex (16 bytes a value): rows 8 * 1001 = 8008, entries 5000
// * 24 = 120000, total 128008 bytes, compared with the ceiling.
void CsrMatrix::check_fits(std::uint64_t dim, std::uint64_t capacity, bool real) {
    // indptr (dim + 1 words), indices (a word each) and data (one or two doubles each).
    const std::uint64_t value_size = real ? sizeof(double) : sizeof(Complex);
    const auto rows = mul_add(dim, 8, 8);
    const auto entries = mul_add(capacity, 8 + value_size, 0);
    std::uint64_t total;
    // The two NPY_MAX_INTP bounds keep dim + 1 and the data's byte size representable in npy_intp.
    if (!rows || !entries || __builtin_add_overflow(*rows, *entries, &total) ||
        dim >= static_cast<std::uint64_t>(NPY_MAX_INTP) ||
        capacity > static_cast<std::uint64_t>(NPY_MAX_INTP) / value_size ||
        total > memory_ceiling())
        refuse(dim, capacity);
}

// Indices are int32 when dim < INT32_MAX and capacity <= INT32_MAX, so every column index and
// every indptr value (at most capacity) fits; dim 2^31 - 1 already takes int64.
CsrMatrix::CsrMatrix(std::uint64_t dim, std::uint64_t capacity, bool real)
    : dim_(dim),
      capacity_(capacity),
      narrow_(dim < std::uint64_t(INT32_MAX) && capacity <= std::uint64_t(INT32_MAX)),
      real_(real) {
    check_fits(dim, capacity, real);
    indptr_ = new_array(dim + 1, narrow_ ? NPY_INT32 : NPY_INT64);
    indices_ = new_array(capacity, narrow_ ? NPY_INT32 : NPY_INT64);
    data_ = new_array(capacity, real ? NPY_FLOAT64 : NPY_COMPLEX128);
}

void* CsrMatrix::raw(const Owned& arr) {
    return PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr.get()));
}

PyObject* CsrMatrix::to_scipy() {
    // indptr keeps its dim + 1 length; capacity_ follows the cut so later spans match the arrays.
    if (nnz_ != capacity_) {
        shrink(indices_, nnz_);
        shrink(data_, nnz_);
        capacity_ = nnz_;
    }
    // SciPy is imported at each conversion, so a missing SciPy raises ImportError here rather than
    // when the matrix is built.
    Owned module(check(PyImport_ImportModule("scipy.sparse")));
    Owned csr_matrix(check(PyObject_GetAttrString(module.get(), "csr_matrix")));
    Owned arrays(check(PyTuple_Pack(3, data_.get(), indices_.get(), indptr_.get())));
    Owned side(check(PyLong_FromUnsignedLongLong(dim_)));
    Owned shape(check(PyTuple_Pack(2, side.get(), side.get())));
    return check(
        PyObject_CallFunctionObjArgs(csr_matrix.get(), arrays.get(), shape.get(), nullptr));
}

CsrMatrix sector_to_csr(const container::sector_matrix::SectorPlan& plan) {
    namespace sec = container::sector_matrix;
    const std::uint64_t dim = plan.sector.dim();
    // Checked with capacity 0 first, so a hopeless dimension is refused before the counts vector
    // and the counting pass.
    CsrMatrix::check_fits(dim, 0, plan.real);
    const sec::Split split = sec::split_sector(plan, kernel_threads());
    std::vector<std::uint64_t> counts(dim);
    // The count pass fills each row's entry count into `counts` and answers their total, the exact
    // capacity to allocate.
    const std::uint64_t capacity = released([&] { return sec::count_sector(plan, counts, split); });
    CsrMatrix matrix(dim, capacity, plan.real);
    // Templated on the data type so one body serves double and Complex; the count fill_sector
    // answers becomes the matrix's length.
    const auto fill = [&]<class T>() {
        return matrix.fill<T>([&](auto indptr, auto indices, std::span<T> data) {
            return released(
                [&] { return sec::fill_sector(plan, counts, indptr, indices, data, split); });
        });
    };
    // The data type follows plan.real, the same flag the matrix was built with, which fill
    // asserts.
    matrix.set_len(plan.real ? fill.template operator()<double>()
                             : fill.template operator()<Complex>());
    return matrix;
}

}  // namespace tovu::py
