// The Bravyi-Kitaev index sets and the Majorana strings of the mapping engine.
#include "tovu/mappings/mapper.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tovu::mappings {
namespace {

using V = std::vector<std::uint64_t>;

// The expected update sets follow the chain 0|1 = 1, 1|2 = 3, 3|4 = 7, cut where the next value
// reaches n, so n = 5 keeps only 1 and 3. For modes 5 and 6 the expected rho_set is parity_set
// with the flip_set entries taken out.
TEST(BravyiKitaevSets, WorkedExamples) {
    EXPECT_EQ(update_set(0, 8), (V{1, 3, 7}));
    EXPECT_EQ(update_set(0, 5), (V{1, 3}));
    EXPECT_EQ(update_set(7, 8), V{});
    EXPECT_EQ(parity_set(6), (V{5, 3}));
    EXPECT_EQ(parity_set(0), V{});
    EXPECT_EQ(flip_set(7), (V{6, 5, 3}));
    EXPECT_EQ(rho_set(7), V{});
    EXPECT_EQ(flip_set(5), V{4});
    EXPECT_EQ(parity_set(5), (V{4, 3}));
    EXPECT_EQ(rho_set(5), V{3});
    EXPECT_EQ(rho_set(6), (V{5, 3}));
    EXPECT_EQ(flip_set(6), V{});
}

TEST(BravyiKitaevSets, FirstUpdateIsJOrJPlusOne) {
    for (std::uint64_t n = 1; n < 40; ++n) {
        for (std::uint64_t j = 0; j < n; ++j) {
            const V u = update_set(j, n);
            // For example with n = 8, j = 3 gives 3|4 = 7, below 8, so the set starts at 7; j = 7
            // gives 15, so its set is empty.
            if ((j | (j + 1)) < n) {
                ASSERT_FALSE(u.empty());
                EXPECT_EQ(u.front(), j | (j + 1));
            } else {
                EXPECT_TRUE(u.empty());
            }
            for (const auto p : u) EXPECT_LT(p, n);
        }
    }
}

TEST(BravyiKitaevSets, UpdateNearTheTopOfTheRangeStops) {
    const std::uint64_t n = UINT64_MAX;
    // Here (n-2)|(n-1) already equals n itself, so every value that does come back must stay below
    // it.
    const V u = update_set(n - 2, n);
    for (const auto p : u) EXPECT_LT(p, n);
}

TEST(OperatorMapper, StringsOfTheEncodings) {
    const auto bk = OperatorMapper::build(Encoding::BravyiKitaev, Qubits::from_count(8), {});
    ASSERT_TRUE(bk.has_value());
    // Mode 0's a string has X on qubit 0 and on its update set {1, 3, 7}; mode 7 has empty update
    // and rho sets, which leaves Y7 alone.
    EXPECT_EQ(bk->majorana_a().fmt_elem(0), "X0 X1 X3 X7");
    EXPECT_EQ(bk->majorana_b().fmt_elem(7), "Y7");
    const auto parity = OperatorMapper::build(Encoding::Parity, Qubits::from_count(4), {});
    EXPECT_EQ(parity->majorana_a().fmt_elem(2), "Z1 X2 X3");
    EXPECT_EQ(parity->majorana_b().fmt_elem(0), "Y0 X1 X2 X3");
    const auto jw =
        OperatorMapper::build(Encoding::JordanWigner, Qubits::from_count(3), V{2, 0, 1});
    EXPECT_EQ(jw->majorana_a().fmt_elem(1), "X0 Z2");
    EXPECT_FALSE(
        OperatorMapper::build(Encoding::JordanWigner, Qubits::from_count(3), V{2, 0}).has_value());
}

}  // namespace
}  // namespace tovu::mappings
