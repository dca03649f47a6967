// Bit matrices: layout, reformatting, checked access and its errors, and the rule that bits above
// n_bit in a row's last word are always zero.
#include "tovu/container/bit_matrix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace tovu::container {
namespace {

using Model = std::vector<std::vector<bool>>;
using Set = std::vector<std::uint64_t>;

// A contiguous list of booleans (std::vector<bool> is packed, so it cannot be viewed as a span).
class Bools {
  public:
    Bools(std::initializer_list<bool> bits) : Bools(std::vector<bool>(bits)) {}
    explicit Bools(const std::vector<bool>& bits)
        : data_(std::make_unique<bool[]>(bits.size() + 1)), size_(bits.size()) {
        std::copy(bits.begin(), bits.end(), data_.get());
    }
    operator std::span<const bool>() const { return {data_.get(), size_}; }

  private:
    std::unique_ptr<bool[]> data_;
    std::size_t size_;
};

// Shape, the zero tail of every row, and every bit against the model.
void expect_matches(const BitMatrix& m, const Model& model) {
    ASSERT_EQ(m.n_row(), model.size());
    // Width is the bit count rounded up to whole words: 70 bits give (70 + 63) / 64 = 2.
    ASSERT_EQ(m.width(), (m.n_bit + 63) / 64);
    ASSERT_EQ(m.table.words.size(), m.width() * m.n_row());
    // The number of meaningful bits in the last word; 0 means that word is full, or there are no
    // bits, and then there is no tail to check.
    const std::uint64_t used = m.n_bit % 64;
    for (std::uint64_t r = 0; r < m.n_row(); ++r) {
        ASSERT_EQ(model[r].size(), m.n_bit);
        if (used != 0) {
            // Shifting right by `used` leaves only the bits above n_bit; for 70 bits, used is 6
            // and the top 58 bits of word 1 must be zero.
            ASSERT_EQ(m.row(r).back() >> used, 0u) << "stray bits above n_bit, row " << r;
        }
        for (std::uint64_t b = 0; b < m.n_bit; ++b)
            ASSERT_EQ(m.get_bit_unchecked(r, b), model[r][b]) << "row " << r << " bit " << b;
    }
}

TEST(BitMatrix, WidthIsWholeWordsAndTheLastWordKeepsOnlyUsedBits) {
    struct Case {
        std::uint64_t n_bit, width, last_word_all_set;
    };
    // last_word_all_set is the last word with all n_bit bits set: 65 bits leave one bit in word 1,
    // giving 0x1; 127 bits leave 63, giving ~0 >> 1.
    const Case cases[] = {
        {0, 0, 0},       {1, 1, 0x1},   {63, 1, 0x7fffffffffffffff},
        {64, 1, ~0ULL},  {65, 2, 0x1},  {127, 2, ~0ULL >> 1},
        {128, 2, ~0ULL}, {129, 3, 0x1},
    };
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << c.n_bit << " bits");
        BitMatrix m(2, c.n_bit);
        EXPECT_EQ(m.width(), c.width);
        EXPECT_EQ(m.table.words.size(), 2 * c.width);
        // With no bits there is no last word to fill or inspect.
        if (c.n_bit == 0) continue;
        ASSERT_TRUE(m.assign_vec(1, Bools(std::vector<bool>(c.n_bit, true))).has_value());
        EXPECT_EQ(m.row(1).back(), c.last_word_all_set);
        EXPECT_EQ(m.to_set(1).size(), c.n_bit);
        EXPECT_TRUE(m.to_set(0).empty());
        // Raw words written over a whole row are cut back to n_bit bits by the helper.
        std::ranges::fill(m.row_mut(0), ~0ULL);
        m.clear_bits_above_n_bit(0);
        EXPECT_EQ(words_for_bits(c.n_bit), c.width);
        EXPECT_EQ(m.row(0).back(), c.last_word_all_set);
        // The first word is full once n_bit reaches 64; below that it is itself the last word.
        EXPECT_EQ(m.row(0)[0], c.n_bit >= 64 ? ~0ULL : c.last_word_all_set);
    }
    // 70 rows of 70 bits each, two words per row.
    const BitMatrix square = BitMatrix::new_square(70);
    EXPECT_EQ(square.n_row(), 70u);
    EXPECT_EQ(square.n_bit, 70u);
    EXPECT_EQ(square.width(), 2u);
}

TEST(BitMatrix, ReformatDownAndBackUpKeepsOnlyTheBitsThatSurvived) {
    BitMatrix m(3, 70);
    const Set rows[] = {{0, 1, 2, 3, 64, 69}, {1, 5, 63}, {2, 10, 66, 68}};
    for (std::uint64_t r = 0; r < 3; ++r) ASSERT_TRUE(m.assign_set(r, rows[r]).has_value());
    // Reformatting to 3 bits keeps only the positions below 3 in each row.
    const Set kept[] = {{0, 1, 2}, {1}, {2}};

    m.reformat(3);
    EXPECT_EQ(m.width(), 1u);
    for (std::uint64_t r = 0; r < 3; ++r) EXPECT_EQ(m.to_set(r), kept[r]) << "row " << r;

    // Widening again adds zero bits: positions dropped at 3 bits do not come back.
    m.reformat(70);
    EXPECT_EQ(m.width(), 2u);
    for (std::uint64_t r = 0; r < 3; ++r) EXPECT_EQ(m.to_set(r), kept[r]) << "row " << r;
}

TEST(BitMatrix, ReformatWithinTheSameWordsChangesOnlyTheBitCount) {
    BitMatrix m(2, 3);
    ASSERT_TRUE(m.assign_set(1, Set{0, 2}).has_value());
    const BitMatrix before = m;

    // 3 and 60 bits both fit in one word, so the stored words stay identical while only n_bit
    // changes.
    m.reformat(60);
    EXPECT_EQ(m.n_bit, 60u);
    EXPECT_EQ(m.table, before.table);
    EXPECT_NE(m, before) << "the bit count is part of the matrix";

    // Narrowing within the same word clears the bits that fall off.
    ASSERT_TRUE(m.assign_set(0, Set{1, 40, 59}).has_value());
    // Narrowing to 41 bits drops bit 59; widening back to 60 shows it was cleared, not merely
    // hidden.
    m.reformat(41);
    EXPECT_EQ(m.to_set(0), (Set{1, 40}));
    m.reformat(60);
    EXPECT_EQ(m.to_set(0), (Set{1, 40}));
}

TEST(BitMatrix, PopAndSwapMovesTheLastRowIntoTheGap) {
    BitMatrix m(3, 5);
    for (std::uint64_t r = 0; r < 3; ++r) ASSERT_TRUE(m.assign_set(r, Set{r}).has_value());
    // Row 2 fills the gap at row 0: rows {0}, {1}, {2} become {2}, {1}.
    m.pop_and_swap(0);
    ASSERT_EQ(m.n_row(), 2u);
    EXPECT_EQ(m.to_set(0), (Set{2}));
    EXPECT_EQ(m.to_set(1), (Set{1}));
    // Removing the last row moves nothing, so only row 0 remains.
    m.pop_and_swap(1);
    ASSERT_EQ(m.n_row(), 1u);
    EXPECT_EQ(m.to_set(0), (Set{2}));
}

TEST(BitMatrix, RowTextListsEveryBit) {
    struct Case {
        std::uint64_t n_bit;
        Set set;
        const char* text;
    };
    // A null text means the loop builds the expected string: 66 bits with only bit 65 set give 65
    // zeros, then 1.
    const Case cases[] = {
        {3, {0, 2}, "[1, 0, 1]"}, {0, {}, "[]"},       {4, {3}, "[0, 0, 0, 1]"},
        {1, {0}, "[1]"},          {66, {65}, nullptr},
    };
    for (const Case& c : cases) {
        BitMatrix m(1, c.n_bit);
        // Empty sets skip assign_set, since on 0 bits an empty set is rejected (see the
        // failed-assignment cases).
        if (!c.set.empty()) {
            ASSERT_TRUE(m.assign_set(0, c.set).has_value());
        }
        if (c.text != nullptr) {
            EXPECT_EQ(m.fmt_elem(0), c.text);
        } else {
            std::string expected = "[";
            for (std::uint64_t b = 0; b + 1 < c.n_bit; ++b) expected += "0, ";
            EXPECT_EQ(m.fmt_elem(0), expected + "1]");
        }
    }
}

TEST(BitMatrix, ToMatrixIsRowMajorZeroOneBytes) {
    BitMatrix m(2, 3);
    ASSERT_TRUE(m.assign_set(0, Set{1}).has_value());
    ASSERT_TRUE(m.assign_set(1, Set{0, 2}).has_value());
    // Row 0 {1} gives 0 1 0 and row 1 {0, 2} gives 1 0 1, one byte per bit, row after row.
    EXPECT_EQ(m.to_matrix(), (std::vector<std::uint8_t>{0, 1, 0, 1, 0, 1}));
    // Four rows of no bits yield no bytes at all.
    EXPECT_TRUE(BitMatrix(4, 0).to_matrix().empty());
}

TEST(BitMatrix, GetAndSetBitCheckRowThenBit) {
    BitMatrix m(2, 4);
    ASSERT_TRUE(m.set_bit(1, 3, true).has_value());
    ASSERT_TRUE(m.set_bit(1, 0, true).has_value());
    // Setting bit 0 and then clearing it leaves only bit 3 in the row.
    ASSERT_TRUE(m.set_bit(1, 0, false).has_value());
    EXPECT_EQ(m.get(1, 3), true);
    EXPECT_EQ(m.get(1, 0), false);
    EXPECT_EQ(m.to_set(1), (Set{3}));

    struct Case {
        std::uint64_t row, bit;
        // The expected error: the offending index, the size of that dimension, and which dimension
        // it is.
        OutOfBounds error;
    };
    const Case cases[] = {
        {2, 0, {2, 2, Dimension::Row}},
        {0, 4, {4, 4, Dimension::Bit}},
        {5, 9, {5, 2, Dimension::Row}},  // the row is reported first
    };
    const BitMatrix before = m;
    for (const Case c : cases) {
        // Getter and setter report the same error; that no failing setter changed the matrix is
        // checked after the loop.
        EXPECT_EQ(m.get(c.row, c.bit), unexpected(c.error));
        EXPECT_EQ(m.set_bit(c.row, c.bit, true), unexpected(c.error));
    }
    EXPECT_EQ(m, before);
}

TEST(BitMatrix, FailedAssignmentReportsTheErrorAndLeavesTheRowAlone) {
    const std::vector<bool> five(5, true);
    struct Case {
        const char* what;
        std::uint64_t n_row, n_bit, row;
        std::vector<bool> vec;  // the argument of assign_vec
        Set set;                // the argument of assign_set
        bool use_set;           // which of the two is called
        const char* message;
    };
    // The row is checked before the length (row 3 on a one-row matrix with five bools names the
    // row); an empty list or set on 0 bits names bit 0; a bad set names its largest position, 70,
    // even when it is not last.
    const Case cases[] = {
        {"5 bools on 4 bits",
         2,
         4,
         1,
         five,
         {},
         false,
         "Bit index 4 is out-of-bounds for bit matrix with 4 bits per row."},
        {"row past the end",
         2,
         4,
         2,
         {true},
         {},
         false,
         "Row index 2 is out-of-bounds for bit matrix with 2 rows."},
        {"bad row and too long",
         1,
         4,
         3,
         five,
         {},
         false,
         "Row index 3 is out-of-bounds for bit matrix with 1 row."},
        {"empty list on 0 bits",
         2,
         0,
         0,
         {},
         {},
         false,
         "Bit index 0 is out-of-bounds for bit matrix with 0 bits per row."},
        {"position 4 on 4 bits",
         2,
         4,
         1,
         {},
         {1, 4},
         true,
         "Bit index 4 is out-of-bounds for bit matrix with 4 bits per row."},
        {"largest position not last",
         2,
         4,
         0,
         {},
         {70, 1, 3},
         true,
         "Bit index 70 is out-of-bounds for bit matrix with 4 bits per row."},
        {"set on a row past the end",
         2,
         4,
         7,
         {},
         {1},
         true,
         "Row index 7 is out-of-bounds for bit matrix with 2 rows."},
        {"empty set on 0 bits",
         2,
         0,
         1,
         {},
         {},
         true,
         "Bit index 0 is out-of-bounds for bit matrix with 0 bits per row."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitMatrix m(c.n_row, c.n_bit);
        for (std::uint64_t r = 0; r < c.n_row; ++r) {
            // A pattern in every row, trimmed back to n_bit, so a failed assignment that wrote
            // anything would differ from `before`.
            std::ranges::fill(m.row_mut(r), 0x5a5a5a5a5a5a5a5aULL);
            m.clear_bits_above_n_bit(r);
        }
        const BitMatrix before = m;
        const Result<void, OutOfBounds> result =
            c.use_set ? m.assign_set(c.row, c.set) : m.assign_vec(c.row, Bools(c.vec));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().display(), c.message);
        EXPECT_EQ(m, before);
    }
}

TEST(BitMatrix, AssignmentReplacesTheWholeRow) {
    BitMatrix m(2, 70);
    ASSERT_TRUE(m.assign_set(1, Set{0, 65, 69}).has_value());
    // A shorter list still replaces the whole row: bits 65 and 69 from the set are gone.
    ASSERT_TRUE(m.assign_vec(1, Bools{false, true, false, true}).has_value());
    EXPECT_EQ(m.to_set(1), (Set{1, 3}));
    // Positions may repeat and come in any order; each set position appears once in to_set.
    ASSERT_TRUE(m.assign_set(1, Set{64, 3, 64}).has_value());  // any order, repeats allowed
    EXPECT_EQ(m.to_set(1), (Set{3, 64}));
    // An empty list on a row of 70 bits succeeds and clears the row.
    ASSERT_TRUE(m.assign_vec(1, Bools{}).has_value());
    EXPECT_TRUE(m.to_set(1).empty());
    ASSERT_TRUE(m.assign_set(1, Set{}).has_value());
    EXPECT_TRUE(m.to_set(0).empty());
}

// Random sequences of every mutating operation, each checked against a plain vector-of-vectors
// model, including the zero tail above n_bit after each step.
TEST(BitMatrix, RandomOperationsAgreeWithAPlainModelAndKeepTheTailZero) {
    for (const std::uint64_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937_64 rng(seed);
        // below(0) answers 0 rather than taking a remainder by zero, for a matrix with no rows or
        // no bits.
        auto below = [&](std::uint64_t n) { return n == 0 ? 0 : rng() % n; };
        // Up to 139 bits, so the runs cover zero, one, two and three words per row.
        const std::uint64_t start_bits = below(140);
        BitMatrix m(below(5), start_bits);
        Model model(m.n_row(), std::vector<bool>(start_bits, false));

        for (int step = 0; step < 400; ++step) {
            // The shape is read before the operation, so each expectation uses the shape the
            // operation saw.
            const std::uint64_t n_row = m.n_row(), n_bit = m.n_bit;
            // Indices a little past the ends, so failures are exercised too.
            const std::uint64_t r = below(n_row + 2), bit = below(n_bit + 2);
            const bool row_ok = r < n_row;
            switch (below(11)) {
                case 0: {
                    const bool value = below(2);
                    const auto result = m.set_bit(r, bit, value);
                    // The write succeeds exactly when both the row and the bit are in range.
                    ASSERT_EQ(result.has_value(), row_ok && bit < n_bit);
                    if (result) model[r][bit] = value;
                    break;
                }
                case 1: {
                    std::vector<bool> bits(below(n_bit + 2));
                    for (auto&& b : bits) b = below(2);
                    // An empty list fits only when the row has at least one bit, matching the
                    // error for an empty list on 0 bits.
                    const bool fits = bits.empty() ? n_bit > 0 : bits.size() <= n_bit;
                    const auto result = m.assign_vec(r, Bools(bits));
                    ASSERT_EQ(result.has_value(), row_ok && fits);
                    if (result) {
                        // The model pads the assigned bits with zeros up to n_bit, as assignment
                        // replaces the whole row.
                        bits.resize(n_bit, false);
                        model[r] = bits;
                    }
                    break;
                }
                case 2: {
                    Set set(below(6));
                    // Positions reach n_bit inclusive, so some sets hold one position just past
                    // the end.
                    for (auto& p : set) p = below(n_bit + 1);
                    const std::uint64_t largest = set.empty() ? 0 : std::ranges::max(set);
                    const auto result = m.assign_set(r, set);
                    // Success depends on the largest position; an empty set counts as largest 0,
                    // so on 0 bits it fails like the empty list.
                    ASSERT_EQ(result.has_value(), row_ok && largest < n_bit);
                    if (result) {
                        model[r].assign(n_bit, false);
                        for (const auto p : set) model[r][p] = true;
                    }
                    break;
                }
                case 3: {
                    const std::uint64_t new_bits = below(140);
                    // The model truncates or zero-extends every row to the new bit count.
                    m.reformat(new_bits);
                    for (auto& row : model) row.resize(new_bits, false);
                    break;
                }
                case 4:
                    if (row_ok) {
                        m.pop_and_swap(r);
                        // Copying before the pop also covers r being the last row: it copies onto
                        // itself and is then removed.
                        model[r] = model.back();
                        model.pop_back();
                    }
                    break;
                case 5:
                    m.push_clear();
                    // The new row has the current bit count, all zeros.
                    model.emplace_back(n_bit, false);
                    break;
                case 6: {
                    const std::uint64_t new_rows = below(6);
                    m.resize(new_rows);
                    // Rows beyond new_rows are dropped; added rows are all zeros.
                    model.resize(new_rows, std::vector<bool>(n_bit, false));
                    break;
                }
                case 7:
                    if (row_ok) {
                        m.clear_row(r);
                        model[r].assign(n_bit, false);
                    }
                    break;
                case 8:
                    if (n_row > 0) {
                        // i and j may be equal, which must leave the row unchanged.
                        const std::uint64_t i = below(n_row), j = below(n_row);
                        m.swap_rows(i, j);
                        std::swap(model[i], model[j]);
                    }
                    break;
                case 9:
                    if (n_row > 0) {
                        const std::uint64_t dst = below(n_row), src = below(n_row);
                        m.copy_row(dst, src);
                        model[dst] = model[src];
                    }
                    break;
                case 10:
                    // A raw writer fills whole words, then trims the row back to n_bit bits.
                    if (row_ok) {
                        std::vector<std::uint64_t> raw(m.width());
                        for (auto& w : raw) w = rng();
                        std::ranges::copy(raw, m.row_mut(r).begin());
                        m.clear_bits_above_n_bit(r);
                        // Bit b sits at bit b % 64 of word b / 64; bits at or past n_bit in the
                        // last word are cut off by the clear above.
                        for (std::uint64_t b = 0; b < n_bit; ++b)
                            model[r][b] = (raw[b / 64] >> (b % 64)) & 1;
                    }
                    break;
            }
            // A mismatch ends the test at the first step where the matrix drifts from the model,
            // naming that step.
            ASSERT_NO_FATAL_FAILURE(expect_matches(m, model)) << "after step " << step;
        }
        // Reading the rows back out agrees with the model as well.
        for (std::uint64_t r = 0; r < m.n_row(); ++r) {
            Set set;
            for (std::uint64_t b = 0; b < m.n_bit; ++b)
                if (model[r][b]) set.push_back(b);
            // to_set must list exactly the true positions of the model row, in increasing order.
            EXPECT_EQ(m.to_set(r), set);
        }
    }
}

}  // namespace
}  // namespace tovu::container
