#pragma once
// The product rules of Pauli matrices. For single qubits, P Q = i^k R where R's symplectic bits
// are the exclusive or of P's and Q's; k depends only on the pair. Whole strings multiply
// position by position, their powers of i adding up.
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

}  // namespace tovu::qubit::pauli::products
