#pragma once
// Text signatures such as "cmpnt_set_pauli($self, i_cmpnt, i_qubit, pauli)", parsed at compile
// time: the parameter names for keyword binding, which have defaults, and where the keyword-only
// parameters start. The same text heads the docstring, so `inspect.signature` reads it too.
//
// The parser works on character positions only (no pointer arithmetic on the text), which keeps
// it a constant expression under the sanitizers too.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace tovu::py {

template <std::size_t N>
struct TextSig {
    char text[N];
    constexpr TextSig(const char (&s)[N]) { std::copy_n(s, N, text); }
    static constexpr std::size_t size = N - 1;
};

// A part of the signature text, by position.
struct Span {
    std::size_t begin = 0, end = 0;
    constexpr bool empty() const { return begin == end; }
};

struct ParamSpec {
    Span name;
    Span default_text;  // empty: required
    bool keyword_only = false;
};

namespace sig_detail {

template <std::size_t N>
constexpr bool equals(const TextSig<N>& s, Span span, const char* word) {
    std::size_t i = span.begin;
    for (; i < span.end && *word != '\0'; ++i, ++word)
        if (s.text[i] != *word) return false;
    return i == span.end && *word == '\0';
}

template <std::size_t N>
constexpr Span trim(const TextSig<N>& s, Span span) {
    while (span.begin < span.end && s.text[span.begin] == ' ') ++span.begin;
    while (span.end > span.begin && s.text[span.end - 1] == ' ') --span.end;
    return span;
}

template <std::size_t N>
constexpr std::size_t find(const TextSig<N>& s, char c, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (s.text[i] == c) return i;
    return to;
}

// Calls f(item) for each comma-separated item between the parentheses.
template <std::size_t N, class F>
constexpr void for_each_item(const TextSig<N>& s, F&& f) {
    const std::size_t open = find(s, '(', 0, TextSig<N>::size);
    std::size_t close = TextSig<N>::size;
    while (close > open && s.text[close - 1] != ')') --close;
    if (open == TextSig<N>::size || close <= open) throw "a text signature needs 'name(...)'";
    const std::size_t end = close - 1;
    if (trim(s, Span{open + 1, end}).empty()) return;
    for (std::size_t start = open + 1; start <= end;) {
        const std::size_t comma = find(s, ',', start, end);
        f(trim(s, Span{start, comma}));
        start = comma + 1;
    }
}

}  // namespace sig_detail

template <TextSig S>
struct ParsedSig {
    static constexpr std::size_t name_end = sig_detail::find(S, '(', 0, sizeof(S.text) - 1);

    static constexpr bool has_self = [] {
        bool self = false;
        sig_detail::for_each_item(S,
                                  [&](Span item) { self |= sig_detail::equals(S, item, "$self"); });
        return self;
    }();

    static constexpr std::size_t n_param = [] {
        std::size_t n = 0;
        sig_detail::for_each_item(S, [&](Span item) {
            if (!sig_detail::equals(S, item, "$self") && !sig_detail::equals(S, item, "*")) ++n;
        });
        return n;
    }();

    static constexpr std::array<ParamSpec, n_param> params = [] {
        std::array<ParamSpec, n_param> out{};
        std::size_t i = 0;
        bool keyword_only = false;
        sig_detail::for_each_item(S, [&](Span item) {
            if (sig_detail::equals(S, item, "$self")) return;
            if (sig_detail::equals(S, item, "*")) {
                keyword_only = true;
                return;
            }
            const std::size_t eq = sig_detail::find(S, '=', item.begin, item.end);
            ParamSpec p{};
            p.name = sig_detail::trim(S, Span{item.begin, eq});
            p.default_text = eq == item.end ? Span{} : sig_detail::trim(S, Span{eq + 1, item.end});
            p.keyword_only = keyword_only;
            out[i++] = p;
        });
        return out;
    }();

    static constexpr std::size_t n_positional = [] {
        std::size_t n = 0;
        for (const auto& p : params) n += p.keyword_only ? 0 : 1;
        return n;
    }();

    static std::string_view name() { return std::string_view(S.text, name_end); }
    static std::string_view full_text() { return std::string_view(S.text, sizeof(S.text) - 1); }
    static std::string_view slice(Span span) {
        return std::string_view(S.text + span.begin, span.end - span.begin);
    }
};

}  // namespace tovu::py
