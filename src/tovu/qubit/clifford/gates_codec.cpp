/*
 * Encodes gate kinds as one byte each and gate lists gate by gate, so H and S cost a kind byte and
 * one varint and CX one varint more. Reading refuses unknown kinds and self-targeted CX gates and
 * polls for interruption per gate.
 */
#include "tovu/qubit/clifford/gates.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::serial {

void Serial<qubit::clifford::CliffordGate>::write(ByteWriter& w,
                                                  const qubit::clifford::CliffordGate& g) {
    w.u8(static_cast<std::uint8_t>(g));
}
Result<qubit::clifford::CliffordGate, DecodeError> Serial<qubit::clifford::CliffordGate>::read(
    ByteReader& r) {
    TOVU_READ(v, r.u8());
    // Tags 0, 1 and 2 are H, S and CX; any larger byte is refused.
    if (v > 2) return unexpected(bad("a Clifford gate kind beyond CX"));
    return static_cast<qubit::clifford::CliffordGate>(v);
}

// The gate count, then per gate its kind and its one or two positions.
void Serial<qubit::clifford::CliffordGateList>::write(
    ByteWriter& w, const qubit::clifford::CliffordGateList& list) {
    w.varint(list.len());
    for (const auto& gate : list.gates()) {
        w.u8(static_cast<std::uint8_t>(gate.kind));
        w.varint(gate.a);
        if (gate.kind == qubit::clifford::CliffordGate::CX) w.varint(gate.b);
    }
}
Result<qubit::clifford::CliffordGateList, DecodeError>
Serial<qubit::clifford::CliffordGateList>::read(ByteReader& r) {
    using qubit::clifford::CliffordGate;
    using qubit::clifford::Gate;
    TOVU_READ(n, r.count(2, "gate list"));
    qubit::clifford::CliffordGateList out;
    out.reserve(n);
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n; ++i) {
        poll.step();
        TOVU_READ(kind, Serial<CliffordGate>::read(r));
        TOVU_READ(a, r.varint());
        if (kind == CliffordGate::CX) {
            TOVU_READ(b, r.varint());
            // The reader builds Gate directly rather than through Gate::cx, so it repeats cx's
            // rule that control and target differ.
            if (a == b) return unexpected(bad("a CX gate whose control is its target"));
            out.push(Gate{kind, a, b});
        } else {
            // H and S store b as 0, as their factories do, so a list read back compares equal to
            // the one written.
            out.push(Gate{kind, a, 0});
        }
    }
    return out;
}

}  // namespace tovu::serial
