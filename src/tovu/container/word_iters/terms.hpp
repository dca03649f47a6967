#pragma once
// Linear combinations: a component list with one coefficient per component (Terms), and the same
// with a content map that keeps the components distinct (TermSet). Collecting, copying and
// in-place scaled addition are written once here, for every list kind and coefficient kind.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/coeffs/traits.hpp"
#include "tovu/container/errors.hpp"
#include "tovu/container/map.hpp"
#include "tovu/container/word_iters/set.hpp"
#include "tovu/utils/capacity.hpp"
#include "tovu/utils/interrupt.hpp"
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

// A coefficient times the scalar of a scaled addition. A scalar whose imaginary part is exactly
// zero scales both parts as a real number would, so an infinite coefficient added with scalar 1
// or -1 stays infinite instead of gaining a NaN from inf * 0 in the written-out product.
inline double scaled_by(double value, double scalar) { return value * scalar; }
inline std::complex<double> scaled_by(std::complex<double> value, std::complex<double> scalar) {
    if (scalar.imag() == 0.0) return {value.real() * scalar.real(), value.imag() * scalar.real()};
    return times(value, scalar);
}

struct TermsError {
    enum class Kind : std::uint8_t { CountMismatch, IncompatibleSpaces, StaleMap, DoesNotFit };
    Kind what;
    std::string fit_text = {};  // DoesNotFit: the destination kind's own message

    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    // A component the destination cannot hold, told in the destination kind's words.
    template <class E>
    static TermsError does_not_fit(const E& error) {
        return TermsError{Kind::DoesNotFit, error.display()};
    }
    std::string display() const {
        switch (what) {
            case Kind::DoesNotFit:
                return fit_text;
            case Kind::CountMismatch:
                return "Component and coefficient counts must match.";
            case Kind::IncompatibleSpaces:
                return "Incompatible component spaces.";
            case Kind::StaleMap:
                return StaleMap::text;
        }
        return {};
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
        cmpnts.table_mut().reserve_rows(n + 1);
        utils::reserve_geometric(coeffs.values, n + 1);
        TOVU_ASSERT(map.insert(hash_u64it(words), n));
        push_u64it(cmpnts, words);  // within the reserved room: neither can fail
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
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < len(cmpnts); ++i) {
        poll.step();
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
                // The output is discarded if this fails, so the term without a value never shows.
                out.coeffs.push(x);
            }
        } else {
            out.push_term(words, x);
        }
    }
    return out;
}

// self += scalar * rhs, through self's map; terms whose coefficients reach zero are kept.
// First every rhs component is found or appended (the only step that allocates; undone if it
// fails or is interrupted), then the coefficients are added in rhs order, which cannot fail.
template <WordIters L, class V>
Result<void, TermsError> scaled_iadd_keep_zeros(L& self, V& coeffs, Map& map, const L& rhs,
                                                const V& rhs_coeffs, typename V::Elem scalar) {
    if (coeffs.len() != len(self) || rhs_coeffs.len() != len(rhs))
        return unexpected(TermsError{TermsError::Kind::CountMismatch});
    if (!self.compatible_with(rhs))
        return unexpected(TermsError{TermsError::Kind::IncompatibleSpaces});
    set::ViewMut<L> view{self, map};
    if (!view.check_in_step()) return unexpected(TermsError{TermsError::Kind::StaleMap});
    const std::uint64_t old_len = len(self);
    const std::uint64_t n = len(rhs);
    std::vector<std::uint64_t> positions(n);
    try {
        // Each component is hashed a few components ahead of its insertion and its map slot
        // prefetched: on large maps every insertion is a cache miss, and running ahead lets the
        // misses overlap. A component self cannot hold is found (and refused) when its turn comes.
        // Into an empty map, every component may be new: room for them at once (up to a few
        // million) instead of growing step by step; what equal components leave unused is given
        // back at the end.
        const bool reserved = map.count() == 0;
        if (reserved) map.reserve(std::min<std::uint64_t>(n, std::uint64_t(1) << 22));
        constexpr std::uint64_t ahead = 16;
        std::uint64_t upcoming[ahead];
        std::vector<std::uint64_t> scratch;
        const auto hash_ahead = [&](std::uint64_t i) {
            const auto words = words_for(self, rhs, i, scratch);
            upcoming[i % ahead] = words ? hash_u64it(*words) : 0;
            map.prefetch(upcoming[i % ahead]);
        };
        for (std::uint64_t i = 0; i < std::min(n, ahead); ++i) hash_ahead(i);
        utils::InterruptPoll poll;
        for (std::uint64_t i = 0; i < n; ++i) {
            poll.step();
            const std::uint64_t h = upcoming[i % ahead];
            if (i + ahead < n) hash_ahead(i + ahead);
            const auto words = words_for(self, rhs, i, scratch);
            if (!words) {
                view.truncate(old_len);
                return unexpected(TermsError::does_not_fit(FitError<L>{}));
            }
            positions[i] = view.insert_hashed_or_get_index(*words, h).first;
        }
        if (reserved) map.shrink_to_fit();
        utils::reserve_geometric(coeffs.values, len(self));
    } catch (...) {
        view.truncate(old_len);
        throw;
    }
    // A new term's first contribution is its value; positions appear in increasing order then.
    std::uint64_t next_new = old_len;
    for (std::uint64_t i = 0; i < len(rhs); ++i) {
        const auto v = scaled_by(rhs_coeffs.get_unchecked(i), scalar);
        const std::uint64_t p = positions[i];
        if (p == next_new) {
            coeffs.values.push_back(v);
            ++next_new;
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
// Room for the value and for the map's changes is made first, so a failure changes nothing.
// `h` is hash_u64it(words), computed by a caller that prefetched its slot.
template <WordIters L, class V>
void scaled_iadd_hashed(term_set::TermSet<L, V>& out, std::span<const std::uint64_t> words,
                        std::uint64_t h, typename V::Elem value) {
    set::ViewMut<L> view{out.cmpnts, out.map};
    auto& values = out.coeffs.values;
    utils::reserve_geometric(values, values.size() + 1);
    out.map.reserve_more(2);  // one entry inserted, one moved back when a shared hash is dropped
    const auto [p, inserted] = view.insert_hashed_or_get_index(words, h);
    if (inserted) {
        values.push_back(value);
    } else {
        values[p] = value + values[p];
    }
    if (!is_exact_zero(values[p])) return;
    TOVU_ASSERT(view.drop(p).has_value());
    values[p] = values.back();
    values.pop_back();
}

template <WordIters L, class V>
void scaled_iadd_u64it(term_set::TermSet<L, V>& out, std::span<const std::uint64_t> words,
                       typename V::Elem value) {
    scaled_iadd_hashed(out, words, hash_u64it(words), value);
}

// out += scalar * (cmpnts, coeffs), removing every term that cancels.
template <WordIters L, class V>
void scaled_iadd(term_set::TermSet<L, V>& out, const terms::Terms<L, V>& in,
                 typename V::Elem scalar) {
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < len(in.cmpnts); ++i) {
        poll.step();
        scaled_iadd_u64it(out, elem_u64it(in.cmpnts, i),
                          scaled_by(in.coeffs.get_unchecked(i), scalar));
    }
}

}  // namespace lincomb

}  // namespace tovu::container::word_iters
