#pragma once
// How qubit-based component lists expose and change their register.
#include <concepts>
#include <cstdint>
#include <utility>

#include "tovu/qubit/mode.hpp"

namespace tovu::qubit::traits {

using mode::BasisError;
using mode::DifferentModeCounts;
using mode::DifferentQubits;
using mode::Qubits;

template <class L>
concept QubitsBased = requires(const L& list) {
    { list.qubits() } -> std::convertible_to<const Qubits&>;
};

template <QubitsBased A, QubitsBased B>
bool same_qubits(const A& a, const B& b) {
    return a.qubits() == b.qubits();
}

// Two operands must live on one register.
template <QubitsBased A, QubitsBased B>
Result<void, DifferentQubits> check_same_qubits(const A& a, const B& b) {
    if (!same_qubits(a, b)) return unexpected(DifferentQubits{});
    return {};
}

// a and b on one register, and c on b's.
template <QubitsBased A, QubitsBased B, QubitsBased C>
Result<void, DifferentQubits> check_transitive(const A& a, const B& b, const C& c) {
    if (!same_qubits(a, b) || !same_qubits(c, b)) return unexpected(DifferentQubits{});
    return {};
}

// A relabelling keeps the data and swaps the register, so the qubit counts must agree.
inline Result<void, BasisError> check_relabel(const Qubits& current, const Qubits& replacement) {
    if (replacement.len() != current.len()) {
        return unexpected(BasisError{DifferentModeCounts{replacement.len(), current.len()}});
    }
    return {};
}

// Replaces a list's register by another of the same qubit count; the data stays as it is.
inline Result<void, BasisError> relabel(Qubits& current, Qubits replacement) {
    if (auto ok = check_relabel(current, replacement); !ok) return ok;
    current = std::move(replacement);
    return {};
}

// Lists that can be rebuilt on the count register of n qubits, moving the datum of position k to
// position get(k). resize_standardize handles a count register (positions keep their place);
// general_standardize any other, and trusts that every qubit number is below n.
template <class L>
concept QubitsStandardize = QubitsBased<L> && requires(L& list, std::uint64_t n) {
    list.resize_standardize(n);
    list.general_standardize(n);
};

// Every qubit number of the register must have a place among n qubits; otherwise the datum of
// that qubit would land outside its component.
inline Result<void, container::OutOfBounds> check_standardize_target(const Qubits& qubits,
                                                                     std::uint64_t n) {
    if (qubits.is_count()) return {};  // the resize path drops positions at or above n
    const auto largest = qubits.largest();
    if (largest && *largest >= n) {
        return unexpected(container::OutOfBounds{*largest, n, container::Dimension::Mode});
    }
    return {};
}

template <QubitsStandardize L>
Result<void, container::OutOfBounds> standardize(L& list, std::uint64_t n) {
    const Qubits& qubits = list.qubits();
    if (qubits == Qubits::from_count(n)) return {};
    if (qubits.is_count()) {
        list.resize_standardize(n);
        return {};
    }
    if (auto ok = check_standardize_target(qubits, n); !ok) return ok;
    list.general_standardize(n);
    return {};
}

template <QubitsStandardize L>
Result<L, container::OutOfBounds> standardized(const L& list, std::uint64_t n) {
    L copy = list;
    if (auto ok = standardize(copy, n); !ok) return unexpected(ok.error());
    return copy;
}

}  // namespace tovu::qubit::traits
