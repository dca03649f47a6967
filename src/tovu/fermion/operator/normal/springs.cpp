/*
 * Parses one fermionic sparse-string factor into Springs, all or nothing, and prints string i back
 * in the same token format; parsing tokenizes with for_each_token and appends each token's mode
 * and creation flag as one entry.
 */
#include "tovu/fermion/operator/normal/springs.hpp"

namespace tovu::fermion::op::normal::springs {

Result<void, BadParse> Springs::push_str(std::string_view factor) {
    // The entry count and largest index are saved so that a bad token can undo the entries and the
    // index already noted for this factor.
    const std::size_t n_entry = mode_inds.inds.size();
    const auto max_before = mode_inds.max_ind;
    std::optional<BadParse> error;
    cmpnt::springs::for_each_token(factor, [&](std::string_view token) {
        const bool creation = token.size() > 1 && token.back() == '^';
        const std::string_view digits = token.substr(1, token.size() - 1 - (creation ? 1 : 0));
        const auto index = token.front() == 'F'
                               ? cmpnt::springs::parse_small_uint(digits, 65535, false)
                               : std::nullopt;
        if (!index) {
            error = BadParse{utils::concat(
                {"\"", token, "\" is not a valid fermionic ladder operator in a sparse string."})};
            // Records the bad token and returns false to for_each_token.
            return false;
        }
        const auto mode = static_cast<std::uint16_t>(*index);
        mode_inds.note_index(mode);
        mode_inds.inds.push_back(mode);
        settings.push(creation);
        return true;
    });
    if (error) {
        mode_inds.inds.resize(n_entry);
        settings.resize(n_entry);
        mode_inds.max_ind = max_before;
        return unexpected(std::move(*error));
    }
    // The string is closed only on success, so a failed factor adds no string.
    mode_inds.end_string();
    return {};
}

std::string Springs::to_string_ind(std::uint64_t i) const {
    std::string out;
    get_ladder_op_iter(i, [&](std::uint16_t mode, bool creation) {
        if (!out.empty()) out += ' ';
        out += 'F';
        out += std::to_string(mode);
        if (creation) out += '^';
    });
    return out;
}

}  // namespace tovu::fermion::op::normal::springs
