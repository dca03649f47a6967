#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "tovu/fermion/op/general/cmpnt_list.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::serial {

// The mode space, the string capacity, the number of strings, then the table's words as they
// lie: each string's packed mode words, its flag words and its length.
void Serial<fermion::op::general::CmpntList>::write(ByteWriter& w,
                                                    const fermion::op::general::CmpntList& list) {
    Serial<fermion::mode::Modes>::write(w, list.modes());
    w.varint(list.max_string_len());
    w.varint(list.len());
    w.words(list.table().words);
}
// Every row must be exactly what storing its string writes: a length within the capacity, modes
// below the mode count, and every entry, flag and spare bit past the length zero.
Result<fermion::op::general::CmpntList, DecodeError> Serial<fermion::op::general::CmpntList>::read(
    ByteReader& r) {
    using fermion::op::general::CmpntList;
    TOVU_READ(modes, Serial<fermion::mode::Modes>::read(r));
    TOVU_READ(capacity, r.varint());
    TOVU_READ(n_row, r.varint());
    std::optional<CmpntList> made;
    try {
        made.emplace(modes, capacity);
    } catch (const std::length_error&) {
        return unexpected(bad("a string capacity beyond any row"));
    }
    CmpntList& list = *made;
    const std::uint64_t width = list.table().width;  // at least the length word
    if (n_row > r.remaining() / 8 / width)
        return unexpected(bad("the data is too short for its operator strings"));
    list.table_mut().resize(n_row);
    r.words_unchecked(list.table_mut().words);
    CmpntList expected(modes, capacity);
    expected.table_mut().resize(std::min<std::uint64_t>(n_row, 1));
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n_row; ++i) {
        poll.step();
        if (list.string_len(i) > capacity)
            return unexpected(bad("an operator string longer than its capacity"));
        auto [inds, adj] = list.get(i);
        poll.steps(inds.size());
        for (const std::uint64_t m : inds)
            if (m >= list.n_mode())
                return unexpected(bad("an operator string names a mode beyond its space"));
        expected.set(0, inds, adj);
        if (!list.table().row_eq(i, expected.table(), 0))
            return unexpected(bad("an operator string has bits set beyond its operators"));
    }
    return std::move(list);
}

}  // namespace tovu::serial
