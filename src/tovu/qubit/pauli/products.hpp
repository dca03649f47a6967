#pragma once
// The product rules of Pauli matrices. For single qubits, P Q = i^k R where R's symplectic bits
// are the exclusive or of P's and Q's; k depends only on the pair. Whole strings multiply
// position by position, their powers of i adding up.
#include <bit>
#include <cstdint>

#include "tovu/qubit/mode.hpp"

namespace tovu::qubit::pauli::products {

// The power of i in the single-qubit product P Q (P, Q by their integer codes I X Y Z).
inline constexpr std::uint8_t single_product_power[4][4] = {
    {0, 0, 0, 0},  // I
    {0, 0, 1, 3},  // X: XY = iZ, XZ = -iY
    {0, 3, 0, 1},  // Y: YX = -iZ, YZ = iX
    {0, 1, 3, 0},  // Z: ZX = iY, ZY = -iX
};

constexpr std::uint8_t power_of_product(mode::PauliMatrix p, mode::PauliMatrix q) {
    return single_product_power[static_cast<int>(p)][static_cast<int>(q)];
}

// The positions of one 64-bit word where lhs·rhs picks up +i (n_plus: XY, YZ, ZX) and -i
// (n_minus: YX, ZY, XZ), from the X and Z words of the two strings.
struct PhaseCounts {
    std::uint64_t n_plus = 0, n_minus = 0;

    void add_word(std::uint64_t lx, std::uint64_t lz, std::uint64_t rx, std::uint64_t rz) {
        n_plus += std::popcount(lx & ~lz & rx & rz) + std::popcount(lx & lz & ~rx & rz) +
                  std::popcount(~lx & lz & rx & ~rz);
        n_minus += std::popcount(lx & lz & rx & ~rz) + std::popcount(~lx & lz & rx & rz) +
                   std::popcount(lx & ~lz & ~rx & rz);
    }
    // The power of i, k = (n_plus - n_minus) mod 4.
    std::uint8_t power() const { return static_cast<std::uint8_t>((n_plus + 3 * n_minus) & 3); }
};

// The power of i that the product of two strings picks up over one word: lhs (lx, lz) on the
// left, rhs (rx, rz) on the right. Symmetric in its second and third arguments.
inline std::uint8_t mul_op_op_phase_u64(std::uint64_t lx, std::uint64_t lz, std::uint64_t rx,
                                        std::uint64_t rz) {
    PhaseCounts counts;
    counts.add_word(lx, lz, rx, rz);
    return counts.power();
}

}  // namespace tovu::qubit::pauli::products
