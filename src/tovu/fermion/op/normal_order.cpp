#include "tovu/fermion/op/normal_order.hpp"

namespace tovu::fermion::op {

using container::coeffs::ComplexVec;
using container::coeffs::RealVec;
using normal::CmpntList;
using normal::Half;

Result<void, BadLadderOps> check_ops(const mode::Modes& modes, std::span<const LadderOp> ops) {
    const std::uint64_t n = modes.len();
    for (const LadderOp& op : ops)
        if (op.mode >= n) return unexpected(BadLadderOps{"mode index out of bounds"});
    return {};
}

int single_term_sign(std::span<const LadderOp> ops) {
    if (ops.size() > 64) return 0;
    bool odd = false;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        for (std::size_t j = i + 1; j < ops.size(); ++j) {
            const LadderOp a = ops[i], b = ops[j];
            if (a.mode == b.mode && (a.creation == b.creation || b.creation)) return 0;
            // Out of order: an annihilator before a creator, or the same kind descending.
            if (a.creation != b.creation ? b.creation : a.mode > b.mode) odd = !odd;
        }
    }
    return odd ? -1 : 1;
}

template <class V>
normal::lincomb::TermSet<V> normal_order_string(const mode::Modes& modes,
                                                std::span<const LadderOp> ops) {
    using Elem = typename V::Elem;
    normal::lincomb::TermSet<V> acc{CmpntList(modes)};
    acc.push_term(std::vector<std::uint64_t>(acc.cmpnts.table().width, 0), Elem(1));
    CmpntList factor(modes);
    factor.table_mut().resize(1);
    V one;
    one.push(Elem(1));
    for (const LadderOp& op : ops) {
        factor.table_mut().clear_row(0);
        factor.set_unchecked(0, op.creation ? Half::Cre : Half::Ann, op.mode, true);
        auto next = normal::lincomb::mul(acc.cmpnts, acc.cmpnts, acc.coeffs, factor, one);
        TOVU_ASSERT(next.has_value());  // one mode space throughout
        acc = std::move(*next);
        if (acc.cmpnts.len() == 0) break;  // zero stays zero
    }
    return acc;
}

template normal::lincomb::TermSet<RealVec> normal_order_string(const mode::Modes&,
                                                               std::span<const LadderOp>);
template normal::lincomb::TermSet<ComplexVec> normal_order_string(const mode::Modes&,
                                                                  std::span<const LadderOp>);

Result<normal::lincomb::TermSet<RealVec>, BadLadderOps> normal_order_product(
    const mode::Modes& modes, std::span<const LadderOp> ops) {
    if (auto ok = check_ops(modes, ops); !ok) return unexpected(ok.error());
    return normal_order_string<RealVec>(modes, ops);
}

}  // namespace tovu::fermion::op
