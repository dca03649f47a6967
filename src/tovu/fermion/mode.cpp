/*
 * Builds mode spaces from a count, a pair count, a Fock-space dimension or a decoded kind, and
 * derives how many modes each holds; the rest is the packed index table. ModeInds keeps n_row_
 * rows of w_ words each in one flat vector. push_iter appends a zeroed row and set_row zeroes an
 * existing one, and both then call pack, which only ORs bits into place, so a row must be zero
 * before it is packed. get and read_row shift and mask the entries back out.
 */
#include "tovu/fermion/mode.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "tovu/utils/capacity.hpp"

namespace tovu::fermion::mode {

Modes Modes::from_pair_count_spin_major(std::uint64_t n) {
    TOVU_ASSERT(pair_count_fits(n));
    return Modes(SpinMajorPairsKind{n});
}

Modes Modes::from_pair_count_spin_minor(std::uint64_t n) {
    TOVU_ASSERT(pair_count_fits(n));
    return Modes(SpinMinorPairsKind{n});
}

Modes Modes::from_fock_space_dim(std::uint64_t dim) {
    if (dim <= 1) return Modes(CountKind{0});
    // highest is floor(log2(dim)). For dim 8 it is 3, and 8 is a power of two, so the space has 3
    // modes; for dim 9 highest is also 3, but 9 is not a power of two, so the space has 4.
    const std::uint64_t highest = 63 - std::countl_zero(dim);
    return Modes(CountKind{std::has_single_bit(dim) ? highest : highest + 1});
}

std::optional<Modes> Modes::from_kind(Kind kind) {
    // Count kinds always fit. Pair kinds fit only when doubling n stays within 64 bits, which is
    // what keeps len() from overflowing.
    const bool fits = std::visit(
        [](const auto& k) {
            if constexpr (std::is_same_v<std::decay_t<decltype(k)>, CountKind>) {
                return true;
            } else {
                return pair_count_fits(k.n);
            }
        },
        kind);
    if (!fits) return std::nullopt;
    return Modes(kind);
}

std::uint64_t Modes::len() const {
    if (const auto* count = std::get_if<CountKind>(&kind_)) return count->n;
    // A pair kind holds n pairs, so the shift gives 2n modes; n is at most UINT64_MAX / 2, so the
    // shift cannot drop a bit.
    return std::visit([](const auto& k) { return k.n; }, kind_) << 1;
}

std::string Modes::debug() const {
    struct {
        std::string operator()(const CountKind& k) const {
            return "Modes(count=" + std::to_string(k.n) + ")";
        }
        std::string operator()(const SpinMajorPairsKind& k) const {
            return "Modes(spin_major_pairs=" + std::to_string(k.n) + ")";
        }
        std::string operator()(const SpinMinorPairsKind& k) const {
            return "Modes(spin_minor_pairs=" + std::to_string(k.n) + ")";
        }
    } visitor;
    return std::visit(visitor, kind_);
}

// ---- packed mode indices ------------------------------------------------------------------------

std::uint64_t bits_per_index(std::uint64_t n_mode) {
    // Zero or one mode still takes one bit per index, because a width of 0 would make per_word
    // divide by zero.
    if (n_mode < 2) return 1;
    // The width is the bit length of n_mode - 1. For 5 modes the largest index is 4 (0b100), so
    // each index takes 3 bits.
    return 64 - std::countl_zero(n_mode - 1);
}

ModeInds::ModeInds(std::uint64_t bits_per_index, std::uint64_t words_per_row)
    : w_(words_per_row), b_(bits_per_index) {
    TOVU_ASSERT(b_ >= 1 && b_ <= 64);
}

ModeInds ModeInds::for_strings(std::uint64_t n_mode, std::uint64_t capacity) {
    const std::uint64_t b = mode::bits_per_index(n_mode);
    const std::uint64_t per_word = 64 / b;
    // This is ceil(capacity / per_word). For 6 modes b is 3 and a word holds 21 entries, so a
    // capacity of 30 needs 1 + 1 = 2 words.
    return ModeInds(b, capacity / per_word + (capacity % per_word != 0));
}

void ModeInds::pack(std::uint64_t r, std::uint64_t start, std::span<const std::uint64_t> inds) {
    TOVU_ASSERT(start + inds.size() <= row_capacity());
    const std::uint64_t e = per_word();
    std::uint64_t* const row = words_.data() + r * w_;
    for (std::uint64_t k = 0; k < inds.size(); ++k) {
        const std::uint64_t i = start + k;
        // Entry i goes in word i / e at bit b * (i % e). The OR assumes that slot is zero, and the
        // mask keeps an oversized value out of the neighbouring entries.
        row[i / e] |= (inds[k] & mask()) << (b_ * (i % e));
    }
}

void ModeInds::push_vec(std::span<const std::uint64_t> inds) { push_iter(inds, {}); }

void ModeInds::push_iter(std::span<const std::uint64_t> first,
                         std::span<const std::uint64_t> second) {
    TOVU_ASSERT(first.size() + second.size() <= row_capacity());
    // Checks that (n_row_ + 1) * w_ neither overflows nor exceeds the vector's limit before
    // multiplying. Zero-width rows skip the check because they never add words.
    if (w_ != 0 && n_row_ + 1 > words_.max_size() / w_) throw std::length_error("mode index table");
    // Reserving first means the resize below cannot allocate. n_row_ rises only after the storage
    // exists, so a failed reservation leaves the table unchanged.
    utils::reserve_geometric(words_, (n_row_ + 1) * w_);
    words_.resize((n_row_ + 1) * w_, 0);  // within the reserved room: cannot fail
    ++n_row_;
    pack(n_row_ - 1, 0, first);
    pack(n_row_ - 1, first.size(), second);
}

void ModeInds::set_row(std::uint64_t r, std::span<const std::uint64_t> inds) {
    TOVU_ASSERT(r < n_row_ && inds.size() <= row_capacity());
    // Zeroing first is required because pack only sets bits; otherwise entries of the old row
    // would survive.
    std::fill_n(words_.data() + r * w_, w_, 0);
    pack(r, 0, inds);
}

std::uint64_t ModeInds::get(std::uint64_t r, std::uint64_t k) const {
    const std::uint64_t e = per_word();
    // With b = 3 (21 entries per word), entry 22 of row r is in word r * w_ + 1, at bits 3..5.
    return (words_[r * w_ + k / e] >> (b_ * (k % e))) & mask();
}

std::vector<std::uint64_t> ModeInds::read_row(std::uint64_t r, std::uint64_t k) const {
    std::vector<std::uint64_t> out;
    // Asking for zero entries returns an empty vector before r is checked.
    if (k == 0) return out;
    TOVU_ASSERT(r < n_row_ && k <= row_capacity());
    out.reserve(k);
    for (std::uint64_t i = 0; i < k; ++i) out.push_back(get(r, i));
    return out;
}

}  // namespace tovu::fermion::mode
