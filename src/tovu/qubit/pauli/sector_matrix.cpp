#include "tovu/qubit/pauli/sector_matrix.hpp"

#include <bit>
#include <vector>

#include "tovu/qubit/pauli/products.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::qubit::pauli::sector_matrix {

using container::sector_matrix::Term;

template <class V>
Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList& cmpnts, const V& coeffs,
                                            SectorSpec spec) {
    const std::uint64_t n = cmpnts.n_qubit();
    if (n >= 64) return unexpected(OutOfBounds{n, 64, container::Dimension::Element});
    const std::uint64_t n_term = std::min(cmpnts.len(), coeffs.len());
    const bool has_words = n > 0;  // a register of 0 qubits has no word 0
    std::vector<Term> terms(n_term);
    utils::InterruptPoll poll;
    for (std::uint64_t t = 0; t < n_term; ++t) {
        poll.step();
        const std::uint64_t x = has_words ? cmpnts.x_row(t)[0] : 0;
        const std::uint64_t z = has_words ? cmpnts.z_row(t)[0] : 0;
        const auto k = static_cast<std::uint8_t>(std::popcount(x & z) & 3);
        terms[t] = {x, z, 0, 0, products::phased(k, coeffs.get_unchecked(t))};
    }
    return container::sector_matrix::plan_sector(n, spec, std::move(terms));
}

template Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList&, const RealVec&, SectorSpec);
template Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList&, const ComplexVec&,
                                                     SectorSpec);

}  // namespace tovu::qubit::pauli::sector_matrix
