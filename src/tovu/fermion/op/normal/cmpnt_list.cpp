/*
 * Implements the normal-ordered product list declared in the header. Each row is one table row
 * split into a creation half and an annihilation half of equal word count. The single-mode,
 * whole-half and counting methods all reach those halves through half_row or half_row_mut. widened
 * moves rows onto a wider layout, dagger swaps the halves of every row in place while recording
 * signs, and from_sets builds a one-row list.
 */
#include "tovu/fermion/op/normal/cmpnt_list.hpp"

#include <algorithm>

#include "tovu/container/bit_matrix.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::fermion::op::normal::cre_or_ann {

std::uint64_t triple_hamming_weight(std::span<const std::uint64_t> x,
                                    std::span<const std::uint64_t> y, bool negate_y,
                                    std::span<const std::uint64_t> z, bool negate_z) {
    // Only the words all three rows share are counted. Each flip mask is all ones or zero, so the
    // XOR yields either the complement of the word or the word itself.
    const std::size_t n = std::min({x.size(), y.size(), z.size()});
    const std::uint64_t flip_y = negate_y ? ~std::uint64_t(0) : 0;
    const std::uint64_t flip_z = negate_z ? ~std::uint64_t(0) : 0;
    std::uint64_t weight = 0;
    for (std::size_t w = 0; w < n; ++w)
        weight += std::popcount(x[w] & (y[w] ^ flip_y) & (z[w] ^ flip_z));
    return weight;
}

}  // namespace tovu::fermion::op::normal::cre_or_ann

namespace tovu::fermion::op::normal::cmpnt_list {

CmpntList::CmpntList(Modes modes)
    : table_(2 * container::words_for_bits(modes.len()), 0), n_mode_(modes.len()), modes_(modes) {}

CmpntList CmpntList::widened(std::uint64_t n) const {
    TOVU_ASSERT(std::holds_alternative<mode::CountKind>(modes_.kind()) && n >= n_mode_);
    CmpntList out(Modes::from_count(n));
    // relayout carries each old half into the matching, wider half of the new layout, keeping
    // every mode at its own bit.
    out.table_ = container::relayout(table_, layout(), out.layout());
    return out;
}

std::string CmpntList::fmt_elem(std::uint64_t i) const {
    std::string out;
    const auto append = [&](Half h, const char* suffix) {
        for (const std::uint64_t k : to_set(i, h)) {
            if (!out.empty()) out += ' ';
            out += 'F';
            out += std::to_string(k);
            out += suffix;
        }
    };
    append(Half::Cre, "^");
    append(Half::Ann, "");
    return out;
}

void CmpntList::set_unchecked(std::uint64_t i, Half h, std::uint64_t k, bool value) {
    std::uint64_t& word = half_row_mut(i, h)[k / 64];
    const std::uint64_t mask = std::uint64_t(1) << (k % 64);
    // The bit is cleared and then ORed with the mask or zero, so the result is value regardless of
    // what the bit held before.
    word = (word & ~mask) | (value ? mask : 0);
}

Result<void, OutOfBounds> CmpntList::assign_vec(std::uint64_t i, Half h,
                                                std::span<const bool> flags) {
    return container::assign_bit_row_vec(half_row_mut(i, h), n_mode_, flags);
}

Result<void, OutOfBounds> CmpntList::assign_set(std::uint64_t i, Half h,
                                                std::span<const std::uint64_t> modes) {
    return container::assign_bit_row_set(half_row_mut(i, h), n_mode_, modes);
}

std::vector<std::uint64_t> CmpntList::to_set(std::uint64_t i, Half h) const {
    return container::bit_row_to_set(half_row(i, h));
}

std::uint64_t CmpntList::count(std::uint64_t i, Half h) const {
    std::uint64_t n = 0;
    for (const std::uint64_t w : half_row(i, h)) n += std::popcount(w);
    return n;
}

SignVec CmpntList::dagger() {
    SignVec signs = SignVec::new_with_len(len());
    const std::uint64_t w = n_word();
    utils::InterruptPoll poll;
    // Swapping the halves of a row never fails, and an interrupted walk is finished backwards, so
    // the list is either wholly adjoint or as it was.
    std::uint64_t done = 0;
    try {
        for (; done < len(); ++done) {
            poll.step();
            const auto row = table_.row_mut(done);
            std::swap_ranges(row.begin(), row.begin() + w, row.begin() + w);
            const std::uint64_t p = count(done, Half::Cre), q = count(done, Half::Ann);
            // Worked example: with p = 3 and q = 2 the sum is 3 + 1 = 4, which is even, so the
            // sign is plus. With p = 2 and q = 1 it is 1 + 0 = 1, which is odd, so the sign is
            // minus. Subtracting (p != 0) keeps the factor zero when p is zero.
            const bool minus = ((p * (p - (p != 0)) / 2 + q * (q - (q != 0)) / 2) & 1) != 0;
            signs.set_unchecked(done, container::coeffs::Sign{minus});
        }
    } catch (...) {
        // Swapping a row's halves twice restores it, so rows 0 to done - 1 return to their input
        // order before the exception is passed on.
        for (std::uint64_t r = 0; r < done; ++r) {
            const auto row = table_.row_mut(r);
            std::swap_ranges(row.begin(), row.begin() + w, row.begin() + w);
        }
        throw;
    }
    return signs;
}

Result<CmpntList, OutOfBounds> CmpntList::from_sets(const Modes& modes,
                                                    std::span<const std::uint64_t> cre,
                                                    std::span<const std::uint64_t> ann) {
    CmpntList out(modes);
    // Row 0 has to exist before assign_set can write into it. If either set is refused, the partly
    // filled list is dropped.
    out.table_.push_clear();
    if (auto ok = out.assign_set(0, Half::Cre, cre); !ok) return unexpected(ok.error());
    if (auto ok = out.assign_set(0, Half::Ann, ann); !ok) return unexpected(ok.error());
    return out;
}

}  // namespace tovu::fermion::op::normal::cmpnt_list
