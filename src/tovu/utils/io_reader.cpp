#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <utility>

#include "tovu/utils/io.hpp"
#include "tovu/utils/io_shared.hpp"

namespace tovu::utils::io {

using detail::bad_first_byte;
using detail::encode;
using detail::load_le;
using detail::open_retrying;
using detail::os_error;
using detail::store_le;

Result<BinFileReader, IoError> BinFileReader::open(const std::string& path) {
    const int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return unexpected(os_error(IoError::What::Open, errno));
    BinFileReader in;
    in.fd_ = fd;  // closed by the reader from here on
    struct stat st{};
    if (::fstat(fd, &st) != 0) return unexpected(os_error(IoError::What::Open, errno));
    if (S_ISDIR(st.st_mode)) return unexpected(os_error(IoError::What::Open, EISDIR));
    // A regular file tells its size; one that says 0 may still have content (the kernel's own
    // files do), so it is read like a pipe, as far as it goes.
    in.sized_ = S_ISREG(st.st_mode) && st.st_size > 0;
    in.file_size_ = in.sized_ ? static_cast<std::uint64_t>(st.st_size) : 0;
    in.buf_.reset(new unsigned char[io_buffer_size]);
    in.pos_ = in.end_ = in.buf_.get();
    return in;
}

BinFileReader BinFileReader::from_memory(std::span<const unsigned char> bytes) {
    BinFileReader in;
    in.sized_ = true;
    in.pos_ = in.end_ = bytes.data();
    in.mem_end_ = bytes.data() + bytes.size();
    return in;
}

BinFileReader::BinFileReader(BinFileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      sized_(other.sized_),
      offset_(other.offset_),
      file_size_(other.file_size_),
      buf_(std::move(other.buf_)),
      pos_(other.pos_),
      end_(other.end_),
      mem_end_(other.mem_end_) {}

BinFileReader::~BinFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

Result<bool, IoError> BinFileReader::fill() {
    check_interrupt();
    if (fd_ < 0) {
        // Memory: uncover the next part of the block after the unread bytes.
        const std::size_t more = std::min<std::size_t>(io_buffer_size, mem_end_ - end_);
        end_ += more;
        return more > 0;
    }
    // Keep the unread bytes (fewer than one integer's worth) at the front of the buffer.
    unsigned char* const buf = buf_.get();
    const std::size_t kept = static_cast<std::size_t>(end_ - pos_);
    std::memmove(buf, pos_, kept);
    pos_ = buf;
    end_ = buf + kept;
    for (;;) {
        const ssize_t n = ::read(fd_, buf + kept, io_buffer_size - kept);
        if (n < 0) {
            if (errno == EINTR) {
                check_interrupt();
                continue;
            }
            return unexpected(os_error(IoError::What::Read, errno));
        }
        end_ += n;
        offset_ += static_cast<std::uint64_t>(n);
        return n > 0;
    }
}

bool BinFileReader::holds_at_least(std::uint64_t n) {
    if (!sized_) return false;
    const auto buffered = static_cast<std::uint64_t>(end_ - pos_);
    if (n <= buffered) return true;
    if (fd_ < 0) return n - buffered <= static_cast<std::uint64_t>(mem_end_ - end_);
    const auto unread = [&] { return file_size_ > offset_ ? file_size_ - offset_ : 0; };
    if (n - buffered <= unread()) return true;
    struct stat st{};
    if (::fstat(fd_, &st) != 0) return false;
    file_size_ = static_cast<std::uint64_t>(st.st_size);
    return n - buffered <= unread();
}

Result<void, IoError> BinFileReader::read(void* data, std::size_t n) {
    auto* out = static_cast<unsigned char*>(data);
    while (n > 0) {
        if (pos_ == end_) {
            const auto more = fill();
            if (!more) return unexpected(more.error());
            if (!*more) return unexpected(os_error(IoError::What::Read, 0));
        }
        const std::size_t k = std::min(n, static_cast<std::size_t>(end_ - pos_));
        std::memcpy(out, pos_, k);
        pos_ += k;
        out += k;
        n -= k;
    }
    return {};
}

namespace {

template <class T>
Result<std::uint64_t, IoError> read_le(BinFileReader& reader) {
    unsigned char bytes[sizeof(T)];
    if (auto ok = reader.read(bytes, sizeof(T)); !ok) return unexpected(ok.error());
    return load_le<T>(bytes);
}

// An integer whose first byte is `first`; a 32-bit integer may not use the nine-byte form.
Result<std::uint64_t, IoError> read_varint_after(BinFileReader& in, unsigned char first,
                                                 bool nine_bytes_allowed) {
    switch (first) {
        case 0xFB:
            return read_le<std::uint16_t>(in);
        case 0xFC:
            return read_le<std::uint32_t>(in);
        case 0xFD:
            if (nine_bytes_allowed) return read_le<std::uint64_t>(in);
            return unexpected(IoError{IoError::What::BadInteger, 0,
                                      "a 32-bit integer cannot use the nine-byte form"});
        case 0xFE:
        case 0xFF:
            return unexpected(bad_first_byte(first));
        default:
            return first;
    }
}

}  // namespace

Result<std::uint64_t, IoError> BinFileReader::read_varint() {
    unsigned char first = 0;
    if (auto ok = read(&first, 1); !ok) return unexpected(ok.error());
    return read_varint_after(*this, first, true);
}

Result<std::uint32_t, IoError> BinFileReader::read_varint32() {
    unsigned char first = 0;
    if (auto ok = read(&first, 1); !ok) return unexpected(ok.error());
    const auto value = read_varint_after(*this, first, false);
    if (!value) return unexpected(value.error());
    return static_cast<std::uint32_t>(*value);
}

// Decodes n integers into rows of `width` at dst, one row `gap` words after the end of the
// previous: straight from the buffer while a whole integer (9 bytes at most) is surely there,
// one by one through `read` across the buffer's end.
Result<void, IoError> BinFileReader::decode(std::uint64_t* dst, std::uint64_t n,
                                            std::uint64_t width, std::uint64_t gap,
                                            std::uint64_t& last_or) {
    std::uint64_t at = 0;  // an index, not a pointer: after the last row it may point nowhere
    std::uint64_t left_in_row = width;
    std::uint64_t acc = 0;  // a local: the caller's could alias the words being stored
    const auto put = [&](std::uint64_t v) {
        dst[at++] = v;
        if (--left_in_row == 0) {
            left_in_row = width;
            at += gap;
            acc |= v;
        }
    };
    while (n > 0) {
        if (end_ - pos_ >= 9) {
            const unsigned char* p = pos_;
            const unsigned char* const last = end_ - 8;  // p < last: p + 9 <= end_
            while (n > 0 && p < last) {
                // Branches rather than a table: the predicted length lets the next integer's
                // load start before this one is decoded.
                const unsigned char first = *p;
                std::uint64_t v;
                if (first <= 250) {
                    v = first;
                    p += 1;
                } else if (first == 0xFD) {
                    v = load_le<std::uint64_t>(p + 1);
                    p += 9;
                } else if (first == 0xFC) {
                    v = load_le<std::uint32_t>(p + 1);
                    p += 5;
                } else if (first == 0xFB) {
                    v = load_le<std::uint16_t>(p + 1);
                    p += 3;
                } else {
                    pos_ = p;
                    return unexpected(bad_first_byte(first));
                }
                put(v);
                --n;
            }
            pos_ = p;
            continue;
        }
        const auto v = read_varint();
        if (!v) return unexpected(v.error());
        put(*v);
        --n;
    }
    last_or |= acc;
    return {};
}

Result<void, IoError> BinFileReader::read_varints(std::uint64_t* dst, std::uint64_t n_row,
                                                  std::uint64_t width, std::uint64_t stride,
                                                  std::uint64_t* last_or) {
    if (n_row == 0 || width == 0) return {};
    std::uint64_t ignored = 0;
    return decode(dst, n_row * width, width, stride - width, last_or ? *last_or : ignored);
}

Result<void, IoError> BinFileReader::read_varints(std::vector<std::uint64_t>& out,
                                                  std::uint64_t n) {
    if (holds_at_least(n)) {
        const std::size_t old = out.size();
        out.resize(old + n);
        std::uint64_t ignored = 0;
        return decode(out.data() + old, n, n, 0, ignored);
    }
    // A file or a block that is too short ends before the list does.
    if (sized_) return unexpected(os_error(IoError::What::Read, 0));
    // Input of unknown length: take room for no more integers than the bytes at hand can hold.
    while (n > 0) {
        if (pos_ == end_) {
            const auto more = fill();
            if (!more) return unexpected(more.error());
            if (!*more) return unexpected(os_error(IoError::What::Read, 0));
        }
        const std::uint64_t k = std::min<std::uint64_t>(n, end_ - pos_);
        const std::size_t old = out.size();
        out.resize(old + k);
        std::uint64_t ignored = 0;
        if (auto ok = decode(out.data() + old, k, k, 0, ignored); !ok) return ok;
        n -= k;
    }
    return {};
}

}  // namespace tovu::utils::io
