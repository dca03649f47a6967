/*
 * Changes the register under a list of qubit basis states. A relabel swaps the register and leaves
 * the rows as they are. The two standardize paths rebuild the rows for the count register of n
 * qubits, each building the new data aside before replacing the old.
 */
#include "tovu/qubit/state/cmpnt_list.hpp"

#include <bit>

#include "tovu/qubit/traits.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::qubit::state::cmpnt_list {

Result<void, mode::BasisError> CmpntList::relabel(Qubits qubits) {
    return traits::relabel(space_, std::move(qubits));
}

void CmpntList::resize_standardize(std::uint64_t n) {
    BitMatrix out = bits_;  // reformatted aside: a failed allocation leaves the list as it was
    out.reformat(n);
    bits_ = std::move(out);
    space_ = Qubits::from_count(n);
}

CmpntList CmpntList::general_standardized(std::uint64_t n) const {
    CmpntList out(Qubits::from_count(n));
    out.bits_.resize(len());
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < len(); ++i) {
        poll.step();
        const auto from = bits_.row(i);
        const auto to = out.bits_.row_mut(i);
        for (std::size_t w = 0; w < from.size(); ++w) {
            for (std::uint64_t set = from[w]; set != 0; set &= set - 1) {
                // Each set bit at column c of word w is register position w*64+c, and its qubit
                // number becomes the new bit. For an explicit register (4, 9, 6), position 2 moves
                // to bit 6.
                const std::uint64_t q = space_.get_unchecked(w * 64 + std::countr_zero(set));
                TOVU_ASSERT(q < n);  // checked by the caller: every qubit number is below n
                to[q / 64] |= std::uint64_t(1) << (q % 64);
            }
        }
    }
    return out;
}

std::size_t CmpntList::space_heap_bytes() const {
    if (const auto* list = std::get_if<mode::ExplicitKind>(&space_.kind()))
        return list->inds.capacity() * sizeof(std::uint64_t);
    return 0;
}

}  // namespace tovu::qubit::state::cmpnt_list
