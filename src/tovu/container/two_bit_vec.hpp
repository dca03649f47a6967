#pragma once
// A packed vector of two-bit values 0..3 (the phases of a complex sign vector): element i occupies
// bits 2i % 64 (low) and 2i % 64 + 1 of word 2i / 64, so an element never straddles two words.
// Bits at n_bit and above in the last word stay zero, so two vectors compare word by word.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "tovu/container/errors.hpp"
#include "tovu/container/table.hpp"

namespace tovu::container {

struct TwoBitVec {
    // n_bit counts bits, twice the number of elements; words.size() == words_for_bits(n_bit).
    std::vector<std::uint64_t> words;
    std::uint64_t n_bit = 0;

    static TwoBitVec new_with_len(std::uint64_t n) {
        return TwoBitVec{std::vector<std::uint64_t>(words_for_bits(bits_for(n)), 0), 2 * n};
    }

    // 2n bits, refusing an n whose bit count does not fit 64 bits (no memory could hold it).
    static std::uint64_t bits_for(std::uint64_t n) {
        if (n > ~std::uint64_t(0) / 2) throw std::length_error("two-bit vector too long");
        return 2 * n;
    }

    std::uint64_t len() const { return n_bit / 2; }

    // Appends the low two bits of value.
    // A new word only when the last one is full; the bits above the length are already zero.
    void push(std::uint64_t value) {
        if (n_bit % 64 == 0) {
            words.push_back(value & 3);
        } else {
            words.back() |= (value & 3) << (n_bit % 64);
        }
        n_bit += 2;
    }

    // get and set take an index the caller has checked; a bad one is an internal error.
    std::uint8_t get(std::uint64_t i) const {
        TOVU_ASSERT(i < len());
        return std::uint8_t((words[2 * i / 64] >> (2 * i % 64)) & 3);
    }
    // Stores the low two bits of value.
    void set(std::uint64_t i, std::uint64_t value) {
        TOVU_ASSERT(i < len());
        const std::uint64_t shift = 2 * i % 64;
        std::uint64_t& word = words[2 * i / 64];
        word = (word & ~(std::uint64_t(3) << shift)) | ((value & 3) << shift);
    }

    // Resize to n elements; new elements are zero, bits beyond a shorter length are cleared.
    // Room for n elements (geometric growth), so the next pushes up to n cannot fail.
    void reserve(std::uint64_t n) { utils::reserve_geometric(words, words_for_bits(bits_for(n))); }
    // The length changes only once the words exist, so a failed allocation changes nothing.
    void resize(std::uint64_t n) {
        const std::uint64_t new_n_bit = bits_for(n);
        words.resize(words_for_bits(new_n_bit), 0);
        n_bit = new_n_bit;
        if (!words.empty()) words.back() &= last_word_mask(n_bit);
    }

    bool operator==(const TwoBitVec&) const = default;
};

}  // namespace tovu::container
