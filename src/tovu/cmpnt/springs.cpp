/*
 * Splits spring text into items at top-level commas with bracket matching, strips coefficient
 * prefixes from items and builds the ill-formed error. validated first runs a throwaway splitter
 * over the whole text to find bracket errors, then hands back a fresh one, so next can assert
 * success item by item. The splitter keeps its position in consumed_ and its bracket stack in
 * open_ between calls.
 */
#include "tovu/cmpnt/springs.hpp"

#include <array>

namespace tovu::cmpnt::springs {

Result<CommaSplitter, BadParse> CommaSplitter::validated(std::string_view text) {
    const std::string_view trimmed = utils::trim(text);
    // This splitter is used only to scan the text; its position ends up at the end.
    CommaSplitter check(trimmed);
    bool ok = true;
    // The loop body is empty: the loop runs until the text is used up or ok turns false.
    while (ok && check.next_checked(ok)) {
    }
    if (!ok) return unexpected(BadParse{std::string(mismatched_brackets)});
    // A new splitter starts at position 0 with an empty bracket stack.
    return CommaSplitter(trimmed);
}

std::optional<std::string_view> CommaSplitter::next() {
    bool ok = true;
    auto item = next_checked(ok);
    TOVU_ASSERT(ok);  // the whole text was checked by `validated`
    return item;
}

namespace {

// The bytes the splitter acts on: the brackets and the comma. Every other byte is skipped.
constexpr std::array<bool, 256> splitter_bytes = [] {
    std::array<bool, 256> table{};
    for (const char c : std::string_view("()[]{},")) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

}  // namespace

// Non-splitter bytes are skipped in bulk, and a comma splits only when no bracket is open. For
// example, "X0, (a, b), Z1" yields "X0", " (a, b)" and " Z1".
std::optional<std::string_view> CommaSplitter::next_checked(bool& ok) {
    const std::size_t n = text_.size();
    if (consumed_ >= n) return std::nullopt;
    const std::size_t start = consumed_;
    for (std::size_t i = start;; ++i) {
        const std::size_t from = i;
        while (i < n && !splitter_bytes[static_cast<unsigned char>(text_[i])]) ++i;
        // The poll counts the bytes scanned plus one for the stopping byte.
        poll_.steps(i - from + 1);
        if (i == n) break;
        const char c = text_[i];
        if (c == ',') {
            if (open_.empty()) {
                consumed_ = i + 1;
                // The returned item excludes the comma. After "a," the next call finds consumed_
                // == n, so a trailing comma gives no empty final item.
                return text_.substr(start, i - start);
            }
        } else if (c == '(' || c == '[' || c == '{') {
            open_.push_back(c);
        } else {
            const char opener = c == ')' ? '(' : c == ']' ? '[' : '{';
            if (open_.empty() || open_.back() != opener) {
                ok = false;
                // Moving to the end makes every later call return none.
                consumed_ = n;
                return std::nullopt;
            }
            open_.pop_back();
        }
    }
    // The last item runs to the end of the text, provided every bracket was closed.
    consumed_ = n;
    if (!open_.empty()) {
        ok = false;
        return std::nullopt;
    }
    return text_.substr(start);
}

std::optional<std::string_view> extract_after_coeff(std::string_view item) {
    const std::string_view trimmed = utils::trim(item);
    // An item that does not start with '(' has no coefficient prefix and is returned whole.
    if (trimmed.empty() || trimmed.front() != '(') return trimmed;
    std::string_view inner = trimmed;
    while (!inner.empty() && inner.front() == '(') inner.remove_prefix(1);
    while (!inner.empty() && inner.back() == ')') inner.remove_suffix(1);
    const std::size_t comma = inner.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    return inner.substr(comma + 1);
}

BadParse ill_formed(std::string_view item) {
    return BadParse{utils::concat({"\"", utils::trim(item), "\" is ill-formed"})};
}

}  // namespace tovu::cmpnt::springs
