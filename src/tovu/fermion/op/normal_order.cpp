#include "tovu/fermion/op/normal_order.hpp"

#include <algorithm>
#include <bit>

#include "tovu/container/word_iters/terms.hpp"
#include "tovu/fermion/op/normal/mode_rows.hpp"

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
    // Without branches on the operators: random strings make every branch a coin toss.
    bool contracts = false, odd = false;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        for (std::size_t j = i + 1; j < ops.size(); ++j) {
            const LadderOp a = ops[i], b = ops[j];
            const bool same_kind = a.creation == b.creation;
            contracts |= (a.mode == b.mode) & (same_kind | b.creation);
            // Out of order: an annihilator before a creator, or the same kind descending.
            odd ^= (!same_kind & b.creation) | (same_kind & (a.mode > b.mode));
        }
    }
    if (contracts) return 0;
    return odd ? -1 : 1;
}

using normal::mode_rows::bit_of;
using normal::mode_rows::count_above;
using normal::mode_rows::flip_bit;
using normal::mode_rows::popcount;

template <class V>
StringOrderer<V>::StringOrderer(const mode::Modes& modes)
    : half_words_(CmpntList(modes).n_word()), row_words_(2 * half_words_) {
    // A step makes at most two terms of each term it starts from.
    rows_.resize(max_terms * row_words_);
    coeffs_.resize(max_terms);
    next_rows_.resize(2 * max_terms * row_words_);
    next_coeffs_.resize(2 * max_terms);
    made_.resize(row_words_);
}

template <class V>
bool StringOrderer<V>::run(std::span<const LadderOp> ops) {
    // The identity with coefficient 1, as the walk starts.
    std::fill_n(rows_.begin(), row_words_, 0);
    coeffs_[0] = Elem(1);
    n_ = 1;
    for (const LadderOp& op : ops) {
        step(op);
        if (n_next_ > max_terms) return false;
        std::copy_n(next_rows_.begin(), n_next_ * row_words_, rows_.begin());
        std::copy_n(next_coeffs_.begin(), n_next_, coeffs_.begin());
        n_ = n_next_;
        if (n_ == 0) break;  // zero stays zero
    }
    return true;
}

// Term c†(C) c(A) times one operator on mode m (q = |A|, each parity that of the sign):
//   times c(m):  zero when m is in A, else (C, A + m) with parity #{a in A : a > m};
//   times c†(m): c†(m) passes A, and where m is in A, c(m) c†(m) = 1 - c†(m) c(m) gives first
//                the contracted term (C, A - m) with parity #{a in A : a > m}, then, unless m is
//                in C, the kept term (C + m, A) with parity q + #{c in C : c > m}; where m is
//                not in A, that kept term alone, or zero when m is in C.
// Each coefficient is the term's times 1, negated for an odd parity, as the product of two term
// sets forms it.
template <class V>
void StringOrderer<V>::step(LadderOp op) {
    const Elem one(1);
    const std::uint64_t m = op.mode;
    const std::span<std::uint64_t> made(made_);
    n_next_ = 0;
    for (std::size_t t = 0; t < n_; ++t) {
        const auto term = row(t);
        const auto cre = term.first(half_words_), ann = term.last(half_words_);
        const bool in_cre = bit_of(cre, m), in_ann = bit_of(ann, m);
        const Elem c = coeffs_[t] * one;
        const auto emit = [&](std::uint64_t parity) { add_next(made, parity & 1 ? -c : c); };
        std::ranges::copy(term, made.begin());
        if (!op.creation) {
            if (in_ann) continue;
            flip_bit(made.last(half_words_), m);
            emit(count_above(ann, m));
            continue;
        }
        if (in_ann) {
            flip_bit(made.last(half_words_), m);
            emit(count_above(ann, m));
            if (in_cre) continue;
            std::ranges::copy(term, made.begin());
        } else if (in_cre) {
            continue;
        }
        flip_bit(made.first(half_words_), m);
        emit(popcount(ann) + count_above(cre, m));
    }
}

template <class V>
void StringOrderer<V>::add_next(std::span<const std::uint64_t> row, Elem value) {
    std::size_t p = 0;
    while (p < n_next_ && !std::equal(row.begin(), row.end(), next_rows_.begin() + p * row_words_))
        ++p;
    if (p == n_next_) {
        std::ranges::copy(row, next_rows_.begin() + p * row_words_);
        next_coeffs_[p] = value;
        ++n_next_;
    } else {
        next_coeffs_[p] = value + next_coeffs_[p];
    }
    if (!container::word_iters::is_exact_zero(next_coeffs_[p])) return;
    --n_next_;
    std::copy_n(next_rows_.begin() + n_next_ * row_words_, row_words_,
                next_rows_.begin() + p * row_words_);
    next_coeffs_[p] = next_coeffs_[n_next_];
}

template class StringOrderer<RealVec>;
template class StringOrderer<ComplexVec>;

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
