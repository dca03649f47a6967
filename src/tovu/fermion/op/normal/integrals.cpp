#include "tovu/fermion/op/normal/integrals.hpp"

#include <complex>
#include <vector>

#include "tovu/utils/interrupt.hpp"

namespace tovu::fermion::op::normal::integrals {

namespace {

// <pq|rs> over the n orbitals of the arrays, in physicists' order and row-major, so that the
// two-body loop reads two blocks of n^2 values per (p, q): the arrays' own storage when they are
// given so, else a copy of the chemists' (pr|qs) rearranged.
template <class T>
std::span<const T> physicist_order(std::span<const T> two, std::uint64_t n, bool physicist,
                                   std::vector<T>& copy) {
    if (physicist) return two;
    copy.resize(two.size());
    utils::InterruptPoll poll;
    for (std::uint64_t p = 0; p < n; ++p)
        for (std::uint64_t q = 0; q < n; ++q)
            for (std::uint64_t r = 0; r < n; ++r) {
                poll.steps(n);
                for (std::uint64_t s = 0; s < n; ++s)
                    copy[((p * n + q) * n + r) * n + s] = two[((p * n + r) * n + q) * n + s];
            }
    return copy;
}

// Calls emit(c, cre, ann) for every term with a non-zero coefficient, in the order of the header;
// cre and ann are lists of at most two modes.
//
// a+_P a+_Q a_R a_S (P < Q, R < S) is reached by four index orders of a+_p a+_q a_s a_r:
// (P, Q, S, R) and (Q, P, R, S) give it with sign +1, (P, Q, R, S) and (Q, P, S, R) with -1, each
// with half its integral. Over spatial orbitals an integral is non-zero only where electron 1
// keeps its spin (P with the annihilated mode it pairs with) and so does electron 2.
template <class T, class Emit>
void for_each_term(T constant, std::span<const T> one_body, std::span<const T> g, Layout layout,
                   Emit&& emit) {
    const std::uint64_t n = layout.n_orbital;
    const bool spatial = !layout.spin_orbitals;
    const std::uint64_t m = spatial ? 2 * n : n;
    // Orbital and spin of a mode.
    const auto orb = [&](std::uint64_t k) { return spatial ? k / 2 : k; };
    const auto spin = [&](std::uint64_t k) { return spatial ? k % 2 : 0; };
    constexpr std::uint64_t none = ~std::uint64_t(0);
    if (constant != T(0)) emit(constant, none, none, none, none);
    utils::InterruptPoll poll;
    for (std::uint64_t p = 0; p < m; ++p) {
        for (std::uint64_t q = 0; q < m; ++q) {
            poll.step();
            if (spin(p) != spin(q)) continue;
            if (const T c = one_body[orb(p) * n + orb(q)]; c != T(0)) emit(c, p, none, q, none);
        }
    }
    for (std::uint64_t p = 0; p < m; ++p) {
        for (std::uint64_t q = p + 1; q < m; ++q) {
            // The blocks <pq|..> and <qp|..>, n^2 values each.
            const T* gpq = g.data() + (orb(p) * n + orb(q)) * n * n;
            const T* gqp = g.data() + (orb(q) * n + orb(p)) * n * n;
            const bool same = spin(p) == spin(q);
            for (std::uint64_t r = 0; r < m; ++r) {
                poll.steps(m);
                const std::uint64_t ro = orb(r);
                if (!spatial) {
                    for (std::uint64_t s = r + 1; s < m; ++s) {
                        const T c = ((gpq[s * n + ro] + gqp[ro * n + s]) -
                                     (gpq[ro * n + s] + gqp[s * n + ro])) *
                                    0.5;
                        if (c != T(0)) emit(c, p, q, r, s);
                    }
                } else if (same) {
                    // All four spins equal: every order contributes.
                    if (spin(r) != spin(p)) continue;
                    for (std::uint64_t s = r + 2; s < m; s += 2) {
                        const std::uint64_t so = s / 2;
                        const T c = ((gpq[so * n + ro] + gqp[ro * n + so]) -
                                     (gpq[ro * n + so] + gqp[so * n + ro])) *
                                    0.5;
                        if (c != T(0)) emit(c, p, q, r, s);
                    }
                } else {
                    // Opposite spins: s has the spin r lacks, and exactly one pair of orders
                    // keeps both electrons' spins.
                    for (std::uint64_t s = r + 1; s < m; s += 2) {
                        const std::uint64_t so = s / 2;
                        const T c = spin(s) == spin(p)
                                        ? (gpq[so * n + ro] + gqp[ro * n + so]) * 0.5
                                        : (gpq[ro * n + so] + gqp[so * n + ro]) * -0.5;
                        if (c != T(0)) emit(c, p, q, r, s);
                    }
                }
            }
        }
    }
}

}  // namespace

// Two passes over the same arithmetic: the first counts the terms, so the rows and coefficients
// are allocated once (fresh rows are zero) and the second writes each term's bits straight into
// its row.
template <class V>
std::pair<CmpntList, V> from_integrals(typename V::Elem constant,
                                       std::span<const typename V::Elem> one_body,
                                       std::span<const typename V::Elem> two_body, Layout layout) {
    using T = typename V::Elem;
    std::vector<T> copy;
    const std::span<const T> g =
        physicist_order(two_body, layout.n_orbital, layout.physicist, copy);
    std::uint64_t count = 0;
    for_each_term(constant, one_body, g, layout,
                  [&](T, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t) { ++count; });
    const std::uint64_t m = layout.spin_orbitals ? layout.n_orbital : 2 * layout.n_orbital;
    CmpntList out(mode::Modes::from_count(m));
    out.table_mut().resize(count);
    V coeffs;
    coeffs.resize(count);
    const std::uint64_t half = out.n_word();
    std::uint64_t* words = out.table_mut().words.data();
    const std::uint64_t width = out.table().width;
    std::uint64_t row = 0;
    const auto set = [](std::uint64_t* half_row, std::uint64_t k) {
        if (k != ~std::uint64_t(0)) half_row[k / 64] |= std::uint64_t(1) << (k % 64);
    };
    for_each_term(constant, one_body, g, layout,
                  [&](T c, std::uint64_t p, std::uint64_t q, std::uint64_t r, std::uint64_t s) {
                      std::uint64_t* at = words + row * width;
                      set(at, p);
                      set(at, q);
                      set(at + half, r);
                      set(at + half, s);
                      coeffs.set_unchecked(row++, c);
                  });
    TOVU_ASSERT(row == count);
    return {std::move(out), std::move(coeffs)};
}

template std::pair<CmpntList, container::coeffs::RealVec> from_integrals(double,
                                                                         std::span<const double>,
                                                                         std::span<const double>,
                                                                         Layout);
template std::pair<CmpntList, container::coeffs::ComplexVec> from_integrals(
    std::complex<double>, std::span<const std::complex<double>>,
    std::span<const std::complex<double>>, Layout);

}  // namespace tovu::fermion::op::normal::integrals
