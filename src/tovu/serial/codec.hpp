#pragma once
// The protocol of the compact binary form of every value type that travels between processes
// (pickles, files): Serial<T> writes a T into a ByteWriter and reads one back from a ByteReader,
// checking everything a value of T promises (bits above a row's length zero, widths matching the
// register, explicit qubit lists distinct, ...), so a decoded value is always one the rest of the
// core could have built.
//
// Each type declares its codec beside itself with TOVU_CODEC (at namespace scope, after the type)
// and defines it in a `*_codec.cpp` file beside its own; nothing here knows any type. `to_bytes`
// and `from_bytes` add the version byte and check word (see utils/bytes.hpp).
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "tovu/utils/bytes.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::serial {

using utils::bytes::ByteReader;
using utils::bytes::ByteWriter;
using utils::bytes::DecodeError;

template <class T>
struct Serial;

template <class T>
concept Serialisable = requires(ByteWriter& w, ByteReader& r, const T& value) {
    Serial<T>::write(w, value);
    { Serial<T>::read(r) } -> std::same_as<Result<T, DecodeError>>;
};

// The sealed bytes of `value`, in storage from `alloc(size)` (see utils::bytes::seal).
template <Serialisable T, class Alloc>
std::uint8_t* to_bytes(const T& value, Alloc&& alloc) {
    return utils::bytes::seal([&](ByteWriter& w) { Serial<T>::write(w, value); },
                              std::forward<Alloc>(alloc));
}

template <Serialisable T>
Result<T, DecodeError> from_bytes(std::span<const std::uint8_t> data) {
    return utils::bytes::read_sealed<T>(data, [](ByteReader& r) { return Serial<T>::read(r); });
}

// A decoding failure that says what was wrong.
inline DecodeError bad(std::string what) { return DecodeError{std::move(what)}; }

}  // namespace tovu::serial

// Declares the codec of the type T (a name that is valid at global scope); used once, at global
// scope, in the header that defines T.
#define TOVU_CODEC(T)                                      \
    namespace tovu::serial {                               \
    template <>                                            \
    struct Serial<T> {                                     \
        static void write(ByteWriter& w, const T& value);  \
        static Result<T, DecodeError> read(ByteReader& r); \
    };                                                     \
    }                                                      \
    static_assert(true, "a semicolon after the macro")

// In a codec's read: propagates the error of an expression returning Result, else names its value.
#define TOVU_READ(var, expr)                                             \
    auto var##_read_ = (expr);                                           \
    if (!var##_read_) return unexpected(std::move(var##_read_.error())); \
    auto var = std::move(*var##_read_)
