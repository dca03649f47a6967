#pragma once
// Text helpers on UTF-8: whitespace is every Unicode White_Space code point, not only ASCII.
#include <cstddef>
#include <string_view>

namespace tovu::utils {

// The length in bytes of the White_Space code point starting at s[i], or 0 if there is none.
std::size_t whitespace_at(std::string_view s, std::size_t i);
// The length in bytes of the White_Space code point ending just before s[end], or 0.
std::size_t whitespace_before(std::string_view s, std::size_t end);

std::string_view trim(std::string_view s);

}  // namespace tovu::utils
