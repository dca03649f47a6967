#pragma once
// Packing byte arrays into bit and two-bit words, eight bytes per step with word arithmetic.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tovu::container {

namespace pack_detail {

inline std::uint64_t load8(const std::uint8_t* p) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    return x;  // byte k of the little-endian word is p[k]
}

// Bit k of the result is set when byte k of x is non-zero.
inline std::uint8_t nonzero_bits(std::uint64_t x) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t high = (((x & low7) + low7) | x) & ~low7;  // bit 7 of each byte: non-zero
    // Gather bit 8k+7 of every byte k into bit 56+k: the shifted copies never overlap.
    return std::uint8_t(((high >> 7) * 0x0102040810204080ull) >> 56);
}

// The low two bits of the eight bytes of x, packed into 16 bits (byte k to bits 2k, 2k+1).
inline std::uint16_t low_pairs(std::uint64_t x) {
    x &= 0x0303030303030303ull;
    x = (x | (x >> 6)) & 0x000F000F000F000Full;
    x = (x | (x >> 12)) & 0x000000FF000000FFull;
    return std::uint16_t(x | (x >> 24));
}

}  // namespace pack_detail

// words[i / 64] bit i % 64 = (bytes[i] != 0), for i < n; `words` holds ceil(n / 64) zero words.
inline void pack_nonzero_bits(const std::uint8_t* bytes, std::size_t n, std::uint64_t* words) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        words[i / 64] |= std::uint64_t(pack_detail::nonzero_bits(pack_detail::load8(bytes + i)))
                         << (i % 64);
    for (; i < n; ++i) words[i / 64] |= std::uint64_t(bytes[i] != 0) << (i % 64);
}

// Element i (two bits at 2i) = bytes[i] & 3, for i < n; `words` holds ceil(2n / 64) zero words.
inline void pack_two_bit(const std::uint8_t* bytes, std::size_t n, std::uint64_t* words) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        words[2 * i / 64] |= std::uint64_t(pack_detail::low_pairs(pack_detail::load8(bytes + i)))
                             << (2 * i % 64);
    for (; i < n; ++i) words[2 * i / 64] |= std::uint64_t(bytes[i] & 3) << (2 * i % 64);
}

}  // namespace tovu::container
