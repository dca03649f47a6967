#pragma once
// Lists of basis states, one bit row per component, over a space of n positions (the qubits of a
// register, the modes of a fermionic mode space). Component i is row i of a bit matrix of n bits:
// bit p, at bit p % 64 of word p / 64, is position p, 1 for |1> or for an occupied mode. Bits at
// n and above stay zero so rows compare and hash word by word.
//
// Written once as a base of each kind's list (CRTP): `Derived` is the kind's CmpntList, which is
// constructible from a `Space`; `Space` has `len()`, `from_count(n)` and equality. A kind may
// declare `std::size_t space_heap_bytes() const` for heap storage its space holds. Parsed text
// arrives as any springs type with `n_string()`, `default_n_qubit()` and `get_iter(s, f)` calling
// f(position, setting) for each entry of string s (the binary springs of the text format).
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "tovu/container/bit_matrix.hpp"
#include "tovu/container/errors.hpp"
#include "tovu/utils/interrupt.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::container::basis_states {

template <class Derived, class Space>
class BasisStates {
  public:
    // ---- the component protocol ----
    const Table& table() const { return bits_.table; }
    Table& table_mut() { return bits_.table; }
    std::string fmt_elem(std::uint64_t i) const { return bits_.fmt_elem(i); }
    Derived empty_clone() const { return Derived(space_); }
    bool compatible_with(const Derived& other) const { return space_ == other.space_; }

    // ---- shape ----
    const Space& space() const { return space_; }
    std::uint64_t n_bit() const { return bits_.n_bit; }
    std::uint64_t len() const { return bits_.n_row(); }
    const BitMatrix& bits() const { return bits_; }
    BitMatrix& bits_mut() { return bits_; }

    // The number of positions of component i holding `bit` (i checked by the caller).
    std::uint64_t count(std::uint64_t i, bool bit) const {
        std::uint64_t ones = 0;
        for (const std::uint64_t w : bits_.row(i)) ones += std::popcount(w);
        return bit ? ones : n_bit() - ones;
    }

    // Clears component i, then sets every position that parsed string i_src names; a position not
    // below n stops with OutOfBounds(position, n, Bit), the earlier positions already set.
    template <class Springs>
    Result<void, OutOfBounds> set_spring(std::uint64_t i, const Springs& src, std::uint64_t i_src) {
        bits_.clear_row(i);
        std::optional<OutOfBounds> bad;
        const auto row = bits_.row_mut(i);
        const std::uint64_t n = n_bit();
        src.get_iter(i_src, [&](std::uint16_t p, std::uint8_t) {
            if (bad) return;
            if (p >= n) {
                bad = OutOfBounds{p, n, Dimension::Bit};
                return;
            }
            row[p / 64] |= std::uint64_t(1) << (p % 64);
        });
        if (bad) return unexpected(*bad);
        return {};
    }

    // One component per parsed string, in order, or the first position beyond the space.
    template <class Springs>
    static Result<Derived, OutOfBounds> from_springs(Space space, const Springs& src) {
        Derived out(std::move(space));
        out.table_mut().reserve_rows(src.n_string());
        utils::InterruptPoll poll;
        for (std::uint64_t s = 0; s < src.n_string(); ++s) {
            poll.step();
            out.bits_.push_clear();
            if (auto ok = out.set_spring(s, src, s); !ok) return unexpected(ok.error());
        }
        return out;
    }

    // On the count space of one more than the largest position of the text (0 without any).
    template <class Springs>
    static Derived from_springs_default(const Springs& src) {
        auto out = from_springs(Space::from_count(src.default_n_qubit()), src);
        TOVU_ASSERT(out.has_value());  // the space holds every position of the text
        return std::move(*out);
    }

    std::size_t heap_bytes() const {
        std::size_t bytes = bits_.table.words.capacity() * sizeof(std::uint64_t);
        if constexpr (requires(const Derived& d) { d.space_heap_bytes(); })
            bytes += static_cast<const Derived&>(*this).space_heap_bytes();
        return bytes;
    }

    bool operator==(const BasisStates&) const = default;

  protected:
    explicit BasisStates(Space space) : bits_(0, space.len()), space_(std::move(space)) {}

    BitMatrix bits_;
    Space space_;
};

}  // namespace tovu::container::basis_states
