#include "tovu/container/bit_matrix.hpp"

namespace tovu::container {

namespace {

// The largest index of a list of n elements, taking an empty list as reaching index 0 so that it
// is still rejected by a matrix of 0 bits.
constexpr std::uint64_t last_index_or_zero(std::uint64_t n) { return n - (n != 0); }

}  // namespace

void BitMatrix::reformat(std::uint64_t new_n_bit) {
    const std::uint64_t new_width = words_for_bits(new_n_bit);
    if (new_n_bit >= n_bit && new_width == width()) {
        // The added bits lie in the zero tail of each last word already.
        n_bit = new_n_bit;
        return;
    }
    // Clear the old tail first: a row word that kept stray bits there would otherwise show them as
    // new bits once the rows widen.
    for (std::uint64_t r = 0; r < n_row(); ++r) clear_bits_above_n_bit(r);
    table.reformat(new_width);
    n_bit = new_n_bit;
    for (std::uint64_t r = 0; r < n_row(); ++r) clear_bits_above_n_bit(r);
}

Result<void, OutOfBounds> assign_bit_row_vec(std::span<std::uint64_t> words, std::uint64_t n_bit,
                                             std::span<const bool> bits) {
    const std::uint64_t last = last_index_or_zero(bits.size());
    if (last >= n_bit) return unexpected(OutOfBounds{last, n_bit, Dimension::Bit});
    std::ranges::fill(words, 0);
    for (std::uint64_t i = 0; i < bits.size(); ++i)
        words[i / 64] |= std::uint64_t(bits[i]) << (i % 64);
    return {};
}

Result<void, OutOfBounds> assign_bit_row_set(std::span<std::uint64_t> words, std::uint64_t n_bit,
                                             std::span<const std::uint64_t> positions) {
    const std::uint64_t largest = positions.empty() ? 0 : std::ranges::max(positions);
    if (largest >= n_bit) return unexpected(OutOfBounds{largest, n_bit, Dimension::Bit});
    std::ranges::fill(words, 0);
    for (const std::uint64_t bit : positions) words[bit / 64] |= std::uint64_t(1) << (bit % 64);
    return {};
}

std::vector<std::uint64_t> bit_row_to_set(std::span<const std::uint64_t> words) {
    std::size_t count = 0;
    for (const std::uint64_t w : words) count += std::popcount(w);
    std::vector<std::uint64_t> set;
    set.reserve(count);
    for (std::uint64_t k = 0; k < words.size(); ++k) {
        // Peel off the lowest set bit until the word is empty.
        for (std::uint64_t w = words[k]; w != 0; w &= w - 1)
            set.push_back(64 * k + std::uint64_t(std::countr_zero(w)));
    }
    return set;
}

Result<void, OutOfBounds> BitMatrix::assign_vec(std::uint64_t r, std::span<const bool> bits) {
    if (auto ok = check_row(r); !ok) return ok;
    return assign_bit_row_vec(row_mut(r), n_bit, bits);
}

Result<void, OutOfBounds> BitMatrix::assign_set(std::uint64_t r,
                                                std::span<const std::uint64_t> positions) {
    if (auto ok = check_row(r); !ok) return ok;
    return assign_bit_row_set(row_mut(r), n_bit, positions);
}

std::vector<std::uint64_t> BitMatrix::to_set(std::uint64_t r) const {
    return bit_row_to_set(row(r));
}

std::vector<std::uint8_t> BitMatrix::to_matrix() const {
    std::vector<std::uint8_t> dense(n_row() * n_bit);
    std::uint8_t* out = dense.data();
    for (std::uint64_t r = 0; r < n_row(); ++r)
        for (std::uint64_t bit = 0; bit < n_bit; ++bit) *out++ = get_bit_unchecked(r, bit);
    return dense;
}

std::string BitMatrix::fmt_elem(std::uint64_t r) const {
    TOVU_ASSERT(r < n_row());
    std::string text;
    text.reserve(2 + 3 * n_bit);
    text += '[';
    for (std::uint64_t bit = 0; bit < n_bit; ++bit) {
        if (bit != 0) text += ", ";
        text += get_bit_unchecked(r, bit) ? '1' : '0';
    }
    text += ']';
    return text;
}

}  // namespace tovu::container
