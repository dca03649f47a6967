#pragma once
// Linear combinations: a component list with one coefficient per component (Terms), and the same
// with a content map that keeps the components distinct (TermSet). Collecting, copying and
// in-place scaled addition are written once here, for every list kind and coefficient kind.
#include <cstdint>
#include <string>
#include <utility>

#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/coeffs/traits.hpp"
#include "tovu/container/errors.hpp"
#include "tovu/container/map.hpp"
#include "tovu/container/word_iters/set.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::container::word_iters {

// A coefficient that is exactly zero: 0.0 or -0.0, or a complex value with both parts so. A NaN
// is never zero.
inline bool is_exact_zero(double x) { return x == 0.0; }
inline bool is_exact_zero(std::complex<double> z) { return z.real() == 0.0 && z.imag() == 0.0; }

// Products of coefficients, the complex one written out as everywhere else in the library.
inline double times(double a, double b) { return a * b; }
inline std::complex<double> times(std::complex<double> a, std::complex<double> b) {
    return coeffs::scaled_complex(a, b.real(), b.imag());
}

struct TermsError {
    enum class Kind : std::uint8_t { CountMismatch, IncompatibleSpaces } what;
    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    std::string display() const {
        return what == Kind::CountMismatch ? "Component and coefficient counts must match."
                                           : "Incompatible component spaces.";
    }
    bool operator==(const TermsError&) const = default;
};

namespace terms {

template <WordIters L, class V>
struct Terms {
    L cmpnts;
    V coeffs;
};

}  // namespace terms

namespace term_set {

template <WordIters L, class V>
struct TermSet {
    L cmpnts;
    V coeffs;
    Map map;

    explicit TermSet(L empty) : cmpnts(std::move(empty)) {}

    // Appends a component (as words) and its coefficient, recording it in the map.
    void push_term(std::span<const std::uint64_t> words, typename V::Elem coeff) {
        const std::uint64_t n = len(cmpnts);
        push_u64it(cmpnts, words);
        TOVU_ASSERT(map.insert(hash_u64it(words), n));
        coeffs.push(coeff);
    }

    std::optional<typename V::Elem> lookup_coeff(std::span<const std::uint64_t> words) const {
        const auto p = set::View<L>{cmpnts, map}.lookup(words);
        if (!p) return std::nullopt;
        return coeffs.get_unchecked(*p);
    }
};

}  // namespace term_set

enum class Duplicates : std::uint8_t { Sum, Last, Keep };

// A new term set from the terms of (cmpnts, coeffs) in order: exact zeros skipped when
// `omit_zeros`; a repeated component merged into its first occurrence (its coefficient summed
// or replaced by the later one), or kept as a separate term.
template <WordIters L, class V>
Result<term_set::TermSet<L, V>, TermsError> collect(const L& cmpnts, const V& coeffs,
                                                    bool omit_zeros, Duplicates duplicates) {
    if (coeffs.len() != len(cmpnts)) return unexpected(TermsError{TermsError::Kind::CountMismatch});
    term_set::TermSet<L, V> out(cmpnts.empty_clone());
    for (std::uint64_t i = 0; i < len(cmpnts); ++i) {
        const auto x = coeffs.get_unchecked(i);
        if (omit_zeros && is_exact_zero(x)) continue;
        const auto words = elem_u64it(cmpnts, i);
        if (duplicates != Duplicates::Keep) {
            const auto [p, inserted] =
                set::ViewMut<L>{out.cmpnts, out.map}.insert_u64it_or_get_index(words);
            if (!inserted) {
                auto& d = out.coeffs.values[p];
                d = duplicates == Duplicates::Sum ? d + x : x;
            } else {
                out.coeffs.push(x);
            }
        } else {
            out.push_term(words, x);
        }
    }
    return out;
}

// self += scalar * rhs, through self's map; terms whose coefficients reach zero are kept.
template <WordIters L, class V>
Result<void, TermsError> scaled_iadd_keep_zeros(L& self, V& coeffs, Map& map, const L& rhs,
                                                const V& rhs_coeffs, typename V::Elem scalar) {
    if (coeffs.len() != len(self) || rhs_coeffs.len() != len(rhs))
        return unexpected(TermsError{TermsError::Kind::CountMismatch});
    if (!self.compatible_with(rhs))
        return unexpected(TermsError{TermsError::Kind::IncompatibleSpaces});
    set::ViewMut<L> view{self, map};
    for (std::uint64_t i = 0; i < len(rhs); ++i) {
        const auto v = times(rhs_coeffs.get_unchecked(i), scalar);
        const auto [p, inserted] = view.insert_u64it_or_get_index(elem_u64it(rhs, i));
        if (inserted) {
            coeffs.push(v);
        } else {
            auto& c = coeffs.values[p];
            c = v + c;
        }
    }
    return {};
}

namespace lincomb {

// Adds `value` to the term with these words (inserting it), and removes the term at once when
// its coefficient becomes exactly zero: the last term then takes its position.
template <WordIters L, class V>
void scaled_iadd_u64it(term_set::TermSet<L, V>& out, std::span<const std::uint64_t> words,
                       typename V::Elem value) {
    set::ViewMut<L> view{out.cmpnts, out.map};
    const auto [p, inserted] = view.insert_u64it_or_get_index(words);
    auto& values = out.coeffs.values;
    if (inserted) {
        values.push_back(value);
    } else {
        values[p] = value + values[p];
    }
    if (!is_exact_zero(values[p])) return;
    view.drop(p);
    values[p] = values.back();
    values.pop_back();
}

// out += scalar * (cmpnts, coeffs), removing every term that cancels.
template <WordIters L, class V>
void scaled_iadd(term_set::TermSet<L, V>& out, const terms::Terms<L, V>& in,
                 typename V::Elem scalar) {
    for (std::uint64_t i = 0; i < len(in.cmpnts); ++i)
        scaled_iadd_u64it(out, elem_u64it(in.cmpnts, i), times(in.coeffs.get_unchecked(i), scalar));
}

}  // namespace lincomb

}  // namespace tovu::container::word_iters
