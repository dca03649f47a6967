#pragma once
// A table of 64-bit words: row r is the word sequence of component r. Every component list keeps
// its components as rows of one Table, so resizing, pushing, removing, swapping, copying, clearing,
// comparing and hashing components is written here once, word by word.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "tovu/container/errors.hpp"
#include "tovu/container/hash.hpp"
#include "tovu/utils/bits.hpp"
#include "tovu/utils/capacity.hpp"

namespace tovu::container {

using utils::bits::last_word_mask;
using utils::bits::words_for_bits;

struct Table {
    // Fields in serialisation order. Invariant: words.size() == width * n_row; row r is the words
    // [r * width, (r + 1) * width). A width of 0 allows any number of empty rows.
    std::vector<std::uint64_t> words;
    std::uint64_t width = 0;
    std::uint64_t n_row = 0;

    Table() = default;
    Table(std::uint64_t width, std::uint64_t n_row)
        : words(word_count(width, n_row), 0), width(width), n_row(n_row) {}

    // width * n_row, refusing a product beyond 64 bits (which no memory could hold anyway) so a
    // wrapped count never leaves rows without their words.
    static std::uint64_t word_count(std::uint64_t width, std::uint64_t n_row) {
        if (width != 0 && n_row > ~std::uint64_t(0) / width)
            throw std::length_error("table of " + std::to_string(n_row) + " rows of " +
                                    std::to_string(width) + " words");
        return width * n_row;
    }

    // Row views. The caller has checked r against n_row; a bad r here is a bug in the caller, so it
    // stops with InternalError instead of reading past the words.
    std::span<const std::uint64_t> row(std::uint64_t r) const {
        TOVU_ASSERT(r < n_row);
        return {words.data() + r * width, width};
    }
    std::span<std::uint64_t> row_mut(std::uint64_t r) {
        TOVU_ASSERT(r < n_row);
        return {words.data() + r * width, width};
    }

    void clear_row(std::uint64_t r) { std::ranges::fill(row_mut(r), 0); }

    // Change the number of words per row in place: rows keep their leading words, words added to a
    // row are zero, words beyond the new width are dropped.
    void reformat(std::uint64_t new_width);

    // Remove row r by moving the last row into its place; other rows keep their positions. A table
    // without rows is left as it is.
    void pop_and_swap(std::uint64_t r) {
        if (n_row == 0) return;
        TOVU_ASSERT(r < n_row);
        const std::uint64_t last = n_row - 1;
        if (r != last) copy_row(r, last);
        words.resize(last * width);
        n_row = last;
    }

    // Append a row of zero words. A table of empty rows may hold 2^64 - 1 of them, but no more.
    void push_clear() {
        if (n_row == ~std::uint64_t(0)) throw std::length_error("table of 2^64 rows");
        resize(n_row + 1);
    }
    // Capacity for n rows, growing geometrically so that reserving one more row at a time stays
    // linear overall. After it, pushing up to n rows cannot fail.
    void reserve_rows(std::uint64_t n) { utils::reserve_geometric(words, word_count(width, n)); }

    // Append a copy of `src`, which holds exactly `width` words and may be a row of this table.
    void push_row(std::span<const std::uint64_t> src) {
        TOVU_ASSERT(src.size() == width);
        // Growing the words may move them, so a source inside this table is found again by offset.
        const std::uint64_t* base = words.data();
        const bool aliased = !src.empty() && std::less_equal<>{}(base, src.data()) &&
                             std::less<>{}(src.data(), base + words.size());
        const std::uint64_t offset = aliased ? std::uint64_t(src.data() - base) : 0;
        push_clear();
        const std::uint64_t* from = aliased ? words.data() + offset : src.data();
        std::copy_n(from, width, words.data() + (n_row - 1) * width);
    }

    // Set the number of rows; rows added are zero.
    void resize(std::uint64_t new_n_row) {
        words.resize(word_count(width, new_n_row), 0);
        n_row = new_n_row;
    }

    void swap_rows(std::uint64_t i, std::uint64_t j) {
        if (i == j) return;
        std::ranges::swap_ranges(row_mut(i), row_mut(j));
    }

    void copy_row(std::uint64_t dst, std::uint64_t src) {
        if (dst == src) return;
        std::ranges::copy(row(src), row_mut(dst).begin());
    }

    // The content hash of row r, the key under which a content map finds a component.
    std::uint64_t row_hash(std::uint64_t r) const { return hash_u64it(row(r)); }

    bool row_eq(std::uint64_t i, const Table& other, std::uint64_t j) const {
        return std::ranges::equal(row(i), other.row(j));
    }

    bool operator==(const Table&) const = default;
};

inline void Table::reformat(std::uint64_t new_width) {
    const std::uint64_t old_width = width;
    if (new_width == old_width) return;
    std::uint64_t* w = nullptr;
    if (new_width > old_width) {
        words.resize(word_count(new_width, n_row), 0);
        w = words.data();
        // From the last row back: row r's new place overlaps only its own words and those of rows
        // above it, which have already moved. Row 0 stays where it is.
        for (std::uint64_t r = n_row; r-- > 0;) {
            if (r > 0)
                std::copy_backward(w + r * old_width, w + (r + 1) * old_width,
                                   w + r * new_width + old_width);
            std::fill(w + r * new_width + old_width, w + (r + 1) * new_width, 0);
        }
    } else {
        w = words.data();
        // From the first row on: row r's new place overlaps only its own words and those of rows
        // below it, which have already moved. Row 0 stays where it is.
        for (std::uint64_t r = 1; r < n_row; ++r)
            std::copy(w + r * old_width, w + r * old_width + new_width, w + r * new_width);
        words.resize(new_width * n_row);
    }
    width = new_width;
}

}  // namespace tovu::container
