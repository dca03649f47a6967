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

namespace {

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

}  // namespace tovu::utils::io
