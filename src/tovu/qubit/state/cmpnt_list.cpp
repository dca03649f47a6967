#include "tovu/qubit/state/cmpnt_list.hpp"

#include <bit>

#include "tovu/qubit/traits.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::qubit::state::cmpnt_list {

using container::Dimension;

std::uint64_t CmpntList::count(std::uint64_t i, bool bit) const {
    std::uint64_t ones = 0;
    for (const std::uint64_t w : bits_.row(i)) ones += std::popcount(w);
    return bit ? ones : n_qubit() - ones;
}

Result<void, OutOfBounds> CmpntList::set_spring(std::uint64_t i, const BinarySprings& src,
                                                std::uint64_t i_src) {
    bits_.clear_row(i);
    std::optional<OutOfBounds> bad;
    const auto row = bits_.row_mut(i);
    src.get_iter(i_src, [&](std::uint16_t p, std::uint8_t) {
        if (bad) return;
        if (p >= n_qubit()) {
            bad = OutOfBounds{p, n_qubit(), Dimension::Bit};
            return;
        }
        row[p / 64] |= std::uint64_t(1) << (p % 64);
    });
    if (bad) return unexpected(*bad);
    return {};
}

Result<CmpntList, OutOfBounds> CmpntList::from_springs(Qubits qubits, const BinarySprings& src) {
    CmpntList out(std::move(qubits));
    out.table_mut().reserve_rows(src.n_string());
    utils::InterruptPoll poll;
    for (std::uint64_t s = 0; s < src.n_string(); ++s) {
        poll.step();
        out.bits_.push_clear();
        if (auto ok = out.set_spring(s, src, s); !ok) return unexpected(ok.error());
    }
    return out;
}

CmpntList CmpntList::from_springs_default(const BinarySprings& src) {
    auto out = from_springs(Qubits::from_count(src.default_n_qubit()), src);
    TOVU_ASSERT(out.has_value());  // the register holds every position of the text
    return std::move(*out);
}

Result<void, mode::BasisError> CmpntList::relabel(Qubits qubits) {
    return traits::relabel(qubits_, std::move(qubits));
}

void CmpntList::resize_standardize(std::uint64_t n) {
    BitMatrix out = bits_;  // reformatted aside: a failed allocation leaves the list as it was
    out.reformat(n);
    bits_ = std::move(out);
    qubits_ = Qubits::from_count(n);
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
                const std::uint64_t q = qubits_.get_unchecked(w * 64 + std::countr_zero(set));
                TOVU_ASSERT(q < n);  // checked by the caller: every qubit number is below n
                to[q / 64] |= std::uint64_t(1) << (q % 64);
            }
        }
    }
    return out;
}

std::size_t CmpntList::heap_bytes() const {
    std::size_t bytes = bits_.table.words.capacity() * sizeof(std::uint64_t);
    if (const auto* list = std::get_if<mode::ExplicitKind>(&qubits_.kind()))
        bytes += list->inds.capacity() * sizeof(std::uint64_t);
    return bytes;
}

}  // namespace tovu::qubit::state::cmpnt_list
