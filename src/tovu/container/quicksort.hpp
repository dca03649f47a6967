#pragma once
// Sorting a component list in place by the words of its components, each word an unsigned
// integer, word 0 first, with a coefficient vector whose elements move with their components.
//
// The order, ties included, is the one of a plain Lomuto quicksort: the pivot is the last term of
// the range, terms whose key is <= the pivot's (>= when descending) are swapped forward in scan
// order, then the pivot is swapped into place, and both sides are sorted the same way. Equal
// components may carry different coefficients, so that exact order is kept however the work is
// arranged:
// - the recursion goes into the shorter side and loops on the longer, so the depth stays
//   logarithmic when a side is only one term shorter at every level (sorted or equal input);
// - a range already in order is a fixed point of the scheme (every partition swaps each term with
//   itself), so it is left at once;
// - when no two keys are equal the result is the sorted order whatever the scheme, so it is
//   computed in n log n.
// The sort runs on a permutation of the positions and only then moves the rows and coefficients,
// with steps that cannot fail: an allocation failure or an interrupt leaves everything as it was.
#include <algorithm>
#include <concepts>
#include <cstdint>
#include <numeric>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tovu/container/errors.hpp"
#include "tovu/container/word_iters/word_iters.hpp"
#include "tovu/utils/interrupt.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::container::quicksort {

// A coefficient vector with fewer elements than the components to sort.
struct ShortCoeffs {
    std::uint64_t n_coeff, n_cmpnt;
    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    std::string display() const {
        return "Coefficient vector has " + std::to_string(n_coeff) + " elements, fewer than the " +
               std::to_string(n_cmpnt) + " components to sort.";
    }
    bool operator==(const ShortCoeffs&) const = default;
};

// Lexicographic comparison of two rows of one width: negative, zero or positive.
inline int compare_words(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) {
    for (std::size_t w = 0; w < a.size(); ++w) {
        if (a[w] != b[w]) return a[w] < b[w] ? -1 : 1;
    }
    return 0;
}

// What a sort needs of its terms: `compare(a, b)` of the terms now at positions a and b, and
// `swap(a, b)`.
template <class S>
concept QuickSort = requires(S& s, std::uint64_t a, std::uint64_t b) {
    { s.compare(a, b) } -> std::convertible_to<int>;
    s.swap(a, b);
};

// The Lomuto scheme over lo..hi inclusive.
struct LexicographicSort {
    template <QuickSort S>
    static void quicksort_range(bool ascending, S& terms, std::uint64_t lo, std::uint64_t hi,
                                utils::InterruptPoll& poll) {
        // key(a) before-or-equal key(b) in the requested direction.
        const auto in_order = [&](std::uint64_t a, std::uint64_t b) {
            poll.step();
            const int c = terms.compare(a, b);
            return ascending ? c <= 0 : c >= 0;
        };
        while (lo < hi) {
            bool ordered = true;
            for (std::uint64_t j = lo; j < hi && ordered; ++j) ordered = in_order(j, j + 1);
            if (ordered) return;
            std::uint64_t i = lo;
            for (std::uint64_t j = lo; j < hi; ++j) {
                if (in_order(j, hi)) {
                    if (i != j) terms.swap(i, j);
                    ++i;
                }
            }
            if (i != hi) terms.swap(i, hi);
            // Left lo..i-1, right i+1..hi; the shorter one recursively.
            if (i - lo < hi - i) {
                if (i > lo) quicksort_range(ascending, terms, lo, i - 1, poll);
                lo = i + 1;
            } else {
                if (i < hi) quicksort_range(ascending, terms, i + 1, hi, poll);
                if (i == lo) return;
                hi = i - 1;
            }
        }
    }
};

// Terms read through a permutation: position p stands for component perm[p] of the list.
template <word_iters::WordIters L>
struct PermutedTerms {
    const L& list;
    std::span<std::uint64_t> perm;

    int compare(std::uint64_t a, std::uint64_t b) const {
        return compare_words(list.table().row(perm[a]), list.table().row(perm[b]));
    }
    void swap(std::uint64_t a, std::uint64_t b) { std::swap(perm[a], perm[b]); }
};

// The permutation that the scheme applies to the first n components: position p of the sorted
// list receives component perm[p].
template <word_iters::WordIters L>
std::vector<std::uint64_t> sorted_permutation(const L& list, bool ascending) {
    const std::uint64_t n = word_iters::len(list);
    std::vector<std::uint64_t> perm(n);
    std::iota(perm.begin(), perm.end(), std::uint64_t(0));
    if (n < 2) return perm;
    utils::InterruptPoll poll;
    // Distinct keys: any sort gives the scheme's result.
    {
        std::vector<std::uint64_t> direct = perm;
        const auto& table = list.table();
        std::sort(direct.begin(), direct.end(), [&](std::uint64_t a, std::uint64_t b) {
            poll.step();
            const int c = compare_words(table.row(a), table.row(b));
            return ascending ? c < 0 : c > 0;
        });
        bool distinct = true;
        for (std::uint64_t p = 0; p + 1 < n && distinct; ++p) {
            poll.step();
            distinct = compare_words(table.row(direct[p]), table.row(direct[p + 1])) != 0;
        }
        if (distinct) return direct;
    }
    PermutedTerms<L> terms{list, perm};
    LexicographicSort::quicksort_range(ascending, terms, 0, n - 1, poll);
    return perm;
}

// Moves component perm[p] (and its coefficient) to position p for every p, following the cycles
// of the permutation with one spare row; `perm` is used up. Cannot fail.
template <word_iters::WordIters L, class V>
void apply_permutation(L& list, V& coeffs, std::span<std::uint64_t> perm,
                       std::span<std::uint64_t> spare) noexcept {
    Table& table = list.table_mut();
    for (std::uint64_t start = 0; start < perm.size(); ++start) {
        if (perm[start] == start) continue;
        std::ranges::copy(table.row(start), spare.begin());
        const auto held = coeffs.get_unchecked(start);
        std::uint64_t p = start;
        while (true) {
            const std::uint64_t from = perm[p];
            perm[p] = p;
            if (from == start) {
                std::ranges::copy(spare, table.row_mut(p).begin());
                coeffs.set_unchecked(p, held);
                break;
            }
            std::ranges::copy(table.row(from), table.row_mut(p).begin());
            coeffs.set_unchecked(p, coeffs.get_unchecked(from));
            p = from;
        }
    }
}

// Sorts the list and the first len(list) coefficients together (ascending: non-decreasing keys;
// otherwise non-increasing). A vector with more elements keeps the rest in place; one with fewer
// is refused before anything moves.
template <word_iters::WordIters L, class V>
Result<void, ShortCoeffs> lexicographic_sort(L& list, V& coeffs, bool ascending) {
    const std::uint64_t n = word_iters::len(list);
    if (coeffs.len() < n) return unexpected(ShortCoeffs{coeffs.len(), n});
    if (n < 2) return {};
    std::vector<std::uint64_t> spare(list.table().width);
    auto perm = sorted_permutation(list, ascending);
    apply_permutation(list, coeffs, std::span(perm), std::span(spare));
    return {};
}

}  // namespace tovu::container::quicksort
