#pragma once
// Sparse strings ("springs"): the text form of component lists, such as 'X0 Y3, Z1',
// 'F3^ F1, F0^ F0' or '(0.5, [1, 0, 1]), (-0.5, [0, 1])'. This file holds what every kind shares:
// the flat storage of parsed strings (ModeInds), the splitting of a text into items, coefficient
// prefixes and factors, the parse errors, and the generic parse of a whole text into parts.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tovu/container/coeffs/traits.hpp"
#include "tovu/container/errors.hpp"
#include "tovu/utils/result.hpp"
#include "tovu/utils/text.hpp"

namespace tovu::cmpnt::springs {

// ---- errors -----------------------------------------------------------------------------------

struct BadParse {
    std::string message;
    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    std::string display() const { return "Bad parse: " + message; }
    bool operator==(const BadParse&) const = default;
};

// The failure of filling components from springs: a bad text, an index outside the register, or
// a coefficient that the requested kind cannot hold.
struct ParseError {
    std::variant<BadParse, container::OutOfBounds, container::coeffs::Unrepresentable> error;
    ErrorKind kind() const {
        return std::visit([](const auto& e) { return e.kind(); }, error);
    }
    std::string display() const {
        return std::visit([](const auto& e) { return e.display(); }, error);
    }
    bool operator==(const ParseError&) const = default;
};

// ---- storage ----------------------------------------------------------------------------------

// The mode indices of a list of strings in flat form: string i owns the entries from ends[i - 1]
// (0 for string 0) up to ends[i]. The largest index counts indices that store no entry too.
struct ModeInds {
    std::vector<std::uint16_t> inds;
    std::vector<std::uint64_t> ends;
    std::optional<std::uint16_t> max_ind;

    std::uint64_t n_string() const { return ends.size(); }
    std::uint64_t string_begin(std::uint64_t i) const { return i == 0 ? 0 : ends[i - 1]; }
    std::uint64_t string_end(std::uint64_t i) const { return ends[i]; }
    // Closes the current string: the entries added since the previous call (maybe none).
    void end_string() { ends.push_back(inds.size()); }
    void note_index(std::uint16_t i) {
        if (!max_ind || i > *max_ind) max_ind = i;
    }
    // The largest index plus one, as a 64-bit count; 0 when no index was written.
    std::uint64_t default_n_mode() const { return max_ind ? std::uint64_t(*max_ind) + 1 : 0; }

    bool operator==(const ModeInds&) const = default;
};

// ---- splitting ----------------------------------------------------------------------------------

inline constexpr std::string_view mismatched_brackets = "Mismatched brackets.";

// The items of a text at its top-level commas; (), [] and {} nest.
class CommaSplitter {
  public:
    // A splitter over the trimmed text, once its brackets have been checked over the whole text.
    static Result<CommaSplitter, BadParse> validated(std::string_view text);
    static Result<CommaSplitter, BadParse> trimmed_validated(std::string_view text) {
        return validated(text);
    }

    // The next item (untrimmed), none at the end. Never fails after `validated`.
    std::optional<std::string_view> next();

  private:
    explicit CommaSplitter(std::string_view text) : text_(text) {}
    // The next item, or the bracket error; `depth_ok` is false on a bracket mismatch.
    std::optional<std::string_view> next_checked(bool& depth_ok);

    std::string_view text_;
    std::size_t consumed_ = 0;
    std::vector<char> open_;  // the stack of open brackets
};

// The body of an item after its coefficient prefix: a trimmed item starting with '(' loses its
// leading '(' and trailing ')' and everything up to its first comma. None when such an item has
// no comma.
std::optional<std::string_view> extract_after_coeff(std::string_view item);

BadParse ill_formed(std::string_view item);

// Calls f(token) for each whitespace-separated token of a factor; stops when f returns false.
template <class F>
bool for_each_token(std::string_view factor, F&& f) {
    std::size_t i = 0;
    const std::size_t n = factor.size();
    while (true) {
        while (i < n) {
            const auto c = static_cast<unsigned char>(factor[i]);
            if (c < 0x80) {
                if (c != ' ' && (c < 0x09 || c > 0x0D)) break;
                ++i;
            } else if (const std::size_t w = utils::whitespace_at(factor, i)) {
                i += w;
            } else {
                break;
            }
        }
        if (i >= n) return true;
        const std::size_t start = i;
        while (i < n) {
            const auto c = static_cast<unsigned char>(factor[i]);
            if (c < 0x80 ? (c == ' ' || (c >= 0x09 && c <= 0x0D))
                         : utils::whitespace_at(factor, i) > 0)
                break;
            ++i;
        }
        if (!f(factor.substr(start, i - start))) return false;
    }
}

// One token of a factor, as read by a kind: its mode index and setting, and whether it stores an
// entry (an identity Pauli only counts towards the largest index).
struct Token {
    std::uint16_t index;
    std::uint8_t setting;
    bool stored;
};

// Appends one string to a token-based spring (ModeInds `mode_inds` plus a `settings` list with
// push and resize): `read` turns each token into a Token, or none to fail with `bad(token)`.
// Entries are appended as tokens are read and rolled back on a bad one, so a failure leaves the
// spring as it was without a scratch list.
template <class K, class Read, class Bad>
Result<void, BadParse> push_tokens(K& spring, std::string_view factor, Read&& read, Bad&& bad) {
    ModeInds& inds = spring.mode_inds;
    const std::size_t n_entry = inds.inds.size();
    const auto max_before = inds.max_ind;
    std::optional<BadParse> error;
    for_each_token(factor, [&](std::string_view token) {
        const std::optional<Token> t = read(token);
        if (!t) {
            error = bad(token);
            return false;
        }
        inds.note_index(t->index);
        if (t->stored) {
            inds.inds.push_back(t->index);
            spring.settings.push(t->setting);
        }
        return true;
    });
    if (error) {
        inds.inds.resize(n_entry);
        spring.settings.resize(n_entry);
        inds.max_ind = max_before;
        return unexpected(std::move(*error));
    }
    inds.end_string();
    return {};
}

// Decimal digits (at least one) with a value up to `max`; an optional leading '+' when allowed.
std::optional<std::uint32_t> parse_small_uint(std::string_view text, std::uint32_t max,
                                              bool allow_plus);

// ---- parsing a whole text -----------------------------------------------------------------------

// A parsed-spring kind: ModeInds plus one setting per entry, filled one factor at a time.
template <class K>
concept ModeSettings = requires(K k, const K ck, std::string_view factor) {
    { k.mode_inds } -> std::convertible_to<ModeInds>;
    { k.push_str(factor) } -> std::same_as<Result<void, BadParse>>;
    { ck.to_string_ind(std::uint64_t{}) } -> std::same_as<std::string>;
    { ck.get_setting(std::uint64_t{}) } -> std::same_as<std::uint8_t>;
};

// Part k of `parts` for writing: missing parts are appended, each with n empty strings.
template <ModeSettings K>
K& get_part(std::vector<K>& parts, std::size_t k, std::uint64_t n) {
    while (parts.size() <= k) {
        K& part = parts.emplace_back();
        for (std::uint64_t s = 0; s < n; ++s) part.mode_inds.end_string();
    }
    return parts[k];
}

template <ModeSettings K>
void top_up(K& part, std::uint64_t n) {
    while (part.mode_inds.n_string() < n) part.mode_inds.end_string();
}

// Every item of the text, cut at '*' into factors; factor k of item i becomes string i of part k.
// Every part ends with one string per item (empty where an item had fewer factors).
template <ModeSettings K>
Result<std::vector<K>, BadParse> all_parts_from_str(std::string_view text) {
    auto splitter = CommaSplitter::trimmed_validated(text);
    if (!splitter) return unexpected(std::move(splitter.error()));
    std::vector<K> parts;
    std::uint64_t i = 0;
    while (const auto item = splitter->next()) {
        const auto body = extract_after_coeff(*item);
        if (!body) return unexpected(ill_formed(*item));
        std::size_t k = 0;
        for (std::size_t start = 0;; ++k) {
            const std::size_t star = body->find('*', start);
            K& part = get_part(parts, k, i);
            top_up(part, i);
            if (auto ok = part.push_str(body->substr(start, star - start)); !ok)
                return unexpected(std::move(ok.error()));
            if (star == std::string_view::npos) break;
            start = star + 1;
        }
        ++i;
    }
    for (K& part : parts) top_up(part, i);
    return parts;
}

// One string per item, from the first factor of each item; further factors are ignored.
template <ModeSettings K>
Result<K, BadParse> from_str(std::string_view text) {
    auto splitter = CommaSplitter::trimmed_validated(text);
    if (!splitter) return unexpected(std::move(splitter.error()));
    K out{};
    while (const auto item = splitter->next()) {
        const auto body = extract_after_coeff(*item);
        if (!body) return unexpected(ill_formed(*item));
        if (auto ok = out.push_str(body->substr(0, body->find('*'))); !ok)
            return unexpected(std::move(ok.error()));
    }
    return out;
}

// The strings' texts joined by ", ".
template <ModeSettings K>
std::string display(const K& springs) {
    std::string out;
    for (std::uint64_t i = 0; i < springs.mode_inds.n_string(); ++i) {
        if (i > 0) out += ", ";
        out += springs.to_string_ind(i);
    }
    return out;
}

}  // namespace tovu::cmpnt::springs
