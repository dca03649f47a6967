/*
 * Multiplies two linear combinations of normal-ordered components into a new term set: each pair
 * of terms is expanded by products::mul_cmpnts_into into normal-ordered rows with ±1 signs, and
 * each row is added into the result, scaled by the product of the pair's coefficients.
 */
#include "tovu/fermion/operator/normal/lincomb.hpp"

#include <algorithm>

#include "tovu/fermion/operator/normal/products.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::fermion::op::normal::lincomb {

namespace wi = container::word_iters;

template <class V>
Result<Terms<V>, DifferentSpaces> mul(const CmpntList& out, const CmpntList& lhs,
                                      const V& lhs_coeffs, const CmpntList& rhs,
                                      const V& rhs_coeffs) {
    // Checked before any work, so mismatched spaces return DifferentSpaces with nothing built.
    if (!(out.modes() == lhs.modes() && out.modes() == rhs.modes()))
        return unexpected(DifferentSpaces{});
    Terms<V> product(out.empty_clone());
    const std::uint64_t n_lhs = std::min(lhs.len(), lhs_coeffs.len());
    const std::uint64_t n_rhs = std::min(rhs.len(), rhs_coeffs.len());
    // One helper and one scratch serve every pair, so the loop reallocates only when a product has
    // more terms than any before it.
    products::ProductHelper terms(lhs.modes());
    products::Scratch scratch;
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n_lhs; ++i) {
        const auto a = lhs_coeffs.get_unchecked(i);
        for (std::uint64_t j = 0; j < n_rhs; ++j) {
            poll.step();
            products::mul_cmpnts_into(terms, scratch, lhs, i, rhs, j);
            // A vanishing product contributes nothing, so the coefficient product is skipped.
            if (terms.len() == 0) continue;
            const auto c = a * rhs_coeffs.get_unchecked(j);
            for (std::uint64_t t = 0; t < terms.len(); ++t) {
                // For example, coefficients 2 and 3 with a row marked minus add -6 to that row.
                wi::lincomb::scaled_iadd_u64it(product, wi::elem_u64it(terms.cmpnts, t),
                                               terms.minus(t) ? -c : c);
            }
        }
    }
    return product;
}

template Result<Terms<RealVec>, DifferentSpaces> mul(const CmpntList&, const CmpntList&,
                                                     const RealVec&, const CmpntList&,
                                                     const RealVec&);
template Result<Terms<ComplexVec>, DifferentSpaces> mul(const CmpntList&, const CmpntList&,
                                                        const ComplexVec&, const CmpntList&,
                                                        const ComplexVec&);

}  // namespace tovu::fermion::op::normal::lincomb
