#pragma once
// The matrix of a Pauli operator among the basis states of n qubits that have k bits set, in
// compressed sparse rows, without the matrix of the whole space. Under the Jordan-Wigner encoding
// (bit q of a state is the occupation of mode q) these are the states of k particles, and a
// molecule's Hamiltonian is only ever solved there: 10 electrons in 24 spin orbitals are 2 million
// states where the whole space has 16 million.
//
// The basis is every such state in increasing order, which is the colexicographic order of the
// sets of set bits: state s with set bits p_1 < ... < p_k has index sum_j C(p_j, j). Matrix entry
// (r, c) is the element between bra r and ket c, as for the whole space's matrix.
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/errors.hpp"
#include "tovu/qubit/pauli/cmpnt_list.hpp"
#include "tovu/qubit/pauli/sparse_matrix.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::qubit::pauli::sector_matrix {

using Complex = std::complex<double>;
using container::OutOfBounds;
using container::coeffs::ComplexVec;
using container::coeffs::RealVec;

// The states of n_qubit bits with n_set of them set, numbered in increasing order.
class Sector {
  public:
    Sector(std::uint64_t n_qubit, std::uint64_t n_set);  // n_qubit < 64, n_set <= n_qubit
    std::uint64_t n_qubit() const { return n_qubit_; }
    std::uint64_t n_set() const { return n_set_; }
    std::uint64_t dim() const { return binomial(n_qubit_, n_set_); }
    // C(n, k) for n < 64 (every such value fits in a word); 0 when k > n.
    std::uint64_t binomial(std::uint64_t n, std::uint64_t k) const {
        return k > n ? 0 : choose_[n][k];
    }
    // The index of a state of the sector, and the state of an index below dim().
    std::uint64_t rank(std::uint64_t state) const;
    std::uint64_t unrank(std::uint64_t index) const;
    // The next state of the sector after `state` in increasing order (state must not be the last).
    static std::uint64_t next(std::uint64_t state);

  private:
    std::uint64_t n_qubit_, n_set_;
    std::uint64_t choose_[64][65];
};

// The operator prepared for the rows: its terms grouped by x word (an x word moves a ket to one
// bra, so each group makes at most one entry per row), keeping only the x words with as many bits
// inside a state as outside it for some state, that is those of even weight: the others always
// leave the sector. Each term holds its z word and i^popcount(x & z) c, its value on a ket where
// popcount(z & ket) is even (the value is negated where it is odd).
struct SectorPlan {
    struct Term {
        std::uint64_t z;
        Complex value;
    };
    Sector sector;
    bool real = true;                  // every term's value has a zero imaginary part
    std::vector<std::uint64_t> xs;     // the x word of each group, in order of first appearance
    std::vector<std::uint64_t> begin;  // terms of group g: begin[g] .. begin[g + 1]
    std::vector<Term> terms;
    // The groups found from an x word: open addressing over slots of group numbers (`empty` for
    // none), the slot picked by the x word mixed with the process's random key.
    static constexpr std::uint64_t empty = ~std::uint64_t(0);
    std::vector<std::uint64_t> slots;
    // Rows find their entries either by trying every group (`scan`), or by making every x word of
    // weight up to 2 * max_half that moves the row within the sector and looking each up, when
    // those are fewer: a molecule's rows meet a few thousand of its groups' x words, where a
    // Hubbard model's meet only its hoppings.
    std::uint64_t max_half = 0;
    bool scan = true;

    explicit SectorPlan(Sector s) : sector(s) {}
    std::uint64_t n_group() const { return xs.size(); }
    std::uint64_t find(std::uint64_t x) const;  // the group of x word x, or `empty`
};

// The plan of an operator (terms cmpnts[t] with coeffs[t]) on the states with n_set bits set.
// Refuses registers of 64 qubits or more and n_set above the qubit count.
template <class V>
Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList& cmpnts, const V& coeffs,
                                            std::uint64_t n_set);
extern template Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList&, const RealVec&,
                                                            std::uint64_t);
extern template Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList&, const ComplexVec&,
                                                            std::uint64_t);

using sparse_matrix::SparseSplit;

// How the rows are shared among at most max_threads threads (one block: the plain fill).
SparseSplit split_sector(const SectorPlan& plan, unsigned max_threads);

// counts[r] gets the number of entries row r can have (the groups whose x word keeps the row in the
// sector); counts has dim entries. Answers their sum, the room fill_sector needs.
std::uint64_t count_sector(const SectorPlan& plan, std::span<std::uint64_t> counts,
                           SparseSplit split = {});

// The rows into storage the caller provides: indptr with dim + 1 entries, indices and data with
// room for the sum of `counts` (from count_sector). Each row's entries are in increasing column
// order; an entry is the sum, in term order, of its group's terms on the column's ket, and one
// that sums to exactly zero is left out (a NaN stays). T is double when plan.real (the imaginary
// parts are all zero), else Complex. Answers the number of entries stored; every row is computed
// by one thread, so the matrix is the same to the bit on any number of threads.
template <class I, class T>
std::uint64_t fill_sector(const SectorPlan& plan, std::span<const std::uint64_t> counts,
                          std::span<I> indptr, std::span<I> indices, std::span<T> data,
                          SparseSplit split = {});

}  // namespace tovu::qubit::pauli::sector_matrix
