#pragma once
// The Python methods every component-array class shares, written once over the class's traits:
// sizing, clearing, copying, comparing and cloning components; the content-map methods; and the
// term operations. A class binds them with add_cmpnt_protocol, add_map_methods and
// add_term_methods.
//
// Traits T provide: `using List` (the core component list), `using SpaceError` (the core error
// of arrays on different registers or mode spaces) and `static constexpr ArrayDocs docs`.
#include <limits>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "python/bind/class.hpp"
#include "python/bind/index.hpp"
#include "python/bind/numpy.hpp"
#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/map.hpp"
#include "tovu/container/word_iters/terms.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::py::container {

namespace wi = tovu::container::word_iters;
using tovu::container::Map;
using tovu::container::coeffs::ComplexVec;
using tovu::container::coeffs::RealVec;

struct ArrayDocs {
    const char* resize;
    const char* append_clear;
    const char* cmpnt_clear;
    const char* cmpnt_copy_internal;
    const char* cmpnt_copy_external;
    const char* cmpnt_equal;
    const char* cmpnts_clone;
    const char* cmpnts_eq;
    const char* cmpnt_to_string;
    const char* refresh_map;
    const char* mapped_insert;
    const char* mapped_lookup;
    const char* mapped_remove;
    const char* mapped_equal;
};

template <class T>
using ListOf = typename T::List;

template <class T>
void check_same_space(const ListOf<T>& a, const ListOf<T>& b) {
    if (!a.compatible_with(b)) ErrorToException::raise(typename T::SpaceError{});
}

// Before rows grow (kinds with growable rows), the class may tell the user, for instance with a
// warning; it runs before anything changes, so a warning turned into an error fails the call
// with nothing changed.
template <class T>
void announce_growth(const ListOf<T>& list, const wi::RowGrowth& growth) {
    if constexpr (requires { T::announce_growth(list, growth); }) T::announce_growth(list, growth);
}

template <class L>
std::uint64_t cmpnt_index(const L& list, Index i) {
    return try_py_index(i, wi::len(list));
}

// ---- the component protocol ---------------------------------------------------------------------

template <class T>
Count array_len(Ref<ListOf<T>> self) {
    return wi::len(*self);
}
template <class T>
void resize(Mut<ListOf<T>> self, Count n) {
    wi::resize(*self, n);
}
template <class T>
void append_clear(Mut<ListOf<T>> self) {
    wi::push_clear(*self);
}
// Appends every component of `src` to `dst` in order, through the row layout `dst` has (it can
// hold them all). Room is made first; if the copy is interrupted, `dst` is cut back.
template <class L>
void append_all(L& dst, const L& src) {
    const std::uint64_t old_len = wi::len(dst);
    const std::uint64_t n = wi::len(src);
    if (n > std::numeric_limits<std::uint64_t>::max() - old_len)
        throw std::length_error("array too long");
    dst.table_mut().reserve_rows(old_len + n);
    std::vector<std::uint64_t> scratch;
    try {
        tovu::utils::InterruptPoll poll;
        for (std::uint64_t i = 0; i < n; ++i) {
            poll.step();
            const auto words = wi::words_for(dst, src, i, scratch);
            TOVU_ASSERT(words.has_value());
            wi::push_u64it(dst, *words);  // within the reserved room
        }
    } catch (...) {
        wi::resize(dst, old_len);
        throw;
    }
}
// Rows that must widen for some component of `other` widen once, to the widest, in a copy that
// replaces `self` only when everything is appended.
template <class T>
void extend(Mut<ListOf<T>> self, Ref<ListOf<T>> other) {
    check_same_space<T>(*self, *other);
    std::optional<wi::RowGrowth> widest;
    tovu::utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < wi::len(*other); ++i) {
        poll.step();
        const auto growth = wi::growth_for(*self, *other, i);
        if (growth && (!widest || growth->to > widest->to)) widest = growth;
    }
    if (!widest) {
        append_all(*self, *other);
        return;
    }
    announce_growth<T>(*self, *widest);
    ListOf<T> grown = *self;
    wi::grow(grown, *widest);
    append_all(grown, *other);
    *self = std::move(grown);
}
template <class T>
void cmpnt_clear(Mut<ListOf<T>> self, Index i) {
    wi::clear_elem(*self, cmpnt_index(*self, i));
}
template <class T>
void cmpnt_copy_internal(Mut<ListOf<T>> self, Index i_dst, Index i_src) {
    const auto dst = cmpnt_index(*self, i_dst);
    const auto src = cmpnt_index(*self, i_src);
    wi::copy(*self, dst, src);
}
// Registers first, then the two indices, each against its own array.
template <class T>
void cmpnt_copy_external(Mut<ListOf<T>> self, Index i_dst, Ref<ListOf<T>> src, Index i_src) {
    check_same_space<T>(*self, *src);
    const auto dst = cmpnt_index(*self, i_dst);
    const auto from = cmpnt_index(*src, i_src);
    if (const auto growth = wi::growth_for(*self, *src, from)) {
        announce_growth<T>(*self, *growth);
        wi::grow(*self, *growth);
    }
    const bool stored =
        wi::ElemMutRef<ListOf<T>>{*self, dst}.assign(wi::ElemRef<ListOf<T>>{*src, from});
    TOVU_ASSERT(stored);  // after any growth the destination holds every component of src
}
// False for arrays on different registers, after the indices are checked.
template <class T>
bool cmpnt_equal(Ref<ListOf<T>> self, Index i_lhs, Ref<ListOf<T>> rhs, Index i_rhs) {
    const auto lhs_i = cmpnt_index(*self, i_lhs);
    const auto rhs_i = cmpnt_index(*rhs, i_rhs);
    return self->compatible_with(*rhs) &&
           wi::ElemRef<ListOf<T>>{*self, lhs_i} == wi::ElemRef<ListOf<T>>{*rhs, rhs_i};
}
template <class T>
ListOf<T> cmpnts_clone(Ref<ListOf<T>> self, std::optional<std::vector<Index>> indices) {
    if (!indices) return *self;
    const auto checked = try_py_indices(*indices, wi::len(*self));
    ListOf<T> out = self->empty_clone();
    out.table_mut().reserve_rows(checked.size());
    tovu::utils::InterruptPoll poll;
    for (const auto i : checked) {
        poll.step();
        wi::push_u64it(out, wi::elem_u64it(*self, i));
    }
    return out;
}
// Each pair of indices is checked just before it is compared; the first unequal pair answers.
template <class T>
bool cmpnts_eq(Ref<ListOf<T>> self, std::optional<std::vector<Index>> indices, Ref<ListOf<T>> other,
               std::optional<std::vector<Index>> other_indices) {
    if (!self->compatible_with(*other)) return false;
    const std::uint64_t n = indices ? indices->size() : wi::len(*self);
    const std::uint64_t m = other_indices ? other_indices->size() : wi::len(*other);
    if (n != m) return false;
    // Without index lists, components without words are all equal whatever their number.
    if (!indices && !other_indices && self->table().width == 0) return true;
    tovu::utils::InterruptPoll poll;
    for (std::uint64_t k = 0; k < n; ++k) {
        poll.step();
        const auto i = indices ? cmpnt_index(*self, (*indices)[k]) : k;
        const auto j = other_indices ? cmpnt_index(*other, (*other_indices)[k]) : k;
        if (!wi::elem_eq(*self, i, *other, j)) return false;
    }
    return true;
}
template <class T>
bool same_as(Ref<ListOf<T>> self, Ref<ListOf<T>> other) {
    return self.object() == other.object();
}
template <class T>
std::string cmpnt_to_string(Ref<ListOf<T>> self, Index i) {
    return self->fmt_elem(cmpnt_index(*self, i));
}
template <class T>
Count array_sizeof(Ref<ListOf<T>> self) {
    return sizeof(Box<ListOf<T>>) + self->heap_bytes();
}

// ---- the content map ----------------------------------------------------------------------------

template <class T>
void refresh_map(Ref<ListOf<T>> self, Mut<Map> map) {
    // Built aside and then swapped in, so a failure leaves the old map as it was.
    *map = Map::populated(wi::len(*self),
                          [&](std::uint64_t i) { return wi::hash_at_index(*self, i); });
}
// What the content map records for every component, one uint64 each, written straight into a
// new NumPy array. The hash depends only on the component's stored words, never on the process,
// so equal components of arrays on one space hash equally wherever they are computed: a sum cut
// into parts by hash sends equal components to the same part.
template <class T>
Owned cmpnts_hashes(Ref<ListOf<T>> self) {
    const std::uint64_t n = wi::len(*self);
    npy_intp dims[1] = {static_cast<npy_intp>(n)};
    Owned arr(check(PyArray_SimpleNew(1, dims, NPY_UINT64)));
    auto* out =
        static_cast<std::uint64_t*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr.get())));
    tovu::utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n; ++i) {
        poll.step();
        out[i] = wi::hash_at_index(*self, i);
    }
    return arr;
}
template <class T>
Count mapped_insert(Mut<ListOf<T>> self, Mut<Map> map, Ref<ListOf<T>> other, Index index) {
    check_same_space<T>(*self, *other);
    const auto i = cmpnt_index(*other, index);
    wi::set::ViewMut<ListOf<T>> view{*self, *map};
    to_py_result(view.check_in_step());
    if (const auto p = view.lookup_elem(*other, i)) return *p;
    if (const auto growth = wi::growth_for(*self, *other, i)) {
        // Every row is laid out again, so the map is rebuilt; both are made aside and swapped in.
        announce_growth<T>(*self, *growth);
        ListOf<T> grown = *self;
        wi::grow(grown, *growth);
        Map rebuilt = Map::populated(wi::len(grown),
                                     [&](std::uint64_t k) { return wi::hash_at_index(grown, k); });
        const auto p =
            to_py_result(
                wi::set::ViewMut<ListOf<T>>{grown, rebuilt}.insert_elem_or_get_index(*other, i))
                .first;
        *self = std::move(grown);
        *map = std::move(rebuilt);
        return p;
    }
    return to_py_result(view.insert_elem_or_get_index(*other, i)).first;
}
template <class T>
std::optional<Count> mapped_lookup(Ref<ListOf<T>> self, Ref<Map> map, Ref<ListOf<T>> other,
                                   Index index) {
    check_same_space<T>(*self, *other);
    const auto i = cmpnt_index(*other, index);
    return wi::set::View<ListOf<T>>{*self, *map}.lookup_elem(*other, i);
}
template <class T>
std::optional<Count> mapped_remove(Mut<ListOf<T>> self, Mut<Map> map, Ref<ListOf<T>> other,
                                   Index index) {
    check_same_space<T>(*self, *other);
    const auto i = cmpnt_index(*other, index);
    wi::set::ViewMut<ListOf<T>> view{*self, *map};
    to_py_result(view.check_in_step());
    const auto p = view.lookup_elem(*other, i);
    if (p) to_py_result(view.drop(*p));
    return p;
}
template <class T>
bool mapped_equal(Ref<ListOf<T>> self, Ref<Map> map, Ref<ListOf<T>> other) {
    check_same_space<T>(*self, *other);
    if (wi::len(*self) != wi::len(*other)) return false;
    const wi::set::View<ListOf<T>> view{*self, *map};
    // Components without words are all equal: one lookup answers for all of them.
    const std::uint64_t n =
        other->table().width == 0 ? std::min<std::uint64_t>(wi::len(*other), 1) : wi::len(*other);
    tovu::utils::InterruptPoll poll;
    for (std::uint64_t j = 0; j < n; ++j) {
        poll.step();
        if (!view.lookup_elem(*other, j)) return false;
    }
    return true;
}

// ---- term operations ----------------------------------------------------------------------------

template <class T, class V>
std::tuple<ListOf<T>, Map, V> collected(Ref<ListOf<T>> self, Ref<V> coeffs, bool omit_zeros,
                                        wi::Duplicates duplicates) {
    auto set = to_py_result(wi::collect(*self, *coeffs, omit_zeros, duplicates));
    return {std::move(set.cmpnts), std::move(set.map), std::move(set.coeffs)};
}
template <class T, class V>
std::tuple<ListOf<T>, Map, V> collect_terms(Ref<ListOf<T>> self, Ref<V> coeffs, bool sum) {
    return collected<T, V>(std::move(self), std::move(coeffs), false,
                           sum ? wi::Duplicates::Sum : wi::Duplicates::Last);
}
template <class T, class V>
std::tuple<ListOf<T>, Map, V> copy_terms(Ref<ListOf<T>> self, Ref<V> coeffs, bool nonzero) {
    return collected<T, V>(std::move(self), std::move(coeffs), nonzero, wi::Duplicates::Keep);
}
// Parts are counted in 32 bits and each costs an array object: a few thousand are plenty for
// any cluster.
inline constexpr Count max_split_parts = Count(1) << 16;

// The terms cut by content hash into n_parts new term lists: term i goes to part
// hash % n_parts, so equal components always land in the same part, whatever list they come
// from; each part keeps the terms in order. Every part is sized before any term is copied.
template <class T, class V>
std::vector<std::pair<ListOf<T>, V>> split_terms(Ref<ListOf<T>> self, Ref<V> coeffs,
                                                 Count n_parts) {
    const std::uint64_t n = wi::len(*self);
    if (coeffs->len() != n)
        ErrorToException::raise(wi::TermsError{wi::TermsError::Kind::CountMismatch});
    if (n_parts < 1 || n_parts > max_split_parts)
        throw_error(PyExc_ValueError, "n_parts must be between 1 and " +
                                          std::to_string(max_split_parts) + ", got " +
                                          std::to_string(n_parts));
    std::vector<std::uint32_t> part(n);
    std::vector<std::uint64_t> count(n_parts, 0);
    tovu::utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n; ++i) {
        poll.step();
        part[i] = static_cast<std::uint32_t>(wi::hash_at_index(*self, i) % n_parts);
        ++count[part[i]];
    }
    std::vector<std::pair<ListOf<T>, V>> out;
    out.reserve(n_parts);
    for (std::uint64_t j = 0; j < n_parts; ++j) {
        out.emplace_back(self->empty_clone(), V{});
        out.back().first.table_mut().reserve_rows(count[j]);
        out.back().second.reserve(count[j]);
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        poll.step();
        auto& [list, values] = out[part[i]];
        wi::push_u64it(list, wi::elem_u64it(*self, i));  // within the reserved room
        values.push(coeffs->get_unchecked(i));
    }
    return out;
}
template <class T, class V>
void scaled_iadd(Mut<ListOf<T>> self, Mut<V> coeffs, Mut<Map> map, Ref<ListOf<T>> rhs,
                 Ref<V> rhs_coeffs, typename V::Elem scalar) {
    to_py_result(wi::scaled_iadd_keep_zeros(*self, *coeffs, *map, *rhs, *rhs_coeffs, scalar));
}

// ---- binding ------------------------------------------------------------------------------------

// The function bound for a shared method: the shared one, unless the class's traits replace it
// with a static member of the same name, for instance
//   static constexpr auto cmpnt_equal = &decoded_cmpnt_equal;
// so a kind changes one method without rebinding the group.
#define TOVU_SHARED_BINDING(name, ...)         \
    template <class T>                         \
    constexpr auto bound_##name() {            \
        if constexpr (requires { T::name; }) { \
            return T::name;                    \
        } else {                               \
            return &__VA_ARGS__;               \
        }                                      \
    }
TOVU_SHARED_BINDING(len, array_len<T>)
TOVU_SHARED_BINDING(resize, resize<T>)
TOVU_SHARED_BINDING(append_clear, append_clear<T>)
TOVU_SHARED_BINDING(extend, extend<T>)
TOVU_SHARED_BINDING(cmpnt_clear, cmpnt_clear<T>)
TOVU_SHARED_BINDING(cmpnt_copy_internal, cmpnt_copy_internal<T>)
TOVU_SHARED_BINDING(cmpnt_copy_external, cmpnt_copy_external<T>)
TOVU_SHARED_BINDING(cmpnt_equal, cmpnt_equal<T>)
TOVU_SHARED_BINDING(cmpnts_clone, cmpnts_clone<T>)
TOVU_SHARED_BINDING(cmpnts_eq, cmpnts_eq<T>)
TOVU_SHARED_BINDING(same_as, same_as<T>)
TOVU_SHARED_BINDING(cmpnt_to_string, cmpnt_to_string<T>)
TOVU_SHARED_BINDING(sizeof_, array_sizeof<T>)
TOVU_SHARED_BINDING(refresh_map, refresh_map<T>)
TOVU_SHARED_BINDING(cmpnts_hashes, cmpnts_hashes<T>)
TOVU_SHARED_BINDING(mapped_insert, mapped_insert<T>)
TOVU_SHARED_BINDING(mapped_lookup, mapped_lookup<T>)
TOVU_SHARED_BINDING(mapped_remove, mapped_remove<T>)
TOVU_SHARED_BINDING(mapped_equal, mapped_equal<T>)
TOVU_SHARED_BINDING(collect_terms_real, collect_terms<T, RealVec>)
TOVU_SHARED_BINDING(collect_terms_complex, collect_terms<T, ComplexVec>)
TOVU_SHARED_BINDING(copy_terms_real, copy_terms<T, RealVec>)
TOVU_SHARED_BINDING(copy_terms_complex, copy_terms<T, ComplexVec>)
TOVU_SHARED_BINDING(scaled_iadd_real, scaled_iadd<T, RealVec>)
TOVU_SHARED_BINDING(scaled_iadd_complex, scaled_iadd<T, ComplexVec>)
TOVU_SHARED_BINDING(split_terms_real, split_terms<T, RealVec>)
TOVU_SHARED_BINDING(split_terms_complex, split_terms<T, ComplexVec>)
#undef TOVU_SHARED_BINDING

template <class T>
ClassBuilder<ListOf<T>>& add_cmpnt_protocol(ClassBuilder<ListOf<T>>& b) {
    constexpr const ArrayDocs& d = T::docs;
    return b.template len<bound_len<T>()>()
        .eq()
        .template method<bound_resize<T>(), "resize($self, n)">(d.resize)
        .template method<bound_append_clear<T>(), "append_clear($self)">(d.append_clear)
        .template method<bound_extend<T>(), "extend($self, other)">(
            "Append copies of every component of `other` (on the same space) to the end of "
            "`self`, in order.")
        .template method<bound_cmpnt_clear<T>(), "cmpnt_clear($self, i)">(d.cmpnt_clear)
        .template method<bound_cmpnt_copy_internal<T>(),
                         "cmpnt_copy_internal($self, i_dst, i_src)">(d.cmpnt_copy_internal)
        .template method<bound_cmpnt_copy_external<T>(),
                         "cmpnt_copy_external($self, i_dst, src, i_src)">(d.cmpnt_copy_external)
        .template method<bound_cmpnt_equal<T>(), "cmpnt_equal($self, i_lhs, rhs, i_rhs)">(
            d.cmpnt_equal)
        .template method<bound_cmpnts_clone<T>(), "cmpnts_clone($self, indices)">(d.cmpnts_clone)
        .template method<bound_cmpnts_eq<T>(), "cmpnts_eq($self, indices, other, other_indices)">(
            d.cmpnts_eq)
        .template method<bound_same_as<T>(), "same_as($self, other)">(
            "Return whether the two instances are the same.")
        .template method<bound_cmpnt_to_string<T>(), "cmpnt_to_string($self, i)">(d.cmpnt_to_string)
        .template method<bound_sizeof_<T>(), "__sizeof__($self)">(
            "Size of the object in memory, in bytes, including its component storage.");
}

template <class T>
ClassBuilder<ListOf<T>>& add_map_methods(ClassBuilder<ListOf<T>>& b) {
    constexpr const ArrayDocs& d = T::docs;
    return b.template method<bound_refresh_map<T>(), "refresh_map($self, map)">(d.refresh_map)
        .template method<bound_cmpnts_hashes<T>(), "cmpnts_hashes($self)">(
            "Return a NumPy uint64 array of the content hashes that the map records for the "
            "components, in order; equal components on one space hash equally in every process.")
        .template method<bound_mapped_insert<T>(), "mapped_insert($self, map, other, index)">(
            d.mapped_insert)
        .template method<bound_mapped_lookup<T>(), "mapped_lookup($self, map, other, index)">(
            d.mapped_lookup)
        .template method<bound_mapped_remove<T>(), "mapped_remove($self, map, other, index)">(
            d.mapped_remove)
        .template method<bound_mapped_equal<T>(), "mapped_equal($self, map, other)">(
            d.mapped_equal);
}

template <class T>
ClassBuilder<ListOf<T>>& add_term_methods(ClassBuilder<ListOf<T>>& b) {
    return b
        .template method<bound_collect_terms_real<T>(), "collect_terms_real($self, coeffs, sum)">(
            "Collect real terms, adding duplicates or keeping their last coefficient.")
        .template method<bound_collect_terms_complex<T>(),
                         "collect_terms_complex($self, coeffs, sum)">(
            "Collect complex terms, adding duplicates or keeping their last coefficient.")
        .template method<bound_copy_terms_real<T>(), "copy_terms_real($self, coeffs, nonzero)">(
            "Copy real terms, optionally omitting exact zeros.")
        .template method<bound_copy_terms_complex<T>(),
                         "copy_terms_complex($self, coeffs, nonzero)">(
            "Copy complex terms, optionally omitting exact zeros.")
        .template method<bound_scaled_iadd_real<T>(),
                         "scaled_iadd_real($self, coeffs, map, rhs, rhs_coeffs, scalar)">(
            "Add scaled real terms in-place, retaining zeros until cleanup.")
        .template method<bound_scaled_iadd_complex<T>(),
                         "scaled_iadd_complex($self, coeffs, map, rhs, rhs_coeffs, scalar)">(
            "Add scaled complex terms in-place, retaining zeros until cleanup.")
        .template method<bound_split_terms_real<T>(), "split_terms_real($self, coeffs, n_parts)">(
            "Split real terms into `n_parts` lists by content hash (equal components always go "
            "to the same part), each in term order; return a list of (array, coeffs) pairs.")
        .template method<bound_split_terms_complex<T>(),
                         "split_terms_complex($self, coeffs, n_parts)">(
            "Split complex terms into `n_parts` lists by content hash (equal components always "
            "go to the same part), each in term order; return a list of (array, coeffs) pairs.");
}

}  // namespace tovu::py::container
