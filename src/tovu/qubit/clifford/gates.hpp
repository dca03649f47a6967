#pragma once
// A small Clifford vocabulary: the Hadamard gate, the phase gate and the controlled-NOT, and an
// ordered list of them. Qubit indices are register positions (0-based), not qubit numbers.
#include <cstdint>
#include <string>
#include <vector>

#include "tovu/container/errors.hpp"
#include "tovu/serial/codec.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::qubit::clifford {

// The kinds of gate, in tag order.
enum class CliffordGate : std::uint8_t { H = 0, S = 1, CX = 2 };
inline constexpr CliffordGate all_gate_kinds[] = {CliffordGate::H, CliffordGate::S,
                                                  CliffordGate::CX};
constexpr const char* gate_name(CliffordGate kind) {
    constexpr const char* names[] = {"H", "S", "CX"};
    return names[static_cast<int>(kind)];
}

// One gate: H(q) and S(q) act on position `a` (`b` is zero); CX(c, t) has control `a` and
// target `b`, never equal.
struct Gate {
    CliffordGate kind = CliffordGate::H;
    std::uint64_t a = 0;
    std::uint64_t b = 0;

    static Gate h(std::uint64_t q) { return {CliffordGate::H, q, 0}; }
    static Gate s(std::uint64_t q) { return {CliffordGate::S, q, 0}; }
    // The pair must be distinct.
    static Result<Gate, container::IndistinctError> cx(std::uint64_t control,
                                                       std::uint64_t target) {
        if (control == target) return unexpected(container::IndistinctError{control});
        return Gate{CliffordGate::CX, control, target};
    }
    // The largest position the gate names.
    std::uint64_t max_position() const { return kind == CliffordGate::CX && b > a ? b : a; }
    // "H(3)", "S(0)", "CX(3, 2)".
    std::string display() const;
    bool operator==(const Gate&) const = default;
};

// A gate naming a position at or beyond the register it is applied to.
struct GateOutOfBounds {
    Gate gate;
    std::uint64_t n_qubit;

    static constexpr ErrorKind kind() { return ErrorKind::Index; }
    std::string display() const;
    bool operator==(const GateOutOfBounds&) const = default;
};

class CliffordGateList {
  public:
    const std::vector<Gate>& gates() const { return gates_; }
    std::uint64_t len() const { return gates_.size(); }

    void push(const Gate& gate) { gates_.push_back(gate); }
    void push_h(std::uint64_t q) { push(Gate::h(q)); }
    void push_s(std::uint64_t q) { push(Gate::s(q)); }
    // Nothing is appended when the two positions are equal.
    Result<void, container::IndistinctError> push_cx(std::uint64_t control, std::uint64_t target) {
        auto gate = Gate::cx(control, target);
        if (!gate) return unexpected(gate.error());
        push(*gate);
        return {};
    }
    // Removes the last gate; an empty list stays empty.
    void pop() {
        if (!gates_.empty()) gates_.pop_back();
    }
    void reserve(std::uint64_t n) { gates_.reserve(n); }

    // Every gate names positions below n_qubit; else the first gate that does not.
    Result<void, GateOutOfBounds> check_fits(std::uint64_t n_qubit) const;
    // The gates' texts joined by ", ", without brackets.
    std::string display() const;
    bool operator==(const CliffordGateList&) const = default;

  private:
    std::vector<Gate> gates_;
};

}  // namespace tovu::qubit::clifford

TOVU_CODEC(tovu::qubit::clifford::CliffordGate);
TOVU_CODEC(tovu::qubit::clifford::CliffordGateList);
