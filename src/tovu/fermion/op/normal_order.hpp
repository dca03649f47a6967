#pragma once
// Normal ordering of raw ladder-operator strings: a string op(0) op(1) ... op(k-1) becomes the
// sum of normal-ordered terms it equals, by multiplying the normal-ordered one-operator factors
// in from the left, term sets collected through a map at every step.
#include <cstdint>
#include <span>
#include <string>

#include "tovu/container/coeffs/real.hpp"
#include "tovu/fermion/mode.hpp"
#include "tovu/fermion/op/normal/lincomb.hpp"

namespace tovu::fermion::op {

// One ladder operator of a raw string: c†(mode) when `creation`, else c(mode).
struct LadderOp {
    std::uint64_t mode;
    bool creation;
    bool operator==(const LadderOp&) const = default;
};

// A raw string that names a mode outside its space, or whose mode and flag lists disagree.
struct BadLadderOps {
    std::string message;
    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    std::string display() const { return message; }
    bool operator==(const BadLadderOps&) const = default;
};

Result<void, BadLadderOps> check_ops(const mode::Modes& modes, std::span<const LadderOp> ops);

// The normal-ordered terms of one raw string with coefficient 1 (every mode checked by the
// caller): equal terms merged, exact zeros dropped, in order of first appearance.
template <class V>
normal::lincomb::TermSet<V> normal_order_string(const mode::Modes& modes,
                                                std::span<const LadderOp> ops);

// +1 or -1 when `ops` equals one normal-ordered product of the same operators times that sign:
// no mode carries two creators or two annihilators, and where a mode carries both, its creator
// stands first, so sorting the string meets no contraction and the sign is the parity of the
// sort (creators first, each group ascending). 0 otherwise, and for strings longer than 64
// operators, which the product walk handles.
int single_term_sign(std::span<const LadderOp> ops);

// normal_order_string after check_ops, with real coefficients.
Result<normal::lincomb::TermSet<container::coeffs::RealVec>, BadLadderOps> normal_order_product(
    const mode::Modes& modes, std::span<const LadderOp> ops);

}  // namespace tovu::fermion::op
