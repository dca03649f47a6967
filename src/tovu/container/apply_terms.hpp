#pragma once
// An operator times dense vectors on the whole space of n bits, without its matrix: state u is
// entry u of a vector (bit q of the index is bit q of the state). Past about 20 bits the sparse
// matrix of a Hamiltonian no longer fits in memory while a few vectors of 2^n entries still do,
// and Lanczos solvers and time evolution need nothing but products.
//
// The operator comes as the terms of container/sector_matrix.hpp, grouped by x word. The rows are
// cut into aligned tiles of 2^L rows: the kets a group's x word reaches from a tile form one
// aligned tile too, so every group reads one contiguous stretch of the input per tile while the
// tile's outputs stay in cache. Within a tile, u = base | low with the tile's high bits fixed, and
// a group takes the cheapest of three ways to its entries:
// - by cubes: the terms of a group differ in their z words (and their `need` and `forbid` bits)
//   at a few positions, those of its x word for a molecule's excitations. With the positions of
//   the tile fixed to a pattern A, the group's entry is one value e_A times the sign
//   (-1)^popcount(z_0 & u) of its first term; the rows of each pattern are enumerated as a cube
//   and cost a few operations each, whatever the number of terms. The sum e_A is the terms' own
//   sum in order, so the entries equal the term-by-term ones to the bit.
// - by transform: a group of many terms whose z words differ everywhere (the diagonal of a
//   molecule has hundreds) sums its terms by their low z bits and turns those 2^L sums into its
//   2^L entries with one Walsh-Hadamard transform, L additions a row instead of one a term.
// - term by term, for the rest.
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "tovu/container/errors.hpp"
#include "tovu/container/sector_matrix.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::container::apply_terms {

using sector_matrix::Complex;
using sector_matrix::ProductOf;
using sector_matrix::Term;
using sector_matrix::TermGroups;

// The operator prepared for products on the whole space of n_qubit bits.
struct SpacePlan : TermGroups {
    std::uint64_t n_qubit = 0;
    unsigned tile_bits = 0;  // L: tiles of 2^L rows
    enum Way : std::uint8_t { by_terms, by_cubes, by_transform };
    // Per group: the way to its entries on a tile. The transform needs finite values (an
    // infinity would turn into NaN where the terms' own sum is not) and no `need` or `forbid`.
    std::vector<Way> ways;
    // Per group: the low positions at which its terms' z, `need` or `forbid` bits differ.
    std::vector<std::uint64_t> varying;
    // The groups in the order the rows take them: by the high bits of their x words (stable), so
    // that the groups reading one tile of kets follow each other while it is in cache.
    std::vector<std::uint64_t> order;
};

// The largest space a plan takes: 2^62 entries is already beyond any index of a vector.
inline constexpr std::uint64_t max_space_bits = 62;

// The terms grouped for the whole space of n_qubit bits (at most max_space_bits, else
// OutOfBounds); no term is left out.
Result<SpacePlan, OutOfBounds> plan_space(std::uint64_t n_qubit, std::vector<Term> terms);

// out = H @ in for n_vec columns of 2^n_qubit rows, row-major (entry (u, j) at u * n_vec + j), on
// up to max_threads threads. C is double when plan.real, else Complex; V, the input's type, double
// or Complex. A row's entries add up group by group in the plan's order; an entry that sums to
// exactly zero adds nothing, as the sparse matrix does not store it. Every tile of rows is
// computed by one thread: the same to the bit on any number of threads. `out` is written only; it
// may not overlap `in`.
template <class C, class V>
void apply_space(const SpacePlan& plan, std::span<const V> in, std::span<ProductOf<C, V>> out,
                 std::uint64_t n_vec, unsigned max_threads);

// <psi| H |psi> = sum over u of conj(psi[u]) (H psi)[u], never storing H psi: each tile's rows are
// made in a scratch tile and summed at once, and the tiles' sums are added in tile order, so the
// answer is the same to the bit on any number of threads.
template <class C, class V>
Complex expect_space(const SpacePlan& plan, std::span<const V> psi, unsigned max_threads);

}  // namespace tovu::container::apply_terms
