#pragma once
// The coefficient that is always +1, and a vector of them (which is only a length).
#include <cstdint>
#include <stdexcept>

#include "tovu/serial/codec.hpp"

namespace tovu::container::coeffs::unity {

struct Unity {
    Unity operator*(Unity) const { return {}; }
    Unity& operator*=(Unity) { return *this; }
    bool operator==(const Unity&) const = default;
};

struct UnityVec {
    using Elem = Unity;
    std::uint64_t n = 0;

    static UnityVec new_with_len(std::uint64_t n) { return UnityVec{n}; }
    std::uint64_t len() const { return n; }
    Unity get_unchecked(std::uint64_t) const { return {}; }
    void set_unchecked(std::uint64_t, Unity) {}
    void push(Unity) { push_default(); }
    // Holds no memory, so only the count itself can run out.
    void push_default() {
        if (n == ~std::uint64_t(0)) throw std::length_error("unity vector of 2^64 elements");
        ++n;
    }
    void resize(std::uint64_t new_len) { n = new_len; }
    void reserve(std::uint64_t) {}
    bool operator==(const UnityVec&) const = default;
};

}  // namespace tovu::container::coeffs::unity

namespace tovu::container::coeffs {
using unity::Unity;
using unity::UnityVec;
}  // namespace tovu::container::coeffs

TOVU_CODEC(tovu::container::coeffs::Unity);
TOVU_CODEC(tovu::container::coeffs::UnityVec);
