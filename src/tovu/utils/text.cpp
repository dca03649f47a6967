/*
 * Finds Unicode White_Space code points in UTF-8 text by decoding at most three bytes at a
 * position, and scans in both directions with that one decoder. whitespace_before tries the
 * lengths 1, 2 and 3 ending at `end` and accepts the first whose decode spans exactly that length.
 * trim strips from the front first, then from the back of what remains, so the two ends never
 * overlap. concat sizes its result once, then appends every piece.
 */
#include "tovu/utils/text.hpp"

#include <cstdint>

namespace tovu::utils {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes the code point at s[i] (length 1 to 3 for every White_Space code point); returns its
// length, or 0 when the bytes there are not a White_Space code point.
std::size_t decode_white_space(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) return is_white_space(b0) ? 1 : 0;
    // A two-byte lead 110xxxxx needs one continuation byte 10xxxxxx inside the view; C2 85, for
    // example, decodes to 0x85.
    if ((b0 & 0xE0) == 0xC0 && i + 1 < s.size() && (byte(i + 1) & 0xC0) == 0x80) {
        const char32_t c = (char32_t(b0 & 0x1F) << 6) | (byte(i + 1) & 0x3F);
        return is_white_space(c) ? 2 : 0;
    }
    if ((b0 & 0xF0) == 0xE0 && i + 2 < s.size() && (byte(i + 1) & 0xC0) == 0x80 &&
        (byte(i + 2) & 0xC0) == 0x80) {
        const char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(byte(i + 1) & 0x3F) << 6) |
                           (byte(i + 2) & 0x3F);
        return is_white_space(c) ? 3 : 0;
    }
    return 0;
}

}  // namespace

std::size_t whitespace_at(std::string_view s, std::size_t i) {
    return i < s.size() ? decode_white_space(s, i) : 0;
}

std::size_t whitespace_before(std::string_view s, std::size_t end) {
    // For U+3000 (E3 80 80) ending at `end`, lengths 1 and 2 start on continuation bytes and
    // decode to 0, so the answer is 3.
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        if (decode_white_space(s, end - len) == len) return len;
    }
    return 0;
}

std::string_view trim(std::string_view s) {
    std::size_t begin = 0, end = s.size();
    while (std::size_t n = whitespace_at(s.substr(0, end), begin)) begin += n;
    while (end > begin) {
        // Only s[begin, end) is searched, so a backward match can never reach into the part
        // already trimmed from the front.
        const std::size_t n = whitespace_before(s.substr(begin, end - begin), end - begin);
        if (n == 0) break;
        end -= n;
    }
    return s.substr(begin, end - begin);
}

std::string concat(std::initializer_list<std::string_view> pieces) {
    std::size_t n = 0;
    for (const auto piece : pieces) n += piece.size();
    std::string out;
    // One allocation for the summed sizes, so the appends never reallocate.
    out.reserve(n);
    for (const auto piece : pieces) out.append(piece);
    return out;
}

}  // namespace tovu::utils
