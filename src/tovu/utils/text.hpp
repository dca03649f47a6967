#pragma once
// Text helpers on UTF-8: whitespace is every Unicode White_Space code point, not only ASCII.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tovu::utils {

// The length in bytes of the White_Space code point starting at s[i], or 0 if there is none.
std::size_t whitespace_at(std::string_view s, std::size_t i);
// The length in bytes of the White_Space code point ending just before s[end], or 0.
std::size_t whitespace_before(std::string_view s, std::size_t end);

std::string_view trim(std::string_view s);

// Concatenation of text pieces into one string (also sidesteps a false -Wrestrict warning of
// GCC 12 on `"literal" + std::string`).
std::string concat(std::initializer_list<std::string_view> pieces);

}  // namespace tovu::utils
