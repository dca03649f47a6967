#include "tovu/utils/io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "tovu/utils/interrupt.hpp"

namespace tovu::utils::io {

std::string IoError::display() const {
    switch (what) {
        case What::Open:
            return std::strerror(os_errno);
        case What::Read:
            return os_errno == 0 ? "IO read error."
                                 : std::string("IO read error. ") + std::strerror(os_errno);
        case What::Write:
            return os_errno == 0 ? "IO write error."
                                 : std::string("IO write error. ") + std::strerror(os_errno);
        case What::BadInteger:
            return "Invalid integer encoding: " + detail;
        case What::BadVariant:
            return "Invalid register alternative " + detail + ": expected variant index 0 <= i < 3";
        case What::Inconsistent:
            return "Inconsistent array file: " + detail;
    }
    return "IO error.";
}

namespace {

IoError os_error(IoError::What what, int err) { return IoError{what, err, {}}; }

template <class T>
void store_le(unsigned char* out, T value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &value, sizeof(T));
    } else {
        for (std::size_t i = 0; i < sizeof(T); ++i)
            out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

template <class T>
T load_le(const unsigned char* in) {
    if constexpr (std::endian::native == std::endian::little) {
        T value;
        std::memcpy(&value, in, sizeof(T));
        return value;
    } else {
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) value |= T(in[i]) << (8 * i);
        return value;
    }
}

// Writes the shortest form of `value` at `out` (room for 9 bytes); answers the bytes written.
inline std::size_t encode(unsigned char* out, std::uint64_t value) {
    if (value <= 250) {
        out[0] = static_cast<unsigned char>(value);
        return 1;
    }
    if (value <= 0xFFFF) {
        out[0] = 0xFB;
        store_le(out + 1, static_cast<std::uint16_t>(value));
        return 3;
    }
    if (value <= 0xFFFFFFFFu) {
        out[0] = 0xFC;
        store_le(out + 1, static_cast<std::uint32_t>(value));
        return 5;
    }
    out[0] = 0xFD;
    store_le(out + 1, value);
    return 9;
}

IoError bad_first_byte(unsigned char first) {
    return IoError{IoError::What::BadInteger, 0,
                   "an integer cannot start with byte " + std::to_string(first)};
}

// open(2), retried when a signal interrupts it (a FIFO's open waits for the other end).
int open_retrying(const char* path, int flags, mode_t mode) {
    for (;;) {
        const int fd = ::open(path, flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
        check_interrupt();
    }
}

// A name for the new file beside `target`: its directory, a dot, (a prefix of) its name and a
// suffix that differs between processes, calls and attempts.
std::string temp_name(const std::string& target, std::size_t slash, std::uint64_t attempt) {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x = std::uint64_t(::getpid()) * 0x9E3779B97F4A7C15u ^
                      std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      (counter.fetch_add(1) << 32) ^ attempt;
    // splitmix64 finaliser: every input bit reaches every output bit.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    x ^= x >> 31;
    static constexpr char hex[] = "0123456789abcdef";
    std::string suffix(12, '0');
    for (char& c : suffix) {
        c = hex[x & 15];
        x >>= 4;
    }
    // Room for the dot and the suffix within the usual 255-byte limit on a name.
    const std::string name =
        target.substr(slash, std::min<std::size_t>(target.size() - slash, 200));
    return target.substr(0, slash) + "." + name + "." + suffix + ".tmp";
}

}  // namespace

std::string encode_varint(std::uint64_t value) {
    unsigned char bytes[9];
    return std::string(reinterpret_cast<const char*>(bytes), encode(bytes, value));
}

// ---- writing ------------------------------------------------------------------------------------

BinFileWriter::BinFileWriter(int fd, std::string temp, std::string target)
    : fd_(fd),
      temp_(std::move(temp)),
      target_(std::move(target)),
      buf_(new unsigned char[io_buffer_size]) {}

Result<BinFileWriter, IoError> BinFileWriter::create(const std::string& path) {
    const auto in_place = [&]() -> Result<BinFileWriter, IoError> {
        const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return unexpected(os_error(IoError::What::Open, errno));
        try {
            return BinFileWriter(fd, {}, path);
        } catch (...) {
            ::close(fd);
            throw;
        }
    };

    const std::size_t slash = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
    // No name to put a file beside (an empty path, a trailing slash): open says what is wrong.
    if (slash == path.size()) return in_place();
    // Names of devices and of the kernel's views of processes (/dev/stdout, /proc/self/fd/1) may
    // lead to a file another descriptor has open: that file is written, not replaced.
    if (path.starts_with("/dev/") || path.starts_with("/proc/")) return in_place();
    struct stat st{};
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return in_place();  // a name the system refuses
    if (exists && !S_ISREG(st.st_mode)) return in_place();

    std::string target = path;
    std::size_t target_slash = slash;
    if (exists) {
        // Replacing a file needs the right to write it, as truncating it would.
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            return unexpected(os_error(IoError::What::Open, errno));
        struct stat link{};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // Write through the link, as opening the name would: the new file goes beside the
            // file the link names.
            char* real = ::realpath(path.c_str(), nullptr);
            if (real == nullptr) return unexpected(os_error(IoError::What::Open, errno));
            target = real;
            std::free(real);
            target_slash = target.rfind('/') + 1;
        }
    } else {
        struct stat link{};
        // A link to nothing: opening it creates the file it names; leave that to open.
        if (::lstat(path.c_str(), &link) == 0) return in_place();
    }

    const mode_t mode = exists ? (st.st_mode & 0777) : 0666;
    std::string temp;
    int fd = -1;
    for (std::uint64_t attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = temp_name(target, target_slash, attempt);
        fd = open_retrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int err = errno;
        // A directory that takes no new files still lets a writable file be rewritten in place.
        if (exists && (err == EACCES || err == EPERM)) return in_place();
        return unexpected(os_error(IoError::What::Open, err));
    }
    const auto give_up = [&] {
        ::close(fd);
        ::unlink(temp.c_str());
    };
    if (exists) {
        // The replacement keeps the old file's permission bits (exactly: the umask narrowed them
        // at creation) and, when it can, its owner; a file that would change hands is rewritten
        // in place instead.
        struct stat made{};
        const bool other_owner =
            ::fstat(fd, &made) != 0 || made.st_uid != st.st_uid || made.st_gid != st.st_gid;
        if ((other_owner && ::fchown(fd, st.st_uid, st.st_gid) != 0) ||
            ::fchmod(fd, st.st_mode & 0777) != 0) {
            give_up();
            return in_place();
        }
    }
    try {
        return BinFileWriter(fd, std::move(temp), std::move(target));
    } catch (...) {
        give_up();
        throw;
    }
}

BinFileWriter::BinFileWriter(BinFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      temp_(std::move(other.temp_)),
      target_(std::move(other.target_)),
      buf_(std::move(other.buf_)),
      used_(std::exchange(other.used_, 0)) {
    other.temp_.clear();
}

BinFileWriter::~BinFileWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

Result<void, IoError> BinFileWriter::flush() {
    const unsigned char* p = buf_.get();
    std::size_t left = used_;
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                check_interrupt();
                continue;
            }
            return unexpected(os_error(IoError::What::Write, errno));
        }
        if (n == 0) return unexpected(os_error(IoError::What::Write, 0));
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    used_ = 0;
    check_interrupt();
    return {};
}

Result<void, IoError> BinFileWriter::write(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        if (used_ == io_buffer_size) {
            if (auto ok = flush(); !ok) return ok;
        }
        const std::size_t k = std::min(n, io_buffer_size - used_);
        std::memcpy(buf_.get() + used_, p, k);
        used_ += k;
        p += k;
        n -= k;
    }
    return {};
}

Result<void, IoError> BinFileWriter::write_varint(std::uint64_t value) {
    if (io_buffer_size - used_ < 9) {
        if (auto ok = flush(); !ok) return ok;
    }
    used_ += encode(buf_.get() + used_, value);
    return {};
}

Result<void, IoError> BinFileWriter::write_varints(const std::uint64_t* src, std::uint64_t n_row,
                                                   std::uint64_t width, std::uint64_t stride) {
    // The fill level lives in a local while encoding: stores through the byte buffer could
    // otherwise alias the member, which the compiler would then reload for every integer.
    unsigned char* const buf = buf_.get();
    std::size_t used = used_;
    for (std::uint64_t r = 0; r < n_row; ++r) {
        const std::uint64_t* row = src + r * stride;
        for (std::uint64_t j = 0; j < width; ++j) {
            if (io_buffer_size - used < 9) {
                used_ = used;
                if (auto ok = flush(); !ok) return ok;
                used = 0;
            }
            used += encode(buf + used, row[j]);
        }
    }
    used_ = used;
    return {};
}

Result<void, IoError> BinFileWriter::commit() {
    if (auto ok = flush(); !ok) return ok;
    // A failing close can report a write the system had deferred (on network file systems).
    const int closed = ::close(std::exchange(fd_, -1));
    if (closed != 0 && errno != EINTR) return unexpected(os_error(IoError::What::Write, errno));
    if (temp_.empty()) return {};
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        return unexpected(os_error(IoError::What::Write, errno));
    temp_.clear();
    return {};
}

// ---- reading ------------------------------------------------------------------------------------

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
