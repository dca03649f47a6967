#pragma once
// The matrix of an operator among the basis states of n bits that have k of them set, in
// compressed sparse rows, without the matrix of the whole space: the states of k particles when
// bit q is the occupation of mode q (the Jordan-Wigner basis). A molecule's Hamiltonian is only
// ever solved there: 10 electrons in 24 spin orbitals are 2 million states where the whole space
// has 16 million.
//
// The operator comes as terms that each move a ket u to the bra u XOR x with a sign
// (-1)^popcount(z & u), where u has every bit of `need` and none of `forbid`: a Pauli string
// (x, z) with its phase folded into the value, or a normal-ordered fermionic product with the
// Jordan-Wigner sign. The kinds build their terms (qubit/pauli and fermion/op/normal) and this
// engine, which knows no kind, groups them and fills the rows.
//
// The basis is every state of the sector in increasing order, which is the colexicographic order
// of the sets of set bits: state s with set bits p_1 < ... < p_k has index sum_j C(p_j, j). Matrix
// entry (r, c) is the element between bra r and ket c, as for the whole space's matrix.
#include <bit>
#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "tovu/container/errors.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::container::sector_matrix {

using Complex = std::complex<double>;

// The states of n_qubit bits with n_set of them set, numbered in increasing order; or, for a spin
// sector, those of them with exactly n_odd set bits at odd positions (the spin-down orbitals when
// mode 2p is orbital p spin up and 2p + 1 spin down), numbered in increasing order too.
class Sector {
  public:
    // n_qubit < 64, n_set <= n_qubit; with n_odd, also n_odd <= n_set, n_set - n_odd at most the
    // even positions and n_odd at most the odd ones.
    Sector(std::uint64_t n_qubit, std::uint64_t n_set, std::optional<std::uint64_t> n_odd = {});
    std::uint64_t n_qubit() const { return n_qubit_; }
    std::uint64_t n_set() const { return n_set_; }
    std::uint64_t n_odd() const { return n_odd_; }  // for a spin sector
    bool is_spin() const { return spin_; }
    std::uint64_t dim() const {
        return spin_
                   ? binomial((n_qubit_ + 1) / 2, n_set_ - n_odd_) * binomial(n_qubit_ / 2, n_odd_)
                   : binomial(n_qubit_, n_set_);
    }
    // C(n, k) for n < 64 (every such value fits in a word); 0 when k > n.
    std::uint64_t binomial(std::uint64_t n, std::uint64_t k) const {
        return k > n ? 0 : choose_[n][k];
    }
    // Whether a state with n_set bits set is in the sector (always, unless it is a spin sector).
    bool holds(std::uint64_t state) const {
        return !spin_ || std::popcount(state & odd_bits) == static_cast<int>(n_odd_);
    }
    // The index of a state of the sector, and the state of an index below dim().
    std::uint64_t rank(std::uint64_t state) const;
    std::uint64_t unrank(std::uint64_t index) const;
    // The next state of the sector after `state` in increasing order (not after the last).
    std::uint64_t next(std::uint64_t state, std::uint64_t index) const;
    static constexpr std::uint64_t odd_bits = 0xAAAAAAAAAAAAAAAAULL;

  private:
    // The count a set bit p adds to the rank of a spin sector's state, with e set even bits and o
    // set odd bits at positions up to p: C((p + 1) / 2, e) C(p / 2, o), the states that agree
    // above p and have p clear.
    std::uint64_t spin_term(std::uint64_t p, std::uint64_t e, std::uint64_t o) const {
        return spin_terms_[(p * (n_set_ - n_odd_ + 1) + e) * (n_odd_ + 1) + o];
    }

    std::uint64_t n_qubit_, n_set_, n_odd_ = 0;
    bool spin_ = false;
    std::uint64_t choose_[64][65];
    std::vector<std::uint64_t> spin_terms_;
};

// One term of an operator on the states of the sector (see the top of this file).
struct Term {
    std::uint64_t x, z, need, forbid;
    Complex value;
};

// An operator's terms grouped by x word (an x word moves a ket to one bra, so each group makes at
// most one entry per row). Within a group the terms keep their order.
struct TermGroups {
    bool real = true;                  // every term's value has a zero imaginary part
    bool conditional = false;          // some term has a `need` or `forbid` bit
    std::vector<std::uint64_t> xs;     // the x word of each group, in order of first appearance
    std::vector<std::uint64_t> begin;  // terms of group g: begin[g] .. begin[g + 1]
    std::vector<Term> terms;
    // The groups found from an x word: open addressing over slots of group numbers (`empty` for
    // none), the slot picked by the x word mixed with the process's random key.
    static constexpr std::uint64_t empty = ~std::uint64_t(0);
    std::vector<std::uint64_t> slots;
    std::uint64_t max_half = 0;  // half the largest weight of an x word

    std::uint64_t n_group() const { return xs.size(); }
    std::uint64_t find(std::uint64_t x) const;  // the group of x word x, or `empty`
};

// The terms grouped, in linear time whatever the x words (their slots are keyed per process).
TermGroups group_terms(std::vector<Term> terms);

// The operator prepared for the rows of a sector: its groups, keeping only the x words of even
// weight: the others always leave the sector.
struct SectorPlan : TermGroups {
    Sector sector;
    // Rows find their entries either by trying every group (`scan`), or by making every x word of
    // weight up to 2 * max_half that moves the row within the sector and looking each up, when
    // those are fewer: a molecule's rows meet a few thousand of its groups' x words, where a
    // Hubbard model's meet only its hoppings.
    bool scan = true;

    explicit SectorPlan(Sector s) : sector(s) {}
};

// Where a sector lies: n_set bits set, and with n_odd that many of them at odd positions.
struct SectorSpec {
    std::uint64_t n_set;
    std::optional<std::uint64_t> n_odd;
};

// The terms of an operator on n_qubit bits, grouped for a sector. Refuses 64 bits or more, and
// counts that no state of n_qubit bits has (OutOfBounds).
Result<SectorPlan, OutOfBounds> plan_sector(std::uint64_t n_qubit, SectorSpec spec,
                                            std::vector<Term> terms);

// How the rows are shared: `n_blocks` contiguous blocks of rows handed out one at a time to
// `n_threads` threads (one block: the plain fill on the calling thread).
struct Split {
    unsigned n_threads = 1;
    std::uint64_t n_blocks = 1;
};

// The split worth making for `plan` with at most max_threads threads: none when the work is too
// small to pay for starting threads.
Split split_sector(const SectorPlan& plan, unsigned max_threads);

// counts[r] gets the number of entries row r can have (the groups whose x word keeps the row in the
// sector); counts has dim entries. Answers their sum, the room fill_sector needs.
std::uint64_t count_sector(const SectorPlan& plan, std::span<std::uint64_t> counts,
                           Split split = {});

// The rows into storage the caller provides: indptr with dim + 1 entries, indices and data with
// room for the sum of `counts` (from count_sector). Each row's entries are in increasing column
// order; an entry is the sum, in term order, of its group's terms that apply to the column's ket,
// and one that sums to exactly zero is left out (a NaN stays). T is double when plan.real (the
// imaginary parts are all zero), else Complex. Answers the number of entries stored; every row is
// computed by one thread, so the matrix is the same to the bit on any number of threads.
template <class I, class T>
std::uint64_t fill_sector(const SectorPlan& plan, std::span<const std::uint64_t> counts,
                          std::span<I> indptr, std::span<I> indices, std::span<T> data,
                          Split split = {});

// The entries' type of a product of a matrix of C entries with a vector of V entries: double only
// when both are.
template <class C, class V>
using ProductOf =
    std::conditional_t<std::is_same_v<C, double> && std::is_same_v<V, double>, double, Complex>;

// y += c * x as the plain formula (a.re b.re - a.im b.im, ...), as NumPy and SciPy multiply: no
// rescue of infinities, whose checks would cost more than the product in the hot loops.
template <class O, class C, class V>
inline void add_product(O& y, const C& c, const V& x) {
    if constexpr (std::is_same_v<C, Complex> && std::is_same_v<V, Complex>) {
        y = O(y.real() + (c.real() * x.real() - c.imag() * x.imag()),
              y.imag() + (c.real() * x.imag() + c.imag() * x.real()));
    } else {
        y += c * x;
    }
}

// out = M @ in without storing M, the matrix fill_sector would make: in and out hold n_vec columns
// of dim rows each, row-major (entry (r, j) at r * n_vec + j). C is double when plan.real (the
// imaginary parts are all zero), else Complex; V, the input's type, double or Complex. Row r of out
// is the sum over its entries, in the order fill_sector meets them before sorting, of the entry
// times the input's row of its column; an entry that sums to exactly zero adds nothing (as it is
// not stored), so a NaN or an infinity of the input reaches only the rows whose entries meet it.
// Every row is computed by one thread: the same to the bit on any number of threads. `out` is
// written only; it may not overlap `in`.
template <class C, class V>
void apply_sector(const SectorPlan& plan, std::span<const V> in, std::span<ProductOf<C, V>> out,
                  std::uint64_t n_vec, Split split = {});

}  // namespace tovu::container::sector_matrix
