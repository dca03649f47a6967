#pragma once
// Square sparse matrices of complex or real entries handed to SciPy in compressed sparse rows. The
// three arrays are NumPy's own from the start: the core writes the rows straight into them, and the
// matrix is made from them without another copy.
#include <cstdint>
#include <span>
#include <type_traits>

#include "python/bind/convert.hpp"
#include "tovu/container/sector_matrix.hpp"
#include "tovu/utils/errors.hpp"

namespace tovu::py {

class CsrMatrix {
  public:
    // Arrays for a dim-by-dim matrix with room for `capacity` entries. Sizes that no allocation
    // could satisfy (above the machine's memory and swap, or overflowing) raise MemoryError before
    // anything is allocated, so a hopeless request never starts its work.
    CsrMatrix(std::uint64_t dim, std::uint64_t capacity, bool real = false);

    // Raises MemoryError when a matrix of this size could never be allocated (what the constructor
    // checks), so a caller can refuse before it starts the work that finds the capacity.
    static void check_fits(std::uint64_t dim, std::uint64_t capacity, bool real);

    // Calls fill(indptr, indices, data) with the index arrays as int32 when the dimension and the
    // capacity allow it (SciPy would otherwise copy them down), else as int64; answers its result.
    // The data as T: Complex, or double for a matrix made real.
    template <class T = Complex, class Fill>
    auto fill(Fill&& f) const {
        static_assert(std::is_same_v<T, Complex> || std::is_same_v<T, double>);
        TOVU_ASSERT((real_ == std::is_same_v<T, double>));
        const std::span<T> values = span_of<T>(data_, capacity_);
        if (narrow_)
            return f(span_of<std::int32_t>(indptr_, dim_ + 1),
                     span_of<std::int32_t>(indices_, capacity_), values);
        return f(span_of<std::int64_t>(indptr_, dim_ + 1),
                 span_of<std::int64_t>(indices_, capacity_), values);
    }
    // The number of entries stored (at most the capacity); the arrays are cut to it.
    void set_len(std::uint64_t nnz) { nnz_ = nnz; }

    // scipy.sparse.csr_matrix((data, indices, indptr), (dim, dim)), imported now.
    PyObject* to_scipy();

  private:
    static void* raw(const Owned& arr);
    template <class T>
    static std::span<T> span_of(const Owned& arr, std::uint64_t len) {
        return {static_cast<T*>(raw(arr)), static_cast<std::size_t>(len)};
    }

    std::uint64_t dim_, capacity_, nnz_ = 0;
    bool narrow_;  // int32 index arrays
    bool real_;    // float64 data
    Owned indptr_, indices_, data_;
};

// The matrix of a planned operator among the states of its sector: a counting pass finds each
// row's room, so the arrays are allocated once at their final size (less the entries that sum to
// zero), then the rows are filled; both passes on several threads, without the interpreter lock.
// Real when every term's value is, which halves the data and lets SciPy's real solvers run.
CsrMatrix sector_to_csr(const container::sector_matrix::SectorPlan& plan);

template <>
struct ToPy<CsrMatrix> {
    static PyObject* convert(CsrMatrix&& matrix) { return matrix.to_scipy(); }
};

}  // namespace tovu::py
