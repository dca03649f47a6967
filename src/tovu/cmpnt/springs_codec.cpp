/*
 * Writes and reads the shared mode-index storage as varints in this order: the entry count and
 * each index, then the string count and each string's end as a gap from the previous end, then a 0
 * or 1 flag and the optional largest index. read_mode_inds reads the same layout and rejects ends
 * that overrun or fall short of the entries, a bad flag, or a largest index that is missing or too
 * small.
 */
#include "tovu/cmpnt/springs_codec.hpp"

#include <algorithm>

#include "tovu/utils/interrupt.hpp"

namespace tovu::cmpnt::springs::codec {

using serial::bad;

void write_mode_inds(ByteWriter& w, const ModeInds& m) {
    w.varint(m.inds.size());
    for (const std::uint16_t i : m.inds) w.varint(i);
    w.varint(m.ends.size());
    // Ends go out as gaps from the previous end, so ends 3, 3, 7 are written 3, 0, 4.
    std::uint64_t previous = 0;
    for (const std::uint64_t e : m.ends) {
        w.varint(e - previous);  // ends never decrease
        previous = e;
    }
    w.u8(m.max_ind ? 1 : 0);
    if (m.max_ind) w.varint(*m.max_ind);
}

namespace {

Result<std::uint16_t, DecodeError> read_u16(ByteReader& r) {
    TOVU_READ(v, r.varint());
    if (v > 0xFFFF) return unexpected(bad("a mode index beyond 16 bits"));
    return static_cast<std::uint16_t>(v);
}

}  // namespace

Result<ModeInds, DecodeError> read_mode_inds(ByteReader& r) {
    utils::InterruptPoll poll;
    ModeInds m;
    TOVU_READ(n_entry, r.count(1, "entries"));
    m.inds.reserve(n_entry);
    std::uint16_t largest = 0;
    for (std::uint64_t k = 0; k < n_entry; ++k) {
        poll.step();
        TOVU_READ(i, read_u16(r));
        largest = std::max(largest, i);
        m.inds.push_back(i);
    }
    TOVU_READ(n_string, r.count(1, "strings"));
    m.ends.reserve(n_string);
    std::uint64_t end = 0;
    for (std::uint64_t s = 0; s < n_string; ++s) {
        poll.step();
        TOVU_READ(step, r.varint());
        // Testing step against n_entry - end cannot overflow, because end never exceeds n_entry.
        // With 5 entries, end 3 and step 4, the read is rejected.
        if (step > n_entry - end) return unexpected(bad("a string ends beyond the entries"));
        end += step;
        m.ends.push_back(end);
    }
    if (end != n_entry) return unexpected(bad("entries that belong to no string"));
    TOVU_READ(has_max, r.u8());
    if (has_max > 1) return unexpected(bad("a flag that is neither 0 nor 1"));
    if (has_max == 1) {
        TOVU_READ(max, read_u16(r));
        m.max_ind = max;
    }
    // With no entries, a missing or small largest index is accepted. Otherwise it must be present
    // and cover the largest index read.
    if (n_entry != 0 && (!m.max_ind || *m.max_ind < largest))
        return unexpected(bad("the largest index is below a stored index"));
    return m;
}

}  // namespace tovu::cmpnt::springs::codec
