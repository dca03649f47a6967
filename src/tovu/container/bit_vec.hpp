#pragma once
// A packed vector of bits (the signs of a sign vector): element i is bit i % 64 of word i / 64.
// Bits at len and above in the last word stay zero, so two vectors compare word by word.
#include <cstdint>
#include <vector>

#include "tovu/container/errors.hpp"
#include "tovu/container/table.hpp"

namespace tovu::container {

struct BitVec {
    // Invariant: words.size() == words_for_bits(len).
    std::vector<std::uint64_t> words;
    std::uint64_t len = 0;

    static BitVec new_with_len(std::uint64_t n) {
        return BitVec{std::vector<std::uint64_t>(words_for_bits(n), 0), n};
    }

    // A new word only when the last one is full; the bits above the length are already zero.
    void push(bool bit) {
        if (len % 64 == 0) {
            words.push_back(std::uint64_t(bit));
        } else {
            words.back() |= std::uint64_t(bit) << (len % 64);
        }
        ++len;
    }

    // get and set take an index the caller has checked; a bad one is an internal error, never a
    // write past the length.
    bool get(std::uint64_t i) const {
        TOVU_ASSERT(i < len);
        return (words[i / 64] >> (i % 64)) & 1;
    }
    void set(std::uint64_t i, bool bit) {
        TOVU_ASSERT(i < len);
        const std::uint64_t mask = std::uint64_t(1) << (i % 64);
        words[i / 64] = (words[i / 64] & ~mask) | (mask & (std::uint64_t(0) - std::uint64_t(bit)));
    }

    // Element i ^= bit (multiplying sign i by -1 when bit is set). Answers whether i was in range;
    // an index at or beyond the length changes nothing.
    bool iadd(std::uint64_t i, bool bit) {
        if (i >= len) return false;
        words[i / 64] ^= std::uint64_t(bit) << (i % 64);
        return true;
    }

    // Room for n elements (geometric growth), so the next pushes up to n cannot fail.
    void reserve(std::uint64_t n) { utils::reserve_geometric(words, words_for_bits(n)); }
    // New elements are zero; elements beyond a shorter length are cleared from the last word.
    void resize(std::uint64_t n) {
        words.resize(words_for_bits(n), 0);
        len = n;
        if (!words.empty()) words.back() &= last_word_mask(n);
    }

    bool operator==(const BitVec&) const = default;
};

}  // namespace tovu::container
