#include "tovu/container/map.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>
#include <string>

namespace tovu::container::map {

namespace {
// The single table grows by half when it would be more than 7/8 full: linear probing on
// well-mixed keys keeps short runs at that load, and the table costs 16 bytes per slot.
constexpr std::uint64_t max_load_num = 7, max_load_den = 8;
}  // namespace

std::size_t Map::find_slot(std::uint64_t h) const {
    std::size_t i = home(h);
    while (slots_[i].pos != empty && slots_[i].key != h) i = next(i);
    return i;
}

std::span<const std::uint64_t> Map::lookup(std::uint64_t h) const {
    if (!collisions_.empty()) {
        if (const auto it = collisions_.find(h); it != collisions_.end()) return it->second;
    }
    if (slots_.empty()) return {};
    const Slot& slot = slots_[find_slot(h)];
    if (slot.pos == empty) return {};
    return {&slot.pos, 1};
}

void Map::reserve(std::uint64_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / 2 / sizeof(Slot))
        throw std::length_error("map of " + std::to_string(n) + " entries");
    const std::size_t want =
        std::max<std::size_t>(8, n / max_load_num * max_load_den + max_load_den);
    if (want > slots_.size()) rehash(want);
}

void Map::grow() { rehash(std::max<std::size_t>(8, slots_.size() + slots_.size() / 2)); }

void Map::rehash(std::size_t n_slot) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(n_slot, Slot{0, empty});
    for (const Slot& s : old)
        if (s.pos != empty) slots_[find_slot(s.key)] = s;
}

bool Map::insert(std::uint64_t h, std::uint64_t p) {
    ++count_;
    if (!collisions_.empty()) {
        if (const auto it = collisions_.find(h); it != collisions_.end()) {
            auto& list = it->second;
            if (std::find(list.begin(), list.end(), p) != list.end()) return false;
            list.push_back(p);
            return true;
        }
    }
    if ((n_single_ + 1) * max_load_den > slots_.size() * max_load_num) grow();
    const std::size_t i = find_slot(h);
    Slot& slot = slots_[i];
    if (slot.pos == empty) {
        slot = Slot{h, p};
        ++n_single_;
        return true;
    }
    if (slot.pos == p) return false;
    collisions_.emplace(h, std::vector<std::uint64_t>{slot.pos, p});
    erase_slot(i);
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
    --count_;
    if (!collisions_.empty()) {
        if (const auto it = collisions_.find(h); it != collisions_.end()) {
            auto& list = it->second;
            const auto at = std::find(list.begin(), list.end(), p);
            TOVU_ASSERT(at != list.end());
            if (list.size() == 2) {
                const std::uint64_t other = list[0] == p ? list[1] : list[0];
                collisions_.erase(it);
                if ((n_single_ + 1) * max_load_den > slots_.size() * max_load_num) grow();
                slots_[find_slot(h)] = Slot{h, other};
                ++n_single_;
            } else if (list.size() == 1) {
                collisions_.erase(it);
            } else {
                list.erase(at);
            }
            return true;
        }
    }
    if (slots_.empty()) return false;
    const std::size_t i = find_slot(h);
    if (slots_[i].pos == empty) return false;
    TOVU_ASSERT(slots_[i].pos == p);
    erase_slot(i);
    return true;
}

void Map::clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{0, empty});
    n_single_ = 0;
    collisions_.clear();
    count_ = 0;
}

std::size_t Map::heap_bytes() const {
    std::size_t bytes = slots_.capacity() * sizeof(Slot);
    for (const auto& [h, list] : collisions_)
        bytes += list.capacity() * sizeof(std::uint64_t) + 4 * sizeof(void*) + sizeof(h);
    return bytes + collisions_.bucket_count() * sizeof(void*);
}

}  // namespace tovu::container::map
