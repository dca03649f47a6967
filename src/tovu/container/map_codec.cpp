#include <algorithm>
#include <span>
#include <vector>

#include "tovu/container/map.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::serial {

// Every recorded hash once, with its positions in lookup order.
void Serial<container::Map>::write(ByteWriter& w, const container::Map& map) {
    std::uint64_t n_hash = 0;
    map.for_each_entry([&](std::uint64_t, std::span<const std::uint64_t>) { ++n_hash; });
    w.varint(n_hash);
    map.for_each_entry([&](std::uint64_t h, std::span<const std::uint64_t> positions) {
        w.u64(h);
        w.varint(positions.size());
        for (const std::uint64_t p : positions) w.varint(p);
    });
}

// A hash appears once with at least one position; its positions are distinct and storable, and
// together they number the components of one array.
// Distinctness is checked on a sorted copy, so a long list costs n log n, not n^2.
Result<container::Map, DecodeError> Serial<container::Map>::read(ByteReader& r) {
    utils::InterruptPoll poll;
    TOVU_READ(n_hash, r.count(10, "map"));  // a hash, a count and a position at least
    container::Map map;
    map.reserve(n_hash);
    std::vector<std::uint64_t> positions;
    for (std::uint64_t e = 0; e < n_hash; ++e) {
        TOVU_READ(h, r.u64());
        TOVU_READ(k, r.count(1, "positions"));
        if (k == 0) return unexpected(bad("a map entry without positions"));
        if (!map.lookup(h).empty()) return unexpected(bad("a hash recorded twice in a map"));
        positions.clear();
        positions.reserve(k);
        for (std::uint64_t j = 0; j < k; ++j) {
            poll.step();
            TOVU_READ(p, r.varint());
            if (!container::Map::storable(p)) return unexpected(bad("a position out of range"));
            positions.push_back(p);
        }
        if (k > 1) {
            std::vector<std::uint64_t> sorted = positions;
            std::ranges::sort(sorted);
            if (std::ranges::adjacent_find(sorted) != sorted.end())
                return unexpected(bad("a position recorded twice under one hash"));
        }
        for (const std::uint64_t p : positions) TOVU_ASSERT(map.insert(h, p));
    }
    // A map describes one array: its positions are 0 .. count-1, each recorded exactly once.
    std::vector<bool> seen(map.count(), false);
    bool complete = true;
    map.for_each_entry([&](std::uint64_t, std::span<const std::uint64_t> recorded) {
        for (const std::uint64_t p : recorded) {
            if (p >= seen.size() || seen[p])
                complete = false;
            else
                seen[p] = true;
        }
    });
    if (!complete) return unexpected(bad("map positions that are not 0 to count-1, once each"));
    return map;
}

}  // namespace tovu::serial
