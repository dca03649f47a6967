#pragma once
// Conjugation of Pauli strings by Clifford gates: each gate replaces a string P by G P G†, which
// is again a string, possibly with the sign -1. The gates of a list act in order, the first gate
// first; the sign of a string is the parity of the flips of all gates.
#include <cstdint>

#include "tovu/container/coeffs/sign.hpp"
#include "tovu/qubit/clifford/gates.hpp"
#include "tovu/qubit/pauli/cmpnt_list.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::qubit::pauli::clifford {

using qubit::clifford::CliffordGateList;
using qubit::clifford::Gate;
using qubit::clifford::GateOutOfBounds;

// Component i conjugated by one gate through its single positions; answers whether the sign
// flipped. The caller has checked i and the gate's positions.
bool conj_gate_unchecked(CmpntList& list, std::uint64_t i, const Gate& gate);

// Component i conjugated by every gate in order, position by position; answers whether the
// accumulated sign is -1.
bool conj_clifford_vec_unchecked(CmpntList& list, std::uint64_t i, const CliffordGateList& gates);

// Every component conjugated by the whole list; the signs, one per component. Gates naming a
// position at or beyond the register are refused before anything changes. Sixty-four strings
// at a time, the named words of each block are turned into columns (one word per position, bit j
// for string j of the block), every gate becomes a few word operations on its columns, and the
// columns go back into the rows; only the words that the gates name are read and written.
// Interrupted, it conjugates the finished blocks back by the inverse gates before passing the
// interruption on, so the array is as it was.
Result<container::coeffs::SignVec, GateOutOfBounds> conj_clifford_list(
    CmpntList& list, const CliffordGateList& gates);

// The two routes conj_clifford_list chooses between, for lists that fit the gates (checked by the
// caller). By gates: 64 strings at a time as above, a cost that grows with the gates. By tableau:
// the images of X and Z on every qubit first (2n strings by gates), then each string as the
// product of its letters' images with the powers of i added up, a cost that grows with the
// strings' letters and not with the gates; the results are built aside. Both give the same
// strings and signs.
container::coeffs::SignVec conj_by_gates(CmpntList& list, const CliffordGateList& gates);
container::coeffs::SignVec conj_by_tableau(CmpntList& list, const CliffordGateList& gates);
// Whether the tableau costs less: per string, about a tenth of a word operation per gate against
// a row product per letter (measured: on 10,000 strings of 100 qubits the tableau takes over from
// about 25,000 gates).
bool prefers_tableau(const CmpntList& list, const CliffordGateList& gates);

// Transposes a 64-by-64 bit matrix in place: bit c of word r becomes bit r of word c.
void transpose_64(std::uint64_t* a);

}  // namespace tovu::qubit::pauli::clifford
