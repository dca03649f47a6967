#pragma once
// The content map beside an array: from the 64-bit content hash of a component to its position.
//
// A hash recorded for exactly one position lives in the single table, a flat open-addressing
// table with linear probing: the hash is already uniformly mixed, so it picks its home slot by a
// multiply-shift onto the table size (any size, so the table grows by half rather than doubling,
// which keeps it between 58% and 88% full), and deletion shifts the following run back instead of
// leaving tombstones. A hash shared by two or more positions
// (equal components, or a genuine hash collision) lives in the collision table with its
// positions in insertion order; it is normally empty.
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "tovu/container/errors.hpp"

namespace tovu::container::map {

class Map {
  public:
    Map() = default;

    // The positions recorded under h: the collision list, else the single position, else none.
    std::span<const std::uint64_t> lookup(std::uint64_t h) const;

    // Records (h, p); answers whether p was added. Callers insert only pairs not yet recorded.
    bool insert(std::uint64_t h, std::uint64_t p);
    // Removes (h, p); answers whether h was found. Callers remove only recorded pairs.
    bool remove(std::uint64_t h, std::uint64_t p);
    void clear();

    std::uint64_t count() const { return count_; }
    // Heap bytes held by the two tables.
    std::size_t heap_bytes() const;

    // Makes room for n single entries at once.
    void reserve(std::uint64_t n);
    // Whether p can be recorded: one position value marks a free slot.
    static constexpr bool storable(std::uint64_t p) { return p != empty; }
    // Calls f(h, positions) once for every recorded hash, a collision list in insertion order.
    template <class F>
    void for_each_entry(F&& f) const {
        for (const Slot& s : slots_)
            if (s.pos != empty) f(s.key, std::span<const std::uint64_t>(&s.pos, 1));
        for (const auto& [h, list] : collisions_) f(h, std::span<const std::uint64_t>(list));
    }

    // Clears, then records every component's hash at its position, in order.
    template <class HashAt>
    void populate_from(std::uint64_t n, HashAt&& hash_at) {
        clear();
        reserve(n);
        for (std::uint64_t i = 0; i < n; ++i) TOVU_ASSERT(insert(hash_at(i), i));
    }

  private:
    struct Slot {
        std::uint64_t key;
        std::uint64_t pos;  // `empty` marks a free slot
    };
    static constexpr std::uint64_t empty = ~std::uint64_t(0);

    void grow();
    void rehash(std::size_t n_slot);
    std::size_t find_slot(std::uint64_t h) const;  // the slot of h, or the free slot where it goes
    void erase_slot(std::size_t slot);
    std::size_t home(std::uint64_t h) const {
        return static_cast<std::size_t>((static_cast<unsigned __int128>(h) * slots_.size()) >> 64);
    }
    std::size_t next(std::size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }

    std::vector<Slot> slots_;  // empty until the first insertion
    std::uint64_t n_single_ = 0;
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> collisions_;
    std::uint64_t count_ = 0;
};

}  // namespace tovu::container::map

namespace tovu::container {
using map::Map;
}
