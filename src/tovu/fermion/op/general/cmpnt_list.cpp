/*
 * Implements the list of raw ladder strings over a three-section row: packed modes, creation flags
 * and a length word. Appending or replacing a string zeroes a row and then ORs the operators in
 * through write_row. When a string exceeds the capacity, push_pair and set build a wider copy with
 * empty_clone and grow_from, finish the operation on that copy and move it into this list, so a
 * failure while building leaves the original unchanged. words_for, growth_for, grow and elem_eq
 * supply the per-kind members of the component protocol, which translate between lists of
 * different capacities. Equality and the text form decode rows entry by entry through mode_at and
 * creation_at.
 */
#include "tovu/fermion/op/general/cmpnt_list.hpp"

#include <algorithm>
#include <stdexcept>

#include "tovu/utils/bits.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::fermion::op::general::cmpnt_list {

namespace {

using utils::bits::ceil_div;

// Caller mistakes that no Python input can reach: the binding layer checks first.
void require(bool cond, const char* what) {
    if (!cond) throw InternalError(what);
}

}  // namespace

container::RowLayout<3> string_layout(std::uint64_t n_mode, std::uint64_t capacity) {
    // Mode words are ceil(capacity / entries per word), and flags take one bit each. For example,
    // with 10 modes b is 4, so a word holds 16 entries; a capacity of 20 then gives 2 mode words,
    // 1 flag word and the length word, a width of 4.
    const std::uint64_t mode_words = ceil_div(capacity, 64 / mode::bits_per_index(n_mode));
    const std::uint64_t flag_words = ceil_div(capacity, 64);
    // The row width is mode_words + flag_words + 1. Comparing mode_words against the maximum minus
    // the other two parts checks that sum without computing it, so the check itself cannot
    // overflow.
    if (mode_words > ~std::uint64_t(0) - 1 - flag_words)
        throw std::length_error("rows for strings of " + std::to_string(capacity) + " operators");
    return {{mode_words, flag_words, 1}};
}

CmpntList::CmpntList(Modes modes, std::uint64_t max_string_len)
    : layout_(string_layout(modes.len(), max_string_len)),
      modes_(modes),
      n_mode_(modes.len()),
      max_string_len_(max_string_len),
      b_(mode::bits_per_index(modes.len())) {
    table_ = Table(layout_.width(), 0);
}

std::uint64_t CmpntList::mode_at(std::uint64_t i, std::uint64_t k) const {
    const std::uint64_t e = per_word();
    const std::uint64_t word = layout_.section(table_, i, ModeWords)[k / e];
    // b_ of 64 needs its own mask because shifting a 64-bit value by 64 is undefined.
    const std::uint64_t mask = b_ == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << b_) - 1;
    return (word >> (b_ * (k % e))) & mask;
}

bool CmpntList::creation_at(std::uint64_t i, std::uint64_t k) const {
    // Flags are always 64 per word, whatever b is, so flag k lives in word k / 64.
    return (layout_.section(table_, i, FlagWords)[k / 64] >> (k % 64)) & 1;
}

std::pair<std::vector<std::uint64_t>, std::vector<bool>> CmpntList::get(std::uint64_t i) const {
    const std::uint64_t n = string_len(i);
    std::pair<std::vector<std::uint64_t>, std::vector<bool>> out;
    out.first.reserve(n);
    out.second.reserve(n);
    for (std::uint64_t k = 0; k < n; ++k) {
        out.first.push_back(mode_at(i, k));
        out.second.push_back(creation_at(i, k));
    }
    return out;
}

std::string CmpntList::fmt_elem(std::uint64_t i) const {
    std::string out;
    const std::uint64_t n = string_len(i);
    for (std::uint64_t k = 0; k < n; ++k) {
        if (k > 0) out += ' ';
        out += 'F';
        out += std::to_string(mode_at(i, k));
        if (creation_at(i, k)) out += '^';
    }
    return out;
}

void CmpntList::write_row(std::uint64_t r, std::span<const std::uint64_t> modes1,
                          const std::vector<bool>& adj1, std::span<const std::uint64_t> modes2,
                          const std::vector<bool>& adj2) {
    const std::uint64_t n = modes1.size() + modes2.size();
    TOVU_ASSERT(n <= max_string_len_);
    const auto mode_words = layout_.section_mut(table_, r, ModeWords);
    const auto flag_words = layout_.section_mut(table_, r, FlagWords);
    const std::uint64_t e = per_word();
    std::uint64_t k = 0;
    // k carries on across both calls, so the second run starts right after the first. The ORs rely
    // on the row already being zero (push_clear or clear_row), and the mode bound keeps each entry
    // within its b bits.
    const auto put = [&](std::span<const std::uint64_t> modes, const std::vector<bool>& adj) {
        for (std::size_t j = 0; j < modes.size(); ++j, ++k) {
            TOVU_ASSERT(modes[j] < n_mode_);  // so it fits b bits
            mode_words[k / e] |= modes[j] << (b_ * (k % e));
            if (adj[j]) flag_words[k / 64] |= std::uint64_t(1) << (k % 64);
        }
    };
    put(modes1, adj1);
    put(modes2, adj2);
    // The length word is the only record of how many entries are in use; the caller must keep it
    // within the capacity.
    layout_.section_mut(table_, r, LengthWord)[0] = n;
}

void CmpntList::push_pair(std::span<const std::uint64_t> modes1, const std::vector<bool>& adj1,
                          std::span<const std::uint64_t> modes2, const std::vector<bool>& adj2) {
    const std::uint64_t n = modes1.size() + modes2.size();
    if (n > max_string_len_) {
        // The grown list is built aside with room for the new row, then swapped in.
        CmpntList grown = empty_clone();
        grown.grow_from(*this, n);
        grown.table_.reserve_rows(len() + 1);
        grown.push_pair(modes1, adj1, modes2, adj2);
        *this = std::move(grown);
        return;
    }
    // Reserving first means push_clear does not allocate, and write_row then fills the zero row it
    // added.
    table_.reserve_rows(len() + 1);
    table_.push_clear();  // within the reserved room: cannot fail
    write_row(len() - 1, modes1, adj1, modes2, adj2);
}

void CmpntList::push(std::span<const std::uint64_t> mode_inds, const std::vector<bool>& adj) {
    require(mode_inds.size() == adj.size(), "modes and adj must have the same length");
    push_pair(mode_inds, adj, {}, {});
}

void CmpntList::push_concat(std::span<const std::uint64_t> lhs_modes,
                            const std::vector<bool>& lhs_adj,
                            std::span<const std::uint64_t> rhs_modes,
                            const std::vector<bool>& rhs_adj) {
    require(lhs_modes.size() == lhs_adj.size(), "lhs modes and adj must have the same length");
    require(rhs_modes.size() == rhs_adj.size(), "rhs modes and adj must have the same length");
    push_pair(lhs_modes, lhs_adj, rhs_modes, rhs_adj);
}

void CmpntList::set(std::uint64_t row, std::span<const std::uint64_t> mode_inds,
                    const std::vector<bool>& adj) {
    require(mode_inds.size() == adj.size(), "modes and adj must have the same length");
    // Both checks run before any growth. The grown copy then takes the same set call with enough
    // capacity, and only then replaces this list.
    require(row < len(), "assertion failed: row < self.len()");
    if (mode_inds.size() > max_string_len_) {
        CmpntList grown = empty_clone();
        grown.grow_from(*this, mode_inds.size());
        grown.set(row, mode_inds, adj);
        *this = std::move(grown);
        return;
    }
    // Clearing is needed because write_row only ORs bits; leftovers from a longer string would
    // otherwise remain.
    table_.clear_row(row);
    write_row(row, mode_inds, adj, {}, {});
}

void CmpntList::grow_from(const CmpntList& source, std::uint64_t capacity) {
    const auto to = string_layout(n_mode_, capacity);
    // n_mode_ is unchanged, so b_ and each entry's packing stay the same; relayout only changes
    // how many words each section has.
    table_ = container::relayout(source.table_, source.layout_, to);
    layout_ = to;
    max_string_len_ = capacity;
}

void CmpntList::reserve_string_length(std::uint64_t required) {
    if (required <= max_string_len_) return;
    CmpntList grown = empty_clone();
    grown.grow_from(*this, required);
    *this = std::move(grown);
}

void CmpntList::grow(const container::word_iters::RowGrowth& growth) {
    // growth.from must be this list's current capacity, as growth_for reports it.
    TOVU_ASSERT(growth.from == max_string_len_);
    reserve_string_length(growth.to);
}

std::optional<container::word_iters::RowGrowth> CmpntList::growth_for(const CmpntList& other,
                                                                      std::uint64_t i) const {
    const std::uint64_t need = other.string_len(i);
    if (need <= max_string_len_) return std::nullopt;
    return container::word_iters::RowGrowth{max_string_len_, need};
}

std::optional<std::span<const std::uint64_t>> CmpntList::words_for(
    const CmpntList& other, std::uint64_t i, std::vector<std::uint64_t>& scratch) const {
    // A different b_ packs entries differently, so no words can be copied. Returning none makes
    // ElemMutRef::assign report false.
    if (other.b_ != b_ || other.string_len(i) > max_string_len_) return std::nullopt;
    // With the same layout, the source row is returned directly and nothing is copied.
    if (other.layout_ == layout_) return other.table_.row(i);
    // Each section keeps its leading words and is cut or padded with zero words: the entries past
    // the string's length are zero, so nothing of the string is cut.
    scratch.assign(layout_.width(), 0);
    for (std::size_t s = 0; s < 3; ++s) {
        const auto src = other.layout_.section(other.table_, i, s);
        std::copy_n(src.begin(), std::min(src.size(), layout_.widths[s]),
                    scratch.begin() + static_cast<std::ptrdiff_t>(layout_.offset(s)));
    }
    return std::span<const std::uint64_t>(scratch);
}

bool CmpntList::elem_eq(std::uint64_t i, const CmpntList& other, std::uint64_t j) const {
    const std::uint64_t n = string_len(i);
    if (n != other.string_len(j)) return false;
    if (b_ == other.b_) {
        // Same packing: the words holding the string's entries and flags match exactly when the
        // strings do (everything past the length is zero).
        const std::uint64_t mode_words = ceil_div(n, per_word());
        const std::uint64_t flag_words = ceil_div(n, 64);
        return std::ranges::equal(
                   layout_.section(table_, i, ModeWords).first(mode_words),
                   other.layout_.section(other.table_, j, ModeWords).first(mode_words)) &&
               std::ranges::equal(
                   layout_.section(table_, i, FlagWords).first(flag_words),
                   other.layout_.section(other.table_, j, FlagWords).first(flag_words));
    }
    // With different packings, entries are decoded and compared one at a time.
    for (std::uint64_t k = 0; k < n; ++k)
        if (mode_at(i, k) != other.mode_at(j, k) || creation_at(i, k) != other.creation_at(j, k))
            return false;
    return true;
}

bool CmpntList::operator==(const CmpntList& other) const {
    // Capacities are not compared, because elem_eq looks only at content. poll.step lets a long
    // comparison be interrupted.
    if (!(modes_ == other.modes_) || len() != other.len()) return false;
    utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < len(); ++i) {
        poll.step();
        if (!elem_eq(i, other, i)) return false;
    }
    return true;
}

}  // namespace tovu::fermion::op::general::cmpnt_list
