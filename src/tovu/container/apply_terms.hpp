#pragma once
// An operator times dense vectors on the whole space of n bits, without its matrix: state u is
// entry u of a vector (bit q of the index is bit q of the state). Past about 20 bits the sparse
// matrix of a Hamiltonian no longer fits in memory while a few vectors of 2^n entries still do,
// and Lanczos solvers and time evolution need nothing but products.
//
// The operator comes as the terms of container/sector_matrix.hpp, grouped by x word. The rows are
// cut into aligned tiles of 2^L rows: the kets a group's x word reaches from a tile form one
// aligned tile too, so every group reads one contiguous stretch of the input per tile while the
// tile's outputs stay in cache. Within a tile the sign (-1)^popcount(z & u) splits into a factor of
// the tile and a factor of u's low L bits; a group of many terms (the diagonal of a molecule has
// hundreds) sums its terms by their low z bits and turns those 2^L sums into its 2^L entries with
// one Walsh-Hadamard transform, L additions per row instead of one per term.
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
    // Per group: its entries on a tile come from the transform (many terms, every value finite,
    // no `need` or `forbid` bit; an infinity would turn into NaN where the terms' own sum is not).
    std::vector<std::uint8_t> by_transform;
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
