#pragma once
// A component list seen through its content map: lookup by content, insertion that keeps the
// components distinct, and swap-removal that keeps the map right.
//
// The map records positions 0 .. count-1, each once, for every map that only ever changed
// through these views (or was rebuilt from an array). So a map whose count equals the list's
// length records no position beyond it, and an insertion at the end can never meet a recorded
// position. Every change here either completes or throws with list and map as they were.
#include <optional>
#include <utility>
#include <vector>

#include "tovu/container/errors.hpp"
#include "tovu/container/map.hpp"
#include "tovu/container/word_iters/word_iters.hpp"
#include "tovu/utils/result.hpp"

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

// Component i of `other` looked up in `list`: absent when `list` cannot even hold it.
template <WordIters L>
std::optional<std::uint64_t> lookup_elem_in(const L& list, const Map& map, const L& other,
                                            std::uint64_t i) {
    std::vector<std::uint64_t> scratch;
    const auto words = words_for(list, other, i, scratch);
    if (!words) return std::nullopt;
    return lookup_in(list, map, *words, hash_u64it(*words));
}

template <WordIters L>
struct View {
    const L& list;
    const Map& map;

    std::optional<std::uint64_t> lookup(std::span<const std::uint64_t> words) const {
        return lookup_in(list, map, words, hash_u64it(words));
    }
    std::optional<std::uint64_t> lookup_elem(const L& other, std::uint64_t i) const {
        return lookup_elem_in(list, map, other, i);
    }
};

template <WordIters L>
struct ViewMut {
    L& list;
    Map& map;

    std::optional<std::uint64_t> lookup(std::span<const std::uint64_t> words) const {
        return lookup_in(list, map, words, hash_u64it(words));
    }
    std::optional<std::uint64_t> lookup_elem(const L& other, std::uint64_t i) const {
        return lookup_elem_in(list, map, other, i);
    }

    // The cheap test that the map may describe the list: as many positions as components. Call it
    // before a change; a map that passes it is never left half-changed by the steps below.
    Result<void, StaleMap> check_in_step() const {
        if (map.count() != len(list)) return unexpected(StaleMap{});
        return {};
    }

    // The position of a component with these words: the existing one (false), or a new one
    // appended at the end and recorded in the map (true). Room for the row and the map entry is
    // made first, so a failure changes nothing.
    std::pair<std::uint64_t, bool> insert_u64it_or_get_index(std::span<const std::uint64_t> words) {
        return insert_hashed_or_get_index(words, hash_u64it(words));
    }
    // The same, for a caller that already holds h = hash_u64it(words).
    std::pair<std::uint64_t, bool> insert_hashed_or_get_index(std::span<const std::uint64_t> words,
                                                              std::uint64_t h) {
        if (const auto p = lookup_in(list, map, words, h)) return {*p, false};
        const std::uint64_t n = len(list);
        list.table_mut().reserve_rows(n + 1);
        TOVU_ASSERT(map.insert(h, n));
        push_u64it(list, words);  // within the reserved room: cannot fail
        return {n, true};
    }

    // insert_u64it_or_get_index for component i of `other`, laid out for this list; a component
    // the list cannot hold as it is fails with the kind's error, changing nothing.
    Result<std::pair<std::uint64_t, bool>, FitError<L>> insert_elem_or_get_index(const L& other,
                                                                                 std::uint64_t i) {
        std::vector<std::uint64_t> scratch;
        const auto words = words_for(list, other, i, scratch);
        if (!words) return unexpected(FitError<L>{});
        return insert_u64it_or_get_index(*words);
    }

    // Removes component p: the last component takes its place, in the list and in the map. A map
    // that does not record the two components where they are is refused before anything changes.
    Result<void, StaleMap> drop(std::uint64_t p) {
        TOVU_ASSERT(p < len(list));
        const std::uint64_t last = len(list) - 1;
        const std::uint64_t h = hash_at_index(list, p);
        const std::uint64_t g = hash_at_index(list, last);
        if (!map.contains(h, p) || !map.contains(g, last)) return unexpected(StaleMap{});
        map.reserve_more(1);  // removing p may move a shared hash back to the single table
        TOVU_ASSERT(map.remove(h, p));
        if (p != last) map.relocate(g, last, p);
        pop_and_swap(list, p);
        return {};
    }

    // Undoes insertions: removes components n.. from the end backwards, with their map entries.
    // Removing in the reverse order of insertion retraces states the map already held, so it
    // never needs room and cannot fail.
    void truncate(std::uint64_t n) {
        for (std::uint64_t p = len(list); p-- > n;)
            TOVU_ASSERT(map.remove(hash_at_index(list, p), p));
        list.table_mut().resize(n);
    }
};

}  // namespace tovu::container::word_iters::set
