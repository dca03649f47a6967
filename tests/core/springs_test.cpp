// Parsed sparse strings in the core: item splitting, coefficient prefixes, part bookkeeping, and
// the rule that a failing push_str leaves its spring as it was.
#include "tovu/cmpnt/springs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tovu/cmpnt/state_springs.hpp"
#include "tovu/fermion/op/normal/springs.hpp"
#include "tovu/qubit/pauli/springs.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::cmpnt::springs {
namespace {

// Collects every item that the splitter yields until next() returns an empty result.
std::vector<std::string> items(std::string_view text) {
    auto splitter = CommaSplitter::validated(text);
    EXPECT_TRUE(splitter);
    std::vector<std::string> out;
    while (auto item = splitter->next()) out.emplace_back(*item);
    return out;
}

TEST(CommaSplitter, TopLevelItems) {
    // Empty or blank text yields no items. A trailing comma adds no empty item, but a leading
    // comma does.
    EXPECT_EQ(items(""), std::vector<std::string>{});
    EXPECT_EQ(items("   "), std::vector<std::string>{});
    EXPECT_EQ(items("X0,"), (std::vector<std::string>{"X0"}));
    EXPECT_EQ(items(",X0"), (std::vector<std::string>{"", "X0"}));
    // Commas inside (), [] or {} do not split. Spaces around an item stay in it; only the leading
    // space of the first item is gone.
    EXPECT_EQ(items(" (1, X0), [1, 0] , {a,b}"),
              (std::vector<std::string>{"(1, X0)", " [1, 0] ", " {a,b}"}));
    // Each string closes with the wrong kind of bracket, leaves one open, or closes before
    // opening.
    for (const char* bad : {"X0 Y1]", "(X0, Y1", "(]", "[)", "{(})", ")("}) {
        const auto result = CommaSplitter::validated(bad);
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error().display(), "Bad parse: Mismatched brackets.");
    }
}

TEST(CoefficientPrefix, Body) {
    // The body is what follows the first comma inside the outer parentheses, with the closing one
    // removed. Text without parentheses is trimmed, and "(X0)" fails because it has no comma.
    EXPECT_EQ(*extract_after_coeff("(0.5, X0 Y3)"), " X0 Y3");
    // Doubled outer parentheses are peeled as well.
    EXPECT_EQ(*extract_after_coeff(" ((1+2j, F1^ F0)) "), " F1^ F0");
    EXPECT_EQ(*extract_after_coeff("(-1, [1, 0])"), " [1, 0]");
    EXPECT_EQ(*extract_after_coeff("  X0  "), "X0");
    EXPECT_FALSE(extract_after_coeff("(X0)"));
}

TEST(Parts, EveryPartHasOneStringPerItem) {
    using Pauli = qubit::pauli::springs::Springs;
    // '*' splits an item into factors, and part k holds factor k of every item, left empty for
    // items with fewer factors. So part 1 is ", Z2, ".
    const auto parts = all_parts_from_str<Pauli>("X0, Y1 * Z2 * X3 I9, Z4");
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->n_part(), 3u);
    ASSERT_EQ(parts->n_item(), 3u);
    EXPECT_EQ(display(parts->part(0)), "X0, Y1, Z4");
    EXPECT_EQ(display(parts->part(1)), ", Z2, ");
    EXPECT_EQ(display(parts->part(2)), ", X3, ");
    // Each part knows its own largest index, identity tokens included.
    EXPECT_EQ(parts->part(0).mode_inds.max_ind, 4);
    EXPECT_EQ(parts->part(1).mode_inds.max_ind, 2);
    // Part 2 contains only X3 and I9, and I9 sets its largest index to 9.
    EXPECT_EQ(parts->part(2).mode_inds.max_ind, 9);
    EXPECT_EQ(parts->part(1).mode_inds.n_string(), 3u);
    const auto single = from_str<Pauli>("X0 * Y1, Z2");
    // from_str keeps only the first factor of each item.
    EXPECT_EQ(display(*single), "X0, Z2");
}

TEST(Parts, StoreTheFactorsNotItemsTimesParts) {
    // Ten thousand items, the last of ten thousand factors: one string per factor is stored,
    // where one string per item in every part would be 10^8.
    using Fermion = fermion::op::normal::springs::Springs;
    const std::size_t n = 10'000;
    // This gives n empty items followed by one item of n + 1 factors.
    const auto parts = all_parts_from_str<Fermion>(std::string(n, ',') + std::string(n, '*'));
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->n_item(), n + 1);
    EXPECT_EQ(parts->n_part(), n + 1);
    // n strings for the empty items' single factors plus n + 1 for the last item.
    EXPECT_EQ(parts->factors.mode_inds.n_string(), 2 * n + 1);
    // factor(k, item) gives the stored string index of factor k, or nullopt if the item has fewer
    // factors. Factor 0 of item n is string n, factor n is 2n, and item n - 1 has only factor 0.
    EXPECT_EQ(parts->factor(0, n), n);
    EXPECT_EQ(parts->factor(n, n), 2 * n);
    EXPECT_EQ(parts->factor(1, n - 1), std::nullopt);
    // A part built on request still has one string per item, n + 1 here.
    EXPECT_EQ(parts->part(n).mode_inds.n_string(), n + 1);
}

TEST(Parts, OnePartOnlyWhenNoItemHasSeveralFactors) {
    using Binary = state_springs::BinarySprings;
    auto one = all_parts_from_str<Binary>("(1, [1, 0]), [0, 0, 1]");
    ASSERT_TRUE(one);
    const Binary expected = one->part(0);
    const auto taken = one->take_one_part();
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, expected);
    EXPECT_EQ(taken->mode_inds.max_ind, 2);
    // Empty text, and any text where some item has two factors, yields no single part.
    for (const char* text : {"", "[1] * [1]", "[1], [0] * [1], [1]"}) {
        auto parts = all_parts_from_str<Binary>(text);
        ASSERT_TRUE(parts) << text;
        EXPECT_FALSE(parts->take_one_part()) << text;
    }
}

// The spring is copied in, takes a good push, and is snapshotted. The bad push must fail and
// compare equal to the snapshot.
template <class K>
void expect_failed_push_changes_nothing(K spring, std::string_view good, std::string_view bad) {
    ASSERT_TRUE(spring.push_str(good));
    const K before = spring;
    EXPECT_FALSE(spring.push_str(bad));
    EXPECT_EQ(spring, before);
}

TEST(PushStr, FailureLeavesTheSpringAsItWas) {
    // Each bad string begins with valid tokens, so the failing push must undo entries it already
    // wrote. 70000 does not fit the 16-bit index.
    expect_failed_push_changes_nothing(qubit::pauli::springs::Springs{}, "X0 Y1", "Z9 X70000");
    expect_failed_push_changes_nothing(qubit::pauli::springs::Springs{}, "X0", "I65535 Q1");
    expect_failed_push_changes_nothing(fermion::op::normal::springs::Springs{}, "F1^", "F9^ F2 G");
    expect_failed_push_changes_nothing(state_springs::BinarySprings{}, "[1, 0]", "[0, 1, 0, 1, 2]");
}

TEST(Springs, EntriesAsIndexAndSetting) {
    using Collected = std::vector<std::pair<std::uint16_t, int>>;
    const auto collect = [](const auto& spring, std::uint64_t i) {
        Collected out;
        spring.get_iter(i, [&](std::uint16_t index, std::uint8_t setting) {
            out.emplace_back(index, setting);
        });
        return out;
    };
    const auto pauli = *from_str<qubit::pauli::springs::Springs>("X3 I9 Z1 Y3, Y0");
    // I9 yields no entry, while repeated indices keep their order. Here X is setting 1, Z is 3 and
    // Y is 2.
    EXPECT_EQ(collect(pauli, 0), (Collected{{3, 1}, {1, 3}, {3, 2}}));
    EXPECT_EQ(pauli.get_setting(3), 2);
    const auto fermion = *from_str<fermion::op::normal::springs::Springs>("F2^ F0");
    EXPECT_EQ(collect(fermion, 0), (Collected{{2, 1}, {0, 0}}));
    const auto binary = *from_str<state_springs::BinarySprings>("[0, 1, 0, 1]");
    // A binary state lists only the positions holding 1.
    EXPECT_EQ(collect(binary, 0), (Collected{{1, 1}, {3, 1}}));
}

TEST(StateSprings, SettingsAndLimits) {
    state_springs::StateSprings s;
    // Values up to the given maximum are accepted. Only nonzero values are stored, with their
    // positions as indices.
    ASSERT_TRUE(s.push_str_with_max("[0, 3, 0, 255]", 255));
    EXPECT_EQ(s.to_string_ind(0), "[3, 255]");
    EXPECT_EQ(s.mode_inds.inds, (std::vector<std::uint16_t>{1, 3}));
    EXPECT_EQ(*s.mode_inds.max_ind, 3);
    EXPECT_FALSE(s.push_str_with_max("[256]", 255));
    // A value above the maximum fails, whether that maximum is 255 or 2.
    EXPECT_FALSE(s.push_str_with_max("[3]", 2));
}

// A host whose check answers true from its first call on: the next poll of a loop throws.
class InterruptingHost {
  public:
    InterruptingHost() {
        // Every later poll of the interrupt check sees true and throws utils::Interrupted.
        utils::set_interrupt_check([] { return true; });
    }
    // Clearing the check keeps the interrupt from leaking into later tests. Copying is deleted so
    // that only one object clears it.
    ~InterruptingHost() { utils::set_interrupt_check(nullptr); }
    InterruptingHost(const InterruptingHost&) = delete;
    InterruptingHost& operator=(const InterruptingHost&) = delete;
};

std::string repeated(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(Interrupt, LongParsesStopAndLeaveSpringsAsTheyWere) {
    const InterruptingHost host;
    using Pauli = qubit::pauli::springs::Springs;
    // Brackets and items, many factors, one long factor, many state elements.
    EXPECT_THROW(CommaSplitter::validated(repeated("(", 1 << 17)), utils::Interrupted);
    EXPECT_THROW(all_parts_from_str<Pauli>(repeated("X0,", 1 << 17)), utils::Interrupted);
    EXPECT_THROW(all_parts_from_str<Pauli>(repeated("*", 1 << 17)), utils::Interrupted);
    EXPECT_THROW(from_str<Pauli>(repeated("Z1,", 1 << 17)), utils::Interrupted);

    Pauli pauli;
    ASSERT_TRUE(pauli.push_str("X0 I3"));
    const Pauli before = pauli;
    EXPECT_THROW((void)pauli.push_str(repeated("Y7 ", 1 << 16)), utils::Interrupted);
    // An interrupted push must roll back like a failing one: the spring still holds only "X0 I3".
    EXPECT_EQ(pauli, before);

    state_springs::StateSprings state;
    ASSERT_TRUE(state.push_str("[0, 2]"));
    const state_springs::StateSprings state_before = state;
    EXPECT_THROW((void)state.push_str("[" + repeated("1,", 1 << 16) + "]"), utils::Interrupted);
    EXPECT_EQ(state, state_before);
}

}  // namespace
}  // namespace tovu::cmpnt::springs
