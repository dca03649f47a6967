#pragma once
// The Python methods the two basis-state arrays share (qubit states on a register, fermionic
// occupations on a mode space), written once over the class's traits: the constructor from
// parsed binary strings, single bits, whole components as lists and sets, bit counts, the dense
// vector in both directions and the inner product. A class binds them with add_state_constructor
// and add_state_methods, beside add_cmpnt_protocol, add_map_methods and add_term_methods.
//
// Traits T provide, besides what array.hpp asks for: `using Space` (the register or mode-space
// type), `static constexpr container::Dimension dense_dimension` (the dimension of the error for
// a space too wide for a dense vector), `static constexpr StateDocs state_docs`, and the text
// signatures that name the space: `constructor_sig`, `get_bit_sig`, `set_bit_sig`.
// The list provides `bits()`, `bits_mut()`, `n_bit()`, `count(i, bit)`, `set_spring(i, src,
// i_src)`, `from_springs(space, src)` and `from_springs_default(src)`.
#include <cmath>
#include <complex>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "python/bind/class.hpp"
#include "python/bind/index.hpp"
#include "python/bind/numpy.hpp"
#include "python/container/array.hpp"
#include "tovu/cmpnt/state_springs.hpp"
#include "tovu/container/word_iters/basis.hpp"

namespace tovu::py {

// A set of non-negative positions: any iterable but str (a set, a frozenset, a list, ...), each
// item a count.
struct PositionSet {
    std::vector<Count> items;
};

template <>
struct Arg<PositionSet> {
    static PositionSet convert(PyObject* obj, const char* param) {
        if (PyUnicode_Check(obj))
            argument_error(PyExc_TypeError, param, "a str is not accepted as a set of positions");
        Owned iter(PyObject_GetIter(obj));
        if (!iter) {
            PyErr_Clear();
            argument_type_error(param, "a set of ints", obj);
        }
        PositionSet out;
        utils::InterruptPoll poll;
        while (Owned item{PyIter_Next(iter.get())}) {
            poll.step();
            out.items.push_back(to_count(item.get(), param));
        }
        if (PyErr_Occurred()) throw ErrorAlreadySet{};
        return out;
    }
};

// A list of flags as contiguous bools (std::vector<bool> packs its bits), for the row setters.
class Flags {
  public:
    explicit Flags(const std::vector<bool>& bits)
        : flags_(std::make_unique<bool[]>(bits.size())), n_(bits.size()) {
        for (std::size_t k = 0; k < n_; ++k) flags_[k] = bits[k];
    }
    std::span<const bool> span() const { return {flags_.get(), n_}; }

  private:
    std::unique_ptr<bool[]> flags_;
    std::size_t n_;
};

}  // namespace tovu::py

namespace tovu::py::container {

namespace basis = tovu::container::word_iters::basis;
using BinarySprings = tovu::cmpnt::state_springs::BinarySprings;

struct StateDocs {
    const char* cmpnt_get_bit;
    const char* cmpnt_set_bit;
    const char* cmpnt_get_list;
    const char* cmpnt_set_from_list;
    const char* cmpnt_get_set;
    const char* cmpnt_set_from_set;
    const char* cmpnt_count;
    const char* cmpnt_set_from_spring;
    const char* to_dense_real;
    const char* to_dense_complex;
    const char* from_dense_real;
    const char* from_dense_complex;
    const char* vdot_real;
    const char* vdot_complex;
};

// ---- construction -------------------------------------------------------------------------------

// One component per parsed string, on `space` or on the smallest count space holding every
// position of the text; no strings without `springs`.
template <class T>
ListOf<T> construct_states(std::optional<Ref<typename T::Space>> space,
                           std::optional<Ref<BinarySprings>> springs) {
    static const BinarySprings no_strings{};
    const BinarySprings& src = springs ? **springs : no_strings;
    if (!space) return ListOf<T>::from_springs_default(src);
    return to_py_result(ListOf<T>::from_springs(**space, src));
}

// ---- single components --------------------------------------------------------------------------

template <class L>
std::uint64_t position_index(const L& list, Index i) {
    return try_py_index(i, list.n_bit());
}

template <class T>
bool cmpnt_get_bit(Ref<ListOf<T>> self, Index i_cmpnt, Index i_position) {
    const auto i = cmpnt_index(*self, i_cmpnt);
    return self->bits().get_bit_unchecked(i, position_index(*self, i_position));
}
template <class T>
void cmpnt_set_bit(Mut<ListOf<T>> self, Index i_cmpnt, Index i_position, bool bit) {
    const auto i = cmpnt_index(*self, i_cmpnt);
    to_py_result(self->bits_mut().set_bit(i, position_index(*self, i_position), bit));
}
template <class T>
std::vector<bool> cmpnt_get_list(Ref<ListOf<T>> self, Index i) {
    const auto c = cmpnt_index(*self, i);
    std::vector<bool> out(self->n_bit());
    for (std::uint64_t k = 0; k < out.size(); ++k) out[k] = self->bits().get_bit_unchecked(c, k);
    return out;
}
// A list longer than the number of positions changes nothing (OutOfBounds of the last index).
template <class T>
void cmpnt_set_from_list(Mut<ListOf<T>> self, Index i, std::vector<bool> bits) {
    const auto c = cmpnt_index(*self, i);
    to_py_result(self->bits_mut().assign_vec(c, Flags(bits).span()));
}
template <class T>
SetOf<Count> cmpnt_get_set(Ref<ListOf<T>> self, Index i) {
    return {self->bits().to_set(cmpnt_index(*self, i))};
}
template <class T>
void cmpnt_set_from_set(Mut<ListOf<T>> self, Index i, PositionSet bits) {
    const auto c = cmpnt_index(*self, i);
    to_py_result(self->bits_mut().assign_set(c, bits.items));
}
template <class T>
Count cmpnt_count(Ref<ListOf<T>> self, Index i, bool bit) {
    return self->count(cmpnt_index(*self, i), bit);
}
// i_src is not wrapped; it is checked before the component is touched. A position beyond the
// space leaves the component cleared with the positions before it set.
template <class T>
void cmpnt_set_from_spring(Mut<ListOf<T>> self, Index i, Ref<BinarySprings> src, Count i_src) {
    const auto c = cmpnt_index(*self, i);
    if (i_src >= src->n_string()) raise_index_error(i_src, src->n_string());
    to_py_result(self->set_spring(c, *src, i_src));
}

// ---- dense vectors ------------------------------------------------------------------------------

// Refuses, before anything is allocated, a dense vector whose amplitudes and Python list together
// could never fit in this machine's memory.
inline void check_dense_fits(std::uint64_t n_entry, std::uint64_t entry_bytes) {
    const std::uint64_t memory = tovu::utils::system::physical_memory_bytes();
    const std::uint64_t per_entry = entry_bytes + sizeof(PyObject*);
    if (memory != 0 && n_entry > memory / per_entry) {
        throw_error(PyExc_MemoryError, "A dense vector of " + std::to_string(n_entry) +
                                           " entries needs more memory than this machine has.");
    }
}

// The amplitudes as a Python list; the zeros share one object.
template <class E>
Owned dense_list(const std::vector<E>& values) {
    Owned list(check(PyList_New(static_cast<Py_ssize_t>(values.size()))));
    const Owned zero(to_py(E(0)));
    tovu::utils::InterruptPoll poll;
    for (std::size_t i = 0; i < values.size(); ++i) {
        poll.step();
        const E v = values[i];
        bool plain_zero = false;
        if constexpr (std::is_same_v<E, double>) {
            plain_zero = v == 0.0 && !std::signbit(v);
        } else {
            plain_zero = v.real() == 0.0 && v.imag() == 0.0 && !std::signbit(v.real()) &&
                         !std::signbit(v.imag());
        }
        PyObject* item = plain_zero ? Py_NewRef(zero.get()) : to_py(E(v));
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

template <class T, class V>
Owned to_dense(Ref<ListOf<T>> self, Ref<V> coeffs, bool big_endian) {
    const auto n_entry =
        to_py_result(basis::check_to_dense(*self, coeffs->len(), big_endian, T::dense_dimension));
    check_dense_fits(n_entry, sizeof(typename V::Elem));
    const auto values =
        to_py_result(basis::to_dense(*self, *coeffs, big_endian, T::dense_dimension));
    return dense_list(values);
}

// A view of `obj` when it is a one-dimensional NumPy array of dtype E, else nothing.
template <class E>
std::optional<ArrayView1D<E>> dense_array_view(PyObject* obj) {
    if (!PyArray_Check(obj)) return std::nullopt;
    auto* arr = reinterpret_cast<PyArrayObject*>(obj);
    if (PyArray_NDIM(arr) != 1 || PyArray_TYPE(arr) != numpy_type_num<E>()) return std::nullopt;
    return Array1D<E>(obj).view();
}

// self, map and coeffs become the non-zero entries of `source` (read up to 2^n entries). The
// entries are converted and the new terms built aside; the three are swapped in only at the end,
// so a failure or an interruption leaves them as they were.
template <class T, class V>
void from_dense(Mut<ListOf<T>> self, Mut<Map> map, Mut<V> coeffs, Any source, bool big_endian) {
    using E = typename V::Elem;
    to_py_result(basis::check_from_dense(self->n_bit(), big_endian));
    std::vector<E> values;
    tovu::utils::InterruptPoll poll;
    if (const auto array = dense_array_view<E>(source.obj)) {
        // A NumPy vector of the entries' own dtype is read in place, without an object per
        // entry (a 2^20 vector: milliseconds instead of most of a second); nothing it holds runs
        // Python code, so the interpreter's state cannot change under the loop.
        const std::uint64_t n_read =
            basis::dense_read_len(self->n_bit(), static_cast<std::uint64_t>(array->len));
        values.reserve(n_read);
        for (std::uint64_t i = 0; i < n_read; ++i) {
            poll.step();
            values.push_back((*array)[static_cast<npy_intp>(i)]);
        }
    } else {
        const SequenceItems items(source.obj, "source");
        const std::uint64_t n_read =
            basis::dense_read_len(self->n_bit(), static_cast<std::uint64_t>(items.size()));
        values.reserve(n_read);
        for (std::uint64_t i = 0; i < n_read; ++i) {
            poll.step();
            values.push_back(Arg<E>::convert(items[static_cast<Py_ssize_t>(i)], "source"));
        }
    }
    auto set = to_py_result(basis::from_dense<ListOf<T>, V>(
        self->empty_clone(), std::span<const E>(values), big_endian));
    *self = std::move(set.cmpnts);
    *map = std::move(set.map);
    *coeffs = std::move(set.coeffs);
}

// Appends one basis state per entry of `indices`: bit k of an entry is position k (positions from
// 64 on stay clear). Every entry is checked first, and the grown list is built aside and swapped
// in, so a refusal, a failure or an interruption appends nothing.
template <class T>
void extend_from_indices(Mut<ListOf<T>> self, Array1D<std::uint64_t> indices) {
    const ArrayView1D<std::uint64_t> view = indices.view();
    const auto n = static_cast<std::uint64_t>(view.len);
    const std::uint64_t n_bit = self->n_bit();
    tovu::utils::InterruptPoll poll;
    if (n_bit < 64) {
        for (std::uint64_t i = 0; i < n; ++i) {
            poll.step();
            const std::uint64_t index = view[static_cast<npy_intp>(i)];
            if ((index >> n_bit) != 0)
                throw_error(PyExc_ValueError, "index " + std::to_string(index) +
                                                  " is not a basis state of " +
                                                  std::to_string(n_bit) + " positions");
        }
    }
    ListOf<T> grown = *self;
    const std::uint64_t first = grown.len();
    grown.table_mut().resize(first + n);
    if (grown.table().width > 0) {
        for (std::uint64_t i = 0; i < n; ++i) {
            poll.step();
            grown.table_mut().row_mut(first + i)[0] = view[static_cast<npy_intp>(i)];
        }
    }
    *self = std::move(grown);
}

template <class T, class V>
typename V::Elem vdot(Ref<ListOf<T>> self, Ref<Map> map, Ref<V> coeffs, Ref<ListOf<T>> rhs_cmpnts,
                      Ref<V> rhs_coeffs) {
    return to_py_result(basis::vdot(*self, *map, *coeffs, *rhs_cmpnts, *rhs_coeffs));
}

// ---- binding ------------------------------------------------------------------------------------

template <class T>
ClassBuilder<ListOf<T>>& add_state_constructor(ClassBuilder<ListOf<T>>& b) {
    return b.template constructor<&construct_states<T>, T::constructor_sig>();
}

template <class T>
ClassBuilder<ListOf<T>>& add_state_methods(ClassBuilder<ListOf<T>>& b) {
    constexpr const StateDocs& d = T::state_docs;
    return b.template method<&cmpnt_get_bit<T>, T::get_bit_sig>(d.cmpnt_get_bit)
        .template method<&cmpnt_set_bit<T>, T::set_bit_sig>(d.cmpnt_set_bit)
        .template method<&cmpnt_get_list<T>, "cmpnt_get_list($self, i)">(d.cmpnt_get_list)
        .template method<&cmpnt_set_from_list<T>, "cmpnt_set_from_list($self, i, bits)">(
            d.cmpnt_set_from_list)
        .template method<&cmpnt_get_set<T>, "cmpnt_get_set($self, i)">(d.cmpnt_get_set)
        .template method<&cmpnt_set_from_set<T>, "cmpnt_set_from_set($self, i, bits)">(
            d.cmpnt_set_from_set)
        .template method<&cmpnt_count<T>, "cmpnt_count($self, i, bit)">(d.cmpnt_count)
        .template method<&cmpnt_set_from_spring<T>, "cmpnt_set_from_spring($self, i, src, i_src)">(
            d.cmpnt_set_from_spring)
        .template method<&to_dense<T, RealVec>, "to_dense_real($self, coeffs, big_endian)">(
            d.to_dense_real)
        .template method<&to_dense<T, ComplexVec>, "to_dense_complex($self, coeffs, big_endian)">(
            d.to_dense_complex)
        .template method<&from_dense<T, RealVec>,
                         "from_dense_real($self, map, coeffs, source, big_endian)">(
            d.from_dense_real)
        .template method<&from_dense<T, ComplexVec>,
                         "from_dense_complex($self, map, coeffs, source, big_endian)">(
            d.from_dense_complex)
        .template method<&extend_from_indices<T>, "extend_from_indices($self, indices)">(
            "Append one basis state per entry of `indices` (a one-dimensional uint64 NumPy "
            "array), bit k of an entry giving position k.")
        .template method<&vdot<T, RealVec>,
                         "vdot_real($self, map, coeffs, rhs_cmpnts, rhs_coeffs)">(d.vdot_real)
        .template method<&vdot<T, ComplexVec>,
                         "vdot_complex($self, map, coeffs, rhs_cmpnts, rhs_coeffs)">(
            d.vdot_complex);
}

}  // namespace tovu::py::container
