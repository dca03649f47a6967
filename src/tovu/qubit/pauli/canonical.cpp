/*
 * Runs the symplectic Gaussian elimination through Eliminator, which wraps the list and its
 * coefficients. Eliminator reads single X or Z bits, multiplies one component into another while
 * carrying the product's phase into the coefficient, records each such operation, and writes an
 * out-of-range index into the Elimination result. canonicalize_all builds the full entry order and
 * component list and delegates. The centralizer split tests each component against every component
 * and copies its row into one of two new lists.
 */
#include "tovu/qubit/pauli/canonical.hpp"

#include "tovu/container/word_iters/word_iters.hpp"
#include "tovu/qubit/pauli/products.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::qubit::pauli::canonical {

using container::Dimension;
using container::coeffs::ComplexSign;

namespace {

class Eliminator {
  public:
    Eliminator(CmpntList& list, ComplexSignVec& coeffs) : list_(list), coeffs_(coeffs) {}

    // The bit of `entry` in component u (checked).
    bool bit(std::uint64_t u, const Entry& entry) const {
        // entry.first is the position, so word first/64 holds it at bit first%64; e.g. position 70
        // is bit 6 of word 1.
        const auto row = entry.second == SymplecticPart::X ? list_.x_row(u) : list_.z_row(u);
        return (row[entry.first / 64] >> (entry.first % 64)) & 1;
    }

    // u becomes u·p, its coefficient times p's and the product's phase; recorded.
    void row_op(std::uint64_t u, std::uint64_t p, std::vector<RowOp>& records) {
        records.emplace_back(u, p);  // the only step that can fail comes first
        // The coefficient of u is multiplied by i to the sum of p's power and the product's power
        // k; e.g. p's coefficient i and k = 2 give a factor of i^3.
        const ComplexSign rhs = coeffs_.get_unchecked(p);
        const std::uint8_t k =
            products::imul_by_cmpnt_ref_unchecked(products::ElemMutRef{list_, u}, list_, p);
        coeffs_.imul_unchecked(u, ComplexSign{static_cast<std::uint8_t>(rhs.power + k)});
    }

    // On failure the error goes into out, so the caller can return out as it is, with the records
    // made so far.
    bool in_bounds(std::uint64_t u, Elimination& out) const {
        if (u < list_.len()) return true;
        out.error = OutOfBounds{u, list_.len(), Dimension::Row};
        return false;
    }

    // Poll weight of one row operation: the n_word words of each half plus one for the
    // coefficient.
    std::uint64_t words_per_op() const { return 2 * list_.n_word() + 1; }

  private:
    CmpntList& list_;
    ComplexSignVec& coeffs_;
};

}  // namespace

Elimination canonicalize(CmpntList& list, ComplexSignVec& coeffs, std::span<const Entry> mode_order,
                         std::span<const std::uint64_t> to_solve,
                         std::span<const std::uint64_t> additional_reduces) {
    Elimination out;
    Eliminator e(list, coeffs);
    utils::InterruptPoll poll;
    std::size_t r = 0;  // pivots found so far: the next pivot slot of to_solve
    for (const Entry& entry : mode_order) {
        poll.step();
        std::optional<std::uint64_t> found;
        // The search starts at slot r: components in earlier slots already hold earlier pivots and
        // must keep them.
        for (std::size_t l = r; l < to_solve.size(); ++l) {
            poll.step();
            const std::uint64_t t = to_solve[l];
            // An index past the list stops the whole elimination here; the row operations already
            // done stay applied.
            if (!e.in_bounds(t, out)) return out;
            if (e.bit(t, entry)) {
                found = t;
                break;
            }
        }
        if (!found) continue;
        const std::uint64_t p = to_solve[r];
        // Components are never swapped: the found component is multiplied into slot r's component,
        // which then gets the bit, since slot r's component was searched first and lacked it.
        if (*found != p) e.row_op(p, *found, out.records);
        const auto reduce = [&](std::uint64_t u) {
            poll.step();
            if (!e.in_bounds(u, out)) return false;
            // The pivot itself is skipped; any other component with the bit gets the pivot
            // multiplied in, which clears the bit because both have it.
            if (u != p && e.bit(u, entry)) {
                poll.steps(e.words_per_op());
                e.row_op(u, p, out.records);
            }
            return true;
        };
        for (const std::uint64_t u : to_solve)
            if (!reduce(u)) return out;
        // Components outside to_solve are cleared at this entry too, but they are never searched
        // for a pivot.
        for (const std::uint64_t u : additional_reduces)
            if (!reduce(u)) return out;
        // An entry that no component has uses no slot; e.g. with entries X0 then X1 and only X1
        // present, the X1 pivot goes into slot 0.
        ++r;
    }
    return out;
}

Elimination canonicalize_all(CmpntList& list, ComplexSignVec& coeffs) {
    const std::uint64_t n = list.n_qubit();
    std::vector<Entry> mode_order;
    mode_order.reserve(2 * n);
    for (const SymplecticPart part : mode::all_symplectic_parts)
        for (std::uint64_t q = 0; q < n; ++q) mode_order.emplace_back(q, part);
    // to_solve is every index below len, so the bounds checks in canonicalize never fail here.
    std::vector<std::uint64_t> to_solve(list.len());
    for (std::uint64_t i = 0; i < list.len(); ++i) to_solve[i] = i;
    return canonicalize(list, coeffs, mode_order, to_solve, {});
}

bool belongs_to_centralizer(const CmpntList& list, std::uint64_t i) {
    const products::ElemRef elem{list, i};
    utils::InterruptPoll poll;
    for (std::uint64_t j = 0; j < list.len(); ++j) {
        poll.step();
        // One commutation test per component, so centralizer_and_remainder does this for every i
        // and is quadratic in the list length.
        if (!products::commutes_with(elem, list, j)) return false;
    }
    return true;
}

std::pair<CmpntList, CmpntList> centralizer_and_remainder(const CmpntList& list) {
    CmpntList centralizer = list.empty_clone(), remainder = list.empty_clone();
    for (std::uint64_t i = 0; i < list.len(); ++i) {
        CmpntList& into = belongs_to_centralizer(list, i) ? centralizer : remainder;
        // Rows are appended in list order, so each output keeps the relative order of the input.
        container::word_iters::push_u64it(into, list.table().row(i));
    }
    return {std::move(centralizer), std::move(remainder)};
}

}  // namespace tovu::qubit::pauli::canonical
