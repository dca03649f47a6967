#include "tovu/fermion/op/normal/products.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

#include "tovu/fermion/op/normal/mode_rows.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::fermion::op::normal::products {

namespace {

using cre_or_ann::triple_hamming_weight;

// Modes of A1 ∪ C2: an annihilator of the left factor alone, a creator of the right factor
// alone, or a contractible mode (both) that is always contracted or that branches.
enum EventType : std::uint8_t { AnnOnly, CreOnly, Contracted, Branching };

using mode_rows::bit_of;
using mode_rows::count_above;
using mode_rows::count_below;
using mode_rows::popcount;
using mode_rows::set_bit;

// The depth-first walk over the events: at a branching mode the contraction continues in a
// fresh row (a copy of the current one, with the mode's term bit cleared) and is finished first;
// the current row then keeps the mode. Only the parity of s is kept.
struct Walk {
    ProductHelper& out;
    const std::vector<Scratch::Event>& events;
    std::uint64_t n_a1, n_c2, n_branch;
    utils::InterruptPoll poll;

    void run(std::uint64_t row, std::size_t e, std::uint64_t s, std::uint64_t o, std::uint64_t i) {
        CmpntList& list = out.cmpnts;
        for (; e < events.size(); ++e) {
            const auto& ev = events[e];
            const std::uint64_t m = ev.mode;
            const auto cre = list.half_row_mut(row, Half::Cre);
            const auto ann = list.half_row_mut(row, Half::Ann);
            switch (ev.type) {
                case AnnOnly:
                    // Past the later annihilators of the left factor, the creators of the right
                    // factor not yet handled, and the annihilators below it.
                    s += (n_a1 - o - 1) + (n_c2 - i) + count_below(ann, m);
                    set_bit(ann, m);
                    ++o;
                    break;
                case CreOnly:
                    s += (n_a1 - o) + count_above(cre, m);
                    set_bit(cre, m);
                    ++i;
                    break;
                case Contracted:
                    s += n_a1 - o - 1;
                    ++o;
                    ++i;
                    break;
                case Branching: {
                    const std::uint64_t contracted_row =
                        row & ~(std::uint64_t(1) << (n_branch - ev.branch));
                    list.table_mut().copy_row(contracted_row, row);
                    run(contracted_row, e + 1, s + (n_a1 - o - 1), o + 1, i + 1);
                    s += 2 * (n_a1 - o - 1) + 1 + (n_c2 - i - 1) + count_above(cre, m) +
                         count_below(ann, m);
                    set_bit(cre, m);
                    set_bit(ann, m);
                    ++o;
                    ++i;
                    break;
                }
            }
        }
        TOVU_ASSERT(o == n_a1 && i == n_c2);
        poll.step();
        out.signs.set(row, (s & 1) != 0);
    }
};

}  // namespace

void mul_cmpnts_into(ProductHelper& out, Scratch& scratch, const CmpntList& lhs, std::uint64_t i,
                     const CmpntList& rhs, std::uint64_t j) {
    const auto c1 = lhs.cre_row(i), a1 = lhs.ann_row(i);
    const auto c2 = rhs.cre_row(j), a2 = rhs.ann_row(j);
    out.cmpnts.table_mut().resize(0);
    out.signs.resize(0);
    out.n_cre_lhs = popcount(c1);
    out.n_ann_lhs = popcount(a1);
    out.n_cre_rhs = popcount(c2);
    out.n_ann_rhs = popcount(a2);
    // A creator of the right factor that meets its equal in the left factor with no annihilator
    // of its mode between them, or an annihilator of the left factor that meets its equal in the
    // right factor with no creator between them, makes the product zero.
    if (triple_hamming_weight(c1, c2, false, a1, true) != 0 ||
        triple_hamming_weight(a1, a2, false, c2, true) != 0) {
        out.n_contractible = 0;
        return;
    }
    out.n_contractible = triple_hamming_weight(a1, c2, false, c2, false);

    auto& events = scratch.events;
    events.clear();
    std::uint64_t n_branch = 0;
    for (std::size_t w = 0; w < a1.size(); ++w) {
        for (std::uint64_t set = a1[w] | c2[w]; set != 0; set &= set - 1) {
            const std::uint64_t m = 64 * w + std::countr_zero(set);
            const bool in_a1 = bit_of(a1, m), in_c2 = bit_of(c2, m);
            Scratch::Event ev{m, AnnOnly, 0};
            if (!in_a1) {
                ev.type = CreOnly;
            } else if (in_c2) {
                const bool branches = !bit_of(c1, m) && !bit_of(a2, m);
                ev.type = branches ? Branching : Contracted;
                if (branches) ev.branch = ++n_branch;
            }
            events.push_back(ev);
        }
    }
    if (n_branch >= 64)
        throw std::length_error("a product of 2^" + std::to_string(n_branch) + " terms");
    const std::uint64_t n_term = std::uint64_t(1) << n_branch;
    out.cmpnts.table_mut().resize(n_term);
    out.signs.resize(n_term);

    const std::uint64_t last = n_term - 1;
    std::ranges::copy(c1, out.cmpnts.half_row_mut(last, Half::Cre).begin());
    std::ranges::copy(a2, out.cmpnts.half_row_mut(last, Half::Ann).begin());
    Walk{out, events, out.n_ann_lhs, out.n_cre_rhs, n_branch, {}}.run(last, 0, 0, 0, 0);
}

}  // namespace tovu::fermion::op::normal::products
