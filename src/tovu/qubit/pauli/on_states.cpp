/*
 * Applies Pauli strings to computational-basis states and takes matrix elements between
 * combinations of such states. `image` is the shared kernel: it writes the flipped state and
 * returns the power of i, and `phased` turns that power into a factor on a coefficient. `apply`
 * runs operator terms in the outer loop and state terms in the inner loop, building each image in
 * one scratch row and adding it into the output's map. `mat_elem` builds a `PresortedOp` once,
 * then, for each bra–ket pair, looks up only the strings whose X word is the XOR of the two
 * states.
 */
#include "tovu/qubit/pauli/on_states.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "tovu/container/map.hpp"
#include "tovu/container/quicksort.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::qubit::pauli::on_states {

namespace wi = container::word_iters;
using container::coeffs::ComplexVec;
using container::coeffs::RealVec;

namespace {

// i^k times c.
Complex phased(std::uint8_t k, Complex c) {
    // Multiplying by i rotates (a, b) to (-b, a); for example, c = (2, 3) with k = 1 gives (-3,
    // 2), and k = 3 gives (3, -2).
    switch (k & 3) {
        case 1:
            return {-c.imag(), c.real()};
        case 2:
            return -c;
        case 3:
            return {c.imag(), -c.real()};
        default:
            return c;
    }
}

// The image of state row `s` under string (x, z) into `out`, over the words the string has (the
// state's other words are copied); answers k.
std::uint8_t image(std::span<const std::uint64_t> x, std::span<const std::uint64_t> z,
                   std::span<const std::uint64_t> s, std::span<std::uint64_t> out) {
    // `out` may be the very row `s`, as in `imul_by_op`; word i of `s` is read before `out[i]` is
    // written.
    const std::size_t w = std::min(x.size(), s.size());
    // Each word adds at most 3 and the sum is reduced mod 4 only at the end.
    unsigned k = 0;
    for (std::size_t i = 0; i < w; ++i) {
        k += mul_op_state_phase_u64(x[i], z[i], s[i]);
        out[i] = s[i] ^ x[i];
    }
    for (std::size_t i = w; i < s.size(); ++i) out[i] = s[i];
    return static_cast<std::uint8_t>(k & 3);
}

}  // namespace

std::string OnStatesError::display() const {
    switch (what) {
        case Kind::WiderOperator:
            return "The operator acts on more qubits than the states have.";
        case Kind::OutputRegister:
            return "The output states have a different number of qubits than the input states.";
        case Kind::WideMatElem:
            return "Matrix elements need operators and states of at most 64 qubits.";
        case Kind::EmptyState:
            return "Matrix elements need states of at least one qubit.";
    }
    return {};
}

std::uint8_t imul_by_op(State& states, std::uint64_t i_state, const CmpntList& paulis,
                        std::uint64_t i_pauli) {
    // The row is both source and destination, so the component is updated in place.
    const auto row = states.table_mut().row_mut(i_state);
    return image(paulis.x_row(i_pauli), paulis.z_row(i_pauli), row, row);
}

template <class V>
Result<void, OnStatesError> apply(const CmpntList& paulis, const V& coeffs, const State& states,
                                  const V& state_coeffs,
                                  wi::term_set::TermSet<State, ComplexVec>& out) {
    // A string bit above the states' last qubit would land outside their rows.
    if (paulis.n_qubit() > states.n_qubit())
        return unexpected(OnStatesError{OnStatesError::Kind::WiderOperator});
    // The images have the states' width and are inserted into `out`, so `out` must use the same
    // register.
    if (out.cmpnts.n_qubit() != states.n_qubit())
        return unexpected(OnStatesError{OnStatesError::Kind::OutputRegister});
    const std::uint64_t n_op = std::min(paulis.len(), coeffs.len());
    const std::uint64_t n_state = std::min(states.len(), state_coeffs.len());
    // The scratch row has the states' full width, so `image` fills every word, including those the
    // string does not reach.
    std::vector<std::uint64_t> scratch(states.table().width);
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n_op; ++i) {
        const auto x = paulis.x_row(i), z = paulis.z_row(i);
        const Complex c = coeffs.get_unchecked(i);
        for (std::uint64_t j = 0; j < n_state; ++j) {
            poll.step();
            const std::uint8_t k = image(x, z, states.table().row(j), scratch);
            // With `RealVec`, the coefficients convert to `Complex`, so real inputs still give
            // complex products.
            const Complex value = wi::times(phased(k, c), Complex(state_coeffs.get_unchecked(j)));
            // `scratch` is overwritten for every pair, so the addition must use it before the next
            // image is built.
            wi::lincomb::scaled_iadd_u64it(out, scratch, value);
        }
    }
    return {};
}

template <class V>
Result<typename V::Elem, OnStatesError> mat_elem(const CmpntList& paulis, const V& coeffs,
                                                 const State& bra, const V& bra_coeffs,
                                                 const State& ket, const V& ket_coeffs) {
    using Elem = typename V::Elem;
    // Every state below is read through word 0 only, which holds at most 64 qubits.
    if (paulis.n_qubit() > 64 || bra.n_qubit() > 64 || ket.n_qubit() > 64)
        return unexpected(OnStatesError{OnStatesError::Kind::WideMatElem});
    // A state of zero qubits has no word 0 to read.
    if (bra.n_qubit() == 0 || ket.n_qubit() == 0)
        return unexpected(OnStatesError{OnStatesError::Kind::EmptyState});
    Elem sum{};
    const std::uint64_t n_op = std::min(paulis.len(), coeffs.len());
    const std::uint64_t n_bra = std::min(bra.len(), bra_coeffs.len());
    const std::uint64_t n_ket = std::min(ket.len(), ket_coeffs.len());
    // No pair contributes, so zero is returned without sorting the operator.
    if (n_op == 0 || n_bra == 0 || n_ket == 0) return sum;
    const PresortedOp<V> op(paulis, coeffs);
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n_bra; ++i) {
        const std::uint64_t b = bra.table().row(i)[0];
        const Elem bc = bra_coeffs.get_unchecked(i);
        for (std::uint64_t j = 0; j < n_ket; ++j) {
            poll.step();
            const Elem v = op.elem(b, ket.table().row(j)[0]);
            if constexpr (std::is_same_v<Elem, double>) {
                sum += v * bc * ket_coeffs.get_unchecked(j);
            } else {
                // Only complex bra coefficients are conjugated; the real form multiplies them as
                // they are.
                sum += v * std::conj(bc) * ket_coeffs.get_unchecked(j);
            }
        }
    }
    return sum;
}

// The operator itself is never reordered: the first n_op strings are copied and sorted through a
// permutation.
template <class V>
PresortedOp<V>::PresortedOp(const CmpntList& paulis, const V& coeffs) {
    const std::uint64_t n_op = std::min(paulis.len(), coeffs.len());
    // The copy is cut to `n_op` rows so that the permutation covers only the terms that have
    // coefficients.
    CmpntList terms = paulis;
    terms.table_mut().resize(n_op);
    const std::vector<std::uint64_t> order = container::quicksort::sorted_permutation(terms, true);
    // With zero words, every term gets X and Z words of 0 and acts as the identity.
    const bool has_word = paulis.n_word() != 0;
    x_.resize(n_op);
    z_.resize(n_op);
    c_.resize(n_op);
    first_.reserve(n_op);
    for (std::uint64_t p = 0; p < n_op; ++p) {
        x_[p] = has_word ? terms.x_row(order[p])[0] : 0;
        z_[p] = has_word ? terms.z_row(order[p])[0] : 0;
        c_[p] = coeffs.get_unchecked(order[p]);
        // `try_emplace` keeps the first position of each X word; after sorting, that is where its
        // run of equal X words starts.
        first_.try_emplace(x_[p], p);
    }
}

template <class V>
typename PresortedOp<V>::Elem PresortedOp<V>::elem(std::uint64_t b, std::uint64_t t) const {
    Elem v{};
    // A string maps t to t XOR x, so only strings with x = b XOR t can reach b.
    const std::uint64_t x = b ^ t;
    const auto found = first_.find(x);
    if (found == first_.end()) return v;
    // The run ends at the first sorted term with a different X word.
    for (std::uint64_t p = found->second; p < x_.size() && x_[p] == x; ++p) {
        // The phase depends on the ket t that the string acts on, not on b.
        const std::uint8_t k = mul_op_state_phase_u64(x, z_[p], t);
        if constexpr (std::is_same_v<Elem, double>) {
            // A phase of i or -i has no real value: such a term adds nothing.
            if (k == 0) v += c_[p];
            // k = 2 is the factor -1.
            if (k == 2) v -= c_[p];
        } else {
            v += phased(k, c_[p]);
        }
    }
    return v;
}

template class PresortedOp<RealVec>;
template class PresortedOp<ComplexVec>;

template Result<void, OnStatesError> apply(const CmpntList&, const RealVec&, const State&,
                                           const RealVec&,
                                           wi::term_set::TermSet<State, ComplexVec>&);
template Result<void, OnStatesError> apply(const CmpntList&, const ComplexVec&, const State&,
                                           const ComplexVec&,
                                           wi::term_set::TermSet<State, ComplexVec>&);
template Result<double, OnStatesError> mat_elem(const CmpntList&, const RealVec&, const State&,
                                                const RealVec&, const State&, const RealVec&);
template Result<Complex, OnStatesError> mat_elem(const CmpntList&, const ComplexVec&, const State&,
                                                 const ComplexVec&, const State&,
                                                 const ComplexVec&);

}  // namespace tovu::qubit::pauli::on_states
