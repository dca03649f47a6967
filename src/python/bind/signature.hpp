#pragma once
// Text signatures such as "cmpnt_set_pauli($self, i_cmpnt, i_qubit, pauli)", parsed at compile
// time: the parameter names for keyword binding, which have defaults, and where the keyword-only
// parameters start. The same text heads the docstring, so `inspect.signature` reads it too.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace tovu::py {

template <std::size_t N>
struct TextSig {
    char text[N];
    constexpr TextSig(const char (&s)[N]) { std::copy_n(s, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

struct ParamSpec {
    std::string_view name;
    std::string_view default_text;  // empty: required
    bool keyword_only = false;
};

namespace sig_detail {

constexpr std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

constexpr std::string_view inside_parens(std::string_view s) {
    const auto open = s.find('(');
    const auto close = s.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        throw "a text signature needs 'name(...)'";
    return s.substr(open + 1, close - open - 1);
}

// Calls f(item) for each comma-separated item of the parameter list.
template <class F>
constexpr void for_each_item(std::string_view params, F&& f) {
    params = trim(params);
    while (!params.empty()) {
        const auto comma = params.find(',');
        f(trim(params.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        params.remove_prefix(comma + 1);
    }
}

}  // namespace sig_detail

template <TextSig S>
struct ParsedSig {
    static constexpr std::string_view text = S.view();
    static constexpr std::string_view name = text.substr(0, text.find('('));

    static constexpr bool has_self = [] {
        bool self = false;
        sig_detail::for_each_item(sig_detail::inside_parens(text),
                                  [&](std::string_view item) { self |= item == "$self"; });
        return self;
    }();

    static constexpr std::size_t n_param = [] {
        std::size_t n = 0;
        sig_detail::for_each_item(sig_detail::inside_parens(text), [&](std::string_view item) {
            if (item != "$self" && item != "*") ++n;
        });
        return n;
    }();

    static constexpr std::array<ParamSpec, n_param> params = [] {
        std::array<ParamSpec, n_param> out{};
        std::size_t i = 0;
        bool keyword_only = false;
        sig_detail::for_each_item(sig_detail::inside_parens(text), [&](std::string_view item) {
            if (item == "$self") return;
            if (item == "*") {
                keyword_only = true;
                return;
            }
            const auto eq = item.find('=');
            ParamSpec p{};
            p.name = sig_detail::trim(item.substr(0, eq));
            p.default_text = eq == std::string_view::npos ? std::string_view{}
                                                          : sig_detail::trim(item.substr(eq + 1));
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
};

}  // namespace tovu::py
