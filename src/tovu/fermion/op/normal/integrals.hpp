#pragma once
// The second-quantized operator of electronic-structure integrals,
//     H = c + sum_pq h_pq a+_p a_q + 1/2 sum_pqrs <pq|rs> a+_p a+_q a_s a_r,
// built as normal-ordered terms directly from the dense integral arrays: every term once, its
// coefficient gathered from the four index orders that give it, exact zeros left out.
//
// Over spatial orbitals (n of them) the result is on 2n spin orbitals, interleaved: mode 2p is
// orbital p with spin up, 2p + 1 with spin down; h and <pq|rs> are diagonal in spin (electron 1
// goes p -> r, electron 2 goes q -> s). Over spin orbitals the arrays are taken as they are.
// Two-electron integrals in chemists' notation are (pq|rs) = <pr|qs>.
#include <cstdint>
#include <span>
#include <utility>

#include "tovu/container/coeffs/real.hpp"
#include "tovu/fermion/op/normal/cmpnt_list.hpp"

namespace tovu::fermion::op::normal::integrals {

struct Layout {
    std::uint64_t n_orbital;  // the side of the arrays
    bool spin_orbitals;       // the arrays are over spin orbitals already
    bool physicist;           // two_body[p, q, r, s] is <pq|rs>, else (pq|rs)
};

// The terms in this order: the constant, the one-body terms (p, q) row by row, the two-body terms
// a+_P a+_Q a_R a_S with P < Q and R < S, (P, Q) outer and (R, S) inner, each in increasing order.
// `one_body` holds n_orbital^2 and `two_body` n_orbital^4 values, row-major (checked by the
// caller, as is that the mode count 2 n_orbital fits).
template <class V>
std::pair<CmpntList, V> from_integrals(typename V::Elem constant,
                                       std::span<const typename V::Elem> one_body,
                                       std::span<const typename V::Elem> two_body, Layout layout);
extern template std::pair<CmpntList, container::coeffs::RealVec> from_integrals(
    double, std::span<const double>, std::span<const double>, Layout);
extern template std::pair<CmpntList, container::coeffs::ComplexVec> from_integrals(
    std::complex<double>, std::span<const std::complex<double>>,
    std::span<const std::complex<double>>, Layout);

}  // namespace tovu::fermion::op::normal::integrals
