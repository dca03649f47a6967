#pragma once
// Single modes and counts on one half of a component's row (a set of modes as words, mode k at bit
// k % 64 of word k / 64): what the product walks ask of their rows as they move operators.
#include <bit>
#include <cstdint>
#include <span>

namespace tovu::fermion::op::normal::mode_rows {

inline bool bit_of(std::span<const std::uint64_t> row, std::uint64_t k) {
    return (row[k / 64] >> (k % 64)) & 1;
}
inline void set_bit(std::span<std::uint64_t> row, std::uint64_t k) {
    row[k / 64] |= std::uint64_t(1) << (k % 64);
}
inline void flip_bit(std::span<std::uint64_t> row, std::uint64_t k) {
    row[k / 64] ^= std::uint64_t(1) << (k % 64);
}
// #{x in row : x < k}.
inline std::uint64_t count_below(std::span<const std::uint64_t> row, std::uint64_t k) {
    std::uint64_t n = 0;
    for (std::uint64_t w = 0; w < k / 64; ++w) n += std::popcount(row[w]);
    return n + std::popcount(row[k / 64] & ((std::uint64_t(1) << (k % 64)) - 1));
}
// #{x in row : x > k}.
inline std::uint64_t count_above(std::span<const std::uint64_t> row, std::uint64_t k) {
    std::uint64_t n = std::popcount(row[k / 64] & ~((std::uint64_t(2) << (k % 64)) - 1));
    for (std::uint64_t w = k / 64 + 1; w < row.size(); ++w) n += std::popcount(row[w]);
    return n;
}
inline std::uint64_t popcount(std::span<const std::uint64_t> row) {
    std::uint64_t n = 0;
    for (const std::uint64_t w : row) n += std::popcount(w);
    return n;
}

}  // namespace tovu::fermion::op::normal::mode_rows
