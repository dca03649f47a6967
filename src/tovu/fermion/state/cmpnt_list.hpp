#pragma once
// Occupation-number basis states of a fermionic mode space. Component i is row i of a bit matrix
// of n bits (n the number of modes): bit j, at bit j % 64 of word j / 64, is the occupation of
// mode j. The all-zero row is the vacuum. Bits above the last mode stay zero so rows compare and
// hash word by word.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "tovu/container/basis_states.hpp"
#include "tovu/container/map.hpp"
#include "tovu/container/word_iters/basis.hpp"
#include "tovu/fermion/mode.hpp"
#include "tovu/serial/codec.hpp"

namespace tovu::fermion::state::cmpnt_list {

using mode::Modes;

class CmpntList : public container::basis_states::BasisStates<CmpntList, Modes> {
  public:
    CmpntList() : CmpntList(Modes::from_count(0)) {}
    explicit CmpntList(Modes modes) : BasisStates(modes) {}

    const Modes& modes() const { return space_; }
    std::uint64_t n_mode() const { return bits_.n_bit; }

    bool operator==(const CmpntList&) const = default;
};

}  // namespace tovu::fermion::state::cmpnt_list

namespace tovu::fermion::state {
using cmpnt_list::CmpntList;
}

// Linear combinations of occupation states: the dense vector of 2^n amplitudes (mode 0 the least
// significant bit of the index, or the most significant with big_endian), and inner products. A
// space of 64 modes or more is refused for dense vectors as a mode index out of bounds.
namespace tovu::fermion::state::lincomb {

namespace basis = container::word_iters::basis;
using basis::DenseError;
using basis::invert_endian;

template <class V>
Result<std::vector<typename V::Elem>, DenseError> to_dense(const CmpntList& list, const V& coeffs,
                                                           bool big_endian) {
    return basis::to_dense(list, coeffs, big_endian, container::Dimension::Mode);
}

// The term set of the non-zero entries of `source` on the mode space of `like`, built aside.
template <class V>
Result<container::word_iters::term_set::TermSet<CmpntList, V>, DenseError> assign_from_dense(
    const CmpntList& like, std::span<const typename V::Elem> source, bool big_endian) {
    return basis::from_dense<CmpntList, V>(like.empty_clone(), source, big_endian);
}

// States match by their words: the mode spaces of the two lists are not compared.
template <class V>
Result<typename V::Elem, DenseError> vdot(const CmpntList& self, const container::Map& map,
                                          const V& coeffs, const CmpntList& rhs,
                                          const V& rhs_coeffs) {
    return basis::vdot(self, map, coeffs, rhs, rhs_coeffs);
}

}  // namespace tovu::fermion::state::lincomb

TOVU_CODEC(tovu::fermion::state::CmpntList);
