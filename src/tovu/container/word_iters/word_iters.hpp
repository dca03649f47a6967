#pragma once
// The component protocol, written once: every component list keeps component i as row i of one
// Table of 64-bit words, so sizing, clearing, copying, comparing and hashing components are row
// operations here, and each kind only adds what its rows mean.
#include <algorithm>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tovu/container/errors.hpp"
#include "tovu/container/hash.hpp"
#include "tovu/container/table.hpp"

namespace tovu::container::word_iters {

template <class L>
concept WordIters = requires(L& list, const L& clist, std::uint64_t i) {
    { clist.table() } -> std::same_as<const Table&>;
    { list.table_mut() } -> std::same_as<Table&>;
    { clist.fmt_elem(i) } -> std::same_as<std::string>;
    { clist.empty_clone() } -> std::same_as<L>;
    { clist.compatible_with(clist) } -> std::same_as<bool>;
};

template <WordIters L>
std::uint64_t len(const L& list) {
    return list.table().n_row;
}

template <WordIters L>
std::span<const std::uint64_t> elem_u64it(const L& list, std::uint64_t i) {
    return list.table().row(i);
}

template <WordIters L>
std::uint64_t hash_at_index(const L& list, std::uint64_t i) {
    return hash_u64it(elem_u64it(list, i));
}

template <WordIters L>
bool elem_eq_words(const L& a, std::uint64_t i, std::span<const std::uint64_t> words) {
    return std::ranges::equal(elem_u64it(a, i), words);
}

template <WordIters L>
void clear_elem(L& list, std::uint64_t i) {
    list.table_mut().clear_row(i);
}

// Nothing happens when i equals j or either is out of range.
template <WordIters L>
void swap(L& list, std::uint64_t i, std::uint64_t j) {
    if (i == j || i >= len(list) || j >= len(list)) return;
    list.table_mut().swap_rows(i, j);
}

template <WordIters L>
void copy(L& list, std::uint64_t dst, std::uint64_t src) {
    list.table_mut().copy_row(dst, src);
}

template <WordIters L>
void resize(L& list, std::uint64_t n) {
    list.table_mut().resize(n);
}

template <WordIters L>
void push_clear(L& list) {
    list.table_mut().push_clear();
}

template <WordIters L>
void push_u64it(L& list, std::span<const std::uint64_t> words) {
    list.table_mut().push_row(words);
}

// The last component moves into position i; the others keep their positions.
template <WordIters L>
void pop_and_swap(L& list, std::uint64_t i) {
    list.table_mut().pop_and_swap(i);
}

// ---- per-kind members
// ---------------------------------------------------------------------------- Most kinds store a
// component as exactly its content: lists on one register have one row width, so rows compare, hash
// and copy as they are. A kind whose rows depend on more than the register (raw ladder strings:
// rows sized for the longest string the list has held) declares members that replace the defaults
// below. The map, term and array layers reach a component of another list only through these.

// A component of another list that a destination cannot hold.
struct DoesNotFit {
    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    static constexpr const char* text = "Component does not fit the destination's rows.";
    std::string display() const { return text; }
    bool operator==(const DoesNotFit&) const = default;
};
// The error a kind reports for it: `L::FitError` where declared.
template <class L>
struct FitErrorOf {
    using type = DoesNotFit;
};
template <class L>
    requires requires { typename L::FitError; }
struct FitErrorOf<L> {
    using type = typename L::FitError;
};
template <class L>
using FitError = typename FitErrorOf<L>::type;

// Rows widened to hold a longer component: capacities before and after (in the kind's own unit,
// for instance operators per string). Every row is laid out again, so a map beside the list goes
// stale.
struct RowGrowth {
    std::uint64_t from, to;
    bool operator==(const RowGrowth&) const = default;
};

// Component i of `other` as a row of `list`: other's own row when the layouts agree, or a copy
// in `scratch` laid out for `list`; nothing when `list` cannot hold it as it is.
template <WordIters L>
std::optional<std::span<const std::uint64_t>> words_for(const L& list, const L& other,
                                                        std::uint64_t i,
                                                        std::vector<std::uint64_t>& scratch) {
    if constexpr (requires { list.words_for(other, i, scratch); }) {
        return list.words_for(other, i, scratch);
    } else {
        if (other.table().width != list.table().width) return std::nullopt;
        return other.table().row(i);
    }
}

// The growth `list` needs before it can hold component i of `other`; none for fixed rows.
template <WordIters L>
std::optional<RowGrowth> growth_for(const L& list, const L& other, std::uint64_t i) {
    if constexpr (requires { list.growth_for(other, i); }) {
        return list.growth_for(other, i);
    } else {
        return std::nullopt;
    }
}

// Applies a growth that `growth_for` asked for; a failed allocation leaves the list as it was.
template <WordIters L>
void grow(L& list, const RowGrowth& growth) {
    if constexpr (requires { list.grow(growth); }) {
        list.grow(growth);
    } else {
        TOVU_ASSERT(!"rows of this kind never grow");
    }
}

// Component i of `a` against component j of `b` (lists on one register): equal content. By
// default the same words in order; kinds with growable rows compare what the rows encode.
template <WordIters L>
bool elem_eq(const L& a, std::uint64_t i, const L& b, std::uint64_t j) {
    if constexpr (requires { a.elem_eq(i, b, j); }) {
        return a.elem_eq(i, b, j);
    } else {
        return std::ranges::equal(a.table().row(i), b.table().row(j));
    }
}

// ---- element references ------------------------------------------------------------------------

// Component i of a list, for reading; equal to another when the word sequences are equal.
template <WordIters L>
struct ElemRef {
    const L& list;
    std::uint64_t i;

    std::span<const std::uint64_t> words() const { return elem_u64it(list, i); }
    bool operator==(const ElemRef& other) const { return elem_eq(list, i, other.list, other.i); }
};

// Component i of a list, for writing.
template <WordIters L>
struct ElemMutRef {
    L& list;
    std::uint64_t i;

    // Overwrites the component with the source's content laid out for this list. Answers false,
    // changing nothing, when this list cannot hold it (grow it first, where the kind can).
    bool assign(const ElemRef<L>& source) {
        std::vector<std::uint64_t> scratch;
        const auto words = words_for(list, source.list, source.i, scratch);
        const auto row = list.table_mut().row_mut(i);
        if (!words || words->size() != row.size()) return false;
        std::ranges::copy(*words, row.begin());
        return true;
    }
};

// An owned single component: a list holding exactly that component, on the same space.
template <WordIters L>
struct Elem {
    L list;

    static Elem from(const ElemRef<L>& source) {
        Elem out{source.list.empty_clone()};
        push_u64it(out.list, source.words());
        return out;
    }
    ElemRef<L> ref() const { return {list, 0}; }
};

template <WordIters L>
std::string display(const L& list) {
    std::string out;
    for (std::uint64_t i = 0; i < len(list); ++i) {
        if (i > 0) out += ", ";
        out += list.fmt_elem(i);
    }
    return out;
}

}  // namespace tovu::container::word_iters
