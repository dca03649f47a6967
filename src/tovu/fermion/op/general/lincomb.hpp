#pragma once
// Linear combinations of raw ladder strings: the concatenation product, normal ordering into
// normal-ordered terms, and the way back (normal-ordered terms written as raw strings).
#include <span>
#include <vector>

#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/word_iters/terms.hpp"
#include "tovu/fermion/mode.hpp"
#include "tovu/fermion/op/general/cmpnt_list.hpp"
#include "tovu/fermion/op/normal/lincomb.hpp"
#include "tovu/fermion/op/normal_order.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::fermion::op {

// A raw string given as a mode list and a flag list: the two must have the same length, and
// every mode must lie below the mode count (checked in that order).
Result<void, BadLadderOps> check_general_ops(const mode::Modes& modes,
                                             std::span<const std::uint64_t> mode_inds,
                                             const std::vector<bool>& adj);

}  // namespace tovu::fermion::op

namespace tovu::fermion::op::general::lincomb {

using container::coeffs::ComplexVec;
using container::coeffs::RealVec;
using mode::DifferentSpaces;

template <class V>
using Terms = container::word_iters::terms::Terms<CmpntList, V>;

// Every lhs string concatenated with every rhs string (lhs outer, rhs inner; each operand's terms
// limited to the shorter of its list and its coefficients), coefficients multiplied, nothing
// merged. The result lives on lhs's mode space with capacity the sum of the two capacities.
template <class V>
Result<Terms<V>, DifferentSpaces> rmul(const CmpntList& lhs, const V& lhs_coeffs,
                                       const CmpntList& rhs, const V& rhs_coeffs);
extern template Result<Terms<RealVec>, DifferentSpaces> rmul(const CmpntList&, const RealVec&,
                                                             const CmpntList&, const RealVec&);
extern template Result<Terms<ComplexVec>, DifferentSpaces> rmul(const CmpntList&, const ComplexVec&,
                                                                const CmpntList&,
                                                                const ComplexVec&);

// The normal-ordered terms the strings sum to: each string (as far as there are coefficients)
// normal-ordered, scaled by its coefficient and added through the result's map, a term whose sum
// is exactly zero removed at once (the last term taking its place).
template <class V>
normal::lincomb::TermSet<V> to_normal_order(const CmpntList& cmpnts, const V& coeffs);
extern template normal::lincomb::TermSet<RealVec> to_normal_order(const CmpntList&, const RealVec&);
extern template normal::lincomb::TermSet<ComplexVec> to_normal_order(const CmpntList&,
                                                                     const ComplexVec&);

// Normal-ordered terms as raw strings, in order and unmerged: the creation modes ascending, then
// the annihilation modes ascending; capacity twice the mode count.
template <class V>
Terms<V> to_general(const normal::CmpntList& cmpnts, const V& coeffs);
extern template Terms<RealVec> to_general(const normal::CmpntList&, const RealVec&);
extern template Terms<ComplexVec> to_general(const normal::CmpntList&, const ComplexVec&);

}  // namespace tovu::fermion::op::general::lincomb
