/*
 * Serial specialisations for the coefficient kinds. Single values are a byte: a sign as 0 or 1, or
 * a power of i as stored; Unity takes no bytes. Sign vectors go through write_bits and read_bits.
 * Complex sign vectors are written with their element count and read back as twice as many bits. A
 * UnityVec is only its length. Real and complex vectors are their element count followed by the
 * doubles.
 */
#include "tovu/container/codec.hpp"

#include <bit>

#include "tovu/container/coeffs/complex_sign.hpp"
#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/coeffs/sign.hpp"
#include "tovu/container/coeffs/unity.hpp"

namespace tovu::serial {

namespace coeffs = container::coeffs;
using container::codec::read_bits;
using container::codec::write_bits;

void Serial<coeffs::Sign>::write(ByteWriter& w, const coeffs::Sign& v) { w.u8(v.is_minus_one); }
Result<coeffs::Sign, DecodeError> Serial<coeffs::Sign>::read(ByteReader& r) {
    TOVU_READ(b, r.u8());
    // Only 0 and 1 are accepted, matching what write produces from a bool.
    if (b > 1) return unexpected(bad("a sign that is neither 0 nor 1"));
    return coeffs::Sign{b == 1};
}

// The power is kept as stored (0 to 255), as the class keeps it.
void Serial<coeffs::ComplexSign>::write(ByteWriter& w, const coeffs::ComplexSign& v) {
    w.u8(v.power);
}
Result<coeffs::ComplexSign, DecodeError> Serial<coeffs::ComplexSign>::read(ByteReader& r) {
    TOVU_READ(p, r.u8());
    // Every byte is a valid power, since its meaning uses only the power mod 4, so nothing is
    // rejected.
    return coeffs::ComplexSign{p};
}

void Serial<coeffs::Unity>::write(ByteWriter&, const coeffs::Unity&) {}
Result<coeffs::Unity, DecodeError> Serial<coeffs::Unity>::read(ByteReader&) {
    return coeffs::Unity{};
}

void Serial<coeffs::SignVec>::write(ByteWriter& w, const coeffs::SignVec& v) {
    write_bits(w, v.bits.words, v.bits.len);
}
Result<coeffs::SignVec, DecodeError> Serial<coeffs::SignVec>::read(ByteReader& r) {
    // n is the bit count, and read_bits checks it against the bytes left.
    TOVU_READ(n, r.varint());
    TOVU_READ(words, read_bits(r, n, "sign vector"));
    return coeffs::SignVec{container::BitVec{std::move(words), n}};
}

void Serial<coeffs::ComplexSignVec>::write(ByteWriter& w, const coeffs::ComplexSignVec& v) {
    // The count written is in elements, not bits; read doubles it to 2 bits each.
    w.varint(v.len());
    w.words(v.powers.words);
}
Result<coeffs::ComplexSignVec, DecodeError> Serial<coeffs::ComplexSignVec>::read(ByteReader& r) {
    TOVU_READ(n, r.varint());
    // A count above half of 2^64 would overflow 2 * n. Such a vector cannot fit in the data
    // anyway, so it is reported as too short.
    if (n > ~std::uint64_t(0) / 2) return unexpected(bad("the data is too short for its vector"));
    TOVU_READ(words, read_bits(r, 2 * n, "complex sign vector"));
    return coeffs::ComplexSignVec{container::TwoBitVec{std::move(words), 2 * n}};
}

void Serial<coeffs::UnityVec>::write(ByteWriter& w, const coeffs::UnityVec& v) { w.varint(v.n); }
Result<coeffs::UnityVec, DecodeError> Serial<coeffs::UnityVec>::read(ByteReader& r) {
    TOVU_READ(n, r.varint());
    return coeffs::UnityVec{n};
}

void Serial<coeffs::RealVec>::write(ByteWriter& w, const coeffs::RealVec& v) {
    w.varint(v.values.size());
    if constexpr (std::endian::native == std::endian::little) {
        // On a little-endian host the doubles are copied in one call. Elsewhere each one goes
        // through f64.
        w.raw(v.values.data(), v.values.size() * sizeof(double));
    } else {
        for (const double x : v.values) w.f64(x);
    }
}
Result<coeffs::RealVec, DecodeError> Serial<coeffs::RealVec>::read(ByteReader& r) {
    // r.count is told that each element takes 8 bytes, and the copy that follows is unchecked.
    TOVU_READ(n, r.count(8, "vector"));
    coeffs::RealVec out;
    out.values.resize(n);
    r.raw_unchecked(out.values.data(), n * sizeof(double));
    return out;
}

void Serial<coeffs::ComplexVec>::write(ByteWriter& w, const coeffs::ComplexVec& v) {
    w.varint(v.values.size());
    if constexpr (std::endian::native == std::endian::little) {
        w.raw(v.values.data(), v.values.size() * 2 * sizeof(double));
    } else {
        for (const auto& x : v.values) {
            w.f64(x.real());
            w.f64(x.imag());
        }
    }
}
Result<coeffs::ComplexVec, DecodeError> Serial<coeffs::ComplexVec>::read(ByteReader& r) {
    // Each complex value takes 16 bytes, real part then imaginary part, in the order write emits
    // them.
    TOVU_READ(n, r.count(16, "vector"));
    coeffs::ComplexVec out;
    out.values.resize(n);
    r.raw_unchecked(out.values.data(), n * 2 * sizeof(double));
    return out;
}

}  // namespace tovu::serial
