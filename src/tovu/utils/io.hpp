#pragma once
// Binary files of variable-length integers: BinFileWriter and BinFileReader move bytes through
// 1 MiB buffers on a file descriptor and encode or decode whole runs of integers in memory; the
// varint form keeps small integers (most words and counts) to one byte.
//
// Varint: 0..250 is one byte; then 0xFB + 2 bytes, 0xFC + 4 bytes, 0xFD + 8 bytes, all little
// endian. The writer uses the shortest form; the reader accepts any form that holds the value
// (a 32-bit integer never the 9-byte form); 0xFE and 0xFF never start an integer.
//
// System calls interrupted by a signal are retried after asking the host whether to stop
// (`check_interrupt`, which throws `Interrupted` when the host's signal handler failed), and
// every buffer refill or flush asks it too, so long transfers answer Ctrl-C.
//
// The writer (atomic: a new file beside the target, renamed over it) is in io_writer.cpp, the
// buffered reader in io_reader.cpp, what both share in io_shared.hpp.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tovu/utils/errors.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::utils::io {

struct IoError {
    enum class What : std::uint8_t { Open, Read, Write, BadInteger, BadVariant, Inconsistent };
    What what;
    // The operating system's error number: always for Open; for Read and Write when a system
    // call failed, 0 when the input ended early or the output took no more bytes.
    int os_errno = 0;
    std::string detail;  // for the decoding errors: what was wrong

    ErrorKind kind() const {
        return what == What::BadInteger || what == What::BadVariant || what == What::Inconsistent
                   ? ErrorKind::Value
                   : ErrorKind::Os;
    }
    std::string display() const;
};

inline constexpr std::size_t io_buffer_size = std::size_t(1) << 20;

class BinFileWriter {
  public:
    // Opens `path` for writing. A regular file, new or existing, is written as a new file beside
    // it (same directory, a unique name) that takes its place only at `commit`, so a failed save
    // leaves the old content whole and no new file behind. The new file gets mode 0666 before
    // the process's umask, or the permission bits of the file it replaces. Anything else (a FIFO,
    // a device, a name under /dev or /proc, a name the system refuses) is opened in place,
    // created or truncated as `open` does; so is an existing file whose directory takes no new
    // files or whose owner the replacement could not keep.
    static Result<BinFileWriter, IoError> create(const std::string& path);
    BinFileWriter(BinFileWriter&& other) noexcept;
    BinFileWriter& operator=(BinFileWriter&&) = delete;
    // Without a commit: closes the file, and removes the new one.
    ~BinFileWriter();

    Result<void, IoError> write(const void* data, std::size_t n);
    Result<void, IoError> write_varint(std::uint64_t value);
    // `n_row` rows of `width` integers; row r starts at src + r * stride.
    Result<void, IoError> write_varints(const std::uint64_t* src, std::uint64_t n_row,
                                        std::uint64_t width, std::uint64_t stride);
    // Writes out what is buffered, closes the file and puts it in place of the target.
    Result<void, IoError> commit();
    // Whether the output goes to a new file that replaces the target at commit.
    bool replaces() const { return !temp_.empty(); }

  private:
    BinFileWriter(int fd, std::string temp, std::string target);
    Result<void, IoError> flush();

    int fd_ = -1;
    std::string temp_;    // the new file (empty when writing in place)
    std::string target_;  // what it replaces
    std::unique_ptr<unsigned char[]> buf_;
    std::size_t used_ = 0;
};

class BinFileReader {
  public:
    static Result<BinFileReader, IoError> open(const std::string& path);
    // Reads a block of memory that outlives the reader; nothing is copied.
    static BinFileReader from_memory(std::span<const unsigned char> bytes);
    BinFileReader(BinFileReader&& other) noexcept;
    BinFileReader& operator=(BinFileReader&&) = delete;
    ~BinFileReader();

    Result<void, IoError> read(void* data, std::size_t n);
    Result<std::uint64_t, IoError> read_varint();
    Result<std::uint32_t, IoError> read_varint32();
    // Appends `n` integers to `out`, never taking more storage than the bytes present can fill
    // (an integer takes one byte at least): a regular file or a block of memory with fewer than
    // `n` bytes left fails at once with the read error of its early end; input of unknown length
    // (a pipe, a device) has its storage grow as the integers arrive.
    Result<void, IoError> read_varints(std::vector<std::uint64_t>& out, std::uint64_t n);
    // `n_row` rows of `width` integers into storage the caller has: row r at dst + r * stride.
    // With `last_or`, ORs the last integer of every row into it.
    Result<void, IoError> read_varints(std::uint64_t* dst, std::uint64_t n_row, std::uint64_t width,
                                       std::uint64_t stride, std::uint64_t* last_or = nullptr);
    // True when the input is known to hold at least `n` more bytes: a regular file (whose size is
    // asked again when it falls short, in case it grew) or memory. Always false for a pipe, a
    // terminal, a device or a file that gives its size as 0, whose length nothing tells.
    bool holds_at_least(std::uint64_t n);

  private:
    BinFileReader() = default;
    // Brings more input after the unread bytes; false at the end of the input.
    Result<bool, IoError> fill();
    Result<void, IoError> decode(std::uint64_t* dst, std::uint64_t n, std::uint64_t width,
                                 std::uint64_t gap, std::uint64_t& last_or);

    int fd_ = -1;
    bool sized_ = false;           // a regular file that gives its size, or memory
    std::uint64_t offset_ = 0;     // bytes taken from the file so far
    std::uint64_t file_size_ = 0;  // its size when last asked
    std::unique_ptr<unsigned char[]> buf_;
    const unsigned char* pos_ = nullptr;  // unread buffered bytes: [pos_, end_)
    const unsigned char* end_ = nullptr;
    const unsigned char* mem_end_ = nullptr;  // for memory: the end of the whole block
};

// The encoded bytes of one integer (at most 9), for tests and for writers into memory.
std::string encode_varint(std::uint64_t value);

}  // namespace tovu::utils::io
