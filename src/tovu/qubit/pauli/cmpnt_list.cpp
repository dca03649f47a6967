/*
 * Out-of-line members of CmpntList, a list of Pauli strings held as rows of a word table, each row
 * an X half and a Z half, with bit k%64 of word k/64 standing for position k. Single positions are
 * read and written through get_pauli_unchecked and set_pauli_unchecked. The checked setters and
 * the whole-row assigners test positions against n_qubit_ before they clear and refill a row.
 * Building from springs text multiplies the letters of each string into a cleared row and returns
 * each row's accumulated power of i. The standardize methods rebuild the table on a count
 * register: by relayout when positions stay put, or by moving each letter to its qubit number.
 */
#include "tovu/qubit/pauli/cmpnt_list.hpp"

#include <algorithm>
#include <bit>

#include "tovu/qubit/pauli/products.hpp"
#include "tovu/qubit/traits.hpp"

namespace tovu::qubit::pauli::cmpnt_list {

using container::Dimension;
using container::words_for_bits;
using container::coeffs::ComplexSign;
using container::coeffs::ComplexSignVec;

namespace {

// Calls f(k) for every position k where the string has a non-identity Pauli, ascending.
template <class F>
void for_each_support(std::span<const std::uint64_t> x, std::span<const std::uint64_t> z, F&& f) {
    for (std::size_t w = 0; w < x.size(); ++w) {
        // bits &= bits - 1 clears the lowest set bit, so each non-identity position is visited
        // once; e.g. x = 0b100 and z = 0b001 give positions 0 then 2.
        for (std::uint64_t bits = x[w] | z[w]; bits != 0; bits &= bits - 1)
            f(w * 64 + std::countr_zero(bits));
    }
}

}  // namespace

CmpntList::CmpntList(Qubits qubits)
    : table_(layout_for(qubits.len()).width(), 0),
      n_qubit_(qubits.len()),
      qubits_(std::move(qubits)) {}

std::string CmpntList::fmt_elem(std::uint64_t i) const {
    std::string out;
    for_each_support(x_row(i), z_row(i), [&](std::uint64_t k) {
        // Each letter is its Pauli letter followed by its position, separated by single spaces;
        // e.g. X on 0 and Z on 3 give "X0 Z3", and the identity string gives the empty string.
        if (!out.empty()) out += ' ';
        out += mode::pauli_char(get_pauli_unchecked(i, k));
        out += std::to_string(k);
    });
    return out;
}

container::BitMatrix CmpntList::x_part() const {
    container::BitMatrix m(len(), n_qubit_);
    for (std::uint64_t i = 0; i < len(); ++i) std::ranges::copy(x_row(i), m.row_mut(i).begin());
    return m;
}

container::BitMatrix CmpntList::z_part() const {
    container::BitMatrix m(len(), n_qubit_);
    for (std::uint64_t i = 0; i < len(); ++i) std::ranges::copy(z_row(i), m.row_mut(i).begin());
    return m;
}

CmpntList CmpntList::from_parts(const container::BitMatrix& x, const container::BitMatrix& z,
                                Qubits qubits) {
    TOVU_ASSERT(x.n_bit == qubits.len() && z.n_bit == qubits.len() && x.n_row() == z.n_row());
    CmpntList out(std::move(qubits));
    out.table_.resize(x.n_row());
    // Rows of 0 qubits hold no words: any number of them costs nothing, and nothing is copied.
    for (std::uint64_t i = 0; i < x.n_row() && out.n_word() > 0; ++i) {
        std::ranges::copy(x.row(i), out.x_row_mut(i).begin());
        std::ranges::copy(z.row(i), out.z_row_mut(i).begin());
    }
    return out;
}

Result<PauliMatrix, OutOfBounds> CmpntList::get_pauli(std::uint64_t i, std::uint64_t k) const {
    // Only the position is checked; the row i must already exist.
    if (k >= n_qubit_) return unexpected(OutOfBounds{k, n_qubit_, Dimension::Mode});
    return get_pauli_unchecked(i, k);
}

Result<void, OutOfBounds> CmpntList::set_pauli(std::uint64_t i, std::uint64_t k, PauliMatrix p) {
    if (k >= n_qubit_) return unexpected(OutOfBounds{k, n_qubit_, Dimension::Mode});
    set_pauli_unchecked(i, k, p);
    return {};
}

std::vector<PauliMatrix> CmpntList::get_pauli_vec(std::uint64_t i) const {
    std::vector<PauliMatrix> out(n_qubit_);
    for (std::uint64_t k = 0; k < n_qubit_; ++k) out[k] = get_pauli_unchecked(i, k);
    return out;
}

std::vector<std::pair<std::uint64_t, PauliMatrix>> CmpntList::get_pauli_map(std::uint64_t i) const {
    std::vector<std::pair<std::uint64_t, PauliMatrix>> out;
    for_each_support(x_row(i), z_row(i),
                     [&](std::uint64_t k) { out.emplace_back(k, get_pauli_unchecked(i, k)); });
    return out;
}

Result<void, OutOfBounds> CmpntList::assign_vec(std::uint64_t i,
                                                std::span<const PauliMatrix> paulis) {
    // An empty list on 0 qubits fails too: the longest list must have a last position below n.
    if (paulis.size() > n_qubit_ || n_qubit_ == 0) {
        // The error names the last position asked for; e.g. 5 Paulis on 4 qubits report position
        // 4, and an empty list reports 0.
        const std::uint64_t last = paulis.empty() ? 0 : paulis.size() - 1;
        return unexpected(OutOfBounds{last, n_qubit_, Dimension::Mode});
    }
    // Clearing first makes every position past the given list the identity.
    table_.clear_row(i);
    for (std::uint64_t k = 0; k < paulis.size(); ++k) set_pauli_unchecked(i, k, paulis[k]);
    return {};
}

Result<void, OutOfBounds> CmpntList::assign_map(
    std::uint64_t i, std::span<const std::pair<std::uint64_t, PauliMatrix>> paulis) {
    if (!paulis.empty()) {
        // The largest position bounds all the others, so one check covers every entry, and the row
        // is touched only after the check passes.
        const std::uint64_t largest =
            std::ranges::max(paulis, {}, [](const auto& e) { return e.first; }).first;
        if (largest >= n_qubit_) return unexpected(OutOfBounds{largest, n_qubit_, Dimension::Mode});
    }
    table_.clear_row(i);
    for (const auto& [k, p] : paulis) set_pauli_unchecked(i, k, p);
    return {};
}

Result<ComplexSign, OutOfBounds> CmpntList::set_spring(std::uint64_t i, const springs::Springs& src,
                                                       std::uint64_t i_src) {
    // A first pass only finds the largest position, so on failure the row is left unchanged; the
    // second pass does the writing.
    std::optional<std::uint64_t> largest;
    src.get_pauli_iter(i_src, [&](std::uint16_t q, PauliMatrix) {
        if (!largest || q > *largest) largest = q;
    });
    if (largest && *largest >= n_qubit_)
        return unexpected(OutOfBounds{*largest, n_qubit_, Dimension::Mode});
    table_.clear_row(i);
    std::uint32_t power = 0;
    const auto x = x_row_mut(i);
    const auto z = z_row_mut(i);
    src.get_pauli_iter(i_src, [&](std::uint16_t q, PauliMatrix p) {
        // A position named twice is multiplied in order: XOR of the bits gives the product (X then
        // X leaves I), and power_of_product adds the product's power of i.
        const PauliMatrix before = encoding::get_qubit(x, z, q);
        power += products::power_of_product(before, p);
        x[q / 64] ^= std::uint64_t(mode::x_bit(p)) << (q % 64);
        z[q / 64] ^= std::uint64_t(mode::z_bit(p)) << (q % 64);
    });
    // Only the power modulo 4 is kept, one of i^0 to i^3.
    return ComplexSign{static_cast<std::uint8_t>(power & 3)};
}

Result<std::pair<CmpntList, ComplexSignVec>, cmpnt::springs::ParseError> CmpntList::from_springs(
    Qubits qubits, const springs::Springs& src) {
    std::pair<CmpntList, ComplexSignVec> out{CmpntList(std::move(qubits)), ComplexSignVec{}};
    auto& [list, phases] = out;
    // All rows are reserved up front, so push_clear does not reallocate for each string.
    list.table_.words.reserve(list.table_.width * src.n_string());
    for (std::uint64_t s = 0; s < src.n_string(); ++s) {
        list.table_.push_clear();
        auto phase = list.set_spring(s, src, s);
        // A position beyond the register becomes a parse error, and the rows filled so far are
        // dropped with out.
        if (!phase) return unexpected(cmpnt::springs::ParseError{phase.error()});
        phases.push(*phase);
    }
    return out;
}

std::pair<CmpntList, ComplexSignVec> CmpntList::from_springs_default(const springs::Springs& src) {
    auto out = from_springs(Qubits::from_count(src.default_n_qubit()), src);
    TOVU_ASSERT(out.has_value());  // the register holds every index of the text
    return std::move(*out);
}

Result<void, mode::BasisError> CmpntList::relabel(Qubits qubits) {
    return traits::relabel(qubits_, std::move(qubits));
}

void CmpntList::resize_standardize(std::uint64_t n) {
    const auto to = layout_for(n);
    // When n shrinks, the last word of each half can still hold bits at positions n and above; the
    // loop below masks them, e.g. n = 70 keeps positions 64 to 69 of word 1.
    Table out = container::relayout(table_, layout(), to);
    // Positions at or above n are dropped from the last word of each half.
    const std::uint64_t mask = container::last_word_mask(n);
    // With n = 0 the halves have no words, so there is no last word to mask.
    if (to.widths[x_section] > 0) {
        for (std::uint64_t i = 0; i < len(); ++i) {
            to.section_mut(out, i, x_section).back() &= mask;
            to.section_mut(out, i, z_section).back() &= mask;
        }
    }
    table_ = std::move(out);
    n_qubit_ = n;
    // Positions are kept as they are and the register becomes 0..n-1, so each position is now its
    // own qubit number.
    qubits_ = Qubits::from_count(n);
}

void CmpntList::general_standardize(std::uint64_t n) {
    CmpntList out(Qubits::from_count(n));
    out.table_.resize(len());
    for (std::uint64_t i = 0; i < len(); ++i) {
        for_each_support(x_row(i), z_row(i), [&](std::uint64_t k) {
            // Position k of the old register is qubit q, which becomes position q of the new count
            // register; e.g. with register 5, 2 the letter at position 0 moves to position 5.
            const std::uint64_t q = qubits_.get_unchecked(k);
            TOVU_ASSERT(q < n);  // checked by the caller: every qubit number is below n
            out.set_pauli_unchecked(i, q, get_pauli_unchecked(i, k));
        });
    }
    *this = std::move(out);
}

std::size_t CmpntList::heap_bytes() const {
    // Capacity is counted rather than size, so reserved space is included; only an explicit
    // register adds a heap list of its own.
    std::size_t bytes = table_.words.capacity() * sizeof(std::uint64_t);
    if (const auto* list = std::get_if<mode::ExplicitKind>(&qubits_.kind()))
        bytes += list->inds.capacity() * sizeof(std::uint64_t);
    return bytes;
}

}  // namespace tovu::qubit::pauli::cmpnt_list
