#pragma once
// Vectors of real and complex coefficients: contiguous doubles and complex doubles.
#include <complex>
#include <cstdint>
#include <vector>

#include "tovu/serial/codec.hpp"
#include "tovu/utils/capacity.hpp"
#include "tovu/utils/huge_page_allocator.hpp"

namespace tovu::container::coeffs {

template <class T>
struct FieldVec {
    using Elem = T;
    using Values = std::vector<T, utils::HugePageAllocator<T>>;
    Values values;

    // n times the unit (1.0 or 1+0i).
    static FieldVec new_units_with_len(std::uint64_t n) { return FieldVec{Values(n, T(1))}; }
    std::uint64_t len() const { return values.size(); }
    T get_unchecked(std::uint64_t i) const { return values[i]; }
    void set_unchecked(std::uint64_t i, T value) { values[i] = value; }
    void push(T value) { values.push_back(value); }
    void push_default() { values.push_back(T(0)); }
    // New elements are zero.
    void resize(std::uint64_t n) { values.resize(n, T(0)); }
    void reserve(std::uint64_t n) { utils::reserve_geometric(values, n); }
    // Elementwise ==: a NaN makes two vectors unequal, and 0.0 equals -0.0.
    bool operator==(const FieldVec&) const = default;
};

using RealVec = FieldVec<double>;
using ComplexVec = FieldVec<std::complex<double>>;

}  // namespace tovu::container::coeffs

TOVU_CODEC(tovu::container::coeffs::RealVec);
TOVU_CODEC(tovu::container::coeffs::ComplexVec);
