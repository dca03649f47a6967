#pragma once
// The matrix of a normal-ordered fermionic operator among the occupation states of k particles,
// straight from its products (no qubit image, so no rounding residues and half the terms of the
// Jordan-Wigner strings): the operator's terms for the sector engine of
// container/sector_matrix.hpp, which builds the rows, and for the products on dense vectors of
// container/apply_terms.hpp.
#include <cstdint>

#include "tovu/container/apply_terms.hpp"
#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/sector_matrix.hpp"
#include "tovu/fermion/op/normal/cmpnt_list.hpp"

namespace tovu::fermion::op::normal::sector_matrix {

using container::OutOfBounds;
using container::apply_terms::SpacePlan;
using container::coeffs::ComplexVec;
using container::coeffs::RealVec;
using container::sector_matrix::SectorPlan;
using container::sector_matrix::SectorSpec;

// Product (C, A) with coefficient c maps the occupation word u to C | (u & ~A) when A ⊆ u and C
// misses u & ~A, with the sign of the action on states (each ladder operator, applied from the
// right, counts the occupied modes below its own): a sign (-1)^popcount(z & u) for one word z of
// the product. Products with more creators than annihilators (or fewer) never stay in a sector and
// are left out, as are terms beyond the shorter of the list and the coefficients; 64 modes or more
// are refused.
template <class V>
Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList& cmpnts, const V& coeffs,
                                            SectorSpec spec);
extern template Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList&, const RealVec&,
                                                            SectorSpec);
extern template Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList&, const ComplexVec&,
                                                            SectorSpec);

// The same terms on the whole space of the modes (the Jordan-Wigner basis), every product kept;
// at most container::apply_terms::max_space_bits modes, else OutOfBounds.
template <class V>
Result<SpacePlan, OutOfBounds> plan_space(const CmpntList& cmpnts, const V& coeffs);
extern template Result<SpacePlan, OutOfBounds> plan_space(const CmpntList&, const RealVec&);
extern template Result<SpacePlan, OutOfBounds> plan_space(const CmpntList&, const ComplexVec&);

}  // namespace tovu::fermion::op::normal::sector_matrix
