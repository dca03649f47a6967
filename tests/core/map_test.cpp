// The content map against a plain model under random insertions and removals, including hash
// values forced to collide, and the swap-removal of the set view.
#include "tovu/container/map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace tovu::container::map {
namespace {

using Model = std::map<std::uint64_t, std::vector<std::uint64_t>>;

void expect_same(const Map& map, const Model& model, std::uint64_t count) {
    EXPECT_EQ(map.count(), count);
    for (const auto& [h, positions] : model) {
        const auto found = map.lookup(h);
        EXPECT_EQ(std::vector<std::uint64_t>(found.begin(), found.end()), positions) << h;
    }
}

TEST(Map, RandomInsertAndRemoveAgainstModel) {
    for (const std::uint64_t n_hash : {3u, 50u, 5000u}) {  // few hashes: many shared entries
        std::mt19937_64 rng(n_hash);
        Map map;
        Model model;
        std::uint64_t count = 0, next_pos = 0;
        std::vector<std::uint64_t> hashes(n_hash);
        for (auto& h : hashes) h = rng();
        hashes[0] = 0;  // a zero hash is an ordinary key
        for (int step = 0; step < 20000; ++step) {
            const std::uint64_t h = hashes[rng() % n_hash];
            auto& positions = model[h];
            if (positions.empty() || rng() % 3 != 0) {
                EXPECT_TRUE(map.insert(h, next_pos));
                positions.push_back(next_pos++);
                ++count;
            } else {
                const std::uint64_t p = positions[rng() % positions.size()];
                EXPECT_TRUE(map.remove(h, p));
                std::erase(positions, p);
                --count;
            }
            if (positions.empty()) model.erase(h);
            if (step % 997 == 0) expect_same(map, model, count);
        }
        expect_same(map, model, count);
        EXPECT_TRUE(map.lookup(hashes[0] + 1).empty() || model.count(hashes[0] + 1));
        map.clear();
        EXPECT_EQ(map.count(), 0u);
        EXPECT_TRUE(map.lookup(hashes[1]).empty());
    }
}

TEST(Map, SinglesAndCollisionLists) {
    Map map;
    EXPECT_TRUE(map.lookup(7).empty());
    EXPECT_TRUE(map.insert(7, 0));
    EXPECT_FALSE(map.insert(7, 0));  // the same pair again is not added
    EXPECT_TRUE(map.insert(7, 4));
    EXPECT_TRUE(map.insert(7, 2));
    auto found = map.lookup(7);
    EXPECT_EQ(std::vector<std::uint64_t>(found.begin(), found.end()),
              (std::vector<std::uint64_t>{0, 4, 2}));
    EXPECT_TRUE(map.remove(7, 4));
    EXPECT_TRUE(map.remove(7, 0));  // the list of two falls back to a single entry
    found = map.lookup(7);
    EXPECT_EQ(std::vector<std::uint64_t>(found.begin(), found.end()),
              (std::vector<std::uint64_t>{2}));
    EXPECT_FALSE(map.remove(8, 0));
}

TEST(Map, RepeatedPositionsFoundInAnyOrder) {
    Map map;
    EXPECT_TRUE(map.insert(7, 5));
    EXPECT_TRUE(map.insert(7, 3));   // below the largest position so far
    EXPECT_FALSE(map.insert(7, 5));  // found by a scan of the list
    EXPECT_FALSE(map.insert(7, 3));
    EXPECT_TRUE(map.insert(7, 9));
    EXPECT_EQ(map.count(), 3u);
    EXPECT_TRUE(map.contains(7, 3));
    EXPECT_FALSE(map.contains(7, 4));
}

TEST(Map, RelocateMovesAPositionToTheEndOfItsList) {
    Map map;
    map.insert(7, 0);
    map.insert(7, 1);
    map.insert(7, 2);
    map.relocate(7, 0, 5);
    auto found = map.lookup(7);
    EXPECT_EQ(std::vector<std::uint64_t>(found.begin(), found.end()),
              (std::vector<std::uint64_t>{1, 2, 5}));
    map.insert(9, 4);
    map.relocate(9, 4, 3);
    found = map.lookup(9);
    EXPECT_EQ(std::vector<std::uint64_t>(found.begin(), found.end()),
              (std::vector<std::uint64_t>{3}));
    EXPECT_EQ(map.count(), 4u);
    EXPECT_THROW(map.relocate(9, 4, 1), InternalError);
}

// Hashes that share their top 16 bits would crowd into 1/65536 of the table if the hash picked
// the slot directly; mixed with the process key they spread, so this takes milliseconds instead
// of minutes.
TEST(Map, HashesSharingTheirTopBitsSpreadOverTheTable) {
    Map map;
    const std::uint64_t n = 400000;
    for (std::uint64_t i = 0; i < n; ++i) EXPECT_TRUE(map.insert((0xBEEFull << 48) | i, i));
    for (std::uint64_t i = 0; i < n; i += 997) {
        const auto found = map.lookup((0xBEEFull << 48) | i);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0], i);
    }
}

TEST(Map, PopulatedFromManyEqualComponentsInLinearTime) {
    const std::uint64_t n = 2000000;  // a scan per insertion would take hours
    const Map map = Map::populated(n, [](std::uint64_t) { return std::uint64_t(42); });
    EXPECT_EQ(map.count(), n);
    const auto found = map.lookup(42);
    ASSERT_EQ(found.size(), n);
    EXPECT_EQ(found.front(), 0u);
    EXPECT_EQ(found.back(), n - 1);
}

TEST(Map, BrokenCallsAreInternalErrors) {
    Map map;
    EXPECT_THROW(map.remove(1, 0), InternalError);  // nothing recorded
    map.insert(1, 0);
    EXPECT_THROW(map.remove(1, 5), InternalError);  // recorded under another position
}

TEST(Map, ShrinkToFitGivesBackAnUnusedReservation) {
    Map map;
    map.reserve(100000);
    for (std::uint64_t i = 0; i < 100; ++i) map.insert(i * 0x9E3779B97F4A7C15ull, i);
    const std::size_t reserved = map.heap_bytes();
    map.shrink_to_fit();
    EXPECT_LT(map.heap_bytes(), reserved / 100);
    for (std::uint64_t i = 0; i < 100; ++i) {
        const auto found = map.lookup(i * 0x9E3779B97F4A7C15ull);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0], i);
    }
    const std::size_t fitted = map.heap_bytes();
    map.shrink_to_fit();  // nothing more to give back
    EXPECT_EQ(map.heap_bytes(), fitted);
}

TEST(Map, HeapBytesPerEntryStaySmall) {
    Map map;
    for (std::uint64_t i = 0; i < 100000; ++i) map.insert(i * 0x9E3779B97F4A7C15ull, i);
    EXPECT_LE(map.heap_bytes() / map.count(), 32u);  // 16-byte slots, at least half full
}

}  // namespace
}  // namespace tovu::container::map
