/*
 * Encodes a mode space as one tag byte (the variant's index) followed by its count as a varint.
 * Decoding reverses this and rejects unknown tags, as well as pair counts whose doubled mode count
 * would not fit 64 bits.
 */
#include <string>
#include <variant>

#include "tovu/fermion/mode.hpp"

namespace tovu::serial {

// The kind's tag (count, spin-major pairs, spin-minor pairs), then its count.
void Serial<fermion::mode::Modes>::write(ByteWriter& w, const fermion::mode::Modes& m) {
    const auto& kind = m.kind();
    w.u8(static_cast<std::uint8_t>(kind.index()));
    w.varint(std::visit([](const auto& k) { return k.n; }, kind));
}
Result<fermion::mode::Modes, DecodeError> Serial<fermion::mode::Modes>::read(ByteReader& r) {
    TOVU_READ(tag, r.u8());
    TOVU_READ(n, r.varint());
    fermion::mode::Kind kind;
    if (tag == 0) {
        kind = fermion::mode::CountKind{n};
    } else if (tag == 1) {
        kind = fermion::mode::SpinMajorPairsKind{n};
    } else if (tag == 2) {
        kind = fermion::mode::SpinMinorPairsKind{n};
    } else {
        return unexpected(bad("an unknown mode-space kind " + std::to_string(tag)));
    }
    // from_kind refuses pair counts above UINT64_MAX / 2, so every space that decodes has a len()
    // that can be represented.
    auto modes = fermion::mode::Modes::from_kind(kind);
    if (!modes) return unexpected(bad("the mode space has more modes than 64-bit numbers hold"));
    return *modes;
}

}  // namespace tovu::serial
