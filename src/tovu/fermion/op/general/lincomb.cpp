#include "tovu/fermion/op/general/lincomb.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "tovu/utils/interrupt.hpp"

namespace tovu::fermion::op {

Result<void, BadLadderOps> check_general_ops(const mode::Modes& modes,
                                             std::span<const std::uint64_t> mode_inds,
                                             const std::vector<bool>& adj) {
    if (mode_inds.size() != adj.size())
        return unexpected(BadLadderOps{"modes and adj must have the same length"});
    const std::uint64_t n = modes.len();
    for (const std::uint64_t m : mode_inds)
        if (m >= n) return unexpected(BadLadderOps{"mode index out of bounds"});
    return {};
}

}  // namespace tovu::fermion::op

namespace tovu::fermion::op::general::lincomb {

namespace wi = container::word_iters;

template <class V>
Result<Terms<V>, DifferentSpaces> rmul(const CmpntList& lhs, const V& lhs_coeffs,
                                       const CmpntList& rhs, const V& rhs_coeffs) {
    if (!(lhs.modes() == rhs.modes())) return unexpected(DifferentSpaces{});
    const std::uint64_t n_lhs = std::min(lhs.len(), lhs_coeffs.len());
    const std::uint64_t n_rhs = std::min(rhs.len(), rhs_coeffs.len());
    const std::uint64_t capacity = lhs.max_string_len() + rhs.max_string_len();
    if (capacity < lhs.max_string_len())
        throw std::length_error("strings of " + std::to_string(lhs.max_string_len()) + " + " +
                                std::to_string(rhs.max_string_len()) + " operators");
    if (n_rhs != 0 && n_lhs > ~std::uint64_t(0) / n_rhs)
        throw std::length_error(std::to_string(n_lhs) + " x " + std::to_string(n_rhs) + " terms");
    Terms<V> out{CmpntList(lhs.modes(), capacity), V{}};
    out.cmpnts.table_mut().reserve_rows(n_lhs * n_rhs);
    out.coeffs.reserve(n_lhs * n_rhs);
    // The rhs strings are decoded once.
    std::vector<std::pair<std::vector<std::uint64_t>, std::vector<bool>>> rhs_strings;
    rhs_strings.reserve(n_rhs);
    utils::InterruptPoll poll;
    for (std::uint64_t j = 0; j < n_rhs; ++j) {
        poll.step();
        rhs_strings.push_back(rhs.get(j));
    }
    for (std::uint64_t i = 0; i < n_lhs; ++i) {
        const auto [modes, adj] = lhs.get(i);
        const auto c = lhs_coeffs.get_unchecked(i);
        for (std::uint64_t j = 0; j < n_rhs; ++j) {
            poll.step();
            out.cmpnts.push_concat(modes, adj, rhs_strings[j].first, rhs_strings[j].second);
            out.coeffs.push(wi::times(c, rhs_coeffs.get_unchecked(j)));
        }
    }
    return out;
}

template Result<Terms<RealVec>, DifferentSpaces> rmul(const CmpntList&, const RealVec&,
                                                      const CmpntList&, const RealVec&);
template Result<Terms<ComplexVec>, DifferentSpaces> rmul(const CmpntList&, const ComplexVec&,
                                                         const CmpntList&, const ComplexVec&);

namespace {

// The operators of string i into `ops`, read off the row's words in one go.
void read_ops(const CmpntList& cmpnts, std::uint64_t i, std::vector<LadderOp>& ops) {
    const auto mode_words = cmpnts.layout().section(cmpnts.table(), i, CmpntList::ModeWords);
    const auto flag_words = cmpnts.layout().section(cmpnts.table(), i, CmpntList::FlagWords);
    const std::uint64_t b = cmpnts.bits_per_index(), per_word = cmpnts.per_word();
    const std::uint64_t mask = b == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << b) - 1;
    const std::uint64_t len = cmpnts.string_len(i);
    ops.clear();
    // Entry k sits in word k / per_word at bit b * (k % per_word): walked with counters rather
    // than divisions by a count known only at run time.
    std::uint64_t word = 0, in_word = 0;
    for (std::uint64_t k = 0; k < len; ++k) {
        ops.push_back({(mode_words[word] >> (b * in_word)) & mask,
                       ((flag_words[k / 64] >> (k % 64)) & 1) != 0});
        if (++in_word == per_word) {
            ++word;
            in_word = 0;
        }
    }
}

}  // namespace

template <class V>
normal::lincomb::TermSet<V> to_normal_order(const CmpntList& cmpnts, const V& coeffs) {
    normal::lincomb::TermSet<V> out{normal::CmpntList(cmpnts.modes())};
    const std::uint64_t n = std::min(cmpnts.len(), coeffs.len());
    // Room for a term per string, so the map does not grow step by step; what equal terms leave
    // unused is given back at the end.
    out.map.reserve(n);
    utils::InterruptPoll poll;
    std::vector<LadderOp> ops;
    ops.reserve(cmpnts.max_string_len());
    // The one term of a string without contractions, built in place of the product walk (the
    // common case, and the same term and coefficient the walk gives).
    const std::uint64_t half_words = out.cmpnts.n_word();
    std::vector<std::uint64_t> single_row(2 * half_words);
    using Elem = typename V::Elem;
    // Strings with contractions: a walk on reused scratch, or the product walk for the few whose
    // terms outgrow it.
    StringOrderer<V> orderer(cmpnts.modes());
    for (std::uint64_t i = 0; i < n; ++i) {
        poll.step();
        read_ops(cmpnts, i, ops);
        const auto c = coeffs.get_unchecked(i);
        if (const int sign = single_term_sign(ops); sign != 0) {
            // The row's words directly: creators in the first half, annihilators in the second.
            std::ranges::fill(single_row, 0);
            for (const LadderOp& op : ops)
                single_row[(op.creation ? 0 : half_words) + op.mode / 64] |= std::uint64_t(1)
                                                                             << (op.mode % 64);
            // A sign flip negates 1 as the walk does, and the coefficient is scaled by it as the
            // walk scales by its real signs: an infinite coefficient stays infinite.
            const Elem unit = sign > 0 ? Elem(1) : -Elem(1);
            wi::lincomb::scaled_iadd_u64it(out, single_row, wi::scaled_by(c, unit));
            continue;
        }
        if (orderer.run(ops)) {
            for (std::size_t t = 0; t < orderer.len(); ++t)
                wi::lincomb::scaled_iadd_u64it(out, orderer.row(t),
                                               wi::scaled_by(c, orderer.coeff(t)));
            continue;
        }
        const auto string_terms = normal_order_string<V>(cmpnts.modes(), ops);
        for (std::uint64_t t = 0; t < string_terms.cmpnts.len(); ++t) {
            poll.step();
            wi::lincomb::scaled_iadd_u64it(out, wi::elem_u64it(string_terms.cmpnts, t),
                                           wi::scaled_by(c, string_terms.coeffs.get_unchecked(t)));
        }
    }
    out.map.shrink_to_fit();
    return out;
}

template normal::lincomb::TermSet<RealVec> to_normal_order(const CmpntList&, const RealVec&);
template normal::lincomb::TermSet<ComplexVec> to_normal_order(const CmpntList&, const ComplexVec&);

template <class V>
Terms<V> to_general(const normal::CmpntList& cmpnts, const V& coeffs) {
    const std::uint64_t n_mode = cmpnts.n_mode();
    if (n_mode > ~std::uint64_t(0) / 2)
        throw std::length_error("strings of twice " + std::to_string(n_mode) + " operators");
    const std::uint64_t n = std::min(cmpnts.len(), coeffs.len());
    Terms<V> out{CmpntList(cmpnts.modes(), 2 * n_mode), V{}};
    out.cmpnts.table_mut().reserve_rows(n);
    out.coeffs.reserve(n);
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n; ++i) {
        poll.step();
        const auto cre = cmpnts.to_set(i, normal::Half::Cre);
        const auto ann = cmpnts.to_set(i, normal::Half::Ann);
        out.cmpnts.push_concat(cre, std::vector<bool>(cre.size(), true), ann,
                               std::vector<bool>(ann.size(), false));
        out.coeffs.push(coeffs.get_unchecked(i));
    }
    return out;
}

template Terms<RealVec> to_general(const normal::CmpntList&, const RealVec&);
template Terms<ComplexVec> to_general(const normal::CmpntList&, const ComplexVec&);

}  // namespace tovu::fermion::op::general::lincomb
