#include "tovu/cmpnt/springs_codec.hpp"

#include <utility>

#include "tovu/container/codec.hpp"
#include "tovu/qubit/pauli/springs.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::serial {

using cmpnt::springs::codec::read_mode_inds;
using cmpnt::springs::codec::write_mode_inds;
using container::codec::read_bits;

namespace {

// Every stored Pauli code is X, Y or Z (identities are not stored).
Result<void, DecodeError> check_pauli_codes(const container::TwoBitVec& codes) {
    for (std::uint64_t k = 0; k < codes.len(); ++k)
        if (codes.get(k) == 0) return unexpected(bad("a stored identity in a Pauli string"));
    return {};
}

}  // namespace

void Serial<qubit::pauli::springs::Springs>::write(ByteWriter& w,
                                                   const qubit::pauli::springs::Springs& s) {
    write_mode_inds(w, s.mode_inds);
    w.words(s.settings.words);
}
Result<qubit::pauli::springs::Springs, DecodeError> Serial<qubit::pauli::springs::Springs>::read(
    ByteReader& r) {
    TOVU_READ(inds, read_mode_inds(r));
    const std::uint64_t n = inds.inds.size();
    TOVU_READ(words, read_bits(r, 2 * n, "Pauli codes"));
    qubit::pauli::springs::Springs out{std::move(inds),
                                       container::TwoBitVec{std::move(words), 2 * n}};
    if (auto ok = check_pauli_codes(out.settings); !ok) return unexpected(std::move(ok.error()));
    return out;
}

// The factors as one spring, then the item count and, when some item has several factors, the end
// of each item among the factors.
void Serial<qubit::pauli::springs::ManyPartSprings>::write(
    ByteWriter& w, const qubit::pauli::springs::ManyPartSprings& s) {
    Serial<qubit::pauli::springs::Springs>::write(w, s.parts.factors);
    w.varint(s.parts.n_items);
    w.varint(s.parts.item_ends.size());
    for (const std::uint64_t end : s.parts.item_ends) w.varint(end);
}
// Every item has at least one factor and the ends rise to the factor count; the ends are kept
// only when some item has several factors (as parsing keeps them), and each part's largest index
// is computed again from the factors.
Result<qubit::pauli::springs::ManyPartSprings, DecodeError>
Serial<qubit::pauli::springs::ManyPartSprings>::read(ByteReader& r) {
    TOVU_READ(factors, Serial<qubit::pauli::springs::Springs>::read(r));
    const std::uint64_t n_factor = factors.mode_inds.n_string();
    TOVU_READ(n_items, r.varint());
    TOVU_READ(n_ends, r.count(1, "item ends"));
    qubit::pauli::springs::ManyPartSprings out;
    auto& parts = out.parts;
    if (n_ends == 0) {
        if (n_items != n_factor) return unexpected(bad("items without their factors"));
    } else {
        if (n_ends != n_items) return unexpected(bad("an item count unlike the item ends"));
        parts.item_ends.reserve(n_ends);
        std::uint64_t previous = 0;
        bool several = false;
        for (std::uint64_t i = 0; i < n_ends; ++i) {
            TOVU_READ(end, r.varint());
            if (end <= previous || end > n_factor)
                return unexpected(bad("item ends that do not rise to the factor count"));
            several |= end - previous > 1;
            parts.item_ends.push_back(end);
            previous = end;
        }
        if (previous != n_factor)
            return unexpected(bad("item ends that do not rise to the factor count"));
        if (!several) return unexpected(bad("item ends kept for items of one factor each"));
    }
    parts.n_items = n_items;
    parts.factors = std::move(factors);
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n_items; ++i) {
        for (std::uint64_t k = 0;; ++k) {
            const auto f = parts.factor(k, i);
            if (!f) break;
            poll.step();
            if (parts.part_max.size() <= k) parts.part_max.resize(k + 1);
            auto& largest = parts.part_max[k];
            const auto& inds = parts.factors.mode_inds;
            for (std::uint64_t e = inds.string_begin(*f); e < inds.string_end(*f); ++e)
                if (!largest || inds.inds[e] > *largest) largest = inds.inds[e];
        }
    }
    return out;
}

}  // namespace tovu::serial
