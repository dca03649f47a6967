/*
 * Applies normal-ordered components to occupation-number basis strings held in the first 64-bit
 * word of a row. mul_by_op_u64 is the single kernel: it tests whether a component's image is zero
 * and otherwise returns the new string with its Jordan-Wigner sign. assign_mul_by_op writes one
 * image; apply accumulates every operator-term, state-term image into a term set through its map;
 * mat_elem sums the operator coefficients whose image of a ket string equals a bra string. Shape
 * problems come back as an OnStatesError from apply but are thrown as InternalError by mat_elem.
 */
#include "tovu/fermion/op/normal/on_states.hpp"

#include <algorithm>
#include <bit>
#include <complex>

#include "tovu/utils/interrupt.hpp"

namespace tovu::fermion::op::normal::on_states {

namespace wi = container::word_iters;
using container::coeffs::ComplexVec;
using container::coeffs::RealVec;
using container::coeffs::Sign;

namespace {

// Σ over the set bits j of `ops` of #{x in `occupied` : x < j}, mod 2.
unsigned parity_below(std::uint64_t ops, std::uint64_t occupied) {
    unsigned s = 0;
    // Visits the set bits of ops lowest first; for ops 0b100 and occupied 0b011, j is 2 and the
    // count is popcount(0b011) = 2, parity 0.
    for (std::uint64_t set = ops; set != 0; set &= set - 1) {
        const unsigned j = std::countr_zero(set);
        s += std::popcount(occupied & ((std::uint64_t(1) << j) - 1));
    }
    // Only the parity matters for the sign, so the sum is reduced at the end.
    return s & 1;
}

// A row with no words reads as the empty string.
std::uint64_t first_word(std::span<const std::uint64_t> row) { return row.empty() ? 0 : row[0]; }

[[noreturn]] void broken(const char* what) { throw InternalError(what); }

}  // namespace

std::optional<Image> mul_by_op_u64(std::uint64_t cre, std::uint64_t ann, std::uint64_t u) {
    if ((ann & ~u) != 0) return std::nullopt;  // an annihilator finds its mode empty
    const std::uint64_t v = u & ~ann;
    if ((cre & v) != 0) return std::nullopt;  // a creator finds its mode occupied
    // Annihilator counts use u and creator counts use v; since each half acts from its highest
    // mode down, the modes already moved lie above the next operator and never enter its count.
    // For cre 0b001, ann 0b100, u 0b110: v is 0b010, the annihilator sees one occupied mode below
    // 2, the creator none, so the image is 0b011 with sign -1.
    const unsigned s = parity_below(ann, u) + parity_below(cre, v);
    return Image{cre | v, (s & 1) != 0};
}

std::optional<Sign> assign_mul_by_op(State& out, const CmpntList& op, std::uint64_t i_op,
                                     const State& state, std::uint64_t i_state) {
    // Only word 0 of each row is read, which is why the caller must keep spaces to 64 modes.
    const auto image =
        mul_by_op_u64(op.cre_row(i_op)[0], op.ann_row(i_op)[0], state.table().row(i_state)[0]);
    if (!image) return std::nullopt;
    // The row is written only once the image is known to be nonzero, so a vanishing result leaves
    // out as it was.
    out.table_mut().row_mut(0)[0] = image->word;
    return Sign{image->minus};
}

std::string OnStatesError::display() const {
    switch (what) {
        case Kind::DifferentSpaces:
            return "The operator, the state and the output are based on different fermionic "
                   "mode spaces.";
        case Kind::Width:
            return "Fermionic operators act on states of 1 to 64 modes here.";
    }
    // Reached only for a Kind value outside the enumerators, giving an empty message.
    return {};
}

template <class V>
Result<void, OnStatesError> apply(const CmpntList& op, const V& coeffs, const State& states,
                                  const V& state_coeffs, wi::term_set::TermSet<State, V>& out) {
    // Both checks run before out is touched, so a failure leaves out unchanged.
    if (!(op.modes() == states.modes() && out.cmpnts.modes() == states.modes()))
        return unexpected(OnStatesError{OnStatesError::Kind::DifferentSpaces});
    if (states.n_mode() == 0 || states.n_mode() > 64)
        return unexpected(OnStatesError{OnStatesError::Kind::Width});
    const std::uint64_t n_op = std::min(op.len(), coeffs.len());
    const std::uint64_t n_state = std::min(states.len(), state_coeffs.len());
    // A one-word buffer presents the image word as the component to add.
    std::uint64_t scratch[1];
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n_op; ++i) {
        const std::uint64_t cre = op.cre_row(i)[0], ann = op.ann_row(i)[0];
        const auto c = coeffs.get_unchecked(i);
        for (std::uint64_t j = 0; j < n_state; ++j) {
            poll.step();
            const auto image = mul_by_op_u64(cre, ann, states.table().row(j)[0]);
            if (!image) continue;
            scratch[0] = image->word;
            // Each image adds the state coefficient times the signed operator coefficient; images
            // landing on the same string merge through the map.
            wi::lincomb::scaled_iadd_u64it(out, scratch,
                                           state_coeffs.get_unchecked(j) * (image->minus ? -c : c));
        }
    }
    return {};
}

template <class V>
typename V::Elem mat_elem(const CmpntList& op, const V& coeffs, const State& bra,
                          const V& bra_coeffs, const State& ket, const V& ket_coeffs) {
    using Elem = typename V::Elem;
    if (!(op.modes() == bra.modes()))
        broken(
            "assertion `left == right` failed: the operator and the bra are based on "
            "different fermionic mode spaces");
    if (!(op.modes() == ket.modes()))
        broken(
            "assertion `left == right` failed: the operator and the ket are based on "
            "different fermionic mode spaces");
    Elem result{};
    const std::uint64_t n_op = std::min(op.len(), coeffs.len());
    const std::uint64_t n_bra = std::min(bra.len(), bra_coeffs.len());
    const std::uint64_t n_ket = std::min(ket.len(), ket_coeffs.len());
    utils::InterruptPoll poll;
    for (std::uint64_t m = 0; m < n_bra; ++m) {
        for (std::uint64_t k = 0; k < n_ket; ++k) {
            // The checks sit inside the pair loop, so with no bra or no ket terms nothing is
            // checked and the result is zero.
            if (op.n_mode() > 64) broken("assertion failed: op.to_modes().len() <= 64");
            if (bra.table().width == 0) broken("bra state has zero modes");
            if (ket.table().width == 0) broken("ket state has zero modes");
            if (op.n_word() == 0 && n_op != 0) broken("operator has zero creation operators");
            const std::uint64_t b = first_word(bra.table().row(m));
            const std::uint64_t u = first_word(ket.table().row(k));
            Elem total{};
            for (std::uint64_t i = 0; i < n_op; ++i) {
                poll.step();
                const auto image = mul_by_op_u64(op.cre_row(i)[0], op.ann_row(i)[0], u);
                // Only components that map this ket string onto exactly this bra string contribute
                // to the pair's total.
                if (!image || image->word != b) continue;
                const Elem c = coeffs.get_unchecked(i);
                total += image->minus ? -c : c;
            }
            if constexpr (std::is_same_v<Elem, double>) {
                result += bra_coeffs.get_unchecked(m) * ket_coeffs.get_unchecked(k) * total;
            } else {
                // For op 3 a+_0 a_2, ket 0b110 with coefficient 1 and bra 0b011 with coefficient
                // i, total is -3 and the term is conj(i) times 1 times -3, which is 3i.
                result +=
                    std::conj(bra_coeffs.get_unchecked(m)) * ket_coeffs.get_unchecked(k) * total;
            }
        }
    }
    return result;
}

template Result<void, OnStatesError> apply(const CmpntList&, const RealVec&, const State&,
                                           const RealVec&, wi::term_set::TermSet<State, RealVec>&);
template Result<void, OnStatesError> apply(const CmpntList&, const ComplexVec&, const State&,
                                           const ComplexVec&,
                                           wi::term_set::TermSet<State, ComplexVec>&);
template double mat_elem(const CmpntList&, const RealVec&, const State&, const RealVec&,
                         const State&, const RealVec&);
template std::complex<double> mat_elem(const CmpntList&, const ComplexVec&, const State&,
                                       const ComplexVec&, const State&, const ComplexVec&);

}  // namespace tovu::fermion::op::normal::on_states
