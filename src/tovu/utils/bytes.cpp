/*
 * Holds the reading half of the byte format and the check word. Each ByteReader read first
 * compares its size with remaining() and moves pos_ only on success, so a failed read consumes
 * nothing. f64 is built on u64, and varint and count are built on u8. unseal checks the trailer
 * against check_word of the body before it reads the version byte, and returns a reader that has
 * already passed that byte.
 */
#include "tovu/utils/bytes.hpp"

namespace tovu::utils::bytes {

namespace {

DecodeError truncated() { return DecodeError{"the data ends inside a value"}; }

constexpr std::uint64_t check_multiplier = 0x9E3779B97F4A7C15ull;  // odd

// One step: a bijection of the state for a fixed word and of the word for a fixed state.
constexpr std::uint64_t check_step(std::uint64_t h, std::uint64_t w) {
    // Xor with w, multiplying by an odd constant, and h ^ (h >> 29) are each invertible mod 2^64,
    // so different words from one state always give different states.
    h = (h ^ w) * check_multiplier;
    return h ^ (h >> 29);
}

}  // namespace

Result<std::uint8_t, DecodeError> ByteReader::u8() {
    if (remaining() < 1) return unexpected(truncated());
    return data_[pos_++];
}

Result<std::uint64_t, DecodeError> ByteReader::u64() {
    if (remaining() < 8) return unexpected(truncated());
    std::uint64_t v;
    std::memcpy(&v, data_.data() + pos_, 8);
    pos_ += 8;
    // The stored form is little endian whatever the host's order.
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    return v;
}

Result<double, DecodeError> ByteReader::f64() {
    const auto v = u64();
    if (!v) return unexpected(v.error());
    return std::bit_cast<double>(*v);
}

Result<std::uint64_t, DecodeError> ByteReader::varint() {
    std::uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = u8();
        if (!byte) return unexpected(byte.error());
        const std::uint64_t bits = *byte & 0x7F;
        // The tenth byte holds only the top bit of a 64-bit value.
        if (shift == 63 && bits > 1) return unexpected(DecodeError{"an integer beyond 64 bits"});
        v |= bits << shift;
        if ((*byte & 0x80) == 0) {
            // A last byte of zero after the first adds no bits: 0x80 0x00 spells 0, which 0x00
            // alone already does, so it is refused.
            if (*byte == 0 && shift != 0)
                return unexpected(DecodeError{"an integer in a longer form than needed"});
            return v;
        }
    }
}

Result<std::uint64_t, DecodeError> ByteReader::count(std::uint64_t min_bytes, const char* what) {
    const auto n = varint();
    if (!n) return n;
    // Dividing avoids an overflowing product: with 100 bytes left and min_bytes 8, at most 12
    // items pass and 13 is refused. A min_bytes of 0 skips the check.
    if (min_bytes != 0 && *n > remaining() / min_bytes)
        return unexpected(DecodeError{std::string("the data is too short for its ") + what});
    return n;
}

void ByteReader::words_unchecked(std::span<std::uint64_t> out) {
    TOVU_ASSERT(out.size() <= remaining() / 8);
    if (!out.empty()) std::memcpy(out.data(), data_.data() + pos_, out.size() * 8);
    pos_ += out.size() * 8;
    if constexpr (std::endian::native == std::endian::big)
        for (std::uint64_t& w : out) w = std::byteswap(w);
}

void ByteReader::raw_unchecked(void* out, std::size_t n) {
    TOVU_ASSERT(n % 8 == 0);
    words_unchecked({static_cast<std::uint64_t*>(out), n / 8});
}

std::uint64_t check_word(std::span<const std::uint8_t> data) {
    std::uint64_t h = 0x7F4A7C159E3779B9ull;
    std::size_t i = 0;
    for (; i + 8 <= data.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, data.data() + i, 8);
        if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
        h = check_step(h, w);
    }
    std::uint64_t tail = 0;
    // The last 0 to 7 bytes are packed low first, like a short little-endian word; with none left,
    // tail is 0 but still takes a step.
    for (std::size_t k = 0; i + k < data.size(); ++k) tail |= std::uint64_t(data[i + k]) << (8 * k);
    h = check_step(h, tail);
    // A body and the same body with a zero byte appended give the same tail, so only the length
    // tells them apart.
    return check_step(h, data.size());
}

Result<ByteReader, DecodeError> unseal(std::span<const std::uint8_t> data) {
    // This is the smallest buffer that can hold the version byte and the check word.
    if (data.size() < 1 + check_size) return unexpected(DecodeError{"too short"});
    const auto body = data.first(data.size() - check_size);
    ByteReader trailer(data.last(check_size));
    // The trailer is exactly 8 bytes, so this read cannot fail. A damaged version byte is reported
    // here, as a check mismatch.
    if (*trailer.u64() != check_word(body))
        return unexpected(DecodeError{"the check word does not match (damaged or truncated)"});
    ByteReader reader(body);
    if (*reader.u8() != format_version)
        return unexpected(DecodeError{"format version " + std::to_string(body[0]) + ", expected " +
                                      std::to_string(format_version)});
    return reader;
}

}  // namespace tovu::utils::bytes
