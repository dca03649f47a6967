// The row-compressed matrices of Pauli operators and strings, against position-by-position
// references.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "pauli_reference.hpp"
#include "tovu/qubit/pauli/products.hpp"
#include "tovu/qubit/pauli/sparse_matrix.hpp"

namespace tovu::qubit::pauli::sparse_matrix {
namespace {

using mode::PauliMatrix;
using test_reference::Complex;
using test_reference::element;
using test_reference::random_list;
using test_reference::string_element;
using test_reference::unit;

// Rows packed from the per-row stretches: a row with fewer entries than the bound, empty rows
// and full ones, against the element-by-element sum.
TEST(PauliLincomb, OperatorMatrixRowsAgainstElements) {
    std::mt19937_64 rng(5);
    const std::uint64_t n = 6, dim = 64;
    const CmpntList list = random_list(rng, n, 9);
    RealVec coeffs;
    // Non-zero small integers: sums are exact, and an entry is stored exactly when it is non-zero.
    for (int t = 0; t < 9; ++t)
        coeffs.push(static_cast<double>(1 + rng() % 3) * (rng() % 2 ? 1 : -1));
    for (const bool big_endian : {false, true}) {
        const auto plan = plan_sparse(list, coeffs);
        ASSERT_TRUE(plan.has_value());
        EXPECT_LE(plan->xs.size(), 9u);
        std::vector<std::int32_t> indptr(dim + 1), indices(plan->capacity());
        std::vector<Complex> data(plan->capacity());
        const std::uint64_t nnz =
            fill_sparse(*plan, big_endian, CsrSpans<std::int32_t>{indptr, indices, data});
        EXPECT_EQ(indptr[dim], nnz);
        std::uint64_t seen = 0;
        for (std::uint64_t r = 0; r < dim; ++r) {
            std::vector<Complex> row(dim);
            const auto begin = std::uint64_t(indptr[r]), end = std::uint64_t(indptr[r + 1]);
            for (std::uint64_t e = begin; e < end; ++e) {
                if (e > begin) {
                    EXPECT_LT(indices[e - 1], indices[e]);
                }
                row[indices[e]] = data[e];
            }
            for (std::uint64_t c = 0; c < dim; ++c) {
                const std::uint64_t rl = big_endian ? reverse_low_bits(r, n) : r;
                const std::uint64_t cl = big_endian ? reverse_low_bits(c, n) : c;
                Complex expected = 0.0;
                for (std::uint64_t t = 0; t < 9; ++t)
                    expected += coeffs.get_unchecked(t) * string_element(list, t, rl, cl);
                EXPECT_EQ(row[c], expected) << r << " " << c;
                if (expected != 0.0) ++seen;
            }
        }
        EXPECT_EQ(seen, nnz);
    }
}

// The matrix filled block by block, on one thread or several, is the one-thread matrix to the
// bit: repeated strings, sums that cancel (leaving rows short in some blocks only), zero
// coefficients, real and complex, both index orders, both index widths, every block count.
template <class I, class V>
void check_splits(const CmpntList& list, const V& coeffs) {
    const auto plan = plan_sparse(list, coeffs);
    ASSERT_TRUE(plan.has_value());
    const std::uint64_t dim = plan->dim;
    struct Csr {
        std::vector<I> indptr, indices;
        std::vector<Complex> data;
        std::uint64_t nnz;
    };
    auto fill = [&](bool big_endian, SparseSplit split) {
        Csr m{std::vector<I>(dim + 1), std::vector<I>(plan->capacity()),
              std::vector<Complex>(plan->capacity()), 0};
        m.nnz = fill_sparse(*plan, big_endian, CsrSpans<I>{m.indptr, m.indices, m.data}, split);
        m.indices.resize(m.nnz);
        m.data.resize(m.nnz);
        return m;
    };
    for (const bool big_endian : {false, true}) {
        const Csr one = fill(big_endian, {});
        EXPECT_GT(one.nnz, 0u);
        EXPECT_LT(one.nnz, plan->capacity());  // some sums cancelled
        for (const unsigned n_threads : {1u, 2u, 3u}) {
            for (std::uint64_t n_blocks = 2; n_blocks <= dim; n_blocks *= 2) {
                const Csr split = fill(big_endian, {n_threads, n_blocks});
                const auto where = ::testing::Message()
                                   << big_endian << " " << n_threads << " " << n_blocks;
                EXPECT_EQ(split.nnz, one.nnz) << where;
                EXPECT_EQ(split.indptr, one.indptr) << where;
                EXPECT_EQ(split.indices, one.indices) << where;
                EXPECT_EQ(
                    std::memcmp(split.data.data(), one.data.data(), one.nnz * sizeof(Complex)), 0)
                    << where;
            }
        }
    }
}

TEST(PauliLincomb, OperatorMatrixIsTheSameForEverySplit) {
    std::mt19937_64 rng(11);
    const std::uint64_t n = 6;
    // Twelve strings drawn from five (repeats, and x words shared by different strings), Z on
    // the last qubit; then I X X X X X + Z X X X X X, with an x word of its own, which cancels in
    // the columns whose state has qubit 0 set.
    const CmpntList pool = random_list(rng, n, 5);
    CmpntList list(mode::Qubits::from_count(n));
    list.table_mut().resize(14);
    for (std::uint64_t i = 0; i < 12; ++i) {
        for (std::uint64_t k = 0; k < n; ++k)
            list.set_pauli_unchecked(i, k, pool.get_pauli_unchecked(rng() % 5, k));
        list.set_pauli_unchecked(i, n - 1, PauliMatrix::Z);
    }
    for (std::uint64_t k = 1; k < n; ++k) {
        list.set_pauli_unchecked(12, k, PauliMatrix::X);
        list.set_pauli_unchecked(13, k, PauliMatrix::X);
    }
    list.set_pauli_unchecked(13, 0, PauliMatrix::Z);
    RealVec reals;
    ComplexVec complexes;
    for (int t = 0; t < 12; ++t) {
        const double values[] = {-1.0, 0.0, -0.0, 1.0, 0.5};
        reals.push(values[rng() % 5]);
        complexes.push(Complex(values[rng() % 5], values[rng() % 5]));
    }
    for (int t = 12; t < 14; ++t) {
        reals.push(0.5);
        complexes.push(Complex(0.5, -2.0));
    }
    check_splits<std::int32_t>(list, reals);
    check_splits<std::int64_t>(list, reals);
    check_splits<std::int32_t>(list, complexes);
    check_splits<std::int64_t>(list, complexes);
}

// The matrix column by column, straight from the strings: in each column every term in turn
// adds i^k c to the entry of the row it reaches (k from the string's Y and Z positions on the
// column's state); the first contribution creates the entry, even a zero, and a sum that cancels
// to exactly zero drops it until a later term creates it again. Rows list their entries in
// increasing column order.
template <class I, class V>
std::tuple<std::vector<I>, std::vector<I>, std::vector<Complex>> column_reference(
    const CmpntList& list, const V& coeffs, bool big_endian) {
    const std::uint64_t n = list.n_qubit(), dim = std::uint64_t(1) << n;
    const std::uint64_t n_term = std::min(list.len(), coeffs.len());
    auto index = [&](std::uint64_t state) {
        return big_endian ? reverse_low_bits(state, n) : state;
    };
    // Per term: the positions it flips (X, Y), its Y positions and its Z positions.
    std::vector<std::uint64_t> flips(n_term), ys(n_term), zs(n_term);
    for (std::uint64_t t = 0; t < n_term; ++t) {
        for (std::uint64_t q = 0; q < n; ++q) {
            const PauliMatrix p = list.get_pauli_unchecked(t, q);
            const std::uint64_t bit = std::uint64_t(1) << q;
            if (p == PauliMatrix::X || p == PauliMatrix::Y) flips[t] |= bit;
            if (p == PauliMatrix::Y) ys[t] |= bit;
            if (p == PauliMatrix::Z) zs[t] |= bit;
        }
    }
    std::vector<std::vector<std::pair<I, Complex>>> rows(dim);
    std::vector<Complex> sums(dim);
    std::vector<int> present(dim);
    for (std::uint64_t c = 0; c < dim; ++c) {
        const std::uint64_t s = index(c);
        std::ranges::fill(present, 0);
        std::vector<std::uint64_t> reached;
        for (std::uint64_t t = 0; t < n_term; ++t) {
            const std::uint64_t ket = s ^ flips[t];
            // Y: i on |0>, -i on |1>; Z: -1 on |1>.
            const auto k =
                static_cast<unsigned>(std::popcount(ys[t] & ~s) + 3 * std::popcount(ys[t] & s) +
                                      2 * std::popcount(zs[t] & s));
            const double re = unit[k % 4].real(), im = unit[k % 4].imag();
            Complex v;
            if constexpr (std::is_same_v<typename V::Elem, double>) {
                const double a = coeffs.get_unchecked(t);
                v = Complex(re * a, im * a);
            } else {
                const Complex a = coeffs.get_unchecked(t);
                v = Complex(re * a.real() - im * a.imag(), im * a.real() + re * a.imag());
            }
            const std::uint64_t r = index(ket);
            if (!present[r]) {
                sums[r] = v;
                present[r] = 1;
                reached.push_back(r);
            } else {
                const bool was_zero = sums[r] == 0.0;
                sums[r] += v;
                if (!was_zero && sums[r] == 0.0) present[r] = 0;
            }
        }
        for (const std::uint64_t r : reached) {
            if (!present[r]) continue;
            present[r] = 0;  // a row reached twice is listed once
            rows[r].emplace_back(static_cast<I>(c), sums[r]);
        }
    }
    std::vector<I> indptr{0}, indices;
    std::vector<Complex> data;
    for (const auto& row : rows) {
        for (const auto& [c, v] : row) {
            indices.push_back(c);
            data.push_back(v);
        }
        indptr.push_back(static_cast<I>(indices.size()));
    }
    return {indptr, indices, data};
}

// The row fill against the column-by-column reference, to the bit, on random operators: strings
// drawn from a small pool (few x words, repeats whose sums cancel or start again after cancelling)
// or from all strings (many x words), coefficients among 0, -0, +-1, +-1/2 and random ones.
template <class I, class V>
void check_against_columns(std::mt19937_64& rng, std::uint64_t n, std::uint64_t n_term,
                           std::uint64_t pool_size) {
    const CmpntList pool = random_list(rng, n, pool_size);
    CmpntList list(mode::Qubits::from_count(n));
    list.table_mut().resize(n_term);
    V coeffs;
    auto value = [&]() {
        const double values[] = {0.0, -0.0, 1.0, -1.0, 0.5, -0.5};
        if (rng() % 4 == 0) return std::uniform_real_distribution<double>(-1, 1)(rng);
        return values[rng() % 6];
    };
    for (std::uint64_t t = 0; t < n_term; ++t) {
        const std::uint64_t from = rng() % pool_size;
        for (std::uint64_t q = 0; q < n; ++q)
            list.set_pauli_unchecked(t, q, pool.get_pauli_unchecked(from, q));
        if constexpr (std::is_same_v<typename V::Elem, Complex>) {
            const double re = value();
            coeffs.push(Complex(re, value()));
        } else {
            coeffs.push(value());
        }
    }
    const auto plan = plan_sparse(list, coeffs);
    ASSERT_TRUE(plan.has_value());
    for (const bool big_endian : {false, true}) {
        const auto [indptr, indices, data] = column_reference<I>(list, coeffs, big_endian);
        for (const SparseSplit split : {SparseSplit{1, 1}, SparseSplit{2, 2}, SparseSplit{3, 7}}) {
            std::vector<I> out_indptr(plan->dim + 1), out_indices(plan->capacity());
            std::vector<Complex> out_data(plan->capacity());
            const std::uint64_t nnz = fill_sparse(
                *plan, big_endian, CsrSpans<I>{out_indptr, out_indices, out_data}, split);
            const auto where = ::testing::Message() << n << " qubits, " << n_term << " terms, "
                                                    << big_endian << " " << split.n_blocks;
            ASSERT_EQ(nnz, indices.size()) << where;
            EXPECT_EQ(out_indptr, indptr) << where;
            out_indices.resize(nnz);
            EXPECT_EQ(out_indices, indices) << where;
            // (memcmp may not be handed the null pointer of an empty vector, even for 0 bytes)
            if (nnz != 0) {
                EXPECT_EQ(std::memcmp(out_data.data(), data.data(), nnz * sizeof(Complex)), 0)
                    << where;
            }
        }
    }
}

TEST(PauliLincomb, OperatorMatrixRowByRowMatchesColumnByColumn) {
    std::mt19937_64 rng(5);
    for (std::uint64_t n = 0; n <= 10; ++n) {
        for (int round = 0; round < (n <= 6 ? 12 : 3); ++round) {
            const std::uint64_t n_term = rng() % 40;
            const std::uint64_t pool_size = std::vector<std::uint64_t>{1, 2, 4, 64}[rng() % 4];
            check_against_columns<std::int32_t, RealVec>(rng, n, n_term, pool_size);
            check_against_columns<std::int64_t, RealVec>(rng, n, n_term, pool_size);
            check_against_columns<std::int32_t, ComplexVec>(rng, n, n_term, pool_size);
            check_against_columns<std::int64_t, ComplexVec>(rng, n, n_term, pool_size);
        }
    }
    // Hundreds of x words on 12 qubits: the rows share the walk through the trie's upper levels
    // in runs, and take their order below it from the table of their low bits.
    check_against_columns<std::int32_t, RealVec>(rng, 12, 160, 150);
    check_against_columns<std::int64_t, ComplexVec>(rng, 12, 160, 150);
}

TEST(PauliLincomb, SmallMatricesAreNotSplit) {
    std::mt19937_64 rng(13);
    const RealVec coeffs = [] {
        RealVec v;
        for (int t = 0; t < 64; ++t) v.push(1.0);
        return v;
    }();
    // 2^10 columns by 64 terms: too little work for threads; 2^16 columns: split.
    const auto small = plan_sparse(random_list(rng, 10, 64), coeffs);
    EXPECT_EQ(split_sparse(*small, 8).n_blocks, 1u);
    const auto large = plan_sparse(random_list(rng, 16, 64), coeffs);
    EXPECT_EQ(split_sparse(*large, 1).n_blocks, 1u);
    const SparseSplit split = split_sparse(*large, 3);
    EXPECT_EQ(split.n_threads, 3u);
    EXPECT_TRUE(std::has_single_bit(split.n_blocks));
    EXPECT_GE(split.n_blocks, 3 * split.n_threads);
    EXPECT_LE(split.n_blocks, large->dim);
    // Never more blocks than columns.
    const auto narrow = plan_sparse(random_list(rng, 2, 64), coeffs);
    EXPECT_LE(split_sparse(*narrow, 200).n_blocks, 4u);
}

TEST(PauliLincomb, StringMatrixByDoublingAgainstElements) {
    std::mt19937_64 rng(9);
    const std::uint64_t n = 7, dim = 128;
    const CmpntList list = random_list(rng, n, 6);
    for (std::uint64_t i = 0; i < 6; ++i) {
        for (const bool big_endian : {false, true}) {
            std::vector<std::int64_t> indptr(dim + 1), indices(dim);
            std::vector<Complex> data(dim);
            EXPECT_EQ(fill_cmpnt_sparse(list, i, big_endian,
                                        CsrSpans<std::int64_t>{indptr, indices, data}),
                      dim);
            for (std::uint64_t r = 0; r < dim; ++r) {
                EXPECT_EQ(indptr[r], r);
                const std::uint64_t rl = big_endian ? reverse_low_bits(r, n) : r;
                const std::uint64_t cl = big_endian ? reverse_low_bits(indices[r], n) : indices[r];
                EXPECT_NE(string_element(list, i, rl, cl), 0.0);
                EXPECT_EQ(data[r], string_element(list, i, rl, cl));
            }
        }
    }
}

TEST(PauliLincomb, MatricesRefuse64Qubits) {
    const CmpntList list(mode::Qubits::from_count(64));
    const auto dim = matrix_dim(list);
    ASSERT_FALSE(dim.has_value());
    EXPECT_EQ(dim.error(), (OutOfBounds{64, 64, container::Dimension::Element}));
    EXPECT_FALSE(plan_sparse(list, RealVec{}).has_value());
    EXPECT_EQ(saturating_mul(std::uint64_t(1) << 63, 3), UINT64_MAX);
}

}  // namespace
}  // namespace tovu::qubit::pauli::sparse_matrix
