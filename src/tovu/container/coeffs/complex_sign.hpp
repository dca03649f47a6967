#pragma once
// Powers of i, and a vector of them packed two bits per element.
#include <cstdint>

#include "tovu/container/two_bit_vec.hpp"
#include "tovu/serial/codec.hpp"

namespace tovu::container::coeffs::complex_sign {

// The value i^p. The byte is kept unreduced (0 to 255): the products, the raw phase and equality
// see it as stored, everything that interprets the value uses p mod 4.
struct ComplexSign {
    std::uint8_t power = 0;

    std::uint8_t reduced() const { return power & 3; }
    ComplexSign operator*(ComplexSign other) const {
        return ComplexSign{std::uint8_t(power + other.power)};
    }
    ComplexSign& operator*=(ComplexSign other) {
        power = std::uint8_t(power + other.power);
        return *this;
    }
    // i^(p n), reduced; negative n as for positive (i^-1 is -i).
    void ipow(std::int32_t n) {
        const std::int64_t p = (std::int64_t(reduced()) * n) % 4;
        power = std::uint8_t(p < 0 ? p + 4 : p);
    }
    ComplexSign conj() const { return ComplexSign{std::uint8_t((4 - reduced()) & 3)}; }
    bool operator==(const ComplexSign&) const = default;
};

// Elements are stored reduced; new and cleared elements are +1.
struct ComplexSignVec {
    using Elem = ComplexSign;
    TwoBitVec powers;

    static ComplexSignVec new_with_len(std::uint64_t n) {
        return ComplexSignVec{TwoBitVec::new_with_len(n)};
    }
    std::uint64_t len() const { return powers.len(); }
    ComplexSign get_unchecked(std::uint64_t i) const { return ComplexSign{powers.get(i)}; }
    void set_unchecked(std::uint64_t i, ComplexSign value) { powers.set(i, value.power); }
    void imul_unchecked(std::uint64_t i, ComplexSign value) {
        powers.set(i, powers.get(i) + value.power);
    }
    void push(ComplexSign value) { powers.push(value.power); }
    void push_default() { powers.push(0); }
    void resize(std::uint64_t n) { powers.resize(n); }
    void reserve(std::uint64_t n) { powers.reserve(n); }
    bool operator==(const ComplexSignVec&) const = default;
};

}  // namespace tovu::container::coeffs::complex_sign

namespace tovu::container::coeffs {
using complex_sign::ComplexSign;
using complex_sign::ComplexSignVec;
}  // namespace tovu::container::coeffs

TOVU_CODEC(tovu::container::coeffs::ComplexSign);
TOVU_CODEC(tovu::container::coeffs::ComplexSignVec);
