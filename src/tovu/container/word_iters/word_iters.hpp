#pragma once
// The component protocol, written once: every component list keeps component i as row i of one
// Table of 64-bit words, so sizing, clearing, copying, comparing and hashing components are row
// operations here, and each kind only adds what its rows mean.
#include <algorithm>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>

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

// Component i of `a` against component j of `b`: the same words in order.
template <WordIters L>
bool elem_eq(const L& a, std::uint64_t i, const L& b, std::uint64_t j) {
    return std::ranges::equal(elem_u64it(a, i), elem_u64it(b, j));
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

// ---- element references ------------------------------------------------------------------------

// Component i of a list, for reading; equal to another when the word sequences are equal.
template <WordIters L>
struct ElemRef {
    const L& list;
    std::uint64_t i;

    std::span<const std::uint64_t> words() const { return elem_u64it(list, i); }
    bool operator==(const ElemRef& other) const {
        return std::ranges::equal(words(), other.words());
    }
};

// Component i of a list, for writing.
template <WordIters L>
struct ElemMutRef {
    L& list;
    std::uint64_t i;

    // Overwrites the component with the source's words, position by position (same shapes).
    void assign(const ElemRef<L>& source) {
        std::ranges::copy(source.words(), list.table_mut().row_mut(i).begin());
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
