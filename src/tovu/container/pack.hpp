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

// Byte k of the result is bit k of b, as 0 or 1.
inline std::uint64_t spread_bits(std::uint8_t b) {
    // Copy b into every byte, keep bit k in byte k, then turn each non-zero byte into 1 (adding
    // 0x7F sets bit 7 exactly when the byte is non-zero, and never carries into the next byte).
    const std::uint64_t kept = (b * 0x0101010101010101ull) & 0x8040201008040201ull;
    return ((kept + 0x7F7F7F7F7F7F7F7Full) >> 7) & 0x0101010101010101ull;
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

// Like pack_nonzero_bits, for bytes that must each be 0 or 1: answers the index of the first byte
// above 1, or n when there is none (the words are then partly written and must be dropped).
inline std::size_t pack_binary_bytes(const std::uint8_t* bytes, std::size_t n,
                                     std::uint64_t* words) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t x = pack_detail::load8(bytes + i);
        if ((x & 0xFEFEFEFEFEFEFEFEull) != 0) break;  // the byte is found below
        words[i / 64] |= std::uint64_t(pack_detail::nonzero_bits(x)) << (i % 64);
    }
    for (; i < n; ++i) {
        if (bytes[i] > 1) return i;
        words[i / 64] |= std::uint64_t(bytes[i]) << (i % 64);
    }
    return n;
}

// bytes[i] = bit i % 64 of words[i / 64], as 0 or 1, for i < n: eight bytes per step.
inline void unpack_bits(const std::uint64_t* words, std::size_t n, std::uint8_t* bytes) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t spread =
            pack_detail::spread_bits(std::uint8_t(words[i / 64] >> (i % 64)));
        std::memcpy(bytes + i, &spread, 8);  // byte k of the little-endian word lands at i + k
    }
    for (; i < n; ++i) bytes[i] = std::uint8_t((words[i / 64] >> (i % 64)) & 1);
}

}  // namespace tovu::container
