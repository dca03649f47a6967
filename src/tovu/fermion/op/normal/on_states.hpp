#pragma once
// Normal-ordered operators acting on occupation-number states. A component (C, A) maps the basis
// string u to C ∪ (u \ A) when A ⊆ u and C ∩ (u \ A) = ∅, else to zero; the sign is the
// Jordan-Wigner one in mode order: each ladder operator on mode j, applied from the right of
// c†(i1)...c†(ip) c(j1)...c(jq), counts the occupied modes below j. Strings are read from the
// first word of each row only, so the kernels serve spaces of 1 to 64 modes.
#include <cstdint>
#include <optional>
#include <string>

#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/word_iters/terms.hpp"
#include "tovu/fermion/op/normal/cmpnt_list.hpp"
#include "tovu/fermion/state/cmpnt_list.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::fermion::op::normal::on_states {

using State = fermion::state::CmpntList;

// The image of basis word u under the component with creation word cre and annihilation word
// ann: the new word and whether the sign is -1; none when the image is zero.
struct Image {
    std::uint64_t word;
    bool minus;
};
std::optional<Image> mul_by_op_u64(std::uint64_t cre, std::uint64_t ann, std::uint64_t u);

// Component i_op of `op` applied to basis string i_state of `state`, written into row 0 of `out`
// (a one-component list); none, with `out` unchanged, when the result vanishes. Every space has
// 1 to 64 modes (checked by the caller).
std::optional<container::coeffs::Sign> assign_mul_by_op(State& out, const CmpntList& op,
                                                        std::uint64_t i_op, const State& state,
                                                        std::uint64_t i_state);

// Operator, state and output spaces that the kernels cannot serve.
struct OnStatesError {
    enum class Kind : std::uint8_t { DifferentSpaces, Width };
    Kind what;
    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    std::string display() const;
};

// out += (op, coeffs) applied to (states, state_coeffs), term by term through out's map: a
// string whose coefficient reaches an exact zero is removed at once. Pairs beyond the shorter of
// each list and its coefficients are skipped. The three spaces must be equal and have 1 to 64
// modes. The caller passes out's terms as a copy and keeps it only on success.
template <class V>
Result<void, OnStatesError> apply(const CmpntList& op, const V& coeffs, const State& states,
                                  const V& state_coeffs,
                                  container::word_iters::term_set::TermSet<State, V>& out);

// <bra| op |ket> (complex bra coefficients conjugated). Spaces that differ, more than 64
// operator modes, or strings without a word are broken calls: InternalError with the message of
// the first found, checked as the sum reaches them (nothing is checked without bra or ket terms).
template <class V>
typename V::Elem mat_elem(const CmpntList& op, const V& coeffs, const State& bra,
                          const V& bra_coeffs, const State& ket, const V& ket_coeffs);

}  // namespace tovu::fermion::op::normal::on_states
