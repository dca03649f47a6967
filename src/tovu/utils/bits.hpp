#pragma once
// Word arithmetic that several parts of the core share: words for a number of bits, the mask of a
// partly used last word, reversing the low bits of a word, and products that must not wrap.
#include <bit>
#include <cstdint>
#include <optional>

namespace tovu::utils::bits {

// ceil(n / d), for d > 0, without overflow.
constexpr std::uint64_t ceil_div(std::uint64_t n, std::uint64_t d) { return n / d + (n % d != 0); }

// Words needed for n_bit bits: ceil(n_bit / 64).
constexpr std::uint64_t words_for_bits(std::uint64_t n_bit) { return ceil_div(n_bit, 64); }

// The bits of the last word that lie below n_bit: all of them when n_bit fills whole words. Bits
// outside this mask stay zero so rows compare and hash word by word.
constexpr std::uint64_t last_word_mask(std::uint64_t n_bit) {
    // Shift out the 64 - n_bit % 64 unused bits; that count is (-n_bit) % 64, which is 0 (keep all)
    // when n_bit is a multiple of 64.
    return ~std::uint64_t(0) >> ((std::uint64_t(0) - n_bit) % 64);
}

// Bit j of `value` (j < n_bit) moves to bit n_bit - 1 - j; bits at n_bit and above are dropped.
// For 0 <= n_bit <= 64 (0 gives 0): swaps of ever larger groups, then of the bytes.
constexpr std::uint64_t reverse_low_bits(std::uint64_t value, std::uint64_t n_bit) {
    if (n_bit == 0) return 0;
    std::uint64_t v = value;
    v = ((v >> 1) & 0x5555555555555555ULL) | ((v & 0x5555555555555555ULL) << 1);
    v = ((v >> 2) & 0x3333333333333333ULL) | ((v & 0x3333333333333333ULL) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((v & 0x0F0F0F0F0F0F0F0FULL) << 4);
    return std::byteswap(v) >> (64 - n_bit);
}

// a * b, or nothing when the product does not fit 64 bits.
constexpr std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
    return out;
}

// a * b, or the largest value when the product does not fit.
constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    return checked_mul(a, b).value_or(~std::uint64_t(0));
}

}  // namespace tovu::utils::bits
