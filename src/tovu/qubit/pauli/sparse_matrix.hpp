#pragma once
// The matrices of a Pauli operator and of a single string over the computational basis, in
// compressed sparse rows, filled on several threads.
//
// Matrix entry (r, c) is the element between bra r and ket c; r and c are dense indices of basis
// states, position 0 being the least significant bit of the index (or, with big_endian, the most
// significant). Dense indices take one word per state, so registers of 64 or more qubits have no
// matrix here.
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/errors.hpp"
#include "tovu/qubit/pauli/cmpnt_list.hpp"
#include "tovu/utils/bits.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::qubit::pauli::sparse_matrix {

using Complex = std::complex<double>;
using container::OutOfBounds;
using container::coeffs::ComplexVec;
using container::coeffs::RealVec;

// Compressed sparse rows of a dim-by-dim matrix, written into storage the caller provides: indptr
// has dim + 1 entries; indices and data have room for the capacity the plan announced. The index
// type I (int32 or int64, as SciPy keeps them) must hold the dimension and the capacity.
template <class I>
struct CsrSpans {
    std::span<I> indptr;
    std::span<I> indices;
    std::span<Complex> data;
};

// The dimension 2^n of a register of n qubits: refused from 64 qubits on.
Result<std::uint64_t, OutOfBounds> matrix_dim(const CmpntList& list);

using utils::bits::saturating_mul;

// The matrix of an operator, prepared from its terms: one x word, z word and coefficient per
// term, and the distinct x words. An x word picks one column per row (column = row XOR x, as
// states), so no row has more entries than there are distinct x words; that bound times dim is the
// room to reserve, known before any entry is computed.
struct SparsePlan {
    struct Term {
        std::uint64_t x, z;
        Complex unit_coeff;   // complex coefficients
        double real_coeff;    // real coefficients
        std::uint64_t group;  // index of the term's x word in `xs`
    };
    std::uint64_t n_qubit = 0;
    std::uint64_t dim = 1;
    bool real = false;
    std::vector<Term> terms;
    std::vector<std::uint64_t> xs;  // distinct x words, ascending

    std::uint64_t capacity() const { return saturating_mul(dim, xs.size()); }
};

template <class V>
Result<SparsePlan, OutOfBounds> plan_sparse(const CmpntList& cmpnts, const V& coeffs);
extern template Result<SparsePlan, OutOfBounds> plan_sparse(const CmpntList&, const RealVec&);
extern template Result<SparsePlan, OutOfBounds> plan_sparse(const CmpntList&, const ComplexVec&);

// How the rows of a matrix are shared among threads: `n_blocks` contiguous blocks of rows (at
// most dim), handed out one at a time to `n_threads` threads. One block is the plain
// single-threaded fill.
struct SparseSplit {
    unsigned n_threads = 1;
    std::uint64_t n_blocks = 1;
};

// The split worth making for `plan` with at most `max_threads` threads: a few blocks per thread,
// so that a thread that started late or runs slowly does not hold the others up; no split when
// the work (rows times terms) is too small to pay for starting threads.
SparseSplit split_sparse(const SparsePlan& plan, unsigned max_threads);

// Fills `out` (room for plan.capacity() entries) row by row and answers the number of entries
// stored. Row r meets x word g in column r XOR y_g (y_g the x word as an index), where the entry
// is the sum, in term order, of i^k c over the terms of that x word, k the phase the string picks
// up on the column's state: the first contribution creates the entry (even a zero), later ones
// are added, and an entry whose sum cancels to exactly zero is dropped (a later term may create it
// again). So an entry reached only by zero coefficients stays, with value 0. Each row writes its
// entries in increasing column order into its own stretch of the storage, and the rows are then
// packed to the front.
//
// With several blocks, the blocks of rows are filled on the threads of `split`, each row by one
// thread alone. Every entry is the same sum of the same terms in the same order, so the matrix is
// the same to the bit whatever the split. Everything the threads use is allocated before any
// starts.
template <class I>
std::uint64_t fill_sparse(const SparsePlan& plan, bool big_endian, CsrSpans<I> out,
                          SparseSplit split = {});

// The matrix of string i: one entry per row, at column row XOR x (as indices), built by doubling
// from row 0. `out` has room for dim entries; answers dim.
template <class I>
std::uint64_t fill_cmpnt_sparse(const CmpntList& list, std::uint64_t i, bool big_endian,
                                CsrSpans<I> out);

using utils::bits::reverse_low_bits;

}  // namespace tovu::qubit::pauli::sparse_matrix
