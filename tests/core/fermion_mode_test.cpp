/*
 * Tests the fermion Modes type and the packed index table ModeInds. Modes can be built from a
 * plain count, from spin-pair counts in a major or minor order, or from a Fock space dimension.
 * Kinds of equal length still compare unequal, and from_kind gives no value when the mode count
 * would not fit in 64 bits. ModeInds packs each index in bits_per_index(n) bits and keeps whole
 * indices inside one 64-bit word. Rows are written with push_vec, push_iter or set_row and read
 * back by entry count.
 */
#include <gtest/gtest.h>

#include "tovu/fermion/mode.hpp"

using namespace tovu::fermion::mode;

TEST(Modes, LengthAndEqualityOfKinds) {
    EXPECT_EQ(Modes::from_count(4).len(), 4u);
    EXPECT_EQ(Modes::from_pair_count_spin_major(2).len(), 4u);
    EXPECT_NE(Modes::from_count(4), Modes::from_pair_count_spin_major(2));
    EXPECT_NE(Modes::from_pair_count_spin_major(2), Modes::from_pair_count_spin_minor(2));
    // UINT64_MAX / 2 pairs give 2 * (2^63 - 1) = 2^64 - 2 modes, the largest even count that fits.
    EXPECT_EQ(Modes::from_pair_count_spin_minor(UINT64_MAX / 2).len(), UINT64_MAX - 1);
    EXPECT_FALSE(Modes::from_kind(SpinMajorPairsKind{UINT64_MAX / 2 + 1}).has_value());
}

// The count is the smallest n with 2^n >= dim: 5 gives 3, since 4 < 5 <= 8, and both 0 and 1 give
// 0.
TEST(Modes, FockSpaceDimension) {
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {UINT64_MAX, 64}, {1ull << 63, 63}};
    for (auto [dim, n] : cases) EXPECT_EQ(Modes::from_fock_space_dim(dim), Modes::from_count(n));
}

// The width holds indices 0..n-1 but is never below 1, so 0, 1 and 2 all give 1. For 9 the index 8
// needs 4 bits; for 1000 the index 999 needs 10.
TEST(ModeInds, WidthsFromModeCounts) {
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 1}, {1, 1}, {2, 1}, {3, 2},     {4, 2},
        {5, 3}, {8, 3}, {9, 4}, {1000, 10}, {UINT64_MAX, 64}};
    for (auto [n, b] : cases) EXPECT_EQ(bits_per_index(n), b) << n;
}

TEST(ModeInds, IndicesNeverStraddleWords) {
    // b = 3: 21 indices per word, the top bit of every word stays zero.
    auto t = ModeInds::for_strings(8, 30);
    // With 8 modes each index is 3 bits, so a word holds 64 / 3 = 21 indices, and 30 indices need
    // 2 words.
    EXPECT_EQ(t.per_word(), 21u);
    EXPECT_EQ(t.words_per_row(), 2u);
    std::vector<std::uint64_t> inds(30);
    for (std::size_t k = 0; k < inds.size(); ++k) inds[k] = 7 - k % 8;
    t.push_vec(inds);
    EXPECT_EQ(t.read_row(0, 30), inds);
    EXPECT_EQ(t.row_words(0)[0] >> 63, 0u);
    EXPECT_EQ(t.row_words(0)[1] >> 27, 0u);  // entries 21..29 fill 27 bits of word 1
    // A shorter vector still replaces the whole row: the entries after it read back as zero.
    t.set_row(0, std::vector<std::uint64_t>{5});
    EXPECT_EQ(t.read_row(0, 2), (std::vector<std::uint64_t>{5, 0}));
    EXPECT_TRUE(t.read_row(0, 0).empty());
}

TEST(ModeInds, ConcatenationAndFullWidth) {
    auto t = ModeInds::for_strings(5, 4);
    const std::vector<std::uint64_t> a{4, 1}, b{0, 3};
    t.push_iter(a, b);
    EXPECT_EQ(t.read_row(0, 4), (std::vector<std::uint64_t>{4, 1, 0, 3}));
    // At full width UINT64_MAX must come back intact, with no mask dropping its top bit.
    ModeInds wide(64, 2);  // one index per word
    wide.push_vec(std::vector<std::uint64_t>{UINT64_MAX, 1});
    EXPECT_EQ(wide.read_row(0, 2), (std::vector<std::uint64_t>{UINT64_MAX, 1}));
}
