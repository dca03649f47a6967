// Packed bit and two-bit vectors: element layout, growth across word boundaries, and the zero
// bits beyond the length.
#include "tovu/container/bit_vec.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tovu/container/pack.hpp"
#include "tovu/container/two_bit_vec.hpp"

namespace tovu::container {
namespace {

// Element i must sit at bit i % 64 of word i / 64, counting from the least significant bit. After
// push i the word count is i / 64 + 1, so a new word opens exactly at lengths 65 and 129.
TEST(BitVec, PushGrowsOneWordPer64ElementsAndStoresEachBitInPlace) {
    std::mt19937_64 rng(7);
    BitVec v;
    std::vector<bool> model;
    for (std::uint64_t i = 0; i < 130; ++i) {
        const bool bit = rng() & 1;
        v.push(bit);
        model.push_back(bit);
        ASSERT_EQ(v.len, i + 1);
        ASSERT_EQ(v.words.size(), i / 64 + 1);
    }
    for (std::uint64_t i = 0; i < model.size(); ++i) {
        EXPECT_EQ(v.get(i), model[i]) << i;
        EXPECT_EQ((v.words[i / 64] >> (i % 64)) & 1, model[i]) << i;
    }
    // 130 = 2 * 64 + 2, so word 2 holds only bits 0 and 1. Shifting right by 2 must leave zero,
    // which shows that push keeps the bits past the length clear.
    EXPECT_EQ(v.words[2] >> 2, 0u);
}

TEST(BitVec, NewAndResizeKeepBitsBeyondTheLengthZero) {
    // 65 bits need two words (64 + 1), and a new vector starts with both of them zero.
    const BitVec zeros = BitVec::new_with_len(65);
    EXPECT_EQ(zeros.len, 65u);
    EXPECT_EQ(zeros.words, (std::vector<std::uint64_t>{0, 0}));
    // A zero-length vector holds no words at all.
    EXPECT_TRUE(BitVec::new_with_len(0).words.empty());

    BitVec v = BitVec::new_with_len(130);
    for (std::uint64_t i = 0; i < v.len; ++i) v.set(i, true);
    // 130 set bits fill two whole words and only the low two bits of the third.
    EXPECT_EQ(v.words, (std::vector<std::uint64_t>{~0ULL, ~0ULL, 0b11}));
    v.resize(65);
    // Shrinking to 65 drops the third word and clears bits 1..63 of the second, so only bit 64
    // survives.
    EXPECT_EQ(v.words, (std::vector<std::uint64_t>{~0ULL, 1}));
    v.resize(130);
    // Growing back to 130 appends a zero word and does not bring back the bits that were cleared.
    EXPECT_EQ(v.words, (std::vector<std::uint64_t>{~0ULL, 1, 0}));
    v.resize(3);
    v.push(false);
    BitVec expected = BitVec::new_with_len(4);
    for (std::uint64_t i = 0; i < 3; ++i) expected.set(i, true);
    // The result equals a fresh 4-element vector with bits 0..2 set. So resize(3) must have
    // cleared every bit above 2 before push(false) wrote bit 3.
    EXPECT_EQ(v, expected);
    v.set(1, false);
    // Clearing bit 1 of 0b0111 leaves 0b0101.
    EXPECT_EQ(v.words, (std::vector<std::uint64_t>{0b0101}));
}

// Each case starts from 0b101 with length 3. iadd must return whether the index lies inside the
// length, and leave the word as the table gives.
TEST(BitVec, IaddFlipsInRangeAndIgnoresIndicesPastTheLength) {
    struct Case {
        std::uint64_t index;
        bool bit, in_range;
        std::uint64_t word0_after;
    };
    // Starting from a 3-element vector holding 1, 0, 1.
    const Case cases[] = {
        {0, true, true, 0b100},      {1, true, true, 0b111},  {2, false, true, 0b101},
        {3, true, false, 0b101},     {5, true, false, 0b101}, {64, true, false, 0b101},
        {~0ULL, true, false, 0b101},
    };
    for (const Case c : cases) {
        BitVec v = BitVec::new_with_len(3);
        v.set(0, true);
        v.set(2, true);
        // iadd XORs the bit in. On 0b101, adding true at index 0 gives 0b100 and adding true at
        // index 1 gives 0b111, while adding false at index 2 leaves 0b101.
        EXPECT_EQ(v.iadd(c.index, c.bit), c.in_range) << c.index;
        EXPECT_EQ(v.words, (std::vector<std::uint64_t>{c.word0_after})) << c.index;
        // Indices past the length, up to ~0ULL, neither grow the vector nor write into word 0.
        EXPECT_EQ(v.len, 3u);
    }
}

// Index 3 equals the length, so set and get throw, and the spare bits 3..63 of the only word stay
// zero.
TEST(BitVec, UncheckedAccessPastTheLengthIsAnInternalError) {
    BitVec v = BitVec::new_with_len(3);
    EXPECT_THROW(v.set(3, true), InternalError);
    EXPECT_THROW((void)v.get(3), InternalError);
    EXPECT_EQ(v.words, (std::vector<std::uint64_t>{0}));
}

TEST(TwoBitVec, PushKeepsTheLowTwoBitsAndPacks32ElementsPerWord) {
    TwoBitVec v;
    std::vector<std::uint8_t> model;
    for (std::uint64_t i = 0; i < 70; ++i) {
        const std::uint64_t value = i * 5 + 2;  // cycles through all of 0..3, with high bits set
        v.push(value);
        // The model keeps only value & 3. For example, i = 1 pushes 7 and expects 3.
        model.push_back(value & 3);
        ASSERT_EQ(v.len(), i + 1);
        // n_bit counts bits, not elements, so it is always twice the length.
        ASSERT_EQ(v.n_bit, 2 * (i + 1));
        // A word holds 32 two-bit elements, so element i lives at bit 2 * i % 64 of word 2 * i /
        // 64.
        ASSERT_EQ(v.words.size(), i / 32 + 1);
    }
    for (std::uint64_t i = 0; i < model.size(); ++i) {
        EXPECT_EQ(v.get(i), model[i]) << i;
        EXPECT_EQ((v.words[2 * i / 64] >> (2 * i % 64)) & 3, model[i]) << i;
    }
    // 70 elements take 140 bits, and word 2 holds 140 - 128 = 12 of them. Every bit from 12 upward
    // must still be zero.
    EXPECT_EQ(v.words[2] >> 12, 0u);
}

TEST(TwoBitVec, SetTouchesOnlyItsOwnElement) {
    // 40 elements need 80 bits, which means two words.
    TwoBitVec v = TwoBitVec::new_with_len(40);
    EXPECT_EQ(v.n_bit, 80u);
    EXPECT_EQ(v.words.size(), 2u);
    // Filling every element with 3 sets all 80 bits, so the next two writes can show which bits
    // they touch.
    for (std::uint64_t i = 0; i < 40; ++i) v.set(i, 3);
    v.set(31, 0b110);  // stores 2
    v.set(32, 1);
    for (std::uint64_t i = 0; i < 40; ++i) {
        const std::uint8_t expected = i == 31 ? 2 : i == 32 ? 1 : 3;
        EXPECT_EQ(v.get(i), expected) << i;
    }
    // Element 31 occupies bits 62 and 63 of word 0. Writing 2 (0b10) over 3 clears bit 62 and
    // nothing else.
    EXPECT_EQ(v.words[0], ~0ULL ^ (1ULL << 62));
    // Word 1 holds elements 32..39 in its low 16 bits. Writing 1 (0b01) into element 32 clears
    // only bit 1.
    EXPECT_EQ(v.words[1], 0xffffULL ^ 0b10);
}

TEST(TwoBitVec, ResizeClearsElementsBeyondTheLength) {
    TwoBitVec v = TwoBitVec::new_with_len(33);
    for (std::uint64_t i = 0; i < 33; ++i) v.set(i, 3);
    // Shrinking from 33 to 31 elements leaves 62 bits. The second word is dropped and bits 62 and
    // 63 of the first are cleared, which leaves ~0 >> 2.
    v.resize(31);
    EXPECT_EQ(v.n_bit, 62u);
    EXPECT_EQ(v.words, (std::vector<std::uint64_t>{~0ULL >> 2}));
    v.resize(33);
    // Growing back appends a zero word, so elements 31 and 32 read as 0 instead of their old value
    // 3.
    EXPECT_EQ(v.words, (std::vector<std::uint64_t>{~0ULL >> 2, 0}));
    TwoBitVec expected = TwoBitVec::new_with_len(33);
    for (std::uint64_t i = 0; i < 31; ++i) expected.set(i, 3);
    EXPECT_EQ(v, expected);
    // An all-zero vector of the same length compares unequal, so equality depends on the stored
    // elements.
    EXPECT_NE(v, TwoBitVec::new_with_len(33));
    EXPECT_THROW(v.set(33, 1), InternalError);
}

// Bytes 0/1 pack like any bytes; the first byte above 1 is reported wherever it sits in a word;
// unpacking gives back the bytes.
TEST(Pack, BinaryBytesRoundTripAndReportTheFirstByteAboveOne) {
    // For each length, random 0/1 bytes must pack to bit i % 64 of word i / 64. The packer returns
    // n when no byte exceeds 1.
    std::mt19937_64 rng(13);
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 63u, 64u, 65u, 130u, 1000u}) {
        // back starts filled with 7, so any byte that unpack_bits fails to write breaks the
        // comparison.
        std::vector<std::uint8_t> bytes(n), back(n, 7);
        for (auto& b : bytes) b = std::uint8_t(rng() & 1);
        std::vector<std::uint64_t> bits((n + 63) / 64, 0);
        EXPECT_EQ(pack_binary_bytes(bytes.data(), n, bits.data()), n);
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ((bits[i / 64] >> (i % 64)) & 1, bytes[i]) << n << " " << i;
        unpack_bits(bits.data(), n, back.data());
        EXPECT_EQ(back, bytes) << n;
        // The bad byte goes first, in the middle and last. The check skips positions at or past n,
        // which covers n = 0, where n - 1 wraps around.
        for (std::size_t bad : {std::size_t(0), n / 2, n - 1}) {
            if (bad >= n) continue;
            auto spoilt = bytes;
            // 2 + rng() % 254 gives a value from 2 to 255, so the byte is always above 1.
            spoilt[bad] = std::uint8_t(2 + rng() % 254);
            if (bad + 1 < n) spoilt[n - 1] = 255;  // a later bad byte is not the one reported
            std::vector<std::uint64_t> scratch((n + 63) / 64, 0);
            // The return value is the index of the first byte above 1, wherever it falls within
            // its 64-byte word.
            EXPECT_EQ(pack_binary_bytes(spoilt.data(), n, scratch.data()), bad) << n;
        }
    }
}

}  // namespace
}  // namespace tovu::container

namespace tovu::container {
namespace {

// The word-at-a-time packers against the one-byte-at-a-time definition, over lengths that end
// inside and at the edges of words, with arbitrary byte values.
TEST(Pack, MatchesElementwiseDefinition) {
    std::mt19937_64 rng(11);
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 31u, 32u, 33u, 63u, 64u, 65u, 200u, 1000u}) {
        std::vector<std::uint8_t> bytes(n);
        // About a third of the bytes are zero and the rest are arbitrary. This exercises nonzero
        // bytes above 1 and high bits that pack_two_bit must drop.
        for (auto& b : bytes) b = std::uint8_t(rng() % 3 == 0 ? 0 : rng());
        std::vector<std::uint64_t> bits((n + 63) / 64, 0), pairs((2 * n + 63) / 64, 0);
        // pack_nonzero_bits sets bit i for any nonzero byte, and pack_two_bit stores each byte's
        // low two bits at bit 2 * i.
        pack_nonzero_bits(bytes.data(), n, bits.data());
        pack_two_bit(bytes.data(), n, pairs.data());
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ((bits[i / 64] >> (i % 64)) & 1, std::uint64_t(bytes[i] != 0))
                << n << " " << i;
            EXPECT_EQ((pairs[2 * i / 64] >> (2 * i % 64)) & 3, std::uint64_t(bytes[i] & 3));
        }
        // When the length ends inside a word, the part past it must be zero. For n = 9,
        // bits.back() >> 9 must be 0 and pairs.back() >> 18 likewise.
        if (n % 64 != 0) {
            EXPECT_EQ(bits.back() >> (n % 64), 0u);
        }
        if (2 * n % 64 != 0) {
            EXPECT_EQ(pairs.back() >> (2 * n % 64), 0u);
        }
    }
}

}  // namespace
}  // namespace tovu::container
