#include "tovu/fermion/op/normal/sector_matrix.hpp"

#include <algorithm>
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

// The terms of products on fewer than 64 modes; with `balanced`, only those with as many
// creators as annihilators.
template <class V>
std::vector<Term> terms_of(const CmpntList& cmpnts, const V& coeffs, bool balanced) {
    const std::uint64_t n_term = std::min(cmpnts.len(), coeffs.len());
    const bool has_words = cmpnts.n_mode() > 0;  // a space of no modes has no word 0
    std::vector<Term> terms;
    terms.reserve(n_term);
    utils::InterruptPoll poll;
    for (std::uint64_t t = 0; t < n_term; ++t) {
        poll.step();
        const std::uint64_t cre = has_words ? cmpnts.cre_row(t)[0] : 0;
        const std::uint64_t ann = has_words ? cmpnts.ann_row(t)[0] : 0;
        if (balanced && std::popcount(cre) != std::popcount(ann)) continue;
        // The annihilators count the occupied modes of u below them, the creators those of
        // u & ~ann below them.
        const std::uint64_t z = below_each(ann) ^ (below_each(cre) & ~ann);
        terms.push_back({cre ^ ann, z, ann, cre & ~ann, coeffs.get_unchecked(t)});
    }
    return terms;
}

}  // namespace

template <class V>
Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList& cmpnts, const V& coeffs,
                                            SectorSpec spec) {
    const std::uint64_t n = cmpnts.n_mode();
    if (n >= 64) return unexpected(OutOfBounds{n, 64, container::Dimension::Element});
    return container::sector_matrix::plan_sector(n, spec, terms_of(cmpnts, coeffs, true));
}

template <class V>
Result<SpacePlan, OutOfBounds> plan_space(const CmpntList& cmpnts, const V& coeffs) {
    const std::uint64_t n = cmpnts.n_mode();
    const std::uint64_t most = container::apply_terms::max_space_bits;
    if (n > most) return unexpected(OutOfBounds{n, most + 1, container::Dimension::Element});
    return container::apply_terms::plan_space(n, terms_of(cmpnts, coeffs, false));
}

template Result<SpacePlan, OutOfBounds> plan_space(const CmpntList&, const RealVec&);
template Result<SpacePlan, OutOfBounds> plan_space(const CmpntList&, const ComplexVec&);
template Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList&, const RealVec&, SectorSpec);
template Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList&, const ComplexVec&,
                                                     SectorSpec);

}  // namespace tovu::fermion::op::normal::sector_matrix
