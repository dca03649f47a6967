// The word table every component list is stored in.
#include "tovu/container/table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tovu/container/row_layout.hpp"

namespace tovu::container {
namespace {

using Rows = std::vector<std::vector<std::uint64_t>>;

// A table whose words are all distinct and non-zero, so any misplaced or lost word shows.
Table numbered_table(std::uint64_t width, std::uint64_t n_row) {
    Table t(width, n_row);
    // Word i of the flat list gets 0x1000 + i.
    for (std::uint64_t i = 0; i < t.words.size(); ++i) t.words[i] = 0x1000 + i;
    return t;
}

Rows rows_of(const Table& t) {
    Rows rows;
    for (std::uint64_t r = 0; r < t.n_row; ++r) rows.emplace_back(t.row(r).begin(), t.row(r).end());
    return rows;
}

void expect_shape(const Table& t, std::uint64_t width, std::uint64_t n_row) {
    EXPECT_EQ(t.width, width);
    EXPECT_EQ(t.n_row, n_row);
    // The flat word list must always hold exactly width times n_row words.
    EXPECT_EQ(t.words.size(), width * n_row);
}

TEST(Table, NewTableIsZeroedWithWidthTimesRowsWords) {
    const Table t(3, 4);
    expect_shape(t, 3, 4);
    for (const std::uint64_t w : t.words) EXPECT_EQ(w, 0u);
    const Table empty_rows(0, 5);
    expect_shape(empty_rows, 0, 5);
    // A zero-width table still has its rows, each empty.
    EXPECT_TRUE(empty_rows.row(4).empty());
}

TEST(Table, ReformatKeepsLeadingWordsAndZeroesAddedOnes) {
    struct Case {
        std::uint64_t from, to;
    };
    // The cases include growing from and shrinking to zero words, and an unchanged width. Each row
    // keeps its first min(from, to) words, and any added words are zero: with 2 to 5, [a, b]
    // becomes [a, b, 0, 0, 0].
    const Case cases[] = {{0, 3}, {3, 0}, {1, 4}, {4, 1}, {2, 5}, {5, 2}, {3, 3}, {2, 3}, {3, 2}};
    for (const Case c : cases) {
        for (const std::uint64_t n_row : {0u, 1u, 2u, 5u}) {
            SCOPED_TRACE(testing::Message()
                         << c.from << " -> " << c.to << " words, " << n_row << " rows");
            Table t = numbered_table(c.from, n_row);
            Rows expected = rows_of(t);
            for (auto& row : expected) row.resize(c.to, 0);
            t.reformat(c.to);
            expect_shape(t, c.to, n_row);
            EXPECT_EQ(rows_of(t), expected);
        }
    }
}

TEST(Table, ReformatNarrowerThenWiderLosesTheDroppedWords) {
    Table t = numbered_table(4, 3);
    const Rows before = rows_of(t);
    const std::uint64_t* storage = t.words.data();
    t.reformat(1);
    // Narrowing packs the rows into the front of the same storage.
    EXPECT_EQ(t.words.data(), storage) << "narrowing moves rows within the same word list";
    t.reformat(4);
    for (std::uint64_t r = 0; r < 3; ++r) {
        EXPECT_EQ(t.row(r)[0], before[r][0]);
        // Widening again fills the added words with zeros; words dropped by narrowing are gone.
        for (std::uint64_t k = 1; k < 4; ++k) EXPECT_EQ(t.row(r)[k], 0u);
    }
}

TEST(Table, PopAndSwapMovesTheLastRowIntoTheGap) {
    struct Case {
        std::uint64_t n_row, popped;
        std::vector<std::uint64_t> order;  // former row index now at each position
    };
    const Case cases[] = {
        {3, 0, {2, 1}}, {3, 1, {0, 2}}, {3, 2, {0, 1}}, {1, 0, {}}, {4, 1, {0, 3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pop " << c.popped << " of " << c.n_row);
        Table t = numbered_table(2, c.n_row);
        const Rows before = rows_of(t);
        t.pop_and_swap(c.popped);
        expect_shape(t, 2, c.n_row - 1);
        Rows expected;
        for (const std::uint64_t from : c.order) expected.push_back(before[from]);
        EXPECT_EQ(rows_of(t), expected);
    }
    Table empty(2, 0);
    // Popping position 0 of an empty table changes nothing, while position 3 of a three-row table
    // throws.
    empty.pop_and_swap(0);
    expect_shape(empty, 2, 0);
}

TEST(Table, PushResizeSwapCopyAndClearRows) {
    Table t = numbered_table(2, 2);
    const Rows before = rows_of(t);

    t.push_clear();
    expect_shape(t, 2, 3);
    EXPECT_EQ(rows_of(t)[2], (std::vector<std::uint64_t>{0, 0}));

    const std::vector<std::uint64_t> outside{7, 8};
    t.push_row(outside);
    EXPECT_EQ(rows_of(t)[3], outside);

    t.swap_rows(0, 3);
    // Swapping a row with itself leaves it as it was.
    t.swap_rows(1, 1);
    EXPECT_EQ(rows_of(t), (Rows{outside, before[1], {0, 0}, before[0]}));

    // The first argument is the destination: row 2 takes a copy of row 1.
    t.copy_row(2, 1);
    t.copy_row(0, 0);
    EXPECT_EQ(rows_of(t), (Rows{outside, before[1], before[1], before[0]}));

    t.clear_row(1);
    EXPECT_EQ(rows_of(t), (Rows{outside, {0, 0}, before[1], before[0]}));

    // resize adds zero rows at the end or drops trailing rows.
    t.resize(6);
    EXPECT_EQ(rows_of(t), (Rows{outside, {0, 0}, before[1], before[0], {0, 0}, {0, 0}}));
    t.resize(1);
    EXPECT_EQ(rows_of(t), (Rows{outside}));
}

TEST(Table, PushRowCopiesARowOfTheSameTableEvenWhenTheWordsMove) {
    Table t = numbered_table(3, 1);
    const std::vector<std::uint64_t> first(t.row(0).begin(), t.row(0).end());
    for (int i = 0; i < 20; ++i) {
        t.words.shrink_to_fit();  // no spare capacity: the push must reallocate
        // The source row is a view into the table's own words, and each push reallocates them. The
        // row must be read before the old storage is freed.
        t.push_row(t.row(t.n_row - 1));
    }
    expect_shape(t, 3, 21);
    for (std::uint64_t r = 0; r < t.n_row; ++r) EXPECT_EQ(rows_of(t)[r], first) << "row " << r;
}

TEST(Table, EqualityComparesShapeAndWords) {
    const Table a = numbered_table(2, 3);
    Table b = a;
    EXPECT_EQ(a, b);
    b.words[5] ^= 1;
    EXPECT_NE(a, b);
    // The same zero words arranged differently are different tables.
    EXPECT_NE(Table(2, 3), Table(3, 2));
    // Both tables have no words, but their row counts differ.
    EXPECT_NE(Table(0, 1), Table(0, 2));
}

TEST(Table, RowHashDependsOnlyOnTheRowWords) {
    Table a = numbered_table(2, 3);
    Table b(2, 1);
    b.push_row(a.row(1));
    // The hash uses only the row's words, so the same words at another position in another table
    // hash alike.
    EXPECT_EQ(a.row_hash(1), b.row_hash(1));
    EXPECT_TRUE(a.row_eq(1, b, 1));
    EXPECT_EQ(a.row_hash(1), hash_u64it(a.row(1)));
    EXPECT_NE(a.row_hash(0), a.row_hash(1));
    EXPECT_FALSE(a.row_eq(0, a, 1));
}

TEST(Table, RowIndexPastTheEndIsAnInternalError) {
    Table t(2, 3);
    // A row index equal to n_row throws InternalError.
    EXPECT_THROW(t.row(3), InternalError);
    EXPECT_THROW(t.row_mut(3), InternalError);
    EXPECT_THROW(t.pop_and_swap(3), InternalError);
}

TEST(RowLayout, SectionsAreLaidOutAgainEachOnItsOwn) {
    // Rows of three sections of widths 2, 1, 3; the first shrinks, the second grows, the third
    // keeps its width but moves.
    const RowLayout<3> from{{2, 1, 3}}, to{{1, 3, 3}};
    const Table t = numbered_table(from.width(), 4);
    // Widths 2, 1, 3 become 1, 3, 3. Each section keeps its leading words at its new offset and
    // zero-fills the rest, so the total width goes from 6 to 7.
    const Table out = relayout(t, from, to);
    ASSERT_EQ(out.width, 7u);
    ASSERT_EQ(out.n_row, 4u);
    for (std::uint64_t r = 0; r < 4; ++r) {
        const auto row = t.row(r);
        EXPECT_EQ(to.section(out, r, 0)[0], row[0]);
        EXPECT_EQ(to.section(out, r, 1)[0], row[2]);
        EXPECT_EQ(to.section(out, r, 1)[1], 0u);
        EXPECT_EQ(to.section(out, r, 1)[2], 0u);
        for (std::uint64_t k = 0; k < 3; ++k) EXPECT_EQ(to.section(out, r, 2)[k], row[3 + k]);
    }
    // Word 1 of section 0 was dropped when that section shrank, so the round trip leaves it zero.
    EXPECT_EQ(relayout(out, to, from).row(3)[1], 0u);  // the dropped word does not come back
    EXPECT_EQ(relayout(t, from, from), t);
    // t has width 6, but layout `to` describes width 7.
    EXPECT_THROW(relayout(t, to, from), InternalError);  // the table is not laid out as `to`
}

}  // namespace
}  // namespace tovu::container
