#pragma once
// Pauli strings acting on computational-basis states: a string with rows x, z maps the state with
// bits s to the state s XOR x, times i^k. Per qubit, X flips the bit, Z gives -1 on |1>, and Y
// flips the bit with +i on |0> and -i on |1>. On linear combinations: an operator applied to a
// state (accumulated into an output through its map), and matrix elements between two states.
#include <bit>
#include <complex>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/errors.hpp"
#include "tovu/container/map.hpp"
#include "tovu/container/word_iters/terms.hpp"
#include "tovu/qubit/mode.hpp"
#include "tovu/qubit/pauli/cmpnt_list.hpp"
#include "tovu/qubit/state/cmpnt_list.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::qubit::pauli::on_states {

using State = qubit::state::CmpntList;
using Complex = std::complex<double>;

// The power of i that the string (x, z) gives the state word s, over one 64-bit word:
// #(x z ~s) - #(x z s) + 2 #(~x z s), mod 4. Only the parity of the Z count matters.
inline std::uint8_t mul_op_state_phase_u64(std::uint64_t x, std::uint64_t z, std::uint64_t s) {
    const unsigned k = std::popcount(x & z & ~s) + 3 * std::popcount(x & z & s) +
                       2 * (std::popcount(~x & z & s) & 1);
    return static_cast<std::uint8_t>(k & 3);
}

// State component i_state becomes its image under string i_pauli; answers k. Words beyond the
// shorter of the two rows are left as they are (the caller has checked the registers).
std::uint8_t imul_by_op(State& states, std::uint64_t i_state, const CmpntList& paulis,
                        std::uint64_t i_pauli);

// Operator, state or output shapes that the state kernels cannot serve.
struct OnStatesError {
    enum class Kind : std::uint8_t { WiderOperator, OutputRegister, WideMatElem, EmptyState };
    Kind what;
    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    std::string display() const;
};

// out += (paulis, coeffs) applied to (states, state_coeffs), term by term, through out's map:
// a product that reaches an exact zero is removed. Pairs beyond the shorter of each array and
// its coefficients are skipped. The caller passes out's set as a copy and keeps it only on success.
template <class V>
Result<void, OnStatesError> apply(
    const CmpntList& paulis, const V& coeffs, const State& states, const V& state_coeffs,
    container::word_iters::term_set::TermSet<State, container::coeffs::ComplexVec>& out);

// An operator of at most 64 qubits ready for matrix elements between basis states: its first
// min(length, coefficient count) terms sorted ascending by their words (X word first, so terms
// with the same X word are adjacent), and the first sorted position of each X word. The strings
// that connect bra b to ket t all have the X word b XOR t, so one lookup finds them.
template <class V>
class PresortedOp {
  public:
    using Elem = typename V::Elem;
    // The caller has checked that the operator has at most 64 qubits.
    PresortedOp(const CmpntList& paulis, const V& coeffs);
    // <b| operator |t> for the basis states whose word 0 is b and t. The real form drops the
    // terms whose phase is i or -i.
    Elem elem(std::uint64_t b, std::uint64_t t) const;

  private:
    std::vector<std::uint64_t> x_, z_;  // word 0 of each sorted term
    std::vector<Elem> c_;
    std::unordered_map<std::uint64_t, std::uint64_t, container::map::KeyedMix> first_;
};

// The matrix element <bra| operator |ket> of the combinations (conjugating complex bra
// coefficients). Operators of at most 64 qubits on states of 1 to 64 qubits.
template <class V>
Result<typename V::Elem, OnStatesError> mat_elem(const CmpntList& paulis, const V& coeffs,
                                                 const State& bra, const V& bra_coeffs,
                                                 const State& ket, const V& ket_coeffs);

}  // namespace tovu::qubit::pauli::on_states
