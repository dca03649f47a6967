// The per-kind members of the component protocol, exercised through two mock kinds: one with
// fixed rows (the defaults) and one whose rows grow to hold longer content, as raw ladder strings
// do. The set view and the term operations reach other lists only through these members.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../common/grow_list.hpp"
#include "tovu/container/word_iters/terms.hpp"

namespace tovu::container::word_iters {
namespace {

using test_kinds::GrowList;

// Rows of a width chosen at construction; every list is compatible with every other.
struct FixedList {
    Table rows;
    explicit FixedList(std::uint64_t width) : rows(width, 0) {}
    const Table& table() const { return rows; }
    Table& table_mut() { return rows; }
    std::string fmt_elem(std::uint64_t i) const { return std::to_string(rows.row(i)[0]); }
    FixedList empty_clone() const { return FixedList(rows.width); }
    bool compatible_with(const FixedList&) const { return true; }
};
static_assert(WordIters<FixedList>);

FixedList fixed(std::uint64_t width, std::initializer_list<std::uint64_t> firsts) {
    FixedList list(width);
    for (const std::uint64_t w : firsts) {
        list.rows.push_clear();
        list.rows.row_mut(list.rows.n_row - 1)[0] = w;
    }
    return list;
}

TEST(KindHooks, AssignRefusesAComponentOfAnotherWidth) {
    FixedList wide = fixed(5, {1, 2}), narrow = fixed(2, {7});
    const Table before = narrow.rows;
    EXPECT_FALSE((ElemMutRef<FixedList>{narrow, 0}.assign(ElemRef<FixedList>{wide, 1})));
    EXPECT_EQ(narrow.rows, before);
    EXPECT_FALSE((ElemMutRef<FixedList>{wide, 0}.assign(ElemRef<FixedList>{narrow, 0})));
    EXPECT_TRUE((ElemMutRef<FixedList>{wide, 0}.assign(ElemRef<FixedList>{wide, 1})));
    EXPECT_EQ(wide.rows.row(0)[0], 2u);
}

GrowList grow_list(std::uint64_t capacity, std::vector<std::vector<std::uint64_t>> contents) {
    GrowList list(capacity);
    for (const auto& c : contents) {
        list.rows.push_clear();
        std::ranges::copy(c, list.rows.row_mut(list.rows.n_row - 1).begin());
    }
    return list;
}

TEST(KindHooks, LookupsAndEqualityAcrossCapacities) {
    const GrowList small = grow_list(2, {{1, 2}, {3}});
    const GrowList large = grow_list(4, {{3}, {1, 2}, {1, 2, 3}});
    const Map map = Map::populated(2, [&](std::uint64_t k) { return hash_at_index(small, k); });
    const set::View<GrowList> view{small, map};
    EXPECT_EQ(view.lookup_elem(large, 0), 1u);
    EXPECT_EQ(view.lookup_elem(large, 1), 0u);
    EXPECT_EQ(view.lookup_elem(large, 2), std::nullopt);  // longer than the rows: absent
    EXPECT_TRUE((ElemRef<GrowList>{small, 1} == ElemRef<GrowList>{large, 0}));
    EXPECT_FALSE((ElemRef<GrowList>{small, 0} == ElemRef<GrowList>{large, 2}));
}

TEST(KindHooks, GrowthThenAssign) {
    GrowList dst = grow_list(1, {{5}});
    const GrowList src = grow_list(3, {{1, 2, 3}});
    EXPECT_FALSE((ElemMutRef<GrowList>{dst, 0}.assign(ElemRef<GrowList>{src, 0})));
    const auto growth = growth_for(dst, src, 0);
    ASSERT_TRUE(growth.has_value());
    EXPECT_EQ(*growth, (RowGrowth{1, 3}));
    grow(dst, *growth);
    EXPECT_TRUE((ElemMutRef<GrowList>{dst, 0}.assign(ElemRef<GrowList>{src, 0})));
    EXPECT_TRUE((ElemRef<GrowList>{dst, 0} == ElemRef<GrowList>{src, 0}));
    FixedList fixed_list = fixed(1, {});
    EXPECT_FALSE(growth_for(fixed_list, fixed_list, 0).has_value());  // fixed rows never grow
}

TEST(KindHooks, ScaledAdditionRefusesContentTheDestinationCannotHoldUnchanged) {
    GrowList self = grow_list(2, {{1}, {2, 2}});
    coeffs::RealVec c;
    c.values = {1.0, 2.0};
    Map map = Map::populated(2, [&](std::uint64_t k) { return hash_at_index(self, k); });
    // The first two fit (one new, one existing); the third is too long: all is undone.
    const GrowList rhs = grow_list(3, {{7}, {1}, {1, 2, 3}});
    coeffs::RealVec rc;
    rc.values = {1.0, 1.0, 1.0};
    const auto out = scaled_iadd_keep_zeros(self, c, map, rhs, rc, 1.0);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().display(), "Content exceeds destination capacity.");
    EXPECT_EQ(self.rows, grow_list(2, {{1}, {2, 2}}).rows);
    EXPECT_EQ(c.values, (coeffs::RealVec::Values{1.0, 2.0}));
    EXPECT_EQ(map.count(), 2u);
    EXPECT_EQ((set::View<GrowList>{self, map}.lookup_elem(rhs, 1)), 0u);
    EXPECT_EQ((set::View<GrowList>{self, map}.lookup_elem(rhs, 0)), std::nullopt);
    // Without the long one it goes through: rows of another capacity are laid out for self.
    const GrowList fitting = grow_list(3, {{7}, {1}});
    coeffs::RealVec fc;
    fc.values = {1.0, 1.0};
    ASSERT_TRUE(scaled_iadd_keep_zeros(self, c, map, fitting, fc, 2.0).has_value());
    EXPECT_EQ(c.values, (coeffs::RealVec::Values{3.0, 2.0, 2.0}));
    EXPECT_EQ((set::View<GrowList>{self, map}.lookup_elem(fitting, 0)), 2u);
}

}  // namespace
}  // namespace tovu::container::word_iters
