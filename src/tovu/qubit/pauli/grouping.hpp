#pragma once
// Measurement groups: the strings of a list cut into few groups whose members commute pairwise
// (or qubit by qubit), without any table over pairs of strings.
//
// A first pass places the strings in order of decreasing weight (|coefficient|; ties in list
// order; qubit-wise, strings with more letters first, then by weight), each in the first group
// whose members all accept it, else in a new group. Further passes place the strings again group
// by group, the groups of the previous pass taken in a new order; a pass that keeps each group's
// members together can never need more groups than the grouping it starts from, so the count
// only falls. Passes stop when three in a row bring no fewer groups, after 24, or when they have
// done 8 times the first pass's work (less on large inputs, see grouping.cpp).
//
// Cost: one pass tests each string against the groups before the one that takes it, so it is
// O(m · G · W) word operations for m strings, G groups and W words per half of a row (64 groups
// tested at once, one bit each, most rejected after one or two members); qubit-wise O(m · G / 64
// · letters per string) on bit-sliced groups. Memory is linear in m.
#include <cstdint>
#include <span>
#include <vector>

#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/word_iters/terms.hpp"
#include "tovu/qubit/pauli/cmpnt_list.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::qubit::pauli::grouping {

using container::coeffs::ComplexVec;
using container::coeffs::RealVec;
using container::word_iters::TermsError;

enum class Relation : std::uint8_t {
    Commuting,  // the two strings commute as operators
    QubitWise,  // on every qubit the two letters are equal or one of them is I
};

// The group of each component: groups are numbered from 0 in order of their heaviest member
// (ties: the member that comes first in the list), so group 0 holds the heaviest string. The
// identity string commutes with everything and joins group 0. A NaN weight counts as the
// largest. `weights` holds one weight per component (the caller checked the count).
std::vector<std::uint64_t> group_by_weights(const CmpntList& paulis,
                                            std::span<const double> weights, Relation relation);

// The same, weighted by the magnitudes of the coefficients, one per component (CountMismatch
// otherwise).
template <class V>
Result<std::vector<std::uint64_t>, TermsError> group_commuting(const CmpntList& paulis,
                                                               const V& coeffs, Relation relation);
extern template Result<std::vector<std::uint64_t>, TermsError> group_commuting(const CmpntList&,
                                                                               const RealVec&,
                                                                               Relation);
extern template Result<std::vector<std::uint64_t>, TermsError> group_commuting(const CmpntList&,
                                                                               const ComplexVec&,
                                                                               Relation);

}  // namespace tovu::qubit::pauli::grouping
