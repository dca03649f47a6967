// The phase rule of Pauli products on one word, against the single-qubit table applied position by
// position.
#include <gtest/gtest.h>

#include <random>

#include "tovu/qubit/pauli/products.hpp"

namespace tovu::qubit::pauli::products {
namespace {

using mode::PauliMatrix;

PauliMatrix at(std::uint64_t x, std::uint64_t z, int q) {
    return mode::pauli_from_bits((x >> q) & 1, (z >> q) & 1);
}

TEST(PauliProducts, WordPhaseIsTheSumOfSingleQubitPhases) {
    std::mt19937_64 rng(7);
    for (int trial = 0; trial < 2000; ++trial) {
        const std::uint64_t lx = rng(), lz = rng(), rx = rng(), rz = rng();
        unsigned expected = 0;
        for (int q = 0; q < 64; ++q) expected += power_of_product(at(lx, lz, q), at(rx, rz, q));
        EXPECT_EQ(mul_op_op_phase_u64(lx, lz, rx, rz), expected % 4);
        EXPECT_EQ(mul_op_op_phase_u64(lx, rx, lz, rz), expected % 4);  // 2nd and 3rd swap freely
    }
}

TEST(PauliProducts, SingleQubitTable) {
    // X = (1, 0), Y = (1, 1), Z = (0, 1): XY = iZ, YX = -iZ, ZX = iY.
    EXPECT_EQ(mul_op_op_phase_u64(1, 0, 1, 1), 1);
    EXPECT_EQ(mul_op_op_phase_u64(1, 1, 1, 0), 3);
    EXPECT_EQ(mul_op_op_phase_u64(0, 1, 1, 0), 1);
    EXPECT_EQ(mul_op_op_phase_u64(1, 1, 1, 1), 0);
    EXPECT_EQ(mul_op_op_phase_u64(0, 0, 1, 1), 0);
}

}  // namespace
}  // namespace tovu::qubit::pauli::products
