#pragma once
// What the binary file writer and reader share (internal to utils/io_*.cpp): little-endian words,
// the varint of the file format, the error of a bad first byte, and open(2) retried after signals.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "tovu/utils/interrupt.hpp"
#include "tovu/utils/io.hpp"

namespace tovu::utils::io::detail {

inline IoError os_error(IoError::What what, int err) { return IoError{what, err, {}}; }

template <class T>
inline void store_le(unsigned char* out, T value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &value, sizeof(T));
    } else {
        for (std::size_t i = 0; i < sizeof(T); ++i)
            out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

template <class T>
inline T load_le(const unsigned char* in) {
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

inline IoError bad_first_byte(unsigned char first) {
    return IoError{IoError::What::BadInteger, 0,
                   "an integer cannot start with byte " + std::to_string(first)};
}

// open(2), retried when a signal interrupts it (a FIFO's open waits for the other end).
inline int open_retrying(const char* path, int flags, mode_t mode) {
    for (;;) {
        const int fd = ::open(path, flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
        check_interrupt();
    }
}

}  // namespace tovu::utils::io::detail
