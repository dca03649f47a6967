// The partition scheme's order, ties included, and its stack depth on inputs that peel off one
// term per partition.
#include "tovu/container/quicksort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tovu::container::quicksort {
namespace {

// Keys with labels: ties are told apart by the label, which takes no part in the comparison.
struct Labelled {
    std::vector<int> keys, labels;
    std::uintptr_t lowest_frame = ~std::uintptr_t(0), highest_frame = 0;

    int compare(std::uint64_t a, std::uint64_t b) {
        const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        lowest_frame = std::min(lowest_frame, frame);
        highest_frame = std::max(highest_frame, frame);
        return keys[a] < keys[b] ? -1 : keys[a] > keys[b] ? 1 : 0;
    }
    void swap(std::uint64_t a, std::uint64_t b) {
        std::swap(keys[a], keys[b]);
        std::swap(labels[a], labels[b]);
    }
};

// The scheme as written: recursion into both sides, left first.
void reference(bool ascending, Labelled& t, std::int64_t lo, std::int64_t hi) {
    if (hi < lo) return;
    std::int64_t i = lo;
    for (std::int64_t j = lo; j < hi; ++j) {
        const int c = t.compare(j, hi);
        if (ascending ? c <= 0 : c >= 0) t.swap(i++, j);
    }
    t.swap(i, hi);
    if (i > 0) reference(ascending, t, lo, i - 1);
    reference(ascending, t, i + 1, hi);
}

Labelled labelled(std::vector<int> keys) {
    Labelled t{keys, {}};
    for (std::size_t i = 0; i < keys.size(); ++i) t.labels.push_back(int(i));
    return t;
}

TEST(QuickSort, SameOrderAsTheSchemeTiesIncluded) {
    std::mt19937 rng(1);
    for (int trial = 0; trial < 500; ++trial) {
        std::vector<int> keys(rng() % 40);
        for (auto& k : keys) k = int(rng() % (1 + trial % 6));
        for (const bool ascending : {true, false}) {
            auto expected = labelled(keys), got = labelled(keys);
            reference(ascending, expected, 0, std::int64_t(keys.size()) - 1);
            utils::InterruptPoll poll;
            if (!keys.empty())
                LexicographicSort::quicksort_range(ascending, got, 0, keys.size() - 1, poll);
            EXPECT_EQ(got.labels, expected.labels);
        }
    }
}

TEST(QuickSort, StackStaysShallowWhenEachPartitionPeelsOffOneTerm) {
    // 1, 2, ..., n-1, 0: the pivot is the smallest, the partition moves it to the front and the
    // rest has the same shape again, n levels deep; likewise n-1, ..., 1, 0 descending.
    constexpr int n = 6000;
    for (const bool ascending : {true, false}) {
        std::vector<int> keys;
        for (int i = 1; i < n; ++i) keys.push_back(ascending ? i : n - i);
        keys.push_back(ascending ? 0 : n);
        auto t = labelled(keys);
        utils::InterruptPoll poll;
        LexicographicSort::quicksort_range(ascending, t, 0, n - 1, poll);
        EXPECT_TRUE(std::is_sorted(t.keys.begin(), t.keys.end(),
                                   [&](int a, int b) { return ascending ? a < b : a > b; }));
        EXPECT_LT(t.highest_frame - t.lowest_frame, 16u * 1024);  // one frame per level: ~500 KB
    }
}

TEST(QuickSort, ShorterCoefficientVectorIsRefused) {
    // Through the whole sort, on rows of one word.
    struct Rows {
        Table t{1, 3};
        const Table& table() const { return t; }
        Table& table_mut() { return t; }
        std::string fmt_elem(std::uint64_t) const { return {}; }
        Rows empty_clone() const { return Rows{Table{1, 0}}; }
        bool compatible_with(const Rows&) const { return true; }
    };
    Rows rows;
    rows.t.row_mut(0)[0] = 5;
    rows.t.row_mut(1)[0] = 3;
    rows.t.row_mut(2)[0] = 4;
    struct Coeffs {
        std::vector<int> v;
        std::uint64_t len() const { return v.size(); }
        int get_unchecked(std::uint64_t i) const { return v[i]; }
        void set_unchecked(std::uint64_t i, int x) { v[i] = x; }
    };
    Coeffs shorter{{1, 2}};
    EXPECT_EQ(lexicographic_sort(rows, shorter, true), unexpected(ShortCoeffs{2, 3}));
    EXPECT_EQ(rows.t.row(0)[0], 5u);
    Coeffs longer{{1, 2, 3, 4}};
    ASSERT_TRUE(lexicographic_sort(rows, longer, true));
    EXPECT_EQ(rows.t.row(0)[0], 3u);
    EXPECT_EQ(rows.t.row(2)[0], 5u);
    EXPECT_EQ(longer.v, (std::vector<int>{2, 3, 1, 4}));
}

}  // namespace
}  // namespace tovu::container::quicksort
