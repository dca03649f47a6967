/*
 * Checks three things: reversal of the low n_bit bits of a basis number, how a qubit state list's
 * general standardization moves each set bit from its position to its qubit number, and that dense
 * conversion turns down registers too wide or too large before allocating any amplitudes.
 */
#include <gtest/gtest.h>

#include "tovu/container/word_iters/basis.hpp"
#include "tovu/qubit/state/cmpnt_list.hpp"
#include "tovu/qubit/traits.hpp"

namespace {

using tovu::container::Dimension;
using tovu::container::OutOfBounds;
using tovu::container::coeffs::RealVec;
using tovu::qubit::mode::Qubits;
using tovu::qubit::state::CmpntList;
namespace basis = tovu::container::word_iters::basis;

TEST(InvertEndian, ReversesTheLowBits) {
    EXPECT_EQ(*basis::invert_endian(0b001, 3), 0b100u);
    EXPECT_EQ(*basis::invert_endian(0b110, 3), 0b011u);
    EXPECT_EQ(*basis::invert_endian(0b1000, 3), 0u);  // bits at n_bit and above are dropped
    EXPECT_EQ(*basis::invert_endian(1, 64), std::uint64_t(1) << 63);
    EXPECT_EQ(*basis::invert_endian(1, 1), 1u);
    // n_bit 0 and n_bit 65 fall outside 1 to 64 and come back as errors, not values.
    EXPECT_FALSE(basis::invert_endian(1, 0).has_value());
    EXPECT_FALSE(basis::invert_endian(1, 65).has_value());
    EXPECT_EQ(basis::invert_endian(1, 0).error().display(), "n_bit must be in the range 1..=64");
}

TEST(QubitStates, GeneralStandardizedMovesEachBitToItsQubitNumber) {
    // Positions 0 and 2 of {5, 0, 130} are qubits 5 and 130. The bits set there must end up at
    // those numbers, and a target of 130 cannot hold qubit 130.
    CmpntList list(*Qubits::from_inds({5, 0, 130}));
    list.table_mut().resize(1);
    ASSERT_TRUE(list.bits_mut().set_bit(0, 0, true).has_value());
    ASSERT_TRUE(list.bits_mut().set_bit(0, 2, true).has_value());
    const auto out = tovu::qubit::traits::standardized(list, 131);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->bits().to_set(0), (std::vector<std::uint64_t>{5, 130}));
    EXPECT_EQ(tovu::qubit::traits::standardized(list, 130).error(),
              (OutOfBounds{130, 130, Dimension::Mode}));
}

TEST(QubitStates, DenseRefusalsComeBeforeAllocation) {
    CmpntList wide(Qubits::from_count(64));
    // 2^64 amplitudes cannot be indexed, so this width comes back as an OutOfBounds error on the
    // element dimension.
    EXPECT_EQ(
        basis::to_dense(wide, RealVec{}, false, tovu::container::Dimension::Element).error().bounds,
        (OutOfBounds{64, 64, Dimension::Element}));
    CmpntList huge(Qubits::from_count(50));  // 8 PiB of amplitudes: refused, not attempted
    // Unlike the 64-qubit case, this refusal is a thrown std::bad_alloc rather than a returned
    // error.
    EXPECT_THROW((void)basis::to_dense(huge, RealVec{}, false, tovu::container::Dimension::Element),
                 std::bad_alloc);
}

}  // namespace
