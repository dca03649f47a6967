#pragma once
// What every coefficient vector offers (NumReprVec): length, element access, growth, conversion
// from a vector of another kind, reading from text and display.
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/coeffs/traits.hpp"

namespace tovu::container::coeffs {

template <class V>
concept NumReprVec = requires(V v, const V cv, std::uint64_t i, typename V::Elem e) {
    { cv.len() } -> std::same_as<std::uint64_t>;
    { cv.get_unchecked(i) } -> std::same_as<typename V::Elem>;
    v.set_unchecked(i, e);
    v.push(e);
    v.push_default();
    v.resize(i);
    v.reserve(i);  // room for i elements: the pushes up to i cannot fail
};

// '[' then the elements' displays joined by ", " then ']'; a unity vector shows 1 per element.
template <NumReprVec V>
std::string display_vec(const V& v) {
    std::string out = "[";
    for (std::uint64_t i = 0; i < v.len(); ++i) {
        if (i > 0) out += ", ";
        if constexpr (std::same_as<typename V::Elem, Unity>) {
            out += "1";
        } else {
            out += NumRepr<typename V::Elem>::display(v.get_unchecked(i));
        }
    }
    return out + "]";
}

// Every element of `source` converted to this kind, in order; the first that does not convert
// fails the whole.
template <NumReprVec V, NumReprVec W>
Result<V, Unrepresentable> try_represent(const W& source) {
    V out{};
    for (std::uint64_t i = 0; i < source.len(); ++i) {
        auto value = NumRepr<typename V::Elem>::try_represent_any(AnyNum(source.get_unchecked(i)));
        if (!value) return unexpected(std::move(value.error()));
        out.push(*value);
    }
    return out;
}

// Calls read(piece) for each coefficient text of `source`: a plain comma-separated list, or the
// coefficient prefixes of a sparse-string text "(c0, ...), (c1, ...)" (each '(' starts one
// coefficient, written bare before the first comma inside it).
template <class Read>
bool for_each_coeff_text(std::string_view source, Read&& read);

template <NumReprVec V>
Result<V, Unrepresentable> try_parse(std::string_view source) {
    using Elem = typename V::Elem;
    V out{};
    std::optional<Unrepresentable> error;
    for_each_coeff_text(source, [&](std::string_view piece) {
        auto value = NumRepr<Elem>::parse(piece);
        if (!value) {
            error = std::move(value.error());
            return false;
        }
        out.push(*value);
        return true;
    });
    if (error) return unexpected(std::move(*error));
    return out;
}

}  // namespace tovu::container::coeffs

#include "tovu/utils/interrupt.hpp"
#include "tovu/utils/text.hpp"

namespace tovu::container::coeffs {

template <class Read>
bool for_each_coeff_text(std::string_view source, Read&& read) {
    const std::string_view trimmed = utils::trim(source);
    if (trimmed.empty() || trimmed.front() != '(') {
        // Every piece between commas of the untrimmed text, empty ones included.
        utils::InterruptPoll poll;
        for (std::size_t start = 0;;) {
            poll.step();
            const std::size_t comma = source.find(',', start);
            if (!read(source.substr(start, comma - start))) return false;
            if (comma == std::string_view::npos) return true;
            start = comma + 1;
        }
    }
    const std::size_t first = trimmed.find_first_not_of('(');
    const std::string_view rest =
        first == std::string_view::npos ? std::string_view{} : trimmed.substr(first);
    utils::InterruptPoll poll;
    for (std::size_t start = 0;;) {
        poll.step();
        const std::size_t open = rest.find('(', start);
        const std::string_view piece = rest.substr(start, open - start);
        if (!read(piece.substr(0, piece.find(',')))) return false;
        if (open == std::string_view::npos) return true;
        start = open + 1;
    }
}

}  // namespace tovu::container::coeffs
