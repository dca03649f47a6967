#pragma once
// Normal-ordered products of fermionic ladder operators. Component i is row i of one word table:
// the creation set's words, then the annihilation set's words (W = ceil(n / 64) words each), bit
// k of a set at bit k % 64 of its word k / 64. Component (C, A) stands for
//     c†(i1) c†(i2) ... c†(ip) c(j1) c(j2) ... c(jq),   C = {i1 < ... < ip}, A = {j1 < ... < jq},
// every creator left of every annihilator, each group ascending, coefficient +1; the empty pair is
// the identity. Every sign of the fermionic algebra is taken relative to this order. Bits above
// the last mode stay zero so rows compare and hash word by word.
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tovu/container/coeffs/sign.hpp"
#include "tovu/container/errors.hpp"
#include "tovu/container/row_layout.hpp"
#include "tovu/container/table.hpp"
#include "tovu/fermion/mode.hpp"
#include "tovu/serial/codec.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::fermion::op::normal::cre_or_ann {

// The two halves of a component: creation operators, then annihilation operators.
enum class Half : std::size_t { Cre = 0, Ann = 1 };

// The number of modes set in x, in y (or in its complement when negate_y) and in z (likewise),
// over the words the three rows share.
std::uint64_t triple_hamming_weight(std::span<const std::uint64_t> x,
                                    std::span<const std::uint64_t> y, bool negate_y,
                                    std::span<const std::uint64_t> z, bool negate_z);

}  // namespace tovu::fermion::op::normal::cre_or_ann

namespace tovu::fermion::op::normal::cmpnt_list {

using container::OutOfBounds;
using container::Table;
using container::coeffs::SignVec;
using cre_or_ann::Half;
using mode::Modes;

class CmpntList {
  public:
    CmpntList() : CmpntList(Modes()) {}
    explicit CmpntList(Modes modes);

    // ---- the component protocol ----
    const Table& table() const { return table_; }
    Table& table_mut() { return table_; }
    std::string fmt_elem(std::uint64_t i) const;
    CmpntList empty_clone() const { return CmpntList(modes_); }
    // A copy on the count space of n modes with every product unchanged: each half of a row gains
    // zero words. Only a count space widens this way (its modes keep their numbers); the caller
    // checks that the space is one and that n is not below its count.
    CmpntList widened(std::uint64_t n) const;
    bool compatible_with(const CmpntList& other) const { return modes_ == other.modes_; }

    // ---- shape ----
    const Modes& modes() const { return modes_; }
    std::uint64_t n_mode() const { return n_mode_; }
    std::uint64_t n_word() const { return table_.width / 2; }  // words per half
    std::uint64_t len() const { return table_.n_row; }

    container::RowLayout<2> layout() const { return {{n_word(), n_word()}}; }
    std::span<const std::uint64_t> half_row(std::uint64_t i, Half h) const {
        return layout().section(table_, i, static_cast<std::size_t>(h));
    }
    std::span<std::uint64_t> half_row_mut(std::uint64_t i, Half h) {
        return layout().section_mut(table_, i, static_cast<std::size_t>(h));
    }
    std::span<const std::uint64_t> cre_row(std::uint64_t i) const { return half_row(i, Half::Cre); }
    std::span<const std::uint64_t> ann_row(std::uint64_t i) const { return half_row(i, Half::Ann); }

    // ---- single modes and whole halves of component i (i checked by the caller) ----
    bool get_unchecked(std::uint64_t i, Half h, std::uint64_t k) const {
        return (half_row(i, h)[k / 64] >> (k % 64)) & 1;
    }
    void set_unchecked(std::uint64_t i, Half h, std::uint64_t k, bool value);
    // The half becomes exactly these flags (entry k for mode k) or these modes; checked first
    // (OutOfBounds of dimension Bit), so a refusal leaves the row as it was.
    Result<void, OutOfBounds> assign_vec(std::uint64_t i, Half h, std::span<const bool> flags);
    Result<void, OutOfBounds> assign_set(std::uint64_t i, Half h,
                                         std::span<const std::uint64_t> modes);
    std::vector<std::uint64_t> to_set(std::uint64_t i, Half h) const;

    std::uint64_t count(std::uint64_t i, Half h) const;
    // The integer part of (|C| + |A|) / 2.
    std::uint64_t count_n_body(std::uint64_t i) const {
        return (count(i, Half::Cre) + count(i, Half::Ann)) / 2;
    }
    // |C| - |A|.
    std::int64_t particle_number_change(std::uint64_t i) const {
        return static_cast<std::int64_t>(count(i, Half::Cre) - count(i, Half::Ann));
    }

    // Every component becomes its adjoint in canonical order; the sign of each is returned
    // (-1 when p(p-1)/2 + q(q-1)/2 is odd, p and q the new creator and annihilator counts).
    // The signs are allocated first, so a failure changes nothing.
    SignVec dagger();

    // A one-component list from two mode sets, the creation set checked first.
    static Result<CmpntList, OutOfBounds> from_sets(const Modes& modes,
                                                    std::span<const std::uint64_t> cre,
                                                    std::span<const std::uint64_t> ann);

    std::size_t heap_bytes() const { return table_.words.capacity() * sizeof(std::uint64_t); }
    bool operator==(const CmpntList&) const = default;

  private:
    Table table_;
    std::uint64_t n_mode_ = 0;
    Modes modes_;
};

}  // namespace tovu::fermion::op::normal::cmpnt_list

namespace tovu::fermion::op::normal {
using cmpnt_list::CmpntList;
using cre_or_ann::Half;
}  // namespace tovu::fermion::op::normal

TOVU_CODEC(tovu::fermion::op::normal::CmpntList);
