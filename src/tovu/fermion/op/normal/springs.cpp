/*
 * Parses fermionic sparse-string factors into Springs and prints strings back: push_str reads each
 * token as a mode with a creation flag through push_tokens, and to_string_ind writes string i in
 * that same token format.
 */
#include "tovu/fermion/op/normal/springs.hpp"

namespace tovu::fermion::op::normal::springs {

Result<void, BadParse> Springs::push_str(std::string_view factor) {
    // F, the mode index, and ^ for a creation operator; every operator is an entry.
    const auto read = [](std::string_view token) -> std::optional<cmpnt::springs::Token> {
        // A trailing ^ marks a creator; the index digits are what lies between the leading F and
        // that ^.
        const bool creation = token.size() > 1 && token.back() == '^';
        const std::string_view digits = token.substr(1, token.size() - 1 - (creation ? 1 : 0));
        const auto index = token.front() == 'F'
                               ? cmpnt::springs::parse_small_uint(digits, 65535, false)
                               : std::nullopt;
        if (!index) return std::nullopt;
        return cmpnt::springs::Token{static_cast<std::uint16_t>(*index), creation, true};
    };
    const auto bad = [](std::string_view token) {
        return BadParse{utils::concat(
            {"\"", token, "\" is not a valid fermionic ladder operator in a sparse string."})};
    };
    return cmpnt::springs::push_tokens(*this, factor, read, bad);
}

std::string Springs::to_string_ind(std::uint64_t i) const {
    std::string out;
    get_ladder_op_iter(i, [&](std::uint16_t mode, bool creation) {
        // Entries (3, creator) then (1, annihilator) give "F3^ F1", in the order written.
        if (!out.empty()) out += ' ';
        out += 'F';
        out += std::to_string(mode);
        if (creation) out += '^';
    });
    return out;
}

}  // namespace tovu::fermion::op::normal::springs
