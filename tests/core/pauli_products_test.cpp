// The phase rule of Pauli products on one word, against the single-qubit table applied position by
// position.
#include <gtest/gtest.h>

#include <random>
#include <vector>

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

// A list on n qubits with one component per (X row, Z row) word pair repeated over every word.
CmpntList list_of(std::uint64_t n, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& xz) {
    CmpntList list(mode::Qubits::from_count(n));
    for (const auto& [x, z] : xz) {
        container::word_iters::push_clear(list);
        const auto i = list.len() - 1;
        for (auto& w : list.x_row_mut(i)) w = x;
        for (auto& w : list.z_row_mut(i)) w = z;
        list.x_row_mut(i).back() &= container::last_word_mask(n);
        list.z_row_mut(i).back() &= container::last_word_mask(n);
    }
    return list;
}

TEST(PauliProducts, TermProductFoldsBothPowersIntoTheLhsCoefficient) {
    // X0 (coefficient i) times Y0 (coefficient -1): i * -1 * iZ = Z, power 1 + 2 + 1 = 0.
    auto list = list_of(1, {{1, 0}, {1, 1}});
    auto coeffs = ComplexSignVec::new_with_len(2);
    coeffs.set_unchecked(0, ComplexSign{1});
    coeffs.set_unchecked(1, ComplexSign{2});
    ASSERT_TRUE((TermMutRef{list, coeffs, 0}.imul_unchecked(TermRef{list, coeffs, 1})));
    EXPECT_EQ(list.x_row(0)[0], 0u);
    EXPECT_EQ(list.z_row(0)[0], 1u);
    EXPECT_EQ(coeffs.get_unchecked(0).power, 0);
    EXPECT_EQ(coeffs.get_unchecked(1).power, 2);  // rhs untouched
    // A term times itself: the identity, the coefficient squared.
    ASSERT_TRUE((TermMutRef{list, coeffs, 1}.imul_unchecked(TermRef{list, coeffs, 1})));
    EXPECT_EQ(list.x_row(1)[0] | list.z_row(1)[0], 0u);
    EXPECT_EQ(coeffs.get_unchecked(1).power, 0);
    auto other = list_of(2, {{1, 0}});
    auto other_coeffs = ComplexSignVec::new_with_len(1);
    EXPECT_EQ((TermMutRef{list, coeffs, 0}.imul_unchecked(TermRef{other, other_coeffs, 0})),
              unexpected(mode::DifferentQubits{}));
}

TEST(PauliProducts, ProductsReadEachWordOfBothOperandsBeforeWritingIt) {
    // Three words; the output is the rhs itself, so a write before the read would corrupt it.
    std::mt19937_64 rng(3);
    for (int trial = 0; trial < 200; ++trial) {
        auto list = list_of(150, {{rng(), rng()}, {rng(), rng()}});
        for (auto& w : list.x_row_mut(0)) w ^= rng();
        list.x_row_mut(0).back() &= container::last_word_mask(150);
        const auto copy = list;
        PhaseCounts expected;
        for (std::size_t w = 0; w < 3; ++w)
            expected.add_word(copy.x_row(0)[w], copy.z_row(0)[w], copy.x_row(1)[w],
                              copy.z_row(1)[w]);
        auto out = list;
        EXPECT_EQ(assign_mul_unchecked(ElemMutRef{out, 1}, out, 0, out, 1), expected.power());
        EXPECT_EQ(imul_by_cmpnt_ref_unchecked(ElemMutRef{list, 0}, list, 1), expected.power());
        for (std::size_t w = 0; w < 3; ++w) {
            EXPECT_EQ(list.x_row(0)[w], copy.x_row(0)[w] ^ copy.x_row(1)[w]);
            EXPECT_EQ(out.z_row(1)[w], copy.z_row(0)[w] ^ copy.z_row(1)[w]);
        }
        EXPECT_EQ(list.x_row(1)[0], copy.x_row(1)[0]);
    }
}

TEST(PauliProducts, CompatibilityMatrixIsSymmetricWithOnesOnTheDiagonal) {
    std::mt19937_64 rng(9);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> xz;
    for (int i = 0; i < 70; ++i) xz.emplace_back(rng() & rng() & rng(), rng() & rng() & rng());
    const auto list = list_of(100, xz);
    const auto m = compatibility_matrix(list);
    ASSERT_EQ(m.n_row(), 70u);
    for (std::uint64_t i = 0; i < 70; ++i)
        for (std::uint64_t j = 0; j < 70; ++j)
            EXPECT_EQ(m.get_bit_unchecked(i, j), commutes_with(ElemRef{list, i}, list, j));
    for (std::uint64_t i = 0; i < 70; ++i) EXPECT_TRUE(m.get_bit_unchecked(i, i));
}

}  // namespace
}  // namespace tovu::qubit::pauli::products
