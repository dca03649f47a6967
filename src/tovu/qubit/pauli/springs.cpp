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
    // Entries are appended as tokens are read and rolled back on a bad token, so a failure leaves
    // the spring as it was without a scratch list.
    const std::size_t n_entry = mode_inds.inds.size();
    const auto max_before = mode_inds.max_ind;
    std::optional<BadParse> error;
    cmpnt::springs::for_each_token(factor, [&](std::string_view token) {
        const char letter = token.front();
        const int code = letter == 'I'   ? 0
                         : letter == 'X' ? 1
                         : letter == 'Y' ? 2
                         : letter == 'Z' ? 3
                                         : -1;
        const auto index = cmpnt::springs::parse_small_uint(token.substr(1), 65535, true);
        if (code < 0 || !index) {
            error = bad_token(token);
            return false;
        }
        const auto q = static_cast<std::uint16_t>(*index);
        mode_inds.note_index(q);
        if (code != 0) {
            mode_inds.inds.push_back(q);
            settings.push(static_cast<std::uint64_t>(code));
        }
        return true;
    });
    if (error) {
        mode_inds.inds.resize(n_entry);
        settings.resize(n_entry);
        mode_inds.max_ind = max_before;
        return unexpected(std::move(*error));
    }
    mode_inds.end_string();
    return {};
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
