#pragma once
// Binary files of variable-length integers: BinFileWriter and BinFileReader wrap an open file and
// write or read whole buffers; the varint form keeps small integers (most words and counts) to
// one byte.
//
// Varint: 0..250 is one byte; then 0xFB + 2 bytes, 0xFC + 4 bytes, 0xFD + 8 bytes, all little
// endian. The writer uses the shortest form; the reader accepts any form that holds the value
// (a 32-bit integer never the 9-byte form); 0xFE and 0xFF never start an integer.
#include <cstdint>
#include <cstdio>
#include <string>

#include "tovu/container/errors.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::utils::io {

struct IoError {
    enum class What : std::uint8_t { Open, Read, Write, BadInteger, BadVariant, Inconsistent };
    What what;
    int os_errno = 0;    // for Open: the operating system's error number
    std::string detail;  // for the decoding errors: what was wrong

    ErrorKind kind() const {
        return what == What::BadInteger || what == What::BadVariant || what == What::Inconsistent
                   ? ErrorKind::Value
                   : ErrorKind::Os;
    }
    std::string display() const;
};

class BinFileWriter {
  public:
    // Creates or truncates the file, mode 0666 before the process's umask.
    static Result<BinFileWriter, IoError> create(const std::string& path);
    BinFileWriter(BinFileWriter&& other) noexcept;
    BinFileWriter& operator=(BinFileWriter&&) = delete;
    ~BinFileWriter();

    Result<void, IoError> write(const void* data, std::size_t n);
    Result<void, IoError> write_varint(std::uint64_t value);
    // Flushes and closes; a failure to write the last bytes is a write error.
    Result<void, IoError> close();

  private:
    explicit BinFileWriter(std::FILE* file) : file_(file) {}
    std::FILE* file_;
};

class BinFileReader {
  public:
    static Result<BinFileReader, IoError> open(const std::string& path);
    // Reads from an open stream (a file, or memory through fmemopen), which it closes.
    explicit BinFileReader(std::FILE* file) : file_(file) {}
    BinFileReader(BinFileReader&& other) noexcept;
    BinFileReader& operator=(BinFileReader&&) = delete;
    ~BinFileReader();

    Result<void, IoError> read(void* data, std::size_t n);
    Result<std::uint64_t, IoError> read_varint();
    Result<std::uint32_t, IoError> read_varint32();

  private:
    std::FILE* file_;
};

// The encoded bytes of one integer (at most 9), for tests and for writers into memory.
std::string encode_varint(std::uint64_t value);

}  // namespace tovu::utils::io
