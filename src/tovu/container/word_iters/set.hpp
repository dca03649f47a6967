#pragma once
// A component list seen through its content map: lookup by content, insertion that keeps the
// components distinct, and swap-removal that keeps the map right.
#include <optional>
#include <utility>

#include "tovu/container/map.hpp"
#include "tovu/container/word_iters/word_iters.hpp"

namespace tovu::container::word_iters::set {

// The first position under the hash of `words` whose component has exactly these words.
template <WordIters L>
std::optional<std::uint64_t> lookup_in(const L& list, const Map& map,
                                       std::span<const std::uint64_t> words, std::uint64_t h) {
    for (const std::uint64_t p : map.lookup(h)) {
        // A map that does not index this list may name positions beyond it: they are skipped.
        if (p < len(list) && elem_eq_words(list, p, words)) return p;
    }
    return std::nullopt;
}

template <WordIters L>
struct View {
    const L& list;
    const Map& map;

    std::optional<std::uint64_t> lookup(std::span<const std::uint64_t> words) const {
        return lookup_in(list, map, words, hash_u64it(words));
    }
};

template <WordIters L>
struct ViewMut {
    L& list;
    Map& map;

    std::optional<std::uint64_t> lookup(std::span<const std::uint64_t> words) const {
        return lookup_in(list, map, words, hash_u64it(words));
    }

    // The position of a component with these words: the existing one (false), or a new one
    // appended at the end and recorded in the map (true).
    std::pair<std::uint64_t, bool> insert_u64it_or_get_index(std::span<const std::uint64_t> words) {
        const std::uint64_t h = hash_u64it(words);
        if (const auto p = lookup_in(list, map, words, h)) return {*p, false};
        const std::uint64_t n = len(list);
        push_u64it(list, words);
        TOVU_ASSERT(map.insert(h, n));
        return {n, true};
    }

    // Removes component p: the last component takes its place, in the list and in the map.
    void drop(std::uint64_t p) {
        TOVU_ASSERT(map.remove(hash_at_index(list, p), p));
        const std::uint64_t last = len(list) - 1;
        if (p != last) {
            const std::uint64_t g = hash_at_index(list, last);
            TOVU_ASSERT(map.remove(g, last));
            TOVU_ASSERT(map.insert(g, p));
        }
        pop_and_swap(list, p);
    }
};

}  // namespace tovu::container::word_iters::set
