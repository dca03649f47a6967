#pragma once
// Square sparse matrices of complex entries handed to SciPy in compressed sparse rows. The three
// arrays are NumPy's own from the start: the core writes the rows straight into them, and the
// matrix is made from them without another copy.
#include <cstdint>
#include <span>

#include "python/bind/convert.hpp"

namespace tovu::py {

class CsrMatrix {
  public:
    // Arrays for a dim-by-dim matrix with room for `capacity` entries. Sizes that no allocation
    // could satisfy (above the machine's memory and swap, or overflowing) raise MemoryError before
    // anything is allocated, so a hopeless request never starts its work.
    CsrMatrix(std::uint64_t dim, std::uint64_t capacity);

    std::span<std::uint64_t> indptr() const;
    std::span<std::uint64_t> indices() const;
    std::span<Complex> data() const;
    // The number of entries stored (at most the capacity); the arrays are cut to it.
    void set_len(std::uint64_t nnz) { nnz_ = nnz; }

    // scipy.sparse.csr_matrix((data, indices, indptr), (dim, dim)), imported now.
    PyObject* to_scipy();

  private:
    std::uint64_t dim_, capacity_, nnz_ = 0;
    Owned indptr_, indices_, data_;
};

template <>
struct ToPy<CsrMatrix> {
    static PyObject* convert(CsrMatrix&& matrix) { return matrix.to_scipy(); }
};

}  // namespace tovu::py
