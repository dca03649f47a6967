/*
 * Builds new linear combinations of normal-ordered components from existing ones: products,
 * commutators and anticommutators, adjoints and number operators, plus checks and summaries over a
 * list. Every result is a fresh term set, and every sum goes through its content map, so equal
 * components merge and a coefficient that reaches exactly zero is removed. mul expands each pair
 * of components with the product walk and is the base of the commutator, the anticommutator and
 * the particle-number check. is_hermitian sums the terms and subtracts the output of adjoint.
 */
#include "tovu/fermion/op/normal/lincomb.hpp"

#include <algorithm>
#include <cmath>
#include <complex>

#include "tovu/container/bit_matrix.hpp"
#include "tovu/container/word_iters/set.hpp"
#include "tovu/fermion/op/normal/products.hpp"
#include "tovu/utils/capacity.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::fermion::op::normal::lincomb {

namespace wi = container::word_iters;

template <class V>
Result<TermSet<V>, DifferentSpaces> mul(const CmpntList& out, const CmpntList& lhs,
                                        const V& lhs_coeffs, const CmpntList& rhs,
                                        const V& rhs_coeffs) {
    // The three spaces are compared before anything is built, so a mismatch returns at once and no
    // product is formed.
    if (!(out.modes() == lhs.modes() && out.modes() == rhs.modes()))
        return unexpected(DifferentSpaces{});
    TermSet<V> product(out.empty_clone());
    // Terms without a coefficient, or coefficients without a term, are skipped: a list of 5
    // components with 3 coefficients contributes only its first 3 terms.
    const std::uint64_t n_lhs = std::min(lhs.len(), lhs_coeffs.len());
    const std::uint64_t n_rhs = std::min(rhs.len(), rhs_coeffs.len());
    // The helper and the scratch events are made once and refilled by every mul_cmpnts_into call,
    // so their buffers are reused across all pairs.
    products::ProductHelper terms(lhs.modes());
    products::Scratch scratch;
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n_lhs; ++i) {
        const auto a = lhs_coeffs.get_unchecked(i);
        for (std::uint64_t j = 0; j < n_rhs; ++j) {
            poll.step();
            products::mul_cmpnts_into(terms, scratch, lhs, i, rhs, j);
            // A vanishing component product leaves the helper with no rows, and the coefficient
            // product is then not formed.
            if (terms.len() == 0) continue;
            const auto c = a * rhs_coeffs.get_unchecked(j);
            for (std::uint64_t t = 0; t < terms.len(); ++t) {
                // terms.minus(t) carries the sign the walk gathered in moving operators into
                // normal order, so each term adds +c or -c.
                wi::lincomb::scaled_iadd_u64it(product, wi::elem_u64it(terms.cmpnts, t),
                                               terms.minus(t) ? -c : c);
            }
        }
    }
    return product;
}

namespace {

double magnitude(double c) { return std::fabs(c); }
// hypot avoids the overflow or underflow of squaring the parts first.
double magnitude(std::complex<double> c) { return std::hypot(c.real(), c.imag()); }
double conjugate(double c) { return c; }
std::complex<double> conjugate(std::complex<double> c) { return std::conj(c); }

// Every term of `from`, scaled, added into `into` through its map.
template <class V>
void add_scaled(TermSet<V>& into, const TermSet<V>& from, typename V::Elem scale) {
    utils::InterruptPoll poll;
    for (std::uint64_t t = 0; t < from.cmpnts.len(); ++t) {
        poll.step();
        wi::lincomb::scaled_iadd_u64it(into, wi::elem_u64it(from.cmpnts, t),
                                       scale * from.coeffs.get_unchecked(t));
    }
}

// Whether every coefficient is at most atol in magnitude; a NaN never is.
template <class V>
bool all_within(const V& coeffs, double atol) {
    // Written as a negated <= so that a NaN magnitude, which compares false, fails the test.
    for (std::uint64_t t = 0; t < coeffs.len(); ++t)
        if (!(magnitude(coeffs.get_unchecked(t)) <= atol)) return false;
    return true;
}

template <class V>
Result<TermSet<V>, DifferentSpaces> with_reversed(const CmpntList& lhs, const V& lhs_coeffs,
                                                  const CmpntList& rhs, const V& rhs_coeffs,
                                                  typename V::Elem scale) {
    // ab is formed over lhs's space and ba over rhs's space; a space mismatch is reported from the
    // first product.
    auto ab = mul(lhs.empty_clone(), lhs, lhs_coeffs, rhs, rhs_coeffs);
    if (!ab) return ab;
    const auto ba = mul(rhs.empty_clone(), rhs, rhs_coeffs, lhs, lhs_coeffs);
    if (!ba) return unexpected(ba.error());
    // With scale -1 this leaves ab - ba, with +1 ab + ba; any term cancelling exactly is dropped
    // by the map.
    add_scaled(*ab, *ba, scale);
    return ab;
}

}  // namespace

template <class V>
Result<TermSet<V>, DifferentSpaces> commutator(const CmpntList& lhs, const V& lhs_coeffs,
                                               const CmpntList& rhs, const V& rhs_coeffs) {
    return with_reversed(lhs, lhs_coeffs, rhs, rhs_coeffs, typename V::Elem(-1));
}

template <class V>
Result<TermSet<V>, DifferentSpaces> anticommutator(const CmpntList& lhs, const V& lhs_coeffs,
                                                   const CmpntList& rhs, const V& rhs_coeffs) {
    return with_reversed(lhs, lhs_coeffs, rhs, rhs_coeffs, typename V::Elem(1));
}

template <class V>
Result<TermSet<V>, ShortCoeffs> adjoint(const CmpntList& cmpnts, const V& coeffs) {
    // Unlike mul, a short coefficient vector is an error here rather than truncated; coefficients
    // beyond cmpnts.len() are ignored.
    if (coeffs.len() < cmpnts.len()) return unexpected(ShortCoeffs{coeffs.len(), cmpnts.len()});
    TermSet<V> out(cmpnts);  // a copy, made adjoint in place below
    // dagger exchanges each row's creation and annihilation sets in place and returns one sign per
    // term.
    const auto signs = out.cmpnts.dagger();
    out.coeffs.reserve(cmpnts.len());
    for (std::uint64_t t = 0; t < cmpnts.len(); ++t) {
        const auto c = conjugate(coeffs.get_unchecked(t));
        // For 2 a+_0 a_1 the single creator and annihilator need no reordering, so the adjoint
        // term is a+_1 a_0 with coefficient 2 (the conjugate of a real value is itself).
        out.coeffs.push(signs.get_unchecked(t).is_minus_one ? -c : c);
    }
    // The terms are kept apart, not merged: the map is left empty, as for any list built term by
    // term without one.
    return out;
}

template <class V>
Result<bool, ShortCoeffs> is_hermitian(const CmpntList& cmpnts, const V& coeffs, double atol) {
    const auto adj = adjoint(cmpnts, coeffs);
    if (!adj) return unexpected(adj.error());
    // The terms summed (a repeated component counts with every occurrence, as in a product),
    // then the adjoint subtracted; exact zeros are dropped as they arise.
    TermSet<V> d(cmpnts.empty_clone());
    utils::InterruptPoll poll;
    for (std::uint64_t t = 0; t < cmpnts.len(); ++t) {
        poll.step();
        // For 2 a+_0 a_1 + 2 a+_1 a_0 this sum holds both terms at 2; subtracting the adjoint
        // terms a+_1 a_0 and a+_0 a_1, each 2, cancels both, leaving no coefficients and so true.
        wi::lincomb::scaled_iadd_u64it(d, wi::elem_u64it(cmpnts, t), coeffs.get_unchecked(t));
    }
    add_scaled(d, *adj, typename V::Elem(-1));
    return all_within(d.coeffs, atol);
}

template <class V>
Result<TermSet<V>, container::OutOfBounds> num_op_from_inds(const mode::Modes& modes,
                                                            std::span<const std::uint64_t> inds) {
    TermSet<V> out{CmpntList(modes)};
    const std::uint64_t n = modes.len();
    // Every index is checked before anything is written, so a failure builds nothing.
    for (const std::uint64_t k : inds)
        if (k >= n) return unexpected(container::OutOfBounds{k, n, container::Dimension::Bit});
    out.cmpnts.table_mut().resize(inds.size());
    for (std::uint64_t t = 0; t < inds.size(); ++t) {
        out.cmpnts.set_unchecked(t, Half::Cre, inds[t], true);
        out.cmpnts.set_unchecked(t, Half::Ann, inds[t], true);
    }
    out.coeffs.values.assign(inds.size(), typename V::Elem(1));
    // The map is filled from each row's hash so that later additions through it find these terms.
    out.map = container::Map::populated(
        inds.size(), [&](std::uint64_t t) { return wi::hash_at_index(out.cmpnts, t); });
    return out;
}

template <class V>
bool conserves_particle_number(const CmpntList& cmpnts, const V& coeffs, double atol) {
    // All modes, so n is the total number operator, the sum of a+_k a_k over every mode.
    std::vector<std::uint64_t> all(cmpnts.n_mode());
    for (std::uint64_t k = 0; k < all.size(); ++k) all[k] = k;
    const auto n = num_op_from_inds<V>(cmpnts.modes(), all);
    TOVU_ASSERT(n.has_value());
    // With no modes n has no terms, the commutator is empty and the check holds.
    const auto c = commutator(cmpnts, coeffs, n->cmpnts, n->coeffs);
    TOVU_ASSERT(c.has_value());  // the number operator lives on the same space
    return all_within(c->coeffs, atol);
}

std::vector<std::uint64_t> active_modes(const CmpntList& cmpnts) {
    std::vector<std::uint64_t> any(cmpnts.n_word(), 0);
    utils::InterruptPoll poll;
    for (std::uint64_t t = 0; t < cmpnts.len(); ++t) {
        poll.step();
        const auto cre = cmpnts.cre_row(t), ann = cmpnts.ann_row(t);
        // A mode counts when it appears in either half of any row.
        for (std::size_t w = 0; w < any.size(); ++w) any[w] |= cre[w] | ann[w];
    }
    // The ORed words are turned into the indices of their set bits, ascending.
    return container::bit_row_to_set(any);
}

std::uint64_t max_n_body(const CmpntList& cmpnts) {
    std::uint64_t most = 0;
    utils::InterruptPoll poll;
    for (std::uint64_t t = 0; t < cmpnts.len(); ++t) {
        poll.step();
        most = std::max(most, cmpnts.count_n_body(t));
    }
    return most;
}

// Explicit instantiations for real and complex coefficients; mul is instantiated separately below.
#define TOVU_NORMAL_LINCOMB(V)                                                               \
    template Result<TermSet<V>, DifferentSpaces> commutator(const CmpntList&, const V&,      \
                                                            const CmpntList&, const V&);     \
    template Result<TermSet<V>, DifferentSpaces> anticommutator(const CmpntList&, const V&,  \
                                                                const CmpntList&, const V&); \
    template Result<TermSet<V>, ShortCoeffs> adjoint(const CmpntList&, const V&);            \
    template Result<bool, ShortCoeffs> is_hermitian(const CmpntList&, const V&, double);     \
    template bool conserves_particle_number(const CmpntList&, const V&, double);             \
    template Result<TermSet<V>, container::OutOfBounds> num_op_from_inds<V>(                 \
        const mode::Modes&, std::span<const std::uint64_t>);
TOVU_NORMAL_LINCOMB(RealVec)
TOVU_NORMAL_LINCOMB(ComplexVec)
#undef TOVU_NORMAL_LINCOMB

template Result<TermSet<RealVec>, DifferentSpaces> mul(const CmpntList&, const CmpntList&,
                                                       const RealVec&, const CmpntList&,
                                                       const RealVec&);
template Result<TermSet<ComplexVec>, DifferentSpaces> mul(const CmpntList&, const CmpntList&,
                                                          const ComplexVec&, const CmpntList&,
                                                          const ComplexVec&);

}  // namespace tovu::fermion::op::normal::lincomb
