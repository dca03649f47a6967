#pragma once
// Raw ladder-operator strings, exactly as written: any order, repeated modes, no simplification.
// String i is row i of one word table in three sections:
//   - the packed mode words: entry k (the mode of operator k) in b bits at word k / E, bit
//     b * (k % E), E = floor(64 / b) entries per word, b from the mode count (as in ModeInds);
//   - the flag words: bit k set when operator k is a creation operator;
//   - one word holding the string's length.
// Every row is sized for `max_string_len` operators, and entries and flags past a string's
// length stay zero, so rows compare, hash and copy word by word. String i stands for
// op(0) op(1) ... op(len - 1), left to right; the empty string is the identity.
//
// The capacity only grows. Growing lays every row out again (each section gains zero words), so
// a map beside the list goes stale; a string of another list is brought to this list's layout by
// cutting or padding the same sections, since the packing of an entry depends only on the mode
// count.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tovu/container/row_layout.hpp"
#include "tovu/container/table.hpp"
#include "tovu/container/word_iters/word_iters.hpp"
#include "tovu/fermion/mode.hpp"
#include "tovu/serial/codec.hpp"

namespace tovu::fermion::op::general::cmpnt_list {

using container::Table;
using mode::Modes;

// A string that a destination list cannot hold without growing, where growing is not allowed
// (the term operations).
struct ExceedsCapacity {
    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    std::string display() const { return "Operator string exceeds destination max_string_len."; }
    bool operator==(const ExceedsCapacity&) const = default;
};

// The three sections of a row for strings of `capacity` operators over `n_mode` modes. A
// capacity whose row would not fit 64-bit word counts is refused (std::length_error).
container::RowLayout<3> string_layout(std::uint64_t n_mode, std::uint64_t capacity);

class CmpntList {
  public:
    using FitError = ExceedsCapacity;
    enum Section : std::size_t { ModeWords = 0, FlagWords = 1, LengthWord = 2 };

    CmpntList() : CmpntList(Modes(), 0) {}
    CmpntList(Modes modes, std::uint64_t max_string_len);

    // ---- the component protocol ----
    const Table& table() const { return table_; }
    Table& table_mut() { return table_; }
    // "F0 F1^ F0": each operator in string order, "^" marking a creation operator.
    std::string fmt_elem(std::uint64_t i) const;
    CmpntList empty_clone() const { return CmpntList(modes_, max_string_len_); }
    // Equal mode spaces; the capacities may differ.
    bool compatible_with(const CmpntList& other) const { return modes_ == other.modes_; }

    // String i of `other` (a list on the same mode space) as a row of this list, in `scratch`
    // when the layouts differ; none when it is longer than this list's capacity.
    std::optional<std::span<const std::uint64_t>> words_for(
        const CmpntList& other, std::uint64_t i, std::vector<std::uint64_t>& scratch) const;
    // The growth needed before string i of `other` fits; none when it fits already.
    std::optional<container::word_iters::RowGrowth> growth_for(const CmpntList& other,
                                                               std::uint64_t i) const;
    // Lays every row out for growth.to operators; a failed allocation changes nothing.
    void grow(const container::word_iters::RowGrowth& growth);
    // The decoded strings: same length, and the same mode and flag at every position.
    bool elem_eq(std::uint64_t i, const CmpntList& other, std::uint64_t j) const;

    // ---- shape ----
    const Modes& modes() const { return modes_; }
    std::uint64_t n_mode() const { return n_mode_; }
    std::uint64_t max_string_len() const { return max_string_len_; }
    std::uint64_t bits_per_index() const { return b_; }
    std::uint64_t per_word() const { return 64 / b_; }
    std::uint64_t len() const { return table_.n_row; }
    const container::RowLayout<3>& layout() const { return layout_; }

    // ---- strings (rows checked by the caller; modes below the mode count, as check_general_ops
    // ensures) ----
    std::uint64_t string_len(std::uint64_t i) const {
        return layout_.section(table_, i, LengthWord)[0];
    }
    std::uint64_t mode_at(std::uint64_t i, std::uint64_t k) const;
    bool creation_at(std::uint64_t i, std::uint64_t k) const;
    // (modes, flags) of string i, each of its length.
    std::pair<std::vector<std::uint64_t>, std::vector<bool>> get(std::uint64_t i) const;

    // Appends a string, growing the capacity first when it is longer.
    void push(std::span<const std::uint64_t> mode_inds, const std::vector<bool>& adj);
    // Appends the concatenation of two strings, growing the capacity to the total when needed.
    void push_concat(std::span<const std::uint64_t> lhs_modes, const std::vector<bool>& lhs_adj,
                     std::span<const std::uint64_t> rhs_modes, const std::vector<bool>& rhs_adj);
    // Replaces string `row`, growing the capacity when needed.
    void set(std::uint64_t row, std::span<const std::uint64_t> mode_inds,
             const std::vector<bool>& adj);

    // Nothing when `required` fits; otherwise every row is laid out again for `required`
    // operators, built aside and swapped in, so a failure changes nothing.
    void reserve_string_length(std::uint64_t required);

    std::size_t heap_bytes() const { return table_.words.capacity() * sizeof(std::uint64_t); }
    // The same mode space and the same strings in order, whatever the capacities.
    bool operator==(const CmpntList& other) const;

  private:
    // Writes string k's operators (two runs, one after the other) into row r, which is zero.
    void write_row(std::uint64_t r, std::span<const std::uint64_t> modes1,
                   const std::vector<bool>& adj1, std::span<const std::uint64_t> modes2,
                   const std::vector<bool>& adj2);
    void push_pair(std::span<const std::uint64_t> modes1, const std::vector<bool>& adj1,
                   std::span<const std::uint64_t> modes2, const std::vector<bool>& adj2);
    // This (empty) list becomes `source` laid out for `capacity` operators.
    void grow_from(const CmpntList& source, std::uint64_t capacity);

    Table table_;
    container::RowLayout<3> layout_;
    Modes modes_;
    std::uint64_t n_mode_ = 0;
    std::uint64_t max_string_len_ = 0;
    std::uint64_t b_ = 1;
};

static_assert(container::word_iters::WordIters<CmpntList>);

}  // namespace tovu::fermion::op::general::cmpnt_list

namespace tovu::fermion::op::general {
using cmpnt_list::CmpntList;
using cmpnt_list::ExceedsCapacity;
}  // namespace tovu::fermion::op::general

TOVU_CODEC(tovu::fermion::op::general::CmpntList);
