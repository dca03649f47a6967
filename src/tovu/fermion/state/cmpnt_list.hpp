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

TOVU_CODEC(tovu::fermion::state::CmpntList);
