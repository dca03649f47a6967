#pragma once
// The content map beside an array: from the 64-bit content hash of a component to its position.
//
// A hash recorded for exactly one position lives in the single table, a flat open-addressing
// table with linear probing. Content hashes are public (anyone can compute them offline), so a
// hash does not pick its slot directly: it is first mixed with a key drawn at random once per
// process, then mapped onto the table by a multiply-shift (any size, so the table grows by half
// rather than doubling, which keeps it between 50% and 75% full). Deletion shifts the following
// run back instead of leaving tombstones. A hash shared by two or more positions (equal
// components, or a genuine hash collision) lives in the collision table with its positions in
// insertion order; it is normally empty.
//
// Every operation either completes or throws (allocation failure) with the map as it was.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "tovu/container/errors.hpp"
#include "tovu/serial/codec.hpp"
#include "tovu/utils/interrupt.hpp"
#include "tovu/utils/prefetch.hpp"

namespace tovu::container::map {

// The process's random key, drawn when the library loads; odd multipliers keep the mix a
// bijection of the hash.
struct MixKey {
    std::uint64_t k0, k1, k2;
};
extern const MixKey mix_key;

// A 64-bit hash mixed with the process's random key: what picks a slot or a bucket.
struct KeyedMix {
    std::size_t operator()(std::uint64_t h) const noexcept {
        std::uint64_t x = (h ^ mix_key.k0) * mix_key.k1;
        x ^= x >> 29;
        x *= mix_key.k2;
        return static_cast<std::size_t>(x ^ (x >> 32));
    }
};

class Map {
  public:
    Map() = default;

    // The positions recorded under h: the collision list, else the single position, else none.
    std::span<const std::uint64_t> lookup(std::uint64_t h) const;
    // Starts loading the slot where a lookup of h begins, so that a caller about to look up many
    // hashes can overlap their cache misses. Changes nothing.
    void prefetch(std::uint64_t h) const {
        if (!slots_.empty()) utils::prefetch(&slots_[home(h)]);
    }
    // Whether p is recorded under h.
    bool contains(std::uint64_t h, std::uint64_t p) const;
    // Records (h, p); answers whether p was added. Callers insert only pairs not yet recorded.
    bool insert(std::uint64_t h, std::uint64_t p);
    // Removes (h, p); answers whether h was found. Callers remove only recorded pairs.
    bool remove(std::uint64_t h, std::uint64_t p);
    // The recorded pair (h, from) becomes (h, to), placed as if removed and inserted again (last
    // in h's list). Never allocates.
    void relocate(std::uint64_t h, std::uint64_t from, std::uint64_t to);
    // Room for `extra` more single entries, so the next removals and insertions of that many
    // cannot need to grow the single table.
    void reserve_more(std::uint64_t extra);
    void clear();
    std::uint64_t count() const { return count_; }
    // Heap bytes held by the two tables.
    std::size_t heap_bytes() const;

    // Makes room for n single entries at once.
    void reserve(std::uint64_t n);
    // Gives back a single table more than twice the size its entries need (left by a reservation
    // that equal components did not fill). A failed allocation throws with the map as it was.
    void shrink_to_fit();
    // Whether p can be recorded: one position value marks a free slot.
    static constexpr bool storable(std::uint64_t p) { return p != empty; }
    // Calls f(h, positions) once for every recorded hash, a collision list in insertion order.
    template <class F>
    void for_each_entry(F&& f) const {
        for (const Slot& s : slots_)
            if (s.pos != empty) f(s.key, std::span<const std::uint64_t>(&s.pos, 1));
        for (const auto& [h, positions] : collisions_)
            f(h, std::span<const std::uint64_t>(positions.list));
    }

    // Every component's hash at its position, in order, in a new map.
    template <class HashAt>
    static Map populated(std::uint64_t n, HashAt&& hash_at) {
        // Every entry costs at least one position word somewhere.
        if (n > std::numeric_limits<std::size_t>::max() / 2 / sizeof(std::uint64_t))
            throw std::length_error("map of " + std::to_string(n) + " entries");
        Map out;
        // Equal components share one entry, so n is only an upper bound: beyond a few million
        // entries the table grows by half as entries arrive instead of reserving for all of them.
        out.reserve(std::min<std::uint64_t>(n, std::uint64_t(1) << 22));
        // Hashes are computed a few entries ahead and their slots prefetched: on large arrays
        // every insertion is a cache miss, and running ahead lets the misses overlap.
        constexpr std::uint64_t ahead = 64;
        std::uint64_t upcoming[ahead];
        for (std::uint64_t i = 0; i < std::min(n, ahead); ++i) {
            upcoming[i] = hash_at(i);
            out.prefetch(upcoming[i]);
        }
        utils::InterruptPoll poll;
        for (std::uint64_t i = 0; i < n; ++i) {
            poll.step();
            std::uint64_t& slot = upcoming[i % ahead];
            const std::uint64_t h = slot;
            if (i + ahead < n) {
                slot = hash_at(i + ahead);
                out.prefetch(slot);
            }
            TOVU_ASSERT(out.insert(h, i));
        }
        out.shrink_to_fit();
        return out;
    }

  private:
    struct Slot {
        std::uint64_t key;
        std::uint64_t pos;  // `empty` marks a free slot
    };
    // The positions of a hash recorded more than once, in insertion order. `bound` is above
    // every position in the list, so appending a new, larger position needs no scan.
    struct Positions {
        std::vector<std::uint64_t> list;
        std::uint64_t bound = 0;
    };
    static constexpr std::uint64_t empty = ~std::uint64_t(0);

    bool needs_growth(std::uint64_t n_single) const;
    void rehash(std::size_t n_slot);
    std::size_t find_slot(std::uint64_t h) const;  // the slot of h, or the free slot where it goes
    void erase_slot(std::size_t slot);
    std::size_t home(std::uint64_t h) const {
        return static_cast<std::size_t>(
            (static_cast<unsigned __int128>(KeyedMix{}(h)) * slots_.size()) >> 64);
    }
    std::size_t next(std::size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }

    std::vector<Slot> slots_;  // empty until the first insertion
    std::uint64_t n_single_ = 0;
    std::unordered_map<std::uint64_t, Positions, KeyedMix> collisions_;
    std::uint64_t count_ = 0;
};

}  // namespace tovu::container::map

namespace tovu::container {
using map::Map;
}

TOVU_CODEC(tovu::container::Map);
