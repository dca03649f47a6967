/*
 * Turns each Pauli string, paired with its coefficient, into a Term holding its x and z words. The
 * coefficient is premultiplied by i^popcount(x & z). The qubit count is checked before the terms
 * go to the container planners, either for one particle-number sector or for the whole space.
 */
#include "tovu/qubit/pauli/sector_matrix.hpp"

#include <algorithm>
#include <bit>
#include <vector>

#include "tovu/qubit/pauli/products.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::qubit::pauli::sector_matrix {

using container::sector_matrix::Term;

namespace {

// The terms of strings on fewer than 64 qubits.
template <class V>
std::vector<Term> terms_of(const CmpntList& cmpnts, const V& coeffs) {
    // Strings without a coefficient, or coefficients without a string, are dropped.
    const std::uint64_t n_term = std::min(cmpnts.len(), coeffs.len());
    const bool has_words = cmpnts.n_qubit() > 0;  // a register of 0 qubits has no word 0
    std::vector<Term> terms(n_term);
    utils::InterruptPoll poll;
    for (std::uint64_t t = 0; t < n_term; ++t) {
        poll.step();
        // Callers refuse 64 qubits or more, so word 0 holds every qubit of the string.
        const std::uint64_t x = has_words ? cmpnts.x_row(t)[0] : 0;
        const std::uint64_t z = has_words ? cmpnts.z_row(t)[0] : 0;
        // Only the count mod 4 matters, since i^4 = 1. With x = 0b11 and z = 0b10, one Y gives k =
        // 1, so the coefficient becomes i c.
        const auto k = static_cast<std::uint8_t>(std::popcount(x & z) & 3);
        terms[t] = {x, z, 0, 0, products::phased(k, coeffs.get_unchecked(t))};
    }
    return terms;
}

}  // namespace

template <class V>
Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList& cmpnts, const V& coeffs,
                                            SectorSpec spec) {
    const std::uint64_t n = cmpnts.n_qubit();
    // The limit of 64 is passed as the exclusive bound.
    if (n >= 64) return unexpected(OutOfBounds{n, 64, container::Dimension::Element});
    return container::sector_matrix::plan_sector(n, spec, terms_of(cmpnts, coeffs));
}

template <class V>
Result<SpacePlan, OutOfBounds> plan_space(const CmpntList& cmpnts, const V& coeffs) {
    const std::uint64_t n = cmpnts.n_qubit();
    const std::uint64_t most = container::apply_terms::max_space_bits;
    // Passing most + 1 as the exclusive bound makes exactly max_space_bits qubits allowed.
    if (n > most) return unexpected(OutOfBounds{n, most + 1, container::Dimension::Element});
    return container::apply_terms::plan_space(n, terms_of(cmpnts, coeffs));
}

template Result<SpacePlan, OutOfBounds> plan_space(const CmpntList&, const RealVec&);
template Result<SpacePlan, OutOfBounds> plan_space(const CmpntList&, const ComplexVec&);
template Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList&, const RealVec&, SectorSpec);
template Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList&, const ComplexVec&,
                                                     SectorSpec);

}  // namespace tovu::qubit::pauli::sector_matrix
