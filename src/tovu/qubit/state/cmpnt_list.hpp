#pragma once
// Computational-basis states of a qubit register. Component i is row i of a bit matrix of n bits
// (n the register's qubit count): bit q, at bit q % 64 of word q / 64, is qubit position q, 1 for
// |1>. Bits above the last qubit stay zero so rows compare and hash word by word.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tovu/cmpnt/state_springs.hpp"
#include "tovu/container/basis_states.hpp"
#include "tovu/container/bit_matrix.hpp"
#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/map.hpp"
#include "tovu/container/word_iters/basis.hpp"
#include "tovu/qubit/mode.hpp"
#include "tovu/serial/codec.hpp"

namespace tovu::qubit::state::cmpnt_list {

using cmpnt::state_springs::BinarySprings;
using container::BitMatrix;
using container::OutOfBounds;
using container::Table;
using mode::Qubits;

class CmpntList : public container::basis_states::BasisStates<CmpntList, Qubits> {
  public:
    CmpntList() : CmpntList(Qubits::from_count(0)) {}
    explicit CmpntList(Qubits qubits) : BasisStates(std::move(qubits)) {}

    // ---- shape ----
    const Qubits& qubits() const { return space_; }
    std::uint64_t n_qubit() const { return bits_.n_bit; }

    // ---- the register ----
    Result<void, mode::BasisError> relabel(Qubits qubits);
    // On a count register: positions below n keep their bits, the others are dropped or zero.
    void resize_standardize(std::uint64_t n);
    // On an offset or explicit register: the bit of position k moves to position get(k); every
    // qubit number is below n (checked by the caller). Built aside, then swapped in.
    void general_standardize(std::uint64_t n) { *this = general_standardized(n); }
    CmpntList general_standardized(std::uint64_t n) const;

    // The explicit qubit list of the register, when it has one.
    std::size_t space_heap_bytes() const;
    bool operator==(const CmpntList&) const = default;
};

}  // namespace tovu::qubit::state::cmpnt_list

namespace tovu::qubit::state {
using cmpnt_list::CmpntList;
}

TOVU_CODEC(tovu::qubit::state::CmpntList);
