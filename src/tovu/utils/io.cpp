#include "tovu/utils/io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tovu::utils::io {

std::string IoError::display() const {
    switch (what) {
        case What::Open:
            return std::strerror(os_errno);
        case What::Read:
            return "IO read error.";
        case What::Write:
            return "IO write error.";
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

template <class T>
void put_le(std::string& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string encode_varint(std::uint64_t value) {
    std::string out;
    if (value <= 250) {
        out.push_back(char(value));
    } else if (value <= 0xFFFF) {
        out.push_back(char(0xFB));
        put_le(out, std::uint16_t(value));
    } else if (value <= 0xFFFFFFFFu) {
        out.push_back(char(0xFC));
        put_le(out, std::uint32_t(value));
    } else {
        out.push_back(char(0xFD));
        put_le(out, value);
    }
    return out;
}

// ---- writing ------------------------------------------------------------------------------------

Result<BinFileWriter, IoError> BinFileWriter::create(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return unexpected(IoError{IoError::What::Open, errno, {}});
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        const int err = errno;
        ::close(fd);
        return unexpected(IoError{IoError::What::Open, err, {}});
    }
    return BinFileWriter(file);
}

BinFileWriter::BinFileWriter(BinFileWriter&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)) {}

BinFileWriter::~BinFileWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

Result<void, IoError> BinFileWriter::write(const void* data, std::size_t n) {
    if (std::fwrite(data, 1, n, file_) != n)
        return unexpected(IoError{IoError::What::Write, 0, {}});
    return {};
}

Result<void, IoError> BinFileWriter::write_varint(std::uint64_t value) {
    const std::string bytes = encode_varint(value);
    return write(bytes.data(), bytes.size());
}

Result<void, IoError> BinFileWriter::close() {
    const int failed = std::fclose(std::exchange(file_, nullptr));
    if (failed != 0) return unexpected(IoError{IoError::What::Write, 0, {}});
    return {};
}

// ---- reading ------------------------------------------------------------------------------------

Result<BinFileReader, IoError> BinFileReader::open(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) return unexpected(IoError{IoError::What::Open, errno, {}});
    return BinFileReader(file);
}

BinFileReader::BinFileReader(BinFileReader&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)) {}

BinFileReader::~BinFileReader() {
    if (file_ != nullptr) std::fclose(file_);
}

Result<void, IoError> BinFileReader::read(void* data, std::size_t n) {
    if (std::fread(data, 1, n, file_) != n) return unexpected(IoError{IoError::What::Read, 0, {}});
    return {};
}

namespace {

template <class T>
Result<std::uint64_t, IoError> read_le(BinFileReader& reader) {
    unsigned char bytes[sizeof(T)];
    if (auto ok = reader.read(bytes, sizeof(T)); !ok) return unexpected(ok.error());
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= std::uint64_t(bytes[i]) << (8 * i);
    return value;
}

}  // namespace

// An integer whose first byte is `first`; a 32-bit integer may not use the nine-byte form.
static Result<std::uint64_t, IoError> read_varint_after(BinFileReader& in, unsigned char first,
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
            return unexpected(
                IoError{IoError::What::BadInteger, 0,
                        "an integer cannot start with byte " + std::to_string(first)});
        default:
            return first;
    }
}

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

}  // namespace tovu::utils::io
