#pragma once
// A matrix of bits stored as a Table: row r is one component (a bit string), bit j of it sits at
// bit j % 64 of the row's word j / 64. Bits at n_bit and above in a row's last word are always zero
// so rows compare and hash word by word; every operation here keeps it that way.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tovu/container/errors.hpp"
#include "tovu/container/table.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::container {

// One row of bits given as its words (n_bit bits): the row becomes exactly the listed flags or
// positions, checked before anything is written. An empty list or set counts as reaching index 0,
// so it is refused by a row of 0 bits.
Result<void, OutOfBounds> assign_bit_row_vec(std::span<std::uint64_t> words, std::uint64_t n_bit,
                                             std::span<const bool> bits);
Result<void, OutOfBounds> assign_bit_row_set(std::span<std::uint64_t> words, std::uint64_t n_bit,
                                             std::span<const std::uint64_t> positions);
// Positions of the set bits, ascending.
std::vector<std::uint64_t> bit_row_to_set(std::span<const std::uint64_t> words);

struct BitMatrix {
    // Fields in serialisation order; table.width == words_for_bits(n_bit).
    Table table;
    std::uint64_t n_bit = 0;

    BitMatrix() = default;
    BitMatrix(std::uint64_t n_row, std::uint64_t n_bit)
        : table(words_for_bits(n_bit), n_row), n_bit(n_bit) {}
    static BitMatrix new_square(std::uint64_t n) { return BitMatrix(n, n); }

    std::uint64_t n_row() const { return table.n_row; }
    std::uint64_t width() const { return table.width; }

    // ---- checks, in the order every checked operation applies them: row, then bit ----
    Result<void, OutOfBounds> check_row(std::uint64_t r) const {
        if (r < n_row()) return {};
        return unexpected(OutOfBounds{r, n_row(), Dimension::Row});
    }
    Result<void, OutOfBounds> check_bit(std::uint64_t bit) const {
        if (bit < n_bit) return {};
        return unexpected(OutOfBounds{bit, n_bit, Dimension::Bit});
    }

    // ---- whole rows (the caller has checked r) ----
    std::span<const std::uint64_t> row(std::uint64_t r) const { return table.row(r); }
    std::span<std::uint64_t> row_mut(std::uint64_t r) { return table.row_mut(r); }
    // The words that stand for component r when it is compared or hashed.
    std::span<const std::uint64_t> elem_u64it(std::uint64_t r) const { return table.row(r); }
    std::uint64_t row_hash(std::uint64_t r) const { return table.row_hash(r); }

    // Zero the bits at n_bit and above in row r's last word. Whoever writes raw words into a row
    // calls this afterwards.
    void clear_bits_above_n_bit(std::uint64_t r) {
        if (width() == 0) return;
        row_mut(r).back() &= last_word_mask(n_bit);
    }

    // Change the number of bits per row: bits below min(old, new) keep their values, bits beyond
    // the new count are dropped, bits added are zero.
    void reformat(std::uint64_t new_n_bit);

    // ---- the component protocol, row by row (the caller has checked the indices) ----
    void clear_row(std::uint64_t r) { table.clear_row(r); }
    void pop_and_swap(std::uint64_t r) { table.pop_and_swap(r); }
    void push_clear() { table.push_clear(); }
    void resize(std::uint64_t n_row) { table.resize(n_row); }
    void swap_rows(std::uint64_t i, std::uint64_t j) { table.swap_rows(i, j); }
    void copy_row(std::uint64_t dst, std::uint64_t src) { table.copy_row(dst, src); }
    bool operator==(const BitMatrix&) const = default;

    // ---- single bits ----
    // No check at all: the caller guarantees r < n_row() and bit < n_bit.
    bool get_bit_unchecked(std::uint64_t r, std::uint64_t bit) const {
        return (table.words[r * width() + bit / 64] >> (bit % 64)) & 1;
    }

    Result<bool, OutOfBounds> get(std::uint64_t r, std::uint64_t bit) const {
        if (auto ok = check_row(r); !ok) return unexpected(ok.error());
        if (auto ok = check_bit(bit); !ok) return unexpected(ok.error());
        return get_bit_unchecked(r, bit);
    }

    Result<void, OutOfBounds> set_bit(std::uint64_t r, std::uint64_t bit, bool value) {
        if (auto ok = check_row(r); !ok) return ok;
        if (auto ok = check_bit(bit); !ok) return ok;
        std::uint64_t& word = table.words[r * width() + bit / 64];
        const std::uint64_t mask = std::uint64_t(1) << (bit % 64);
        word = (word & ~mask) | (mask & (std::uint64_t(0) - std::uint64_t(value)));
        return {};
    }

    // ---- whole-row assignment; both check everything before touching the row ----
    // Row r becomes the bits of `bits` (element i is bit i). An empty list counts as reaching
    // index 0, so it fails on a matrix of 0 bits.
    Result<void, OutOfBounds> assign_vec(std::uint64_t r, std::span<const bool> bits);
    // Row r gets exactly the listed bits set; an empty set counts as reaching index 0.
    Result<void, OutOfBounds> assign_set(std::uint64_t r, std::span<const std::uint64_t> positions);

    // ---- reading rows out ----
    // Positions of the set bits of row r, ascending.
    std::vector<std::uint64_t> to_set(std::uint64_t r) const;
    // All rows as bytes 0/1, row-major, n_row() x n_bit.
    std::vector<std::uint8_t> to_matrix() const;
    // Row r as text: "[1, 0, 1]" for bits 0 and 2 of 3, "[]" for 0 bits.
    std::string fmt_elem(std::uint64_t r) const;
};

}  // namespace tovu::container
