#pragma once
// SipHash over bytes and over 64-bit words. Component rows are hashed as the little-endian bytes of
// their words; the word form feeds each word straight in as one message block, so hashing a row
// never copies it into a byte buffer.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace tovu::container {

// The SipHash state with C compression rounds per block and D finalisation rounds. Both entry
// points below drive this one state, so the round function exists exactly once.
template <int C, int D>
class SipState {
  public:
    constexpr SipState(std::uint64_t k0, std::uint64_t k1)
        : v0_(k0 ^ 0x736f6d6570736575ULL),
          v1_(k1 ^ 0x646f72616e646f6dULL),
          v2_(k0 ^ 0x6c7967656e657261ULL),
          v3_(k1 ^ 0x7465646279746573ULL) {}

    // One 8-byte block, already read as a little-endian integer.
    constexpr void absorb(std::uint64_t block) {
        v3_ ^= block;
        for (int i = 0; i < C; ++i) round();
        v0_ ^= block;
    }

    // The last block holds the 0..7 trailing message bytes (little-endian) with the message
    // length modulo 256 in its top byte.
    constexpr std::uint64_t finish(std::uint64_t tail, std::uint64_t byte_len) {
        absorb(tail | (byte_len << 56));
        v2_ ^= 0xff;
        for (int i = 0; i < D; ++i) round();
        return v0_ ^ v1_ ^ v2_ ^ v3_;
    }

  private:
    constexpr void round() {
        v0_ += v1_;
        v1_ = std::rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = std::rotl(v0_, 32);
        v2_ += v3_;
        v3_ = std::rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = std::rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = std::rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = std::rotl(v2_, 32);
    }

    std::uint64_t v0_, v1_, v2_, v3_;
};

// Eight message bytes as the little-endian integer SipHash defines a block to be, on any host.
inline std::uint64_t load_le64(const std::byte* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    return v;
}

// SipHash-C-D of a byte string under the 128-bit key (k0, k1), k0 being its first 8 bytes read
// little-endian.
template <int C, int D>
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::span<const std::byte> bytes) {
    SipState<C, D> state(k0, k1);
    const std::size_t n_full = bytes.size() / 8;
    for (std::size_t b = 0; b < n_full; ++b) state.absorb(load_le64(bytes.data() + 8 * b));
    std::uint64_t tail = 0;
    for (std::size_t i = 8 * n_full; i < bytes.size(); ++i)
        tail |= std::uint64_t(std::to_integer<std::uint8_t>(bytes[i])) << (8 * (i - 8 * n_full));
    return state.finish(tail, bytes.size());
}

// SipHash-C-D of the words written out as their little-endian bytes. A word's little-endian bytes
// read back as a little-endian block are the word itself, so each word is absorbed as it is, on a
// host of either byte order, and the last block carries only the length.
template <int C, int D>
constexpr std::uint64_t siphash_words(std::uint64_t k0, std::uint64_t k1,
                                      std::span<const std::uint64_t> words) {
    SipState<C, D> state(k0, k1);
    for (const std::uint64_t w : words) state.absorb(w);
    return state.finish(0, 8 * std::uint64_t(words.size()));
}

// The content hash of a word sequence (a component's row): SipHash-1-3 under the all-zero key.
constexpr std::uint64_t hash_u64it(std::span<const std::uint64_t> words) {
    return siphash_words<1, 3>(0, 0, words);
}

}  // namespace tovu::container
