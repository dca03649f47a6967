/*
 * Formats Clifford gates and gate lists as text and checks that a list fits a register.
 */
#include "tovu/qubit/clifford/gates.hpp"

#include "tovu/utils/interrupt.hpp"

namespace tovu::qubit::clifford {

std::string Gate::display() const {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "(" + std::to_string(...).
    std::string out = gate_name(kind);
    out += '(';
    out += std::to_string(a);
    // Only CX shows its second position; H and S show one.
    if (kind == CliffordGate::CX) {
        out += ", ";
        out += std::to_string(b);
    }
    out += ')';
    return out;
}

Result<void, GateOutOfBounds> CliffordGateList::check_fits(std::uint64_t n_qubit) const {
    for (const Gate& gate : gates_) {
        // Stops at the first gate whose largest position is not below n_qubit; with n_qubit = 0
        // any gate fails, while an empty list passes.
        if (gate.max_position() >= n_qubit) return unexpected(GateOutOfBounds{gate, n_qubit});
    }
    return {};
}

std::string CliffordGateList::display() const {
    std::string out;
    utils::InterruptPoll poll;
    for (std::size_t i = 0; i < gates_.size(); ++i) {
        poll.step();
        if (i > 0) out += ", ";
        out += gates_[i].display();
    }
    return out;
}

std::string GateOutOfBounds::display() const {
    // A register of one qubit gets the singular word.
    return "Gate " + gate.display() + " names a qubit position beyond the register of " +
           std::to_string(n_qubit) + (n_qubit == 1 ? " qubit." : " qubits.");
}

}  // namespace tovu::qubit::clifford
