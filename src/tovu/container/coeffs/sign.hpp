#pragma once
// The coefficients +1 and -1, and a vector of them packed one bit per element.
#include <cstdint>

#include "tovu/container/bit_vec.hpp"
#include "tovu/serial/codec.hpp"

namespace tovu::container::coeffs::sign {

struct Sign {
    bool is_minus_one = false;

    Sign operator*(Sign other) const { return Sign{is_minus_one != other.is_minus_one}; }
    Sign& operator*=(Sign other) {
        is_minus_one = is_minus_one != other.is_minus_one;
        return *this;
    }
    bool operator==(const Sign&) const = default;
};

// Bit 0 is +1 and bit 1 is -1, so new and cleared elements are +1.
struct SignVec {
    using Elem = Sign;
    BitVec bits;

    static SignVec new_with_len(std::uint64_t n) { return SignVec{BitVec::new_with_len(n)}; }
    std::uint64_t len() const { return bits.len; }
    Sign get_unchecked(std::uint64_t i) const { return Sign{bits.get(i)}; }
    void set_unchecked(std::uint64_t i, Sign value) { bits.set(i, value.is_minus_one); }
    void imul_unchecked(std::uint64_t i, Sign value) { bits.iadd(i, value.is_minus_one); }
    void push(Sign value) { bits.push(value.is_minus_one); }
    void push_default() { bits.push(false); }
    void resize(std::uint64_t n) { bits.resize(n); }
    void reserve(std::uint64_t n) { bits.reserve(n); }
    bool operator==(const SignVec&) const = default;
};

}  // namespace tovu::container::coeffs::sign

namespace tovu::container::coeffs {
using sign::Sign;
using sign::SignVec;
}  // namespace tovu::container::coeffs

TOVU_CODEC(tovu::container::coeffs::Sign);
TOVU_CODEC(tovu::container::coeffs::SignVec);
