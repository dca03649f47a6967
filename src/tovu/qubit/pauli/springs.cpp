/*
 * Parses and prints Pauli sparse strings: a factor is read through the shared token reader with a
 * Pauli-specific parse error, a string prints as its letter-and-index pairs, and a many-part text
 * prints each part in brackets with its items separated by commas.
 */
#include "tovu/qubit/pauli/springs.hpp"

namespace tovu::qubit::pauli::springs {

namespace {

BadParse bad_token(std::string_view token) {
    return BadParse{
        utils::concat({"\"", token, "\" is not a valid Pauli matrix in a sparse string."})};
}

}  // namespace

Result<void, BadParse> Springs::push_str(std::string_view factor) {
    return cmpnt::springs::push_tokens(*this, factor, read_token, bad_token);
}

std::string Springs::to_string_ind(std::uint64_t i) const {
    std::string out;
    get_pauli_iter(i, [&](std::uint16_t q, mode::PauliMatrix p) {
        // A space only between pairs, so string "X0 Y3" prints back without a trailing space.
        if (!out.empty()) out += ' ';
        out += mode::pauli_char(p);
        out += std::to_string(q);
    });
    return out;
}

std::string ManyPartSprings::display() const {
    std::string out;
    utils::InterruptPoll poll;
    for (std::uint64_t k = 0; k < parts.n_part(); ++k) {
        if (k > 0) out += ' ';
        out += '(';
        for (std::uint64_t i = 0; i < parts.n_item(); ++i) {
            poll.step();
            if (i > 0) out += ", ";
            // An item with no factor at part k leaves its slot empty, as in "(X0, )".
            if (const auto f = parts.factor(k, i)) out += parts.factors.to_string_ind(*f);
        }
        out += ')';
    }
    return out;
}

}  // namespace tovu::qubit::pauli::springs
