#include "tovu/fermion/op/normal/sector_matrix.hpp"

#include <bit>
#include <vector>

#include "tovu/utils/interrupt.hpp"

namespace tovu::fermion::op::normal::sector_matrix {

using container::sector_matrix::Term;

namespace {

// XOR over the set bits j of `ops` of the bits below j: popcount(u & below_each(ops)) has the
// parity of the occupied modes of u that lie below each operator, summed over the operators.
std::uint64_t below_each(std::uint64_t ops) {
    std::uint64_t out = 0;
    for (std::uint64_t set = ops; set != 0; set &= set - 1)
        out ^= (std::uint64_t(1) << std::countr_zero(set)) - 1;
    return out;
}

}  // namespace

template <class V>
Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList& cmpnts, const V& coeffs,
                                            SectorSpec spec) {
    const std::uint64_t n = cmpnts.n_mode();
    if (n >= 64) return unexpected(OutOfBounds{n, 64, container::Dimension::Element});
    const std::uint64_t n_term = std::min(cmpnts.len(), coeffs.len());
    const bool has_words = n > 0;  // a space of no modes has no word 0
    std::vector<Term> terms;
    terms.reserve(n_term);
    utils::InterruptPoll poll;
    for (std::uint64_t t = 0; t < n_term; ++t) {
        poll.step();
        const std::uint64_t cre = has_words ? cmpnts.cre_row(t)[0] : 0;
        const std::uint64_t ann = has_words ? cmpnts.ann_row(t)[0] : 0;
        if (std::popcount(cre) != std::popcount(ann)) continue;
        // The annihilators count the occupied modes of u below them, the creators those of
        // u & ~ann below them.
        const std::uint64_t z = below_each(ann) ^ (below_each(cre) & ~ann);
        terms.push_back({cre ^ ann, z, ann, cre & ~ann, coeffs.get_unchecked(t)});
    }
    return container::sector_matrix::plan_sector(n, spec, std::move(terms));
}

template Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList&, const RealVec&, SectorSpec);
template Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList&, const ComplexVec&,
                                                     SectorSpec);

}  // namespace tovu::fermion::op::normal::sector_matrix
