#include "tovu/qubit/pauli/springs.hpp"

#include <algorithm>

namespace tovu::qubit::pauli::springs {

namespace {

BadParse bad_token(std::string_view token) {
    return BadParse{
        utils::concat({"\"", token, "\" is not a valid Pauli matrix in a sparse string."})};
}

}  // namespace

Result<void, BadParse> Springs::push_str(std::string_view factor) {
    // A letter I, X, Y or Z, then the qubit index; I stores no entry.
    const auto read = [](std::string_view token) -> std::optional<cmpnt::springs::Token> {
        const auto code = std::string_view("IXYZ").find(token.front());
        const auto index = cmpnt::springs::parse_small_uint(token.substr(1), 65535, true);
        if (code == std::string_view::npos || !index) return std::nullopt;
        return cmpnt::springs::Token{static_cast<std::uint16_t>(*index),
                                     static_cast<std::uint8_t>(code), code != 0};
    };
    return cmpnt::springs::push_tokens(*this, factor, read, bad_token);
}

std::string Springs::to_string_ind(std::uint64_t i) const {
    std::string out;
    get_pauli_iter(i, [&](std::uint16_t q, mode::PauliMatrix p) {
        if (!out.empty()) out += ' ';
        out += mode::pauli_char(p);
        out += std::to_string(q);
    });
    return out;
}

std::uint64_t ManyPartSprings::len() const {
    if (parts.empty()) return 0;
    std::uint64_t n = parts.front().n_string();
    for (const Springs& part : parts) n = std::min(n, part.n_string());
    return n;
}

std::string ManyPartSprings::display() const {
    std::string out;
    for (const Springs& part : parts) {
        if (!out.empty()) out += ' ';
        out += utils::concat({"(", cmpnt::springs::display(part), ")"});
    }
    return out;
}

}  // namespace tovu::qubit::pauli::springs
