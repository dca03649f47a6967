// Products of Pauli operators across several words, against position-by-position references.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "pauli_reference.hpp"
#include "tovu/qubit/pauli/lincomb.hpp"
#include "tovu/qubit/pauli/products.hpp"

namespace tovu::qubit::pauli::lincomb {
namespace {

using mode::PauliMatrix;
using test_reference::Complex;
using test_reference::element;
using test_reference::random_list;
using test_reference::string_element;
using test_reference::unit;

TEST(PauliLincomb, ProductsAcrossWordsFollowTheSingleQubitTable) {
    std::mt19937_64 rng(11);
    const CmpntList lhs = random_list(rng, 130, 5), rhs = random_list(rng, 130, 4);
    ComplexVec lc, rc;
    for (int i = 0; i < 5; ++i) lc.push({1.0 + i, -0.5 * i});
    for (int j = 0; j < 4; ++j) rc.push({0.25 * j, 2.0});
    // The first argument supplies the register of the output; terms come out as t = i*4 + j for
    // lhs string i and rhs string j.
    const auto product = mul(CmpntList(lhs.qubits()), lhs, lc, rhs, rc);
    ASSERT_TRUE(product.has_value());
    // Random strings on 130 qubits never repeat: one term per pair, in creation order.
    ASSERT_EQ(product->cmpnts.len(), 20u);
    for (std::uint64_t i = 0; i < 5; ++i) {
        for (std::uint64_t j = 0; j < 4; ++j) {
            const std::uint64_t t = i * 4 + j;
            unsigned k = 0;
            for (std::uint64_t q = 0; q < 130; ++q) {
                const auto p = lhs.get_pauli_unchecked(i, q), r = rhs.get_pauli_unchecked(j, q);
                // Each qubit adds its phase power, while the product matrix takes the XOR of both
                // bits; for example X times Y is Z with power 1.
                k += products::power_of_product(p, r);
                EXPECT_EQ(product->cmpnts.get_pauli_unchecked(t, q),
                          mode::pauli_from_bits(mode::x_bit(p) != mode::x_bit(r),
                                                mode::z_bit(p) != mode::z_bit(r)));
            }
            // unit[k % 4] is i^k, so the expected coefficient is i^k times both input
            // coefficients.
            const Complex expected = unit[k % 4] * lc.get_unchecked(i) * rc.get_unchecked(j);
            EXPECT_EQ(product->coeffs.get_unchecked(t), expected) << i << " " << j;
        }
    }
}

TEST(PauliLincomb, ProductRefusesDifferentRegisters) {
    const CmpntList a(mode::Qubits::from_count(3)), b(mode::Qubits::from_count(4));
    const RealVec c;
    // A register mismatch in the output list or in either operand is refused; empty lists on equal
    // registers multiply even with empty coefficients.
    EXPECT_FALSE(mul(b, a, c, a, c).has_value());
    EXPECT_FALSE(mul(a, a, c, b, c).has_value());
    EXPECT_TRUE(mul(a, a, c, a, c).has_value());
}

}  // namespace
}  // namespace tovu::qubit::pauli::lincomb
