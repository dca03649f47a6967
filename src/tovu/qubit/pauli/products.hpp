#pragma once
// The product rules of Pauli matrices. For single qubits, P Q = i^k R where R's symplectic bits
// are the exclusive or of P's and Q's; k depends only on the pair. Whole strings multiply
// position by position, their powers of i adding up.
#include <algorithm>
#include <bit>
#include <complex>
#include <cstdint>
#include <span>

#include "tovu/container/bit_matrix.hpp"
#include "tovu/container/coeffs/complex_sign.hpp"
#include "tovu/container/coeffs/traits.hpp"
#include "tovu/container/word_iters/word_iters.hpp"
#include "tovu/qubit/mode.hpp"
#include "tovu/qubit/pauli/cmpnt_list.hpp"
#include "tovu/utils/interrupt.hpp"
#include "tovu/utils/result.hpp"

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

// ---- whole strings ------------------------------------------------------------------------------
// Strings are components of Pauli lists: lhs an element reference, rhs a list and an index. Every
// loop below is branch-free word arithmetic over the rows, allocates nothing, and visits the
// smallest of the operands' word counts (all equal when the registers agree).

using ElemRef = container::word_iters::ElemRef<CmpntList>;
using ElemMutRef = container::word_iters::ElemMutRef<CmpntList>;
using container::coeffs::ComplexSign;
using container::coeffs::ComplexSignVec;
using mode::DifferentQubits;
using mode::PauliMatrix;

// The power of i in lhs·rhs, from the X and Z rows of the two strings.
inline std::uint8_t phase_of_mul_rows(std::span<const std::uint64_t> lx,
                                      std::span<const std::uint64_t> lz,
                                      std::span<const std::uint64_t> rx,
                                      std::span<const std::uint64_t> rz) {
    const std::size_t n = std::min({lx.size(), lz.size(), rx.size(), rz.size()});
    PhaseCounts counts;
    for (std::size_t w = 0; w < n; ++w) counts.add_word(lx[w], lz[w], rx[w], rz[w]);
    return counts.power();
}

// The power of i in lhs·rhs[i_rhs]; nothing changes.
inline std::uint8_t phase_of_mul(const ElemRef& lhs, const CmpntList& rhs, std::uint64_t i_rhs) {
    return phase_of_mul_rows(lhs.list.x_row(lhs.i), lhs.list.z_row(lhs.i), rhs.x_row(i_rhs),
                             rhs.z_row(i_rhs));
}

// Whether lhs and rhs[i_rhs] commute: lhs·rhs and rhs·lhs carry the same power of i (they differ
// by 2 exactly when an odd number of positions hold two different non-identity matrices).
inline bool commutes_with(const ElemRef& lhs, const CmpntList& rhs, std::uint64_t i_rhs) {
    const auto lx = lhs.list.x_row(lhs.i), lz = lhs.list.z_row(lhs.i);
    const auto rx = rhs.x_row(i_rhs), rz = rhs.z_row(i_rhs);
    return phase_of_mul_rows(lx, lz, rx, rz) == phase_of_mul_rows(rx, rz, lx, lz);
}

// The number of positions of the string that carry `pauli`. For I the zero bits above the last
// qubit of the last word are taken off again.
inline std::uint64_t count(const ElemRef& elem, PauliMatrix pauli) {
    const auto x = elem.list.x_row(elem.i), z = elem.list.z_row(elem.i);
    const std::size_t n = std::min(x.size(), z.size());
    // Each position counts when its X bit equals want_x and its Z bit equals want_z.
    const std::uint64_t flip_x = mode::x_bit(pauli) ? 0 : ~std::uint64_t(0);
    const std::uint64_t flip_z = mode::z_bit(pauli) ? 0 : ~std::uint64_t(0);
    std::uint64_t total = 0;
    for (std::size_t w = 0; w < n; ++w) total += std::popcount((x[w] ^ flip_x) & (z[w] ^ flip_z));
    if (pauli != PauliMatrix::I) return total;
    const std::uint64_t padding = 64 * n - std::min<std::uint64_t>(64 * n, elem.list.n_qubit());
    return total > padding ? total - padding : 0;
}

// out becomes the string part of lhs[i_lhs]·rhs[i_rhs]; the power of i is returned. out may be
// either operand: every word index is read from both operands before out's word is written.
inline std::uint8_t assign_mul_unchecked(const ElemMutRef& out, const CmpntList& lhs,
                                         std::uint64_t i_lhs, const CmpntList& rhs,
                                         std::uint64_t i_rhs) {
    const auto ox = out.list.x_row_mut(out.i), oz = out.list.z_row_mut(out.i);
    const auto lx = lhs.x_row(i_lhs), lz = lhs.z_row(i_lhs);
    const auto rx = rhs.x_row(i_rhs), rz = rhs.z_row(i_rhs);
    const std::size_t n =
        std::min({ox.size(), oz.size(), lx.size(), lz.size(), rx.size(), rz.size()});
    PhaseCounts counts;
    for (std::size_t w = 0; w < n; ++w) {
        const std::uint64_t a = lx[w], b = lz[w], c = rx[w], d = rz[w];
        counts.add_word(a, b, c, d);
        ox[w] = a ^ c;
        oz[w] = b ^ d;
    }
    return counts.power();
}

// lhs becomes the string part of lhs·rhs[i_rhs] and the power of i is returned: the assigning
// product with lhs as both output and left operand (rhs may be the very component).
inline std::uint8_t imul_by_cmpnt_ref_unchecked(const ElemMutRef& lhs, const CmpntList& rhs,
                                                std::uint64_t i_rhs) {
    return assign_mul_unchecked(lhs, lhs.list, lhs.i, rhs, i_rhs);
}

inline Result<std::uint8_t, DifferentQubits> imul_by_cmpnt_ref(const ElemMutRef& lhs,
                                                               const CmpntList& rhs,
                                                               std::uint64_t i_rhs) {
    if (!lhs.list.compatible_with(rhs)) return unexpected(DifferentQubits{});
    return imul_by_cmpnt_ref_unchecked(lhs, rhs, i_rhs);
}

// The single-qubit matrices multiplied, the scalar dropped: lhs rows XOR-ed with rhs rows.
inline void imul_by_cmpnt_ref_matrices_unchecked(const ElemMutRef& lhs, const CmpntList& rhs,
                                                 std::uint64_t i_rhs) {
    const auto lx = lhs.list.x_row_mut(lhs.i), lz = lhs.list.z_row_mut(lhs.i);
    const auto rx = rhs.x_row(i_rhs), rz = rhs.z_row(i_rhs);
    const std::size_t n = std::min({lx.size(), lz.size(), rx.size(), rz.size()});
    for (std::size_t w = 0; w < n; ++w) {
        const std::uint64_t c = rx[w], d = rz[w];
        lx[w] ^= c;
        lz[w] ^= d;
    }
}

inline Result<void, DifferentQubits> imul_by_cmpnt_ref_matrices(const ElemMutRef& lhs,
                                                                const CmpntList& rhs,
                                                                std::uint64_t i_rhs) {
    if (!lhs.list.compatible_with(rhs)) return unexpected(DifferentQubits{});
    imul_by_cmpnt_ref_matrices_unchecked(lhs, rhs, i_rhs);
    return {};
}

inline Result<std::uint8_t, DifferentQubits> assign_mul(const ElemMutRef& out, const CmpntList& lhs,
                                                        std::uint64_t i_lhs, const CmpntList& rhs,
                                                        std::uint64_t i_rhs) {
    if (!out.list.compatible_with(lhs) || !lhs.compatible_with(rhs))
        return unexpected(DifferentQubits{});
    return assign_mul_unchecked(out, lhs, i_lhs, rhs, i_rhs);
}

// ---- terms with power-of-i coefficients
// ----------------------------------------------------------

// Term i of a Pauli list with a coefficient vector of powers of i.
struct TermRef {
    const CmpntList& cmpnts;
    const ComplexSignVec& coeffs;
    std::uint64_t i;
};
struct TermMutRef {
    CmpntList& cmpnts;
    ComplexSignVec& coeffs;
    std::uint64_t i;

    // The lhs term becomes lhs·rhs: the rhs coefficient's power and the product's phase are
    // added to the lhs coefficient (mod 4). rhs may be another term of the same list and vector.
    Result<void, DifferentQubits> imul_unchecked(const TermRef& rhs) {
        if (!cmpnts.compatible_with(rhs.cmpnts)) return unexpected(DifferentQubits{});
        const ComplexSign rhs_coeff = rhs.coeffs.get_unchecked(rhs.i);
        const std::uint8_t k =
            imul_by_cmpnt_ref_unchecked(ElemMutRef{cmpnts, i}, rhs.cmpnts, rhs.i);
        coeffs.imul_unchecked(i, ComplexSign{static_cast<std::uint8_t>(rhs_coeff.power + k)});
        return {};
    }
};

// ---- the whole list
// ------------------------------------------------------------------------------

// Bit (i, j) is set when components i and j commute: the lower triangle with the diagonal is
// tested and each answer mirrored.
inline container::BitMatrix compatibility_matrix(const CmpntList& list) {
    const std::uint64_t n = list.len();
    auto out = container::BitMatrix::new_square(n);
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n; ++i) {
        const ElemRef lhs{list, i};
        for (std::uint64_t j = 0; j <= i; ++j) {
            poll.step();
            const std::uint64_t bit = commutes_with(lhs, list, j);
            out.row_mut(i)[j / 64] |= bit << (j % 64);
            out.row_mut(j)[i / 64] |= bit << (i % 64);
        }
    }
    return out;
}

// i^k as (real part, imaginary part).
inline constexpr double unit_re[4] = {1.0, 0.0, -1.0, 0.0};
inline constexpr double unit_im[4] = {0.0, 1.0, 0.0, -1.0};

// i^k c: for a real c both parts of i^k are scaled by it.
inline std::complex<double> phased(std::uint8_t k, double c) {
    return container::coeffs::scaled_complex(c, unit_re[k], unit_im[k]);
}
inline std::complex<double> phased(std::uint8_t k, std::complex<double> c) {
    return container::coeffs::scaled_complex(c, unit_re[k], unit_im[k]);
}

}  // namespace tovu::qubit::pauli::products
