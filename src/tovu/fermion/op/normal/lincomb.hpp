#pragma once
// Linear combinations of normal-ordered components: the product of two combinations, expanded
// into normal-ordered terms and collected through a content map.
#include <span>
#include <string>
#include <vector>

#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/word_iters/terms.hpp"
#include "tovu/fermion/mode.hpp"
#include "tovu/fermion/op/normal/cmpnt_list.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::fermion::op::normal::lincomb {

using container::coeffs::ComplexVec;
using container::coeffs::RealVec;
using mode::DifferentSpaces;

template <class V>
using TermSet = container::word_iters::term_set::TermSet<CmpntList, V>;

// lhs · rhs as a new term set over out's mode space; out itself is not touched, so the caller
// swaps the result in once it is complete. Every term of lhs times every term of rhs (lhs outer,
// rhs inner; each operand's terms limited to the shorter of its list and its coefficients) adds
// ±lhs_c rhs_c to each normal-ordered term of the component product, in term order, inserted or
// added through the map; a term whose sum is exactly zero is removed at once, the last term
// taking its place. The three mode spaces must be equal.
template <class V>
Result<TermSet<V>, DifferentSpaces> mul(const CmpntList& out, const CmpntList& lhs,
                                        const V& lhs_coeffs, const CmpntList& rhs,
                                        const V& rhs_coeffs);
extern template Result<TermSet<RealVec>, DifferentSpaces> mul(const CmpntList&, const CmpntList&,
                                                              const RealVec&, const CmpntList&,
                                                              const RealVec&);
extern template Result<TermSet<ComplexVec>, DifferentSpaces> mul(const CmpntList&, const CmpntList&,
                                                                 const ComplexVec&,
                                                                 const CmpntList&,
                                                                 const ComplexVec&);

// A coefficient vector with fewer elements than the components that each need one.
struct ShortCoeffs {
    std::uint64_t n_coeff, n_cmpnt;
    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    std::string display() const {
        return "Coefficient vector has " + std::to_string(n_coeff) + " elements, fewer than the " +
               std::to_string(n_cmpnt) + " components.";
    }
    bool operator==(const ShortCoeffs&) const = default;
};

// lhs · rhs - rhs · lhs (commutator) or lhs · rhs + rhs · lhs (anticommutator): both products
// formed, then the second added into the first through its map, exact zeros dropped.
template <class V>
Result<TermSet<V>, DifferentSpaces> commutator(const CmpntList& lhs, const V& lhs_coeffs,
                                               const CmpntList& rhs, const V& rhs_coeffs);
template <class V>
Result<TermSet<V>, DifferentSpaces> anticommutator(const CmpntList& lhs, const V& lhs_coeffs,
                                                   const CmpntList& rhs, const V& rhs_coeffs);

// The adjoint, term by term in input order (not merged): sets exchanged, coefficient conjugated
// and negated when the adjoint's canonical order reverses an odd number of pairs.
template <class V>
Result<TermSet<V>, ShortCoeffs> adjoint(const CmpntList& cmpnts, const V& coeffs);

// Whether the terms equal their adjoint within atol: the terms summed (repeated components
// included), the adjoint subtracted, every remainder at most atol in magnitude (a NaN never is).
template <class V>
Result<bool, ShortCoeffs> is_hermitian(const CmpntList& cmpnts, const V& coeffs, double atol);

// Whether the terms commute with the total number operator within atol.
template <class V>
bool conserves_particle_number(const CmpntList& cmpnts, const V& coeffs, double atol);

// The number operators of the given modes, coefficient 1 each; a mode beyond the space fails.
template <class V>
Result<TermSet<V>, container::OutOfBounds> num_op_from_inds(const mode::Modes& modes,
                                                            std::span<const std::uint64_t> inds);

// The modes any component acts on (whatever its coefficient), ascending.
std::vector<std::uint64_t> active_modes(const CmpntList& cmpnts);
// The largest n-body order of any component; 0 without components.
std::uint64_t max_n_body(const CmpntList& cmpnts);

}  // namespace tovu::fermion::op::normal::lincomb
