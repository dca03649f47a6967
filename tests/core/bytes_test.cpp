/*
 * Checks byte encoding. Varints are written in two passes and read back at every length step, and
 * the reader fails rather than reading past the end of its input. The check word reacts to each
 * single-bit flip and to a shorter length, and a real coefficient vector survives serialisation
 * but is rejected once truncated.
 */
#include "tovu/utils/bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tovu/container/coeffs/real.hpp"
#include "tovu/serial/codec.hpp"

namespace {

using tovu::utils::bytes::ByteReader;
using tovu::utils::bytes::ByteWriter;
using tovu::utils::bytes::check_word;

// A default-constructed writer only counts bytes, so the second pass writes into a buffer of
// exactly the needed size.
std::vector<std::uint8_t> encoded(std::uint64_t v) {
    ByteWriter counter;
    counter.varint(v);
    std::vector<std::uint8_t> out(counter.size());
    ByteWriter writer(out.data());
    writer.varint(v);
    return out;
}

TEST(Bytes, VarintsRoundTripAtEveryLengthBoundary) {
    for (unsigned bits = 0; bits <= 64; ++bits) {
        // For each width, the test takes 2^bits (the largest value when bits is 64) and 2^(bits-1)
        // - 1, the values on either side of a length step.
        for (const std::uint64_t v : {bits == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bits),
                                      bits == 0 ? 0 : (std::uint64_t(1) << (bits - 1)) - 1}) {
            const auto bytes = encoded(v);
            // Each byte carries 7 bits. For example, 300 has 9 significant bits, so it takes (9 +
            // 6) / 7 = 2 bytes, and the largest 64-bit value takes 10.
            EXPECT_EQ(bytes.size(), v < 0x80 ? 1u : (64 - __builtin_clzll(v) + 6) / 7);
            ByteReader r(bytes);
            ASSERT_EQ(*r.varint(), v);
            EXPECT_TRUE(r.at_end());
        }
    }
}

TEST(Bytes, ReaderNeverReadsPastTheEnd) {
    // Both bytes have their high bit set, so the varint never ends, and two bytes are also too few
    // for a u64.
    const std::vector<std::uint8_t> bytes = {0x80, 0x80};
    ByteReader r(bytes);
    EXPECT_FALSE(r.varint());
    ByteReader short_word{std::span<const std::uint8_t>(bytes)};
    EXPECT_FALSE(short_word.u64());
}

// Changing any one 8-byte word of a buffer, or its length, always changes the check word.
TEST(Bytes, CheckWordSeesEveryChangeWithinOneWord) {
    std::vector<std::uint8_t> data(40);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 37);
    const std::uint64_t base = check_word(data);
    for (std::size_t bit = 0; bit < 8 * data.size(); ++bit) {
        data[bit / 8] ^= std::uint8_t(1u << (bit % 8));
        EXPECT_NE(check_word(data), base) << bit;
        data[bit / 8] ^= std::uint8_t(1u << (bit % 8));
    }
    // Dropping the last byte changes the check word as well.
    EXPECT_NE(check_word(std::span(data).first(39)), base);
}

TEST(Bytes, SealedValueRoundTrips) {
    tovu::container::coeffs::RealVec v{{1.5, -0.0, 3.25}};
    std::vector<std::uint8_t> storage;
    tovu::serial::to_bytes(v, [&](std::size_t n) {
        storage.resize(n);
        return storage.data();
    });
    // The three doubles account for 24 of these bytes.
    EXPECT_EQ(storage.size(), 1u + 1u + 24u + 8u);
    const auto back = tovu::serial::from_bytes<tovu::container::coeffs::RealVec>(storage);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
    // Losing one byte makes from_bytes return no value rather than a wrong vector.
    storage.pop_back();
    EXPECT_FALSE(tovu::serial::from_bytes<tovu::container::coeffs::RealVec>(storage));
}

}  // namespace
