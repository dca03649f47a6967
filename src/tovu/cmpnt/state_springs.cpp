/*
 * Parses one bracketed factor such as '[1, 0, 2]' into the shared mode indices plus one setting
 * for each non-zero element, and prints a stored string back as its settings. Each comma-separated
 * element's position counts from 0, and zeros only reach note_index, so '[0, 3]' stores position 1
 * with setting 3. guard.commit runs only after end_string, so any failing element returns before
 * the commit.
 */
#include "tovu/cmpnt/state_springs.hpp"

namespace tovu::cmpnt::state_springs {

namespace {

constexpr std::uint64_t max_positions = 65536;  // positions are 16-bit mode indices

BadParse bad_setting(std::string_view element) {
    return BadParse{"State setting \"" + std::string(element) +
                    "\" is unparsable or out of bounds."};
}

}  // namespace

Result<void, BadParse> StateSprings::push_str_with_max(std::string_view factor, std::uint8_t max) {
    const std::string_view trimmed = utils::trim(factor);
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']')
        return unexpected(BadParse{"State string should be between square brackets."});
    std::string_view inner = utils::trim(trimmed.substr(1, trimmed.size() - 2));
    // '[]' still closes a string, one with no entries; nothing else changes, so no guard is taken.
    if (inner.empty()) {
        mode_inds.end_string();
        return {};
    }
    // Only one trailing comma is dropped, so '[1, 2,]' parses as two elements.
    if (inner.back() == ',') inner.remove_suffix(1);

    springs::PushGuard<StateSprings> guard(*this);
    utils::InterruptPoll poll;
    std::uint64_t position = 0;
    for (std::size_t start = 0;; ++position) {
        const std::size_t comma = inner.find(',', start);
        // When comma is npos, comma - start still exceeds what remains, so substr takes the rest
        // of inner as the last piece.
        const std::string_view piece = inner.substr(start, comma - start);
        // The piece plus its comma are counted as steps.
        poll.steps(piece.size() + 1);
        const std::string_view element = utils::trim(piece);
        const auto value = springs::parse_small_uint(element, max, true);
        if (!value) return unexpected(bad_setting(element));
        // The check follows the parse, so position 65535 is the last accepted and a 65537th
        // element fails.
        if (position >= max_positions) {
            return unexpected(BadParse{"State string has more than " +
                                       std::to_string(max_positions) + " elements."});
        }
        const auto p = static_cast<std::uint16_t>(position);
        mode_inds.note_index(p);
        if (*value != 0) {
            mode_inds.inds.push_back(p);
            settings.push_back(static_cast<std::uint8_t>(*value));
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    mode_inds.end_string();
    guard.commit();
    return {};
}

std::string StateSprings::to_string_ind(std::uint64_t i) const {
    std::string out = "[";
    get_iter(i, [&](std::uint16_t, std::uint8_t v) {
        // A size above 1 means a setting already follows '[', so separators fall only between
        // settings.
        if (out.size() > 1) out += ", ";
        out += std::to_string(v);
    });
    return out + "]";
}

}  // namespace tovu::cmpnt::state_springs
