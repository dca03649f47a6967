// Qubit registers in the core: positions to qubit numbers, and the generic standardize and
// relabel steps that qubit-based lists share.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <unordered_set>
#include <vector>

#include "tovu/qubit/mode.hpp"
#include "tovu/qubit/traits.hpp"

namespace tovu::qubit {
namespace {

using mode::Qubits;

// The cases cover each constructor and the empty register. from_offset(5, 2) yields the
// consecutive numbers 5 and 6, and from_inds keeps the given order rather than sorting, so
// position 0 of {7, 2, 9} is qubit 7.
TEST(Qubits, GetMapsPositionsToQubitNumbers) {
    const std::vector<std::pair<Qubits, std::vector<std::uint64_t>>> cases = {
        {Qubits::from_count(3), {0, 1, 2}},
        {Qubits::from_offset(5, 2), {5, 6}},
        {*Qubits::from_inds({7, 2, 9}), {7, 2, 9}},
        {Qubits::from_count(0), {}},
    };
    for (const auto& [q, numbers] : cases) {
        EXPECT_EQ(q.inds(), numbers);
        EXPECT_EQ(q.len(), numbers.size());
        for (std::uint64_t k = 0; k < numbers.size(); ++k) EXPECT_EQ(*q.get(k), numbers[k]);
        // Position len() is the first one past the end, so it fails with index and bound both
        // equal to len. For example, from_count(3).get(3) gives {3, 3, Mode}, and the empty
        // register already fails at position 0.
        const auto beyond = q.get(numbers.size());
        ASSERT_FALSE(beyond.has_value());
        EXPECT_EQ(beyond.error(), (container::OutOfBounds{numbers.size(), numbers.size(),
                                                          container::Dimension::Mode}));
    }
    EXPECT_EQ(Qubits::from_count(4).get(4).error().display(),
              "Mode index 4 is out-of-bounds for component list with 4 modes per component.");
}

TEST(Qubits, LargestQubitNumber) {
    EXPECT_FALSE(Qubits::from_count(0).largest().has_value());
    EXPECT_EQ(*Qubits::from_count(3).largest(), 2u);
    // The register holds UINT64_MAX - 1 and UINT64_MAX, so the largest number reaches the top of
    // the range without wrapping.
    EXPECT_EQ(*Qubits::from_offset(UINT64_MAX - 1, 2).largest(), UINT64_MAX);
    // largest() is the maximum of the numbers, not the last one: {4, 11, 3} gives 11.
    EXPECT_EQ(*Qubits::from_inds({4, 11, 3})->largest(), 11u);
}

TEST(Qubits, ErrorTexts) {
    // Both 1 and 3 repeat, but the second 1 comes before the second 3, so the error names 1.
    EXPECT_EQ(Qubits::from_inds({1, 3, 1, 3}).error().display(),
              "Qubit mode 1 appears more than once in the new basis.");
    EXPECT_EQ((mode::BasisError{mode::DifferentModeCounts{3, 4}}.display()),
              "Mode counts 3 and 4 differ.");
    EXPECT_EQ(mode::DifferentQubits{}.display(),
              "Qubits-based objects are based on different qubit spaces.");
}

TEST(PauliMatrix, SymplecticBitsRoundTrip) {
    // Indexed by the enum's integer value, each row holds the (x, z) bit pair: value 0 has neither
    // bit, value 2 has both. The loop needs all_pauli_matrices to yield exactly the values 0 to 3.
    const bool expected[4][2] = {{false, false}, {true, false}, {true, true}, {false, true}};
    for (const auto p : mode::all_pauli_matrices) {
        const int i = static_cast<int>(p);
        EXPECT_EQ(mode::x_bit(p), expected[i][0]);
        EXPECT_EQ(mode::z_bit(p), expected[i][1]);
        // pauli_from_bits must invert the two bit accessors for every matrix.
        EXPECT_EQ(mode::pauli_from_bits(mode::x_bit(p), mode::z_bit(p)), p);
    }
}

// A qubit-based list of single-qubit data, one map per component: enough to watch which
// standardization path runs and where the data lands.
struct ToyList {
    // Maps each position to its qubit number. The standardize steps replace it with from_count(n)
    // only after the data has been moved.
    Qubits register_;
    // Holds one map per component. Its keys are positions in register_, so a datum at key k
    // belongs to qubit register_.get(k).
    std::vector<std::map<std::uint64_t, int>> cmpnts;  // position -> datum
    std::uint64_t width;
    // These count how many times each standardization path ran, so the tests can tell which path
    // traits::standardize chose.
    int resized = 0, general = 0;

    const Qubits& qubits() const { return register_; }
    // This path is chosen when the register is already counted from 0, so positions equal qubit
    // numbers and the step only drops data at positions n and above.
    void resize_standardize(std::uint64_t n) {
        ++resized;
        for (auto& c : cmpnts) std::erase_if(c, [n](const auto& e) { return e.first >= n; });
        register_ = Qubits::from_count(n);
        width = n;
    }
    void general_standardize(std::uint64_t n) {
        ++general;
        for (auto& c : cmpnts) {
            std::map<std::uint64_t, int> moved;
            // Each datum is rekeyed from its position to its qubit number, read from the old
            // register; replacing register_ before this loop would lose the mapping.
            for (const auto& [k, datum] : c) moved[register_.get_unchecked(k)] = datum;
            c = std::move(moved);
        }
        register_ = Qubits::from_count(n);
        width = n;
    }
};
// ToyList must satisfy the concept for traits::standardize and traits::standardized to accept it.
static_assert(traits::QubitsStandardize<ToyList>);

TEST(Standardize, PathsAndDataMovement) {
    ToyList count{Qubits::from_count(4), {{{0, 1}, {3, 2}}}, 4};
    ASSERT_TRUE(traits::standardize(count, 4));
    EXPECT_EQ(count.resized + count.general, 0);  // already standard: nothing happens
    // Shrinking a counted register to 2 takes the resize path, which drops the datum at position
    // 3.
    ASSERT_TRUE(traits::standardize(count, 2));
    EXPECT_EQ(count.resized, 1);
    EXPECT_EQ(count.cmpnts[0], (std::map<std::uint64_t, int>{{0, 1}}));

    ToyList offset{Qubits::from_offset(3, 2), {{{0, 5}, {1, 6}}}, 2};
    // Register {3, 4} is not counted from 0, so the general path runs on a copy: positions 0 and 1
    // become qubits 3 and 4 in a register of 6.
    const auto copy = traits::standardized(offset, 6);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->general, 1);
    EXPECT_EQ(copy->cmpnts[0], (std::map<std::uint64_t, int>{{3, 5}, {4, 6}}));
    EXPECT_EQ(copy->qubits(), Qubits::from_count(6));
    EXPECT_EQ(offset.general, 0);  // the original is untouched
}

TEST(Standardize, RefusesATargetTooSmallForTheRegister) {
    ToyList list{*Qubits::from_inds({2, 9, 4}), {{{1, 7}}}, 3};
    // Qubit 9 needs at least 10 qubits, so a target of 9 is refused before either path runs and
    // the list keeps its register.
    const auto result = traits::standardize(list, 9);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (container::OutOfBounds{9, 9, container::Dimension::Mode}));
    EXPECT_EQ(list.general, 0);
    EXPECT_EQ(list.qubits(), *Qubits::from_inds({2, 9, 4}));
    EXPECT_TRUE(traits::standardize(list, 10));
    // Position 1 of {2, 9, 4} is qubit 9, so the datum 7 lands there.
    EXPECT_EQ(list.cmpnts[0], (std::map<std::uint64_t, int>{{9, 7}}));
}

TEST(Relabel, NeedsEqualQubitCounts) {
    // Only the counts are compared: 4 qubits numbered 0 to 3 may be relabelled as 2 to 5.
    EXPECT_TRUE(traits::check_relabel(Qubits::from_count(4), Qubits::from_offset(2, 4)));
    const auto bad = traits::check_relabel(Qubits::from_count(4), Qubits::from_count(3));
    ASSERT_FALSE(bad);
    // The message gives the second register's count first.
    EXPECT_EQ(bad.error().display(), "Mode counts 3 and 4 differ.");
}

TEST(DifferentQubits, TransitiveCheck) {
    const ToyList a{Qubits::from_count(2), {}, 2}, b{Qubits::from_count(2), {}, 2};
    const ToyList c{Qubits::from_offset(1, 2), {}, 2};
    EXPECT_TRUE(traits::check_transitive(a, b, b));
    // c's register {1, 2} differs from the others, so the check fails whichever argument position
    // c is in.
    EXPECT_FALSE(traits::check_transitive(a, b, c));
    EXPECT_FALSE(traits::check_transitive(c, b, a));
    EXPECT_FALSE(traits::check_same_qubits(a, c));
}

// Multiples of the bucket count an unmixed set would use for this many numbers all land in one
// bucket; the register's check mixes them first, so this takes milliseconds, not minutes.
TEST(Qubits, NumbersChosenToShareABucketCostLinearTime) {
    const std::size_t n = 200000;
    std::unordered_set<std::uint64_t> plain;
    plain.reserve(n);
    // Reserving n forces the bucket count such a set would use for n numbers, and that count is
    // the step.
    const std::uint64_t step = plain.bucket_count();
    std::vector<std::uint64_t> inds(n);
    // The values are n·step down to 1·step: all distinct, so the register must accept them.
    for (std::size_t k = 0; k < n; ++k) inds[k] = (n - k) * step;
    const auto q = Qubits::from_inds(inds);
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->len(), n);
    // k = n - 1 already gave 1·step, so appending step makes one duplicate, found only at the very
    // end.
    inds.push_back(step);
    EXPECT_FALSE(Qubits::from_inds(inds).has_value());
}

}  // namespace
}  // namespace tovu::qubit
