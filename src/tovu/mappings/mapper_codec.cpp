/*
 * Saves a mapper as the inputs of build, not as its strings: the encoding byte, the register, a
 * 0/1 ordering flag and, when set, the entry count and entries as varints. Reading validates these
 * fields, then calls build, which makes the strings again and rechecks the ordering.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tovu/mappings/mapper.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::serial {

// What builds the mapper: the encoding, the register and the mode ordering as given; the Majorana
// strings are built again on reading.
void Serial<mappings::OperatorMapper>::write(ByteWriter& w, const mappings::OperatorMapper& m) {
    w.u8(static_cast<std::uint8_t>(m.encoding()));
    Serial<qubit::mode::Qubits>::write(w, m.qubits());
    w.u8(m.ordering().has_value());
    if (m.ordering()) {
        w.varint(m.ordering()->size());
        // Every entry is written, including those past the register's size, so the ordering reads
        // back exactly as given.
        for (const std::uint64_t p : *m.ordering()) w.varint(p);
    }
}
Result<mappings::OperatorMapper, DecodeError> Serial<mappings::OperatorMapper>::read(
    ByteReader& r) {
    TOVU_READ(encoding, r.u8());
    // Tags 0 to 3 cover the four encodings.
    if (encoding > 3) return unexpected(bad("an unknown encoding " + std::to_string(encoding)));
    TOVU_READ(qubits, Serial<qubit::mode::Qubits>::read(r));
    TOVU_READ(has_ordering, r.u8());
    if (has_ordering > 1) return unexpected(bad("an ordering flag that is neither 0 nor 1"));
    std::optional<std::vector<std::uint64_t>> ordering;
    if (has_ordering == 1) {
        TOVU_READ(n, r.count(1, "mode ordering"));
        ordering.emplace();
        ordering->reserve(n);
        utils::InterruptPoll poll;
        for (std::uint64_t k = 0; k < n; ++k) {
            poll.step();
            TOVU_READ(p, r.varint());
            ordering->push_back(p);
        }
    }
    auto mapper = mappings::OperatorMapper::build(static_cast<mappings::Encoding>(encoding),
                                                  std::move(qubits), std::move(ordering));
    // Refusals from build, such as a repeated ordering entry, become decode errors carrying the
    // same message.
    if (!mapper) return unexpected(bad(mapper.error().message));
    return std::move(*mapper);
}

}  // namespace tovu::serial
