#pragma once
// A Pauli sum read from the module's text, "(0.5, X0 Y3), (-1j, Z1)", in one pass over the text:
// each item's coefficient and string go straight into a packed row, the power of i that repeated
// qubits leave ("X0 Y0" is i Z0) folded into the coefficient, equal strings summed into their
// first occurrence through the content map, and the terms whose sum is exactly zero removed at the
// end. The result, and every error, is the one of the separate steps: the coefficients read as a
// coefficient vector, the strings as Pauli springs (a first failing coefficient is reported before
// any string error), the rows and phases built from the springs, then the terms collected.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tovu/cmpnt/springs.hpp"
#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/coeffs/traits.hpp"
#include "tovu/container/errors.hpp"
#include "tovu/container/map.hpp"
#include "tovu/qubit/mode.hpp"
#include "tovu/qubit/pauli/cmpnt_list.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::qubit::pauli::text_terms {

// A text whose items are products of several strings ("(1, X0 * Z1)"), or that has no item.
struct NotOnePart {
    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    std::string display() const { return "Springs object does not have exactly one part"; }
    bool operator==(const NotOnePart&) const = default;
};

// Items that read as a string but not as a coefficient ("(1, X0),, (2, Z0)"), or the other way.
struct CountMismatch {
    std::uint64_t n_string;
    std::uint64_t n_coeff;
    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    std::string display() const {
        return std::to_string(n_string) + " terms but " + std::to_string(n_coeff) + " coefficients";
    }
    bool operator==(const CountMismatch&) const = default;
};

struct TextError {
    std::variant<container::coeffs::Unrepresentable, cmpnt::springs::BadParse, NotOnePart,
                 container::OutOfBounds, CountMismatch>
        error;
    ErrorKind kind() const {
        return std::visit([](const auto& e) { return e.kind(); }, error);
    }
    std::string display() const {
        return std::visit([](const auto& e) { return e.display(); }, error);
    }
    bool operator==(const TextError&) const = default;
};

// Distinct strings with non-zero coefficients, in order of first appearance, and the content map
// of the strings.
struct Terms {
    CmpntList cmpnts;
    container::coeffs::ComplexVec coeffs;
    container::Map map;
};

// The terms of `text` on `qubits` (a string index is a position of the register), or on the count
// register from 0 to the largest index written (identity tokens "I7" included) when none is given.
// Linear in the text and the rows written; polls for interrupts throughout. Only new objects are
// built, so a failure (allocation and interrupts included) leaves nothing behind.
Result<Terms, TextError> read_terms(std::string_view text,
                                    const std::optional<mode::Qubits>& qubits);

}  // namespace tovu::qubit::pauli::text_terms
