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

// The normal-ordered terms of one raw string with coefficient 1, found one operator at a time on
// a few rows of scratch that every string of a loop reuses: the same terms, in the same order,
// with the same coefficients to the bit as normal_order_string, without a term set and its map
// made per operator. Multiplying a normal-ordered term by one ladder operator gives at most two
// terms, so a string's terms are few unless it repeats modes many times; one whose terms outgrow
// the scratch is left to normal_order_string (run answers false), which keeps the cost linear.
template <class V>
class StringOrderer {
  public:
    using Elem = typename V::Elem;
    static constexpr std::size_t max_terms = 16;

    // All scratch is allocated here, so run never allocates.
    explicit StringOrderer(const mode::Modes& modes);
    // The terms of `ops` (modes checked by the caller), or false when there were too many.
    bool run(std::span<const LadderOp> ops);
    std::size_t len() const { return n_; }
    std::span<const std::uint64_t> row(std::size_t t) const {
        return {rows_.data() + t * row_words_, row_words_};
    }
    Elem coeff(std::size_t t) const { return coeffs_[t]; }

  private:
    void step(LadderOp op);
    // Adds `value` to the term of the next step with this row (appending it), and removes that
    // term at once when its coefficient becomes exactly zero, the last term taking its place:
    // how a term set collects.
    void add_next(std::span<const std::uint64_t> row, Elem value);

    std::size_t half_words_, row_words_;
    std::size_t n_ = 0, n_next_ = 0;
    std::vector<std::uint64_t> rows_, next_rows_, made_;
    std::vector<Elem> coeffs_, next_coeffs_;
};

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
