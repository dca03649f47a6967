#pragma once
// Values in memory as bytes: the compact binary form in which objects travel between processes.
//
// A sealed buffer is a version byte, the body, and an 8-byte check word over both. The check is
// a chain of bijective steps over the 64-bit little-endian words of the buffer, so any damage
// confined to one word always changes it, and the length is mixed in last, so a truncated or
// extended buffer is refused before its body is read. A body is read by a ByteReader that never
// reads past its end: every length announced in the bytes is compared with the bytes that remain
// before anything is allocated for it.
//
// Writing runs twice over the same code: once with a counting writer to learn the size, then into
// a buffer of exactly that size, so a large body is never copied.
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "tovu/utils/errors.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::utils::bytes {

// A buffer that is not a value of the expected kind: damaged, truncated, or from another version.
struct DecodeError {
    std::string detail;
    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    std::string display() const { return "Invalid serialised data: " + detail; }
    bool operator==(const DecodeError&) const = default;
};

inline constexpr std::uint8_t format_version = 1;
inline constexpr std::size_t check_size = 8;

class ByteWriter {
  public:
    ByteWriter() = default;                                // counts only
    explicit ByteWriter(std::uint8_t* out) : out_(out) {}  // room for size() bytes of a count run

    std::size_t size() const { return n_; }

    void raw(const void* data, std::size_t n) {
        if (out_ != nullptr && n != 0) std::memcpy(out_ + n_, data, n);
        n_ += n;
    }
    void u8(std::uint8_t v) { raw(&v, 1); }
    void u64(std::uint64_t v) {
        if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
        raw(&v, 8);
    }
    void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
    // LEB128: seven bits per byte, least significant first; the shortest form.
    void varint(std::uint64_t v) {
        while (v >= 0x80) {
            u8(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        u8(static_cast<std::uint8_t>(v));
    }
    void words(std::span<const std::uint64_t> w) {
        if constexpr (std::endian::native == std::endian::little) {
            raw(w.data(), w.size() * 8);
        } else {
            for (const std::uint64_t x : w) u64(x);
        }
    }

  private:
    std::uint8_t* out_ = nullptr;
    std::size_t n_ = 0;
};

class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t remaining() const { return data_.size() - pos_; }
    bool at_end() const { return pos_ == data_.size(); }

    Result<std::uint8_t, DecodeError> u8();
    Result<std::uint64_t, DecodeError> u64();
    Result<double, DecodeError> f64();
    // The shortest LEB128 form of a 64-bit value; any other form is refused.
    Result<std::uint64_t, DecodeError> varint();
    // A count of items that take at least `min_bytes` each, refused when the remaining bytes
    // cannot hold that many: the announced size of a list, checked before anything is allocated.
    Result<std::uint64_t, DecodeError> count(std::uint64_t min_bytes, const char* what);
    // n words; the caller has checked n against remaining() / 8 (through `count`).
    void words_unchecked(std::span<std::uint64_t> out);
    // n bytes of 64-bit values (doubles) in the host's order, which is little endian or swapped
    // per value; the caller has checked n against remaining().
    void raw_unchecked(void* out, std::size_t n);

  private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// The check word of a buffer.
std::uint64_t check_word(std::span<const std::uint8_t> data);

// The sealed form of a body written by `write(ByteWriter&)`, into storage from `alloc(size)`
// (which returns a pointer to `size` writable bytes).
template <class Write, class Alloc>
std::uint8_t* seal(Write&& write, Alloc&& alloc) {
    ByteWriter counter;
    counter.u8(format_version);
    write(counter);
    const std::size_t body = counter.size();
    std::uint8_t* out = alloc(body + check_size);
    ByteWriter writer(out);
    writer.u8(format_version);
    write(writer);
    TOVU_ASSERT(writer.size() == body);
    writer.u64(check_word({out, body}));
    return out;
}

// The body of a sealed buffer after its version byte, once the check word and version agree.
Result<ByteReader, DecodeError> unseal(std::span<const std::uint8_t> data);

// Reads a whole body with `read(ByteReader&) -> Result<T, DecodeError>`, refusing trailing bytes.
template <class T, class Read>
Result<T, DecodeError> read_sealed(std::span<const std::uint8_t> data, Read&& read) {
    auto reader = unseal(data);
    if (!reader) return unexpected(std::move(reader.error()));
    auto value = read(*reader);
    if (!value) return value;
    if (!reader->at_end()) return unexpected(DecodeError{"bytes left over after the value"});
    return value;
}

}  // namespace tovu::utils::bytes
