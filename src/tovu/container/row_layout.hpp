#pragma once
// Rows made of sections: a Pauli string is its X words then its Z words; a normal-ordered
// product its creation words then its annihilation words; a raw ladder string its packed mode
// words, its flag words, then its length. A RowLayout names the widths of the sections, gives a
// section of a row as a view, and lays every row of a table out again for new section widths, so
// no kind splits or rebuilds rows by hand.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "tovu/container/table.hpp"

namespace tovu::container {

template <std::size_t N>
struct RowLayout {
    std::array<std::uint64_t, N> widths{};

    constexpr std::uint64_t width() const {
        std::uint64_t total = 0;
        for (const std::uint64_t w : widths) total += w;
        return total;
    }
    constexpr std::uint64_t offset(std::size_t s) const {
        std::uint64_t at = 0;
        for (std::size_t k = 0; k < s; ++k) at += widths[k];
        return at;
    }
    std::span<const std::uint64_t> section(const Table& table, std::uint64_t r,
                                           std::size_t s) const {
        return table.row(r).subspan(offset(s), widths[s]);
    }
    std::span<std::uint64_t> section_mut(Table& table, std::uint64_t r, std::size_t s) const {
        return table.row_mut(r).subspan(offset(s), widths[s]);
    }
    bool operator==(const RowLayout&) const = default;
};

// The rows of `table`, laid out as `from`, in a new table laid out as `to`: each section keeps its
// leading words, and gains zero words or loses its trailing ones. The source is only read, so a
// failed allocation changes nothing.
template <std::size_t N>
Table relayout(const Table& table, const RowLayout<N>& from, const RowLayout<N>& to) {
    TOVU_ASSERT(table.width == from.width());
    Table out(to.width(), table.n_row);
    for (std::uint64_t r = 0; r < table.n_row; ++r) {
        for (std::size_t s = 0; s < N; ++s) {
            const auto src = from.section(table, r, s);
            std::copy_n(src.begin(), std::min(from.widths[s], to.widths[s]),
                        to.section_mut(out, r, s).begin());
        }
    }
    return out;
}

}  // namespace tovu::container
