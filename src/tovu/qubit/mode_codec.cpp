/*
 * Binary encoding of qubit registers and of the two single-qubit enumerations, as Serial
 * specializations of the serial codec. A register is written as a one-byte tag, the alternative's
 * index in Kind, followed by varints for its fields. Reading dispatches on that tag, rebuilds the
 * Kind and hands it to from_kind_as_is, which keeps the form as stored and refuses repeated or
 * overflowing numbers. Each enumeration is a single byte, checked against its largest value on the
 * way in.
 */
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tovu/qubit/mode.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::serial {

// The form as stored (count, offset or explicit), so a register read from a file in another
// form comes back in that form.
void Serial<qubit::mode::Qubits>::write(ByteWriter& w, const qubit::mode::Qubits& q) {
    const auto& kind = q.kind();
    // The tag is the variant index (0 count, 1 offset, 2 explicit), the same numbers read
    // dispatches on below.
    w.u8(static_cast<std::uint8_t>(kind.index()));
    if (const auto* count = std::get_if<qubit::mode::CountKind>(&kind)) {
        w.varint(count->n);
    } else if (const auto* offset = std::get_if<qubit::mode::OffsetKind>(&kind)) {
        w.varint(offset->offset);
        w.varint(offset->n);
    } else {
        const auto& inds = std::get<qubit::mode::ExplicitKind>(kind).inds;
        // The length comes first so the reader knows how many varints follow; e.g. qubits 5, 2 are
        // written as 2, 5, 2.
        w.varint(inds.size());
        for (const std::uint64_t i : inds) w.varint(i);
    }
}
Result<qubit::mode::Qubits, DecodeError> Serial<qubit::mode::Qubits>::read(ByteReader& r) {
    TOVU_READ(tag, r.u8());
    qubit::mode::Kind kind;
    if (tag == 0) {
        TOVU_READ(n, r.varint());
        kind = qubit::mode::CountKind{n};
    } else if (tag == 1) {
        TOVU_READ(offset, r.varint());
        TOVU_READ(n, r.varint());
        kind = qubit::mode::OffsetKind{offset, n};
    } else if (tag == 2) {
        // An explicit list can be long, so the loop below polls for interruption once per number
        // read.
        utils::InterruptPoll poll;
        TOVU_READ(n, r.count(1, "qubit list"));
        std::vector<std::uint64_t> inds;
        inds.reserve(n);
        for (std::uint64_t k = 0; k < n; ++k) {
            poll.step();
            TOVU_READ(i, r.varint());
            inds.push_back(i);
        }
        kind = qubit::mode::ExplicitKind{std::move(inds)};
    } else {
        return unexpected(bad("an unknown register form " + std::to_string(tag)));
    }
    // The form is kept as read: an explicit list 0, 1, 2 stays explicit, so writing it back gives
    // the same bytes.
    auto qubits = qubit::mode::Qubits::from_kind_as_is(std::move(kind));
    if (!qubits) return unexpected(bad("the register repeats a qubit or exceeds 64-bit numbers"));
    return std::move(*qubits);
}

void Serial<qubit::mode::PauliMatrix>::write(ByteWriter& w, const qubit::mode::PauliMatrix& p) {
    w.u8(static_cast<std::uint8_t>(p));
}
Result<qubit::mode::PauliMatrix, DecodeError> Serial<qubit::mode::PauliMatrix>::read(
    ByteReader& r) {
    TOVU_READ(v, r.u8());
    // Only 0 to 3 (I, X, Y, Z) have enumerators, so larger bytes are refused before the cast.
    if (v > 3) return unexpected(bad("a Pauli matrix beyond Z"));
    return static_cast<qubit::mode::PauliMatrix>(v);
}

void Serial<qubit::mode::SymplecticPart>::write(ByteWriter& w,
                                                const qubit::mode::SymplecticPart& p) {
    w.u8(static_cast<std::uint8_t>(p));
}
Result<qubit::mode::SymplecticPart, DecodeError> Serial<qubit::mode::SymplecticPart>::read(
    ByteReader& r) {
    TOVU_READ(v, r.u8());
    // Only 0 (X) and 1 (Z) are parts.
    if (v > 1) return unexpected(bad("a symplectic part beyond Z"));
    return static_cast<qubit::mode::SymplecticPart>(v);
}

}  // namespace tovu::serial
