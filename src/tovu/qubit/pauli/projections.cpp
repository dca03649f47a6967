/*
 * Builds dense row-major matrices of a Pauli operator restricted to a subspace. The orthogonal
 * form refuses any repeated basis state, then reads word 0 of each state and asks a PresortedOp
 * for every needed element. The non-orthogonal form sums coefficient-weighted elements over each
 * pair of vectors. It finds the overlap by looking up each term of v_b in v_a's map. Both fill
 * only the lower triangle of H when the coefficients make it Hermitian, and both poll for
 * interrupts inside their inner loops.
 */
#include "tovu/qubit/pauli/projections.hpp"

#include <algorithm>
#include <complex>
#include <new>

#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/hash.hpp"
#include "tovu/container/word_iters/set.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::qubit::pauli::projections {

namespace wi = container::word_iters;
using container::coeffs::ComplexVec;
using container::coeffs::RealVec;
using on_states::PresortedOp;

namespace {

// On doubles conjugation is the identity, so one template serves both element types and the
// mirrored entry is a plain copy.
template <class E>
E conj(E v) {
    if constexpr (std::is_same_v<E, double>) {
        return v;
    } else {
        return std::conj(v);
    }
}

// Whether the operator's matrix is Hermitian by construction, so the upper triangle mirrors the
// lower: real coefficients (and at least one), or complex ones with no imaginary part.
template <class V>
bool hermitian(const V& coeffs) {
    if (coeffs.len() == 0) return false;
    if constexpr (std::is_same_v<typename V::Elem, double>) {
        return true;
    } else {
        // Pauli strings are Hermitian, so only real weights keep the sum Hermitian; a single
        // coefficient such as 1+2i forces the full square.
        for (std::uint64_t i = 0; i < coeffs.len(); ++i)
            if (coeffs.get_unchecked(i).imag() != 0.0) return false;
        return true;
    }
}

// d-by-d zeros; a d whose square no memory could hold is refused as an allocation failure.
template <class E>
std::vector<E> square(std::uint64_t d) {
    // Sizes above 2^32 are thrown as bad_alloc before d * d is formed.
    if (d > (std::uint64_t(1) << 32)) throw std::bad_alloc();
    return std::vector<E>(d * d, E{});
}

// The operator of at most 64 qubits, states of 1 to 64 qubits (word 0 of each is read).
std::optional<OnStatesError> kernel_shape(const CmpntList& paulis, const State& states) {
    // Elements are read from word 0 alone, which holds at most 64 qubits.
    if (paulis.n_qubit() > 64 || states.n_qubit() > 64)
        return OnStatesError{OnStatesError::Kind::WideMatElem};
    // A register of zero qubits has no word 0 to read.
    if (states.n_qubit() == 0) return OnStatesError{OnStatesError::Kind::EmptyState};
    return std::nullopt;
}

template <class V>
std::uint64_t n_terms(const SubspaceVec<V>& v) {
    // A vector with 5 states and 3 coefficients contributes only its first 3 terms.
    return std::min(v.cmpnts.len(), v.coeffs.len());
}

}  // namespace

// Each component is hashed over its words; a match against an earlier one is counted and not
// inserted, so only first occurrences enter the map. States A, B, A, A give 2.
std::uint64_t find_duplicates(const State& list) {
    container::Map seen;
    std::uint64_t count = 0;
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < list.len(); ++i) {
        poll.step();
        const auto words = wi::elem_u64it(list, i);
        const std::uint64_t h = container::hash_u64it(words);
        if (wi::set::lookup_in(list, seen, words, h)) {
            ++count;
        } else {
            seen.insert(h, i);
        }
    }
    return count;
}

template <class V>
Result<std::vector<typename V::Elem>, ProjectionError> mat_ortho_projected(const CmpntList& paulis,
                                                                           const V& coeffs,
                                                                           const State& subspace) {
    using E = typename V::Elem;
    // Duplicates are checked first, so even an empty result is refused when the list repeats.
    if (find_duplicates(subspace) != 0) return unexpected(ProjectionError{SubspaceNonorthogonal{}});
    const std::uint64_t d = subspace.len();
    auto m = square<E>(d);
    // An empty subspace returns the 0-by-0 matrix before the shape check, which would refuse it as
    // empty.
    if (d == 0) return m;
    if (auto bad = kernel_shape(paulis, subspace)) return unexpected(ProjectionError{*bad});
    const PresortedOp<V> op(paulis, coeffs);
    const bool mirror = hermitian(coeffs);
    utils::InterruptPoll poll;
    for (std::uint64_t a = 0; a < d; ++a) {
        const std::uint64_t s_a = subspace.table().row(a)[0];
        // With mirroring, row a stops at the diagonal; d = 3 computes 6 of the 9 entries.
        const std::uint64_t n_b = mirror ? a + 1 : d;
        for (std::uint64_t b = 0; b < n_b; ++b) {
            poll.step();
            const E v = op.elem(s_a, subspace.table().row(b)[0]);
            m[a * d + b] = v;
            if (mirror && b != a) m[b * d + a] = conj(v);
        }
    }
    return m;
}

template <class V>
Result<std::pair<std::vector<typename V::Elem>, std::vector<typename V::Elem>>, ProjectionError>
mat_nonortho_projected(const CmpntList& paulis, const V& coeffs,
                       std::span<const SubspaceVec<V>> subspace) {
    using E = typename V::Elem;
    const std::uint64_t d = subspace.size();
    auto h = square<E>(d);
    auto s = square<E>(d);
    // Vectors with no terms are never read, so their shape is not checked.
    for (const auto& v : subspace) {
        if (n_terms(v) == 0) continue;
        if (auto bad = kernel_shape(paulis, v.cmpnts)) return unexpected(ProjectionError{*bad});
    }
    const PresortedOp<V> op(paulis, coeffs);
    const bool mirror = hermitian(coeffs);
    utils::InterruptPoll poll;
    for (std::uint64_t a = 0; a < d; ++a) {
        const SubspaceVec<V>& va = subspace[a];
        const std::uint64_t na = n_terms(va);
        // Indexes v_a's states so that the overlap can find v_b's terms in it.
        const wi::set::View<State> index{va.cmpnts, va.map};
        for (std::uint64_t b = 0; b < d; ++b) {
            const SubspaceVec<V>& vb = subspace[b];
            const std::uint64_t nb = n_terms(vb);
            if (!mirror || b <= a) {
                E sum{};
                for (std::uint64_t i = 0; i < na; ++i) {
                    const std::uint64_t bra = va.cmpnts.table().row(i)[0];
                    // The bra's coefficient is conjugated, as <v_a| requires.
                    const E ca = conj(va.coeffs.get_unchecked(i));
                    for (std::uint64_t j = 0; j < nb; ++j) {
                        poll.step();
                        sum += ca * vb.coeffs.get_unchecked(j) *
                               op.elem(bra, vb.cmpnts.table().row(j)[0]);
                    }
                }
                h[a * d + b] = sum;
                if (mirror && b != a) h[b * d + a] = conj(sum);
            }
            // The overlap is always Hermitian, so only its lower triangle is computed, whatever
            // the coefficients.
            if (b <= a) {
                // The overlap through v_a's map: terms of v_b that v_a lacks add nothing.
                E overlap{};
                for (std::uint64_t j = 0; j < nb; ++j) {
                    poll.step();
                    const auto k = index.lookup(wi::elem_u64it(vb.cmpnts, j));
                    // A match at a position beyond v_a's coefficient count has no coefficient and
                    // adds nothing.
                    if (!k || *k >= na) continue;
                    overlap += conj(va.coeffs.get_unchecked(*k)) * vb.coeffs.get_unchecked(j);
                }
                s[a * d + b] = overlap;
                if (b != a) s[b * d + a] = conj(overlap);
            }
        }
    }
    return std::pair{std::move(h), std::move(s)};
}

// Only the real and complex coefficient vectors are instantiated.
template Result<std::vector<double>, ProjectionError> mat_ortho_projected(const CmpntList&,
                                                                          const RealVec&,
                                                                          const State&);
template Result<std::vector<std::complex<double>>, ProjectionError> mat_ortho_projected(
    const CmpntList&, const ComplexVec&, const State&);
template Result<std::pair<std::vector<double>, std::vector<double>>, ProjectionError>
mat_nonortho_projected(const CmpntList&, const RealVec&, std::span<const SubspaceVec<RealVec>>);
template Result<std::pair<std::vector<std::complex<double>>, std::vector<std::complex<double>>>,
                ProjectionError>
mat_nonortho_projected(const CmpntList&, const ComplexVec&,
                       std::span<const SubspaceVec<ComplexVec>>);

}  // namespace tovu::qubit::pauli::projections
