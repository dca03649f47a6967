#pragma once
// Lists of basis states, one bit row per component (qubit states, fermionic occupations), as
// linear combinations: the dense vector of 2^n amplitudes and back, and the inner product of two
// combinations. Written once over any bit-row list; each kind names the dimension its dense-length
// error reports.
//
// Dense index of a state: its first row word (bit q is position q), or with `big_endian` that
// word's n low bits reversed, so position 0 is the most significant bit of the index.
#include <bit>
#include <complex>
#include <concepts>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "tovu/container/bit_matrix.hpp"
#include "tovu/container/errors.hpp"
#include "tovu/container/word_iters/set.hpp"
#include "tovu/container/word_iters/terms.hpp"
#include "tovu/utils/interrupt.hpp"
#include "tovu/utils/result.hpp"
#include "tovu/utils/system.hpp"

namespace tovu::container::word_iters::basis {

// A list whose component i is row i of a bit matrix of n_bit() bits per row.
template <class L>
concept BitRows = WordIters<L> && requires(const L& list) {
    { list.bits() } -> std::same_as<const BitMatrix&>;
    { list.n_bit() } -> std::same_as<std::uint64_t>;
};

// Reversal of the low n_bit bits of a word, for 1 <= n_bit <= 64.
struct EndianBits {
    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    static constexpr const char* text = "n_bit must be in the range 1..=64";
    std::string display() const { return text; }
    bool operator==(const EndianBits&) const = default;
};

// Bit j of `value` (j < n_bit) moves to bit n_bit - 1 - j; bits at n_bit and above are dropped.
inline Result<std::uint64_t, EndianBits> invert_endian(std::uint64_t value, std::uint64_t n_bit) {
    if (n_bit == 0 || n_bit > 64) return unexpected(EndianBits{});
    return utils::bits::reverse_low_bits(value, n_bit);
}

// Why a dense conversion or an inner product was refused, before anything was allocated or
// changed.
struct DenseError {
    enum class What : std::uint8_t { TooWide, CountMismatch, EndianBits };
    What what;
    OutOfBounds bounds = {};  // TooWide: (n, 64, the kind's dimension)

    ErrorKind kind() const { return what == What::TooWide ? ErrorKind::Index : ErrorKind::Value; }
    std::string display() const {
        switch (what) {
            case What::TooWide:
                return bounds.display();
            case What::CountMismatch:
                return TermsError{TermsError::Kind::CountMismatch}.display();
            case What::EndianBits:
                return EndianBits::text;
        }
        return {};
    }
    bool operator==(const DenseError&) const = default;
};

// The number of amplitudes of a dense vector over n bits: 2^n, for n below 64.
inline Result<std::uint64_t, DenseError> dense_len(std::uint64_t n_bit, Dimension dimension) {
    if (n_bit >= 64)
        return unexpected(DenseError{DenseError::What::TooWide, {n_bit, 64, dimension}});
    return std::uint64_t(1) << n_bit;
}

// Refuses, with std::bad_alloc, a buffer that this machine's memory could never hold: the
// allocator would otherwise hand out address space that fails only when the pages are touched,
// minutes into the work.
inline void check_fits_in_memory(std::uint64_t n_elem, std::uint64_t elem_bytes) {
    const std::uint64_t memory = utils::system::physical_memory_bytes();
    if (memory != 0 && n_elem > memory / elem_bytes) throw std::bad_alloc();
}

// The dense vector of (list, coeffs): coefficient k is stored at the index of component k, the
// later component winning where two are equal. A coefficient vector longer than the list is read
// only as far as the list goes.
// Everything to_dense refuses, in the order it checks: the number of amplitudes when it takes
// none of these.
template <BitRows L>
Result<std::uint64_t, DenseError> check_to_dense(const L& list, std::uint64_t n_coeff,
                                                 bool big_endian, Dimension dimension) {
    const std::uint64_t n = list.n_bit();
    const auto size = dense_len(n, dimension);
    if (!size) return unexpected(size.error());
    if (n_coeff < len(list)) return unexpected(DenseError{DenseError::What::CountMismatch});
    if (big_endian && n == 0) return unexpected(DenseError{DenseError::What::EndianBits});
    return *size;
}

template <BitRows L, class V>
Result<std::vector<typename V::Elem>, DenseError> to_dense(const L& list, const V& coeffs,
                                                           bool big_endian, Dimension dimension) {
    const std::uint64_t n = list.n_bit();
    const auto size = check_to_dense(list, coeffs.len(), big_endian, dimension);
    if (!size) return unexpected(size.error());
    check_fits_in_memory(*size, sizeof(typename V::Elem));
    std::vector<typename V::Elem> out(*size);
    utils::InterruptPoll poll;
    for (std::uint64_t k = 0; k < len(list); ++k) {
        poll.step();
        const auto row = elem_u64it(list, k);
        std::uint64_t index = row.empty() ? 0 : row[0];
        if (big_endian) index = *invert_endian(index, n);
        out[index] = coeffs.get_unchecked(k);
    }
    return out;
}

// The check of assign_from_dense, on its own so that a caller can refuse before it reads the
// source: big-endian indices need 1 to 64 bits.
inline Result<void, DenseError> check_from_dense(std::uint64_t n_bit, bool big_endian) {
    if (big_endian && (n_bit == 0 || n_bit > 64))
        return unexpected(DenseError{DenseError::What::EndianBits});
    return {};
}

// The amplitudes a dense source of `source_len` entries contributes over n bits: all of them from
// 64 bits on, else at most 2^n.
inline std::uint64_t dense_read_len(std::uint64_t n_bit, std::uint64_t source_len) {
    if (n_bit >= 64) return source_len;
    return std::min(source_len, std::uint64_t(1) << n_bit);
}

// The term set of the non-zero entries of `source` (NaN counts as non-zero), in increasing order
// of index, on the space of `empty`. Built aside: the caller swaps it in, so a failure or an
// interruption leaves the caller's list, map and coefficients as they were.
template <BitRows L, class V>
Result<term_set::TermSet<L, V>, DenseError> from_dense(L empty,
                                                       std::span<const typename V::Elem> source,
                                                       bool big_endian) {
    const std::uint64_t n = empty.n_bit();
    if (auto ok = check_from_dense(n, big_endian); !ok) return unexpected(ok.error());
    term_set::TermSet<L, V> out(std::move(empty));
    const std::uint64_t count = dense_read_len(n, source.size());
    utils::InterruptPoll poll;
    // Distinct indices are distinct states, so the terms are laid down in index order at their
    // final size and the map is built once from them (prefetching ahead), instead of a lookup
    // and a growing table per entry: a million states take a tenth of the time.
    std::uint64_t n_term = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        poll.step();
        n_term += !is_exact_zero(source[i]);
    }
    out.cmpnts.table_mut().resize(n_term);
    out.coeffs.values.reserve(n_term);
    const bool has_words = out.cmpnts.table().width > 0;
    for (std::uint64_t i = 0, t = 0; i < count; ++i) {
        poll.step();
        const auto x = source[i];
        if (is_exact_zero(x)) continue;
        if (has_words) out.cmpnts.table_mut().row_mut(t)[0] = big_endian ? *invert_endian(i, n) : i;
        out.coeffs.values.push_back(x);
        ++t;
    }
    out.map = Map::populated(n_term, [&](std::uint64_t t) { return hash_at_index(out.cmpnts, t); });
    return out;
}

// sum over the components j of rhs found in self (through self's map) at k of
// conj(coeffs[k]) * rhs_coeffs[j]; states match by their words, whatever the spaces. The real sum
// of no terms is -0.0.
template <BitRows L, class V>
Result<typename V::Elem, DenseError> vdot(const L& self, const Map& map, const V& coeffs,
                                          const L& rhs, const V& rhs_coeffs) {
    if (coeffs.len() < len(self) || rhs_coeffs.len() < len(rhs))
        return unexpected(DenseError{DenseError::What::CountMismatch});
    using E = typename V::Elem;
    E sum = std::same_as<E, double> ? E(-0.0) : E(0.0);
    const set::View<L> view{self, map};
    utils::InterruptPoll poll;
    for (std::uint64_t j = 0; j < len(rhs); ++j) {
        poll.step();
        const auto k = view.lookup(elem_u64it(rhs, j));
        if (!k) continue;
        if constexpr (std::same_as<E, double>) {
            sum += coeffs.get_unchecked(*k) * rhs_coeffs.get_unchecked(j);
        } else {
            sum += times(std::conj(coeffs.get_unchecked(*k)), rhs_coeffs.get_unchecked(j));
        }
    }
    return sum;
}

}  // namespace tovu::container::word_iters::basis
