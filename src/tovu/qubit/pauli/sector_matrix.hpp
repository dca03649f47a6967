#pragma once
// The matrix of a Pauli operator among the basis states with k qubits in state 1 (the states of k
// particles under the Jordan-Wigner encoding): the operator's terms for the sector engine of
// container/sector_matrix.hpp, which builds the rows, and for the products on dense vectors of
// container/apply_terms.hpp.
#include <cstdint>

#include "tovu/container/apply_terms.hpp"
#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/sector_matrix.hpp"
#include "tovu/qubit/pauli/cmpnt_list.hpp"

namespace tovu::qubit::pauli::sector_matrix {

using container::OutOfBounds;
using container::apply_terms::SpacePlan;
using container::coeffs::ComplexVec;
using container::coeffs::RealVec;
using container::sector_matrix::SectorPlan;
using container::sector_matrix::SectorSpec;

// String t with coefficient coeffs[t] moves the ket u to u XOR x with i^popcount(x & z) c
// (-1)^popcount(z & u): Y gives +i on |0> and -i on |1>, Z gives -1 on |1>. Terms beyond the
// shorter of the list and the coefficients are left out; 64 qubits or more are refused.
template <class V>
Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList& cmpnts, const V& coeffs,
                                            SectorSpec spec);
extern template Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList&, const RealVec&,
                                                            SectorSpec);
extern template Result<SectorPlan, OutOfBounds> plan_sector(const CmpntList&, const ComplexVec&,
                                                            SectorSpec);

// The same terms on the whole space of the register's qubits (at most
// container::apply_terms::max_space_bits of them, else OutOfBounds).
template <class V>
Result<SpacePlan, OutOfBounds> plan_space(const CmpntList& cmpnts, const V& coeffs);
extern template Result<SpacePlan, OutOfBounds> plan_space(const CmpntList&, const RealVec&);
extern template Result<SpacePlan, OutOfBounds> plan_space(const CmpntList&, const ComplexVec&);

}  // namespace tovu::qubit::pauli::sector_matrix
