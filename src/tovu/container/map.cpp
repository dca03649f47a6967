#include "tovu/container/map.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

namespace tovu::container::map {

namespace {

// The single table grows by half when it would be more than 3/4 full. Linear probing on
// well-mixed keys needs about (1 + 1/(1 - a)^2) / 2 probes to find that a key is absent at load
// a: 8.5 slots (two cache lines) at 3/4, but 32.5 at 7/8, where inserting a million new keys took
// three times as long. The table costs 16 bytes per slot.
constexpr std::uint64_t max_load_num = 3, max_load_den = 4;

}  // namespace

// Drawn once per process: collisions on slots cannot be prepared offline from public hashes.
const MixKey mix_key = [] {
    std::random_device device;
    const auto draw = [&] { return (std::uint64_t(device()) << 32) ^ device(); };
    return MixKey{draw(), draw() | 1, draw() | 1};
}();

std::size_t Map::find_slot(std::uint64_t h) const {
    std::size_t i = home(h);
    while (slots_[i].pos != empty && slots_[i].key != h) i = next(i);
    return i;
}

std::span<const std::uint64_t> Map::lookup(std::uint64_t h) const {
    if (!collisions_.empty()) {
        if (const auto it = collisions_.find(h); it != collisions_.end()) return it->second.list;
    }
    if (slots_.empty()) return {};
    const Slot& slot = slots_[find_slot(h)];
    if (slot.pos == empty) return {};
    return {&slot.pos, 1};
}

bool Map::contains(std::uint64_t h, std::uint64_t p) const {
    const auto found = lookup(h);
    return std::find(found.begin(), found.end(), p) != found.end();
}

void Map::reserve(std::uint64_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / 2 / sizeof(Slot))
        throw std::length_error("map of " + std::to_string(n) + " entries");
    const std::size_t want =
        std::max<std::size_t>(8, n / max_load_num * max_load_den + max_load_den);
    if (want > slots_.size()) rehash(want);
}

void Map::shrink_to_fit() {
    const std::size_t want =
        std::max<std::size_t>(8, n_single_ / max_load_num * max_load_den + max_load_den);
    if (want < slots_.size() / 2) rehash(want);
}

bool Map::needs_growth(std::uint64_t n_single) const {
    return n_single * max_load_den > slots_.size() * max_load_num;
}

void Map::reserve_more(std::uint64_t extra) {
    if (extra > std::numeric_limits<std::uint64_t>::max() - n_single_)
        throw std::length_error("map too large");
    const std::uint64_t n = n_single_ + extra;
    if (!needs_growth(n)) return;
    const std::size_t by_half = std::max<std::size_t>(8, slots_.size() + slots_.size() / 2);
    if (n * max_load_den <= by_half * max_load_num) {
        rehash(by_half);
    } else {
        reserve(n);
    }
}

// The new table is filled before it replaces the old one, so a failed allocation changes nothing.
void Map::rehash(std::size_t n_slot) {
    std::vector<Slot> fresh(n_slot, Slot{0, empty});
    std::swap(slots_, fresh);
    // The old slots are read in order, and each entry's new slot is prefetched a few entries
    // ahead: in a large table every placement would otherwise wait for its own cache miss.
    constexpr std::size_t ahead = 16;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (i + ahead < fresh.size() && fresh[i + ahead].pos != empty)
            prefetch(fresh[i + ahead].key);
        if (fresh[i].pos != empty) slots_[find_slot(fresh[i].key)] = fresh[i];
    }
}

bool Map::insert(std::uint64_t h, std::uint64_t p) {
    if (!collisions_.empty()) {
        if (const auto it = collisions_.find(h); it != collisions_.end()) {
            Positions& positions = it->second;
            // Positions arrive in increasing order when the map follows an array, so a position at
            // or above the bound is new without a scan of the list.
            if (p < positions.bound &&
                std::find(positions.list.begin(), positions.list.end(), p) != positions.list.end())
                return false;
            positions.list.push_back(p);
            positions.bound = std::max(positions.bound, p + 1);
            ++count_;
            return true;
        }
    }
    if (needs_growth(n_single_ + 1)) reserve_more(1);
    const std::size_t i = find_slot(h);
    Slot& slot = slots_[i];
    if (slot.pos == empty) {
        slot = Slot{h, p};
        ++n_single_;
        ++count_;
        return true;
    }
    if (slot.pos == p) return false;
    const std::uint64_t q = slot.pos;
    collisions_.emplace(h, Positions{{q, p}, std::max(q, p) + 1});  // may throw: nothing changed
    erase_slot(i);
    ++count_;
    return true;
}

// Backward-shift deletion: later members of the run move up so every key stays reachable from
// its home slot without tombstones.
void Map::erase_slot(std::size_t slot) {
    --n_single_;
    std::size_t hole = slot;
    for (std::size_t i = next(hole);; i = next(i)) {
        if (slots_[i].pos == empty) break;
        const std::size_t h = home(slots_[i].key);
        // Move slot i into the hole unless its home lies cyclically in (hole, i].
        const bool stays = hole <= i ? (hole < h && h <= i) : (hole < h || h <= i);
        if (!stays) {
            slots_[hole] = slots_[i];
            hole = i;
        }
    }
    slots_[hole] = Slot{0, empty};
}

bool Map::remove(std::uint64_t h, std::uint64_t p) {
    TOVU_ASSERT(count_ > 0);
    if (!collisions_.empty()) {
        if (const auto it = collisions_.find(h); it != collisions_.end()) {
            auto& list = it->second.list;
            const auto at = std::find(list.begin(), list.end(), p);
            TOVU_ASSERT(at != list.end());
            if (list.size() == 2) {
                // The remaining position moves back to the single table: room first.
                if (needs_growth(n_single_ + 1)) reserve_more(1);
                const std::uint64_t other = list[0] == p ? list[1] : list[0];
                collisions_.erase(it);
                slots_[find_slot(h)] = Slot{h, other};
                ++n_single_;
            } else if (list.size() == 1) {
                collisions_.erase(it);
            } else {
                list.erase(at);
            }
            --count_;
            return true;
        }
    }
    if (slots_.empty()) return false;
    const std::size_t i = find_slot(h);
    if (slots_[i].pos == empty) return false;
    TOVU_ASSERT(slots_[i].pos == p);
    erase_slot(i);
    --count_;
    return true;
}

void Map::relocate(std::uint64_t h, std::uint64_t from, std::uint64_t to) {
    if (!collisions_.empty()) {
        if (const auto it = collisions_.find(h); it != collisions_.end()) {
            Positions& positions = it->second;
            auto& list = positions.list;
            const auto at = std::find(list.begin(), list.end(), from);
            TOVU_ASSERT(at != list.end());
            // Erasing one element and appending one stays within the capacity: no allocation.
            list.erase(at);
            list.push_back(to);
            positions.bound = std::max(positions.bound, to + 1);
            return;
        }
    }
    TOVU_ASSERT(!slots_.empty());
    Slot& slot = slots_[find_slot(h)];
    TOVU_ASSERT(slot.pos == from);
    slot.pos = to;
}

void Map::clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{0, empty});
    n_single_ = 0;
    collisions_.clear();
    count_ = 0;
}

std::size_t Map::heap_bytes() const {
    std::size_t bytes = slots_.capacity() * sizeof(Slot);
    for (const auto& [h, positions] : collisions_)
        bytes += positions.list.capacity() * sizeof(std::uint64_t) + 4 * sizeof(void*) + sizeof(h) +
                 sizeof(positions);
    return bytes + collisions_.bucket_count() * sizeof(void*);
}

}  // namespace tovu::container::map
