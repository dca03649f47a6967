#pragma once
// Pauli operators as linear combinations of strings: the product of two operators. Their
// matrices are in sparse_matrix.hpp.
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/errors.hpp"
#include "tovu/container/word_iters/terms.hpp"
#include "tovu/qubit/mode.hpp"
#include "tovu/qubit/pauli/cmpnt_list.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::qubit::pauli::lincomb {

using Complex = std::complex<double>;
using container::OutOfBounds;
using container::coeffs::ComplexVec;
using container::coeffs::RealVec;
using mode::DifferentQubits;

// A product's terms: strings, complex coefficients and the map that keeps the strings distinct.
using ProductTerms = container::word_iters::term_set::TermSet<CmpntList, ComplexVec>;

// lhs · rhs as a new term set on out's register; out itself is not touched, so the caller swaps
// the result in once it is complete. Every string of lhs times every string of rhs (lhs outer,
// rhs inner; each operand's terms limited to the shorter of its list and its coefficients) adds
// i^k lhs_c rhs_c to the product string, inserted or added through the map; a term whose sum is
// exactly zero is removed at once, the last term taking its place. For real coefficients both
// parts of i^k are scaled by the real product lhs_c rhs_c.
// The three registers must be equal.
template <class V>
Result<ProductTerms, DifferentQubits> mul(const CmpntList& out, const CmpntList& lhs,
                                          const V& lhs_coeffs, const CmpntList& rhs,
                                          const V& rhs_coeffs);
extern template Result<ProductTerms, DifferentQubits> mul(const CmpntList&, const CmpntList&,
                                                          const RealVec&, const CmpntList&,
                                                          const RealVec&);
extern template Result<ProductTerms, DifferentQubits> mul(const CmpntList&, const CmpntList&,
                                                          const ComplexVec&, const CmpntList&,
                                                          const ComplexVec&);

}  // namespace tovu::qubit::pauli::lincomb
