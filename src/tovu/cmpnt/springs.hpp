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
#include "tovu/utils/interrupt.hpp"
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
    utils::InterruptPoll poll_;
};

// The body of an item after its coefficient prefix: a trimmed item starting with '(' loses its
// leading '(' and trailing ')' and everything up to its first comma. None when such an item has
// no comma.
std::optional<std::string_view> extract_after_coeff(std::string_view item);

BadParse ill_formed(std::string_view item);

// Undoes what a push appends to a spring (entries, strings, the largest index) unless it is
// committed, so a push that fails, runs out of memory or is interrupted leaves the spring as it
// was. Shrinking a list never allocates, so the undoing cannot fail.
template <class K>
class PushGuard {
  public:
    explicit PushGuard(K& spring)
        : spring_(spring),
          n_entry_(spring.mode_inds.inds.size()),
          n_string_(spring.mode_inds.ends.size()),
          max_ind_(spring.mode_inds.max_ind) {}
    PushGuard(const PushGuard&) = delete;
    PushGuard& operator=(const PushGuard&) = delete;
    ~PushGuard() {
        if (committed_) return;
        spring_.mode_inds.inds.resize(n_entry_);
        spring_.mode_inds.ends.resize(n_string_);
        spring_.settings.resize(n_entry_);
        spring_.mode_inds.max_ind = max_ind_;
    }
    void commit() { committed_ = true; }

  private:
    K& spring_;
    std::size_t n_entry_;
    std::size_t n_string_;
    std::optional<std::uint16_t> max_ind_;
    bool committed_ = false;
};

// Calls f(token) for each whitespace-separated token of a factor; stops when f returns false.
// Polls for an interrupt as it goes, so one huge factor can be stopped too.
template <class F>
bool for_each_token(std::string_view factor, F&& f) {
    utils::InterruptPoll poll;
    std::size_t i = 0;
    const std::size_t n = factor.size();
    while (true) {
        const std::size_t from = i;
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
        poll.steps(i - from);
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
    PushGuard<K> guard(spring);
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
    if (error) return unexpected(std::move(*error));
    inds.end_string();
    guard.commit();
    return {};
}

// Decimal digits (at least one) with a value up to `max`; an optional leading '+' when allowed.
// Inline: every token of a text reads one.
inline std::optional<std::uint32_t> parse_small_uint(std::string_view text, std::uint32_t max,
                                                     bool allow_plus) {
    if (allow_plus && !text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + std::uint32_t(c - '0');
        if (value > max) return std::nullopt;  // stops before any overflow: max < 2^32 / 10
    }
    return value;
}

// ---- parsing a whole text -----------------------------------------------------------------------

// A parsed-spring kind: ModeInds plus one setting per entry, filled one factor at a time.
template <class K>
concept ModeSettings = requires(K k, const K ck, std::string_view factor) {
    { k.mode_inds } -> std::convertible_to<ModeInds>;
    { k.push_str(factor) } -> std::same_as<Result<void, BadParse>>;
    { ck.to_string_ind(std::uint64_t{}) } -> std::same_as<std::string>;
    { ck.get_setting(std::uint64_t{}) } -> std::same_as<std::uint8_t>;
};

// Appends a setting to a kind's settings list, whichever list type it is.
template <class S>
void push_setting(S& settings, std::uint8_t value) {
    if constexpr (requires { settings.push_back(value); }) {
        settings.push_back(value);
    } else {
        settings.push(value);
    }
}

// The parts of a text, kept item by item: every factor of every item is one string of `factors`,
// and string i of part k is factor k of item i, or an empty string when item i has fewer factors.
// A text of n items and p parts so costs its factors and not n * p strings: ',' * n + '*' * p
// stays linear. Item i owns the factors from item_ends[i - 1] (0 for item 0) up to item_ends[i];
// while every item is a single factor (the common case) item i is factor i and item_ends stays
// empty.
template <ModeSettings K>
struct Parts {
    K factors;  // every factor, items in order
    std::uint64_t n_items = 0;
    std::vector<std::uint64_t> item_ends;                // empty, or one per item
    std::vector<std::optional<std::uint16_t>> part_max;  // the largest index of each part

    std::uint64_t n_item() const { return n_items; }
    // The most factors of any item; every item has at least one, so no items means no parts.
    std::uint64_t n_part() const { return part_max.size(); }

    // The factor that is string i of part k, or none when that string is empty.
    std::optional<std::uint64_t> factor(std::uint64_t k, std::uint64_t i) const {
        if (item_ends.empty()) return k == 0 ? std::optional<std::uint64_t>(i) : std::nullopt;
        const std::uint64_t f = (i == 0 ? 0 : item_ends[i - 1]) + k;
        if (f < item_ends[i]) return f;
        return std::nullopt;
    }

    // Appends `text` as factor k of the item being read (factors come in order k = 0, 1, ...);
    // on failure the caller discards the whole.
    Result<void, BadParse> push_factor(std::uint64_t k, std::string_view text) {
        if (part_max.size() <= 1 && k == 0) {
            // Every factor so far belongs to part 0: its largest index is the running one.
            if (part_max.empty()) part_max.emplace_back();
            auto ok = factors.push_str(text);
            part_max[0] = factors.mode_inds.max_ind;
            return ok;
        }
        if (part_max.size() <= k) part_max.resize(k + 1);
        // The factor's own largest index, read with the running one set aside.
        const auto max_before = factors.mode_inds.max_ind;
        factors.mode_inds.max_ind.reset();
        auto ok = factors.push_str(text);
        const auto own = factors.mode_inds.max_ind;
        factors.mode_inds.max_ind = max_before;
        if (!ok) return ok;
        if (own) {
            factors.mode_inds.note_index(*own);
            if (!part_max[k] || *own > *part_max[k]) part_max[k] = own;
        }
        return {};
    }
    // Closes the item being read. The first item of several factors writes out the ends of the
    // single-factor items before it, once.
    void end_item() {
        const std::uint64_t end = factors.mode_inds.n_string();
        if (item_ends.empty() && end == n_items + 1) {
            ++n_items;
            return;
        }
        if (item_ends.empty()) {
            item_ends.reserve(n_items + 1);
            for (std::uint64_t i = 1; i <= n_items; ++i) item_ends.push_back(i);
        }
        item_ends.push_back(end);
        ++n_items;
    }

    // Part k as a spring of its own, one string per item. Costs the items and part k's entries.
    K part(std::uint64_t k) const {
        TOVU_ASSERT(k < n_part());
        K out{};
        utils::InterruptPoll poll;
        for (std::uint64_t i = 0; i < n_item(); ++i) {
            poll.step();
            if (const auto f = factor(k, i)) {
                const ModeInds& from = factors.mode_inds;
                for (std::uint64_t e = from.string_begin(*f); e < from.string_end(*f); ++e) {
                    out.mode_inds.inds.push_back(from.inds[e]);
                    push_setting(out.settings, factors.get_setting(e));
                }
            }
            out.mode_inds.end_string();
        }
        out.mode_inds.max_ind = part_max[k];
        return out;
    }

    // The text has exactly one part: every item is a single factor, so the factors are that
    // part, string for string. Leaves the factors empty.
    std::optional<K> take_one_part() {
        if (n_part() != 1) return std::nullopt;
        return std::move(factors);
    }

    bool operator==(const Parts&) const = default;
};

// Every item of the text, cut at '*' into factors; factor k of item i becomes string i of part k.
// Every part has one string per item (empty where an item had fewer factors). The first failing
// item or factor, in the order written, fails the whole.
template <ModeSettings K>
Result<Parts<K>, BadParse> all_parts_from_str(std::string_view text) {
    auto splitter = CommaSplitter::trimmed_validated(text);
    if (!splitter) return unexpected(std::move(splitter.error()));
    Parts<K> parts;
    utils::InterruptPoll poll;
    while (const auto item = splitter->next()) {
        const auto body = extract_after_coeff(*item);
        if (!body) return unexpected(ill_formed(*item));
        for (std::size_t start = 0, k = 0;; ++k) {
            const std::size_t star = body->find('*', start);
            const std::string_view factor = body->substr(start, star - start);
            poll.steps(factor.size() + 1);
            if (auto ok = parts.push_factor(k, factor); !ok)
                return unexpected(std::move(ok.error()));
            if (star == std::string_view::npos) break;
            start = star + 1;
        }
        parts.end_item();
    }
    return parts;
}

// One string per item, from the first factor of each item; further factors are ignored.
template <ModeSettings K>
Result<K, BadParse> from_str(std::string_view text) {
    auto splitter = CommaSplitter::trimmed_validated(text);
    if (!splitter) return unexpected(std::move(splitter.error()));
    K out{};
    utils::InterruptPoll poll;
    while (const auto item = splitter->next()) {
        const auto body = extract_after_coeff(*item);
        if (!body) return unexpected(ill_formed(*item));
        const std::string_view factor = body->substr(0, body->find('*'));
        poll.steps(factor.size() + 1);
        if (auto ok = out.push_str(factor); !ok) return unexpected(std::move(ok.error()));
    }
    return out;
}

// The strings' texts joined by ", ".
template <ModeSettings K>
std::string display(const K& springs) {
    std::string out;
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < springs.mode_inds.n_string(); ++i) {
        poll.step();
        if (i > 0) out += ", ";
        out += springs.to_string_ind(i);
    }
    return out;
}

}  // namespace tovu::cmpnt::springs
