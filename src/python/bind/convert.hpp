#pragma once
// Converting Python arguments to C++ values (one converter per kind of parameter) and C++
// results to Python objects. A conversion failure names the parameter: "argument 'n': ...".
#include <complex>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/bind/object.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::py {

// Kinds of parameter. Plain C++ types stand for the common ones:
//   Index  std::int64_t   int (or __index__), may be negative     TypeError / OverflowError
//   Count  std::uint64_t  int, never negative                     OverflowError when negative
//   Flag   bool           exactly a bool                          TypeError
//   Real   double         float or int                            TypeError
//   Complex               complex, float or int                   TypeError
//   std::vector<T>        any sequence but str, items as T (read as they were when the
//                         conversion started: see `SequenceItems`)
//   std::optional<T>      None or a T
//   Ref<T> / Mut<T>       an instance of T's class or a subclass, borrowed for the call
// Every kind that points at a Python object holds a strong reference to it for the whole call.
using Index = std::int64_t;
using Count = std::uint64_t;
using Complex = std::complex<double>;

// A dict, as the caller passed it.
struct Dict : Held {
    using Held::Held;
    // The entries as they are now, each key and value held. Converting a key or a value may run
    // Python code that changes the dict; reading from this snapshot converts what was passed.
    std::vector<std::pair<Owned, Owned>> items() const;
};

struct Str : Held {
    Str(PyObject* str, std::string_view text) : Held(str), utf8(text) {}
    std::string_view utf8;  // the str's own UTF-8 form: valid while the str lives
};

struct Slice : Held {
    using Held::Held;
};

// What `slice.indices(len)` gives: positions start, start + step, ... (`length` of them).
struct SliceRange {
    Py_ssize_t start, stop, step, length;
    // Position k, for 0 <= k < length. Every position lies in [0, len), but stepping one past the
    // last may leave the signed range (step up to 2^63 - 1), so loops count k and ask for each.
    std::uint64_t at(Py_ssize_t k) const {
        return static_cast<std::uint64_t>(start) +
               static_cast<std::uint64_t>(k) * static_cast<std::uint64_t>(step);
    }
};
SliceRange slice_range(const Slice& slice, std::uint64_t len);

// Any object (for methods that inspect the object themselves).
struct Any : Held {
    using Held::Held;
};

[[noreturn]] void argument_error(PyObject* type, const char* param, const std::string& what);
// "argument 'x': expected bool, got int"
[[noreturn]] void argument_type_error(const char* param, const char* expected, PyObject* got);

std::int64_t to_index(PyObject* obj, const char* param);
std::uint64_t to_count(PyObject* obj, const char* param);
bool to_flag(PyObject* obj, const char* param);
double to_real(PyObject* obj, const char* param);
Complex to_complex(PyObject* obj, const char* param);
Str to_str(PyObject* obj, const char* param);
// The items of a sequence other than str, each held, as they were when the conversion started.
// Converting an item may run Python code that changes a list or drops what a sequence made on the
// fly; the items read here stay what is converted. A tuple cannot change and is read in place;
// other sequences are copied once (pointers only, no Python object is made for a list).
class SequenceItems {
  public:
    SequenceItems(PyObject* obj, const char* param);
    SequenceItems(const SequenceItems&) = delete;
    SequenceItems& operator=(const SequenceItems&) = delete;
    ~SequenceItems() {
        for (PyObject* item : held_) Py_DECREF(item);
    }

    Py_ssize_t size() const { return size_; }
    PyObject* operator[](Py_ssize_t i) const { return items_[i]; }

  private:
    void hold_list_items(PyObject* list);

    Owned tuple_;                  // the argument itself, when it is a tuple
    std::vector<PyObject*> held_;  // otherwise one strong reference per item
    PyObject* const* items_ = nullptr;
    Py_ssize_t size_ = 0;
};

template <class T>
struct Arg;

template <>
struct Arg<std::int64_t> {
    static std::int64_t convert(PyObject* obj, const char* param) { return to_index(obj, param); }
};
template <>
struct Arg<std::uint64_t> {
    static std::uint64_t convert(PyObject* obj, const char* param) { return to_count(obj, param); }
};
template <>
struct Arg<bool> {
    static bool convert(PyObject* obj, const char* param) { return to_flag(obj, param); }
};
template <>
struct Arg<double> {
    static double convert(PyObject* obj, const char* param) { return to_real(obj, param); }
};
template <>
struct Arg<Complex> {
    static Complex convert(PyObject* obj, const char* param) { return to_complex(obj, param); }
};
template <>
struct Arg<Str> {
    static Str convert(PyObject* obj, const char* param) { return to_str(obj, param); }
};
template <>
struct Arg<Any> {
    static Any convert(PyObject* obj, const char*) { return Any(obj); }
};
template <>
struct Arg<Dict> {
    static Dict convert(PyObject* obj, const char* param) {
        if (!PyDict_Check(obj)) argument_type_error(param, "dict", obj);
        return Dict(obj);
    }
};
template <>
struct Arg<Slice> {
    static Slice convert(PyObject* obj, const char* param) {
        if (!PySlice_Check(obj)) argument_type_error(param, "slice", obj);
        return Slice(obj);
    }
};

template <class T>
struct Arg<std::optional<T>> {
    static std::optional<T> convert(PyObject* obj, const char* param) {
        if (obj == Py_None) return std::nullopt;
        return std::optional<T>(Arg<T>::convert(obj, param));
    }
};

template <class T>
struct Arg<std::vector<T>> {
    static std::vector<T> convert(PyObject* obj, const char* param) {
        const SequenceItems items(obj, param);
        std::vector<T> out;
        out.reserve(static_cast<std::size_t>(items.size()));
        utils::InterruptPoll poll;
        for (Py_ssize_t i = 0; i < items.size(); ++i) {
            poll.step();
            out.push_back(Arg<T>::convert(items[i], param));
        }
        return out;
    }
};

template <class T>
struct Arg<Ref<T>> {
    static Ref<T> convert(PyObject* obj, const char* param) {
        if (!is_instance<T>(obj)) argument_type_error(param, class_type<T>()->tp_name, obj);
        return Ref<T>(obj);
    }
};
template <class T>
struct Arg<Mut<T>> {
    static Mut<T> convert(PyObject* obj, const char* param) {
        if (!is_instance<T>(obj)) argument_type_error(param, class_type<T>()->tp_name, obj);
        return Mut<T>(obj);
    }
};

// ---- results ----------------------------------------------------------------------------------

// Results that become a Python set, or a dict in the order of the pairs.
template <class T>
struct SetOf {
    std::vector<T> items;
};
template <class K, class V>
struct DictOf {
    std::vector<std::pair<K, V>> items;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_tuple : std::false_type {};
template <class... T>
struct is_tuple<std::tuple<T...>> : std::true_type {};
template <class A, class B>
struct is_tuple<std::pair<A, B>> : std::true_type {};
template <class T>
struct is_set_of : std::false_type {};
template <class T>
struct is_set_of<SetOf<T>> : std::true_type {};
template <class T>
struct is_dict_of : std::false_type {};
template <class K, class V>
struct is_dict_of<DictOf<K, V>> : std::true_type {};
template <class T>
struct is_result : std::false_type {};
template <class T, class E>
struct is_result<Result<T, E>> : std::true_type {};

// Results of kinds this header does not know (NumPy arrays, sparse matrices, ...) convert through
// a specialisation declared beside the kind, as arguments do through Arg:
//   template <> struct ToPy<SparseRows> { static PyObject* convert(SparseRows&& rows); };
template <class T>
struct ToPy;

// Converts a C++ result to a new reference. Core value types become new objects of their class.
template <class R>
PyObject* to_py(R&& value) {
    using V = std::remove_cvref_t<R>;
    if constexpr (requires { ToPy<V>::convert(std::move(value)); }) {
        return ToPy<V>::convert(std::move(value));
    } else if constexpr (std::is_same_v<V, Owned>) {
        return check(value.release());
    } else if constexpr (std::is_same_v<V, bool>) {
        return Py_NewRef(value ? Py_True : Py_False);
    } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
        return check(PyLong_FromLongLong(static_cast<long long>(value)));
    } else if constexpr (std::is_integral_v<V>) {
        return check(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(value)));
    } else if constexpr (std::is_floating_point_v<V>) {
        return check(PyFloat_FromDouble(static_cast<double>(value)));
    } else if constexpr (std::is_same_v<V, Complex>) {
        return check(PyComplex_FromDoubles(value.real(), value.imag()));
    } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
        const std::string_view s(value);
        return check(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
    } else if constexpr (is_result<V>::value) {
        if (!value) ErrorToException::raise(value.error());
        if constexpr (std::is_void_v<typename V::value_type>) {
            return Py_NewRef(Py_None);
        } else {
            return to_py(std::move(*value));
        }
    } else if constexpr (is_optional<V>::value) {
        if (!value) return Py_NewRef(Py_None);
        return to_py(std::move(*value));
    } else if constexpr (is_tuple<V>::value) {
        return std::apply(
            [](auto&&... items) {
                Owned converted[] = {Owned(to_py(std::move(items)))...};
                PyObject* tuple = check(PyTuple_New(sizeof...(items)));
                for (std::size_t i = 0; i < sizeof...(items); ++i)
                    PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), converted[i].release());
                return tuple;
            },
            std::move(value));
    } else if constexpr (is_set_of<V>::value) {
        Owned set(check(PySet_New(nullptr)));
        for (auto& item : value.items) {
            Owned converted(to_py(std::move(item)));
            if (PySet_Add(set.get(), converted.get()) < 0) throw ErrorAlreadySet{};
        }
        return set.release();
    } else if constexpr (is_dict_of<V>::value) {
        Owned dict(check(PyDict_New()));
        for (auto& [key, item] : value.items) {
            Owned k(to_py(std::move(key)));
            Owned v(to_py(std::move(item)));
            if (PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) throw ErrorAlreadySet{};
        }
        return dict.release();
    } else if constexpr (is_vector<V>::value) {
        Owned list(check(PyList_New(static_cast<Py_ssize_t>(value.size()))));
        for (std::size_t i = 0; i < value.size(); ++i)
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i),
                            to_py(typename V::value_type(std::move(value[i]))));
        return list.release();
    } else {
        return new_object(std::forward<R>(value));
    }
}

}  // namespace tovu::py
