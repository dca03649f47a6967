/*
 * Tests fermion state component lists: building them from binary springs over a Modes space,
 * dense-vector conversion both ways, the inner product, and the serial round trip. The helpers
 * reals and springs build the coefficient vector and the factor list from literals. Each test
 * builds a CmpntList and passes it with coefficients to the basis functions, which return
 * expected-style results whose error side carries an OutOfBounds.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "tovu/cmpnt/state_springs.hpp"
#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/word_iters/set.hpp"
#include "tovu/fermion/state/cmpnt_list.hpp"
#include "tovu/serial/codec.hpp"

namespace {

using tovu::cmpnt::state_springs::BinarySprings;
using tovu::container::Dimension;
using tovu::container::OutOfBounds;
using tovu::container::coeffs::RealVec;
using tovu::fermion::mode::Modes;
using tovu::fermion::state::CmpntList;
namespace basis = tovu::container::word_iters::basis;

// Values are pushed in order, so entry i of the RealVec is values[i].
RealVec reals(std::vector<double> values) {
    RealVec v;
    for (const double x : values) v.push(x);
    return v;
}

// A factor that fails to parse is recorded as a test failure, but the remaining factors are still
// pushed.
BinarySprings springs(std::initializer_list<const char*> factors) {
    BinarySprings out;
    for (const char* f : factors) EXPECT_TRUE(out.push_str(f).has_value());
    return out;
}

TEST(FermionStates, DenseVectorsOverModes) {
    // Modes 0 and 1 occupied over 4 modes: little-endian index 3, big-endian 12.
    const auto list = CmpntList::from_springs(Modes::from_count(4), springs({"[1, 1]"}));
    ASSERT_TRUE(list.has_value());
    const RealVec c = reals({2.5});
    // false reads mode k as bit k, giving 1 + 2 = 3. true mirrors the bits across the 4 modes,
    // giving 8 + 4 = 12.
    EXPECT_EQ((*basis::to_dense(*list, c, false, tovu::container::Dimension::Mode))[3], 2.5);
    EXPECT_EQ((*basis::to_dense(*list, c, true, tovu::container::Dimension::Mode))[12], 2.5);
    // Too wide a space is a mode index out of bounds, not an element one.
    const CmpntList wide(Modes::from_pair_count_spin_major(32));
    EXPECT_EQ(
        basis::to_dense(wide, RealVec{}, false, tovu::container::Dimension::Mode).error().bounds,
        (OutOfBounds{64, 64, Dimension::Mode}));
}

TEST(FermionStates, FromDenseAndInnerProduct) {
    const CmpntList like(Modes::from_pair_count_spin_minor(1));
    // One spin-minor pair is 2 modes, so only the first 4 entries are read. Entries 1 (0.5) and 3
    // (-2.0) are nonzero and become the two components.
    const std::vector<double> source{0.0, 0.5, 0.0, -2.0, 9.0};  // read up to 2^2 entries
    auto set = basis::from_dense<CmpntList, RealVec>(like.empty_clone(), source, false);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->cmpnts.modes(), Modes::from_pair_count_spin_minor(1));
    ASSERT_EQ(set->cmpnts.len(), 2u);
    // Dense index 3 is modes 0 and 1 occupied, which is row 1.
    EXPECT_EQ(set->cmpnts.bits().to_set(1), (std::vector<std::uint64_t>{0, 1}));
    const auto dot = basis::vdot(set->cmpnts, set->map, set->coeffs, set->cmpnts, set->coeffs);
    // Taken against itself, vdot sums the squares: 0.25 + 4.0 = 4.25.
    EXPECT_EQ(*dot, 0.25 + 4.0);
}

TEST(FermionStates, SerialFormChecksTheSpaceAndTheRows) {
    // 35 spin-major pairs are 70 modes, more than one word per row; the "[]" factor adds an empty
    // row.
    const auto list = CmpntList::from_springs(Modes::from_pair_count_spin_major(35),
                                              springs({"[1, 0, 1]", "[]", "[0, 1]"}));
    ASSERT_TRUE(list.has_value());
    std::vector<std::uint8_t> bytes;
    // to_bytes asks the callback for a buffer of n bytes and writes the serial form into it.
    tovu::serial::to_bytes(*list, [&](std::size_t n) {
        bytes.resize(n);
        return bytes.data();
    });
    const auto back = tovu::serial::from_bytes<CmpntList>(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, *list);
    // The plain 70-mode list has as many modes as the decoded one, but it was built from a count
    // instead of spin-major pairs, and it is reported incompatible.
    EXPECT_FALSE(back->compatible_with(CmpntList(Modes::from_count(70))));
}

}  // namespace
