// SipHash: the round-generic implementation against published SipHash-2-4 outputs, and the
// SipHash-1-3 content hash against outputs taken from an independent implementation.
#include "tovu/container/hash.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace tovu::container {
namespace {

std::vector<std::byte> counting_bytes(std::size_t n) {
    std::vector<std::byte> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = std::byte(i);
    return bytes;
}

// The words written out as their little-endian bytes, built by shifting so that it does not
// depend on the host's byte order.
std::vector<std::byte> le_bytes(std::span<const std::uint64_t> words) {
    std::vector<std::byte> bytes;
    for (const std::uint64_t w : words)
        for (int k = 0; k < 8; ++k) bytes.push_back(std::byte((w >> (8 * k)) & 0xff));
    return bytes;
}

// The key 00 01 .. 0f of the published test vectors, as two little-endian halves.
constexpr std::uint64_t kVectorK0 = 0x0706050403020100ULL;
constexpr std::uint64_t kVectorK1 = 0x0f0e0d0c0b0a0908ULL;

TEST(SipHash, TwoFourMatchesThePublishedVectors) {
    struct Case {
        std::size_t len;
        std::uint64_t hash;
    };
    // Message 00 01 .. (len - 1) under the key above; n = 15 is the worked example of the paper.
    const Case cases[] = {
        {0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL},  {2, 0x0d6c8009d9a94f5aULL},
        {3, 0x85676696d7fb7e2dULL}, {15, 0xa129ca6149be45e5ULL},
    };
    for (const Case c : cases)
        EXPECT_EQ((siphash<2, 4>(kVectorK0, kVectorK1, counting_bytes(c.len))), c.hash) << c.len;
}

// Outputs of CPython 3.11, whose bytes hash is SipHash-1-3 (sys.hash_info.algorithm ==
// 'siphash13') under an all-zero key when run with PYTHONHASHSEED=0:
//   PYTHONHASHSEED=0 python3 -c 'print(hash(b) & (2**64 - 1))'
// for each non-empty message b below (CPython reserves -1 and hashes b'' as 0, so the empty
// message is not taken from it; none of these came out as -2).

TEST(SipHash, OneThreeOfBytesMatchesAnIndependentImplementation) {
    struct Case {
        std::size_t len;  // message bytes(range(len))
        std::uint64_t hash;
    };
    const Case cases[] = {
        {1, 0x68a914128e01e473ULL},  {3, 0x4d4c9a4a8ef6e0adULL},  {7, 0x2f098ab0c751325aULL},
        {9, 0x75927f9d95124362ULL},  {15, 0xf30eb725bb91c9eaULL}, {17, 0x4883c49a2c009c1dULL},
        {31, 0x169739443111d49bULL},
    };
    for (const Case c : cases)
        EXPECT_EQ((siphash<1, 3>(0, 0, counting_bytes(c.len))), c.hash) << c.len;
}

TEST(SipHash, ContentHashOfWordsMatchesAnIndependentImplementation) {
    struct Case {
        std::vector<std::uint64_t> words;  // message: the words' little-endian bytes
        std::uint64_t hash;
    };
    const Case cases[] = {
        {{0x0123456789abcdefULL}, 0x8662046e52264db8ULL},
        {{1, 2}, 0xfb058313e6201d48ULL},
        {{0xffffffffffffffffULL, 0, 0x8000000000000001ULL}, 0x595c2f213f44cc80ULL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hash_u64it(c.words), c.hash);
        EXPECT_EQ((siphash<1, 3>(0, 0, le_bytes(c.words))), c.hash);
    }
}

TEST(SipHash, WordFormEqualsByteFormOfTheLittleEndianBytes) {
    std::mt19937_64 rng(11);
    for (std::size_t n = 0; n < 6; ++n) {
        std::vector<std::uint64_t> words(n);
        for (auto& w : words) w = rng();
        const std::vector<std::byte> bytes = le_bytes(words);
        EXPECT_EQ(hash_u64it(words), (siphash<1, 3>(0, 0, bytes))) << n << " words";
        EXPECT_EQ((siphash_words<2, 4>(kVectorK0, kVectorK1, words)),
                  (siphash<2, 4>(kVectorK0, kVectorK1, bytes)))
            << n << " words";
    }
    // Words differing only in order, or by a trailing zero word, hash differently.
    const std::vector<std::uint64_t> ab{1, 2}, ba{2, 1}, a{1}, a0{1, 0};
    EXPECT_NE(hash_u64it(ab), hash_u64it(ba));
    EXPECT_NE(hash_u64it(a), hash_u64it(a0));
}

}  // namespace
}  // namespace tovu::container
