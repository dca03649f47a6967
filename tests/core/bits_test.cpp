/*
 * Checks the bit helpers at their edges: reversing the low n bits against a bit-by-bit loop, word
 * counts and last-word masks, division that rounds up, and products that report or saturate on
 * overflow.
 */
#include "tovu/utils/bits.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace tovu::utils::bits {
namespace {

TEST(Bits, ReverseLowBitsAgainstBitByBit) {
    std::mt19937_64 rng(3);
    // Reversing zero bits yields 0, even from an all-ones input.
    EXPECT_EQ(reverse_low_bits(~0ULL, 0), 0u);
    for (std::uint64_t n = 1; n <= 64; ++n) {
        const std::uint64_t v = rng();
        std::uint64_t expected = 0;
        for (std::uint64_t j = 0; j < n; ++j) expected |= ((v >> j) & 1) << (n - 1 - j);
        EXPECT_EQ(reverse_low_bits(v, n), expected) << n;
    }
}

TEST(Bits, WordsMasksAndCheckedProducts) {
    EXPECT_EQ(words_for_bits(0), 0u);
    EXPECT_EQ(words_for_bits(64), 1u);
    EXPECT_EQ(words_for_bits(65), 2u);
    EXPECT_EQ(last_word_mask(64), ~std::uint64_t(0));
    EXPECT_EQ(last_word_mask(3), 0b111u);
    // (2^64 - 1) / 2 rounds up to exactly 2^63, without overflowing on the way.
    EXPECT_EQ(ceil_div(~std::uint64_t(0), 2), std::uint64_t(1) << 63);
    // 2^32 * 2^32 = 2^64 does not fit, so checked_mul returns no value.
    EXPECT_EQ(checked_mul(std::uint64_t(1) << 32, std::uint64_t(1) << 32), std::nullopt);
    EXPECT_EQ(checked_mul(3, 5), 15u);
    // 2^63 * 3 overflows, so saturating_mul gives the largest value.
    EXPECT_EQ(saturating_mul(std::uint64_t(1) << 63, 3), ~std::uint64_t(0));
}

}  // namespace
}  // namespace tovu::utils::bits
