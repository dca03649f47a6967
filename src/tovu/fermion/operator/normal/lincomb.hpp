#pragma once
// Linear combinations of normal-ordered components: the product of two combinations, expanded
// into normal-ordered terms and collected through a content map.
#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/word_iters/terms.hpp"
#include "tovu/fermion/mode.hpp"
#include "tovu/fermion/operator/normal/cmpnt_list.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::fermion::op::normal::lincomb {

using container::coeffs::ComplexVec;
using container::coeffs::RealVec;
using mode::DifferentSpaces;

template <class V>
using Terms = container::word_iters::term_set::TermSet<CmpntList, V>;

// lhs · rhs as a new term set over out's mode space; out itself is not touched, so the caller
// swaps the result in once it is complete. Every term of lhs times every term of rhs (lhs outer,
// rhs inner; each operand's terms limited to the shorter of its list and its coefficients) adds
// ±lhs_c rhs_c to each normal-ordered term of the component product, in term order, inserted or
// added through the map; a term whose sum is exactly zero is removed at once, the last term
// taking its place. The three mode spaces must be equal.
template <class V>
Result<Terms<V>, DifferentSpaces> mul(const CmpntList& out, const CmpntList& lhs,
                                      const V& lhs_coeffs, const CmpntList& rhs,
                                      const V& rhs_coeffs);
extern template Result<Terms<RealVec>, DifferentSpaces> mul(const CmpntList&, const CmpntList&,
                                                            const RealVec&, const CmpntList&,
                                                            const RealVec&);
extern template Result<Terms<ComplexVec>, DifferentSpaces> mul(const CmpntList&, const CmpntList&,
                                                               const ComplexVec&, const CmpntList&,
                                                               const ComplexVec&);

}  // namespace tovu::fermion::op::normal::lincomb
