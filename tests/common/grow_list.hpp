#pragma once
// A component kind for tests whose rows grow, as raw ladder strings do: content is a run of words
// whose trailing zeros do not count; a list's rows hold `capacity` words and grow when longer
// content arrives; lists of any capacities compare by content. Every list is compatible with
// every other.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tovu/container/row_layout.hpp"
#include "tovu/container/word_iters/word_iters.hpp"

namespace tovu::container::word_iters::test_kinds {

struct FitsNot {
    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    std::string display() const { return "Content exceeds destination capacity."; }
};

struct GrowList {
    using FitError = FitsNot;
    Table rows;
    explicit GrowList(std::uint64_t capacity) : rows(capacity, 0) {}
    const Table& table() const { return rows; }
    Table& table_mut() { return rows; }
    // The content words, separated by spaces.
    std::string fmt_elem(std::uint64_t i) const {
        std::string out;
        for (const std::uint64_t w : rows.row(i).first(content_len(i))) {
            if (!out.empty()) out += ' ';
            out += std::to_string(w);
        }
        return out;
    }
    std::size_t heap_bytes() const { return rows.words.capacity() * sizeof(std::uint64_t); }
    bool operator==(const GrowList& other) const {
        if (rows.n_row != other.rows.n_row) return false;
        for (std::uint64_t i = 0; i < rows.n_row; ++i)
            if (!elem_eq(i, other, i)) return false;
        return true;
    }
    GrowList empty_clone() const { return GrowList(rows.width); }
    bool compatible_with(const GrowList&) const { return true; }

    std::uint64_t content_len(std::uint64_t i) const {
        const auto row = rows.row(i);
        const auto last = std::find_if(row.rbegin(), row.rend(), [](auto w) { return w != 0; });
        return std::uint64_t(row.rend() - last);
    }
    std::optional<std::span<const std::uint64_t>> words_for(
        const GrowList& other, std::uint64_t i, std::vector<std::uint64_t>& scratch) const {
        if (other.content_len(i) > rows.width) return std::nullopt;
        const auto row = other.rows.row(i);
        scratch.assign(rows.width, 0);
        std::copy_n(row.begin(), std::min(row.size(), scratch.size()), scratch.begin());
        return std::span<const std::uint64_t>(scratch);
    }
    std::optional<RowGrowth> growth_for(const GrowList& other, std::uint64_t i) const {
        const std::uint64_t need = other.content_len(i);
        if (need <= rows.width) return std::nullopt;
        return RowGrowth{rows.width, need};
    }
    void grow(const RowGrowth& growth) {
        rows = relayout(rows, RowLayout<1>{{growth.from}}, RowLayout<1>{{growth.to}});
    }
    bool elem_eq(std::uint64_t i, const GrowList& other, std::uint64_t j) const {
        const std::uint64_t n = content_len(i);
        return n == other.content_len(j) &&
               std::ranges::equal(rows.row(i).first(n), other.rows.row(j).first(n));
    }
};
static_assert(WordIters<GrowList>);

}  // namespace tovu::container::word_iters::test_kinds
