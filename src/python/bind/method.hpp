#pragma once
// Trampolines: CPython entry points generated from a C++ function and its text signature.
//
// The C++ function states what it needs through its parameter types (see convert.hpp); an
// instance method takes `Ref<T>` or `Mut<T>` first for `$self`. A trampoline binds the arguments
// by the signature's names, borrows `$self`, converts the other arguments in signature order
// (borrowing object arguments as it goes), calls the function and converts its result. Borrows
// are released on every path, and every C++ exception is turned into a Python exception here.
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"

namespace tovu::py {

template <class F>
struct FnTraits;
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
    using Ret = R;
    using Args = std::tuple<std::remove_cvref_t<A>...>;
    static constexpr std::size_t arity = sizeof...(A);
};
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};

// The value of a core result (raising its error), or the value itself when it is no result.
template <class R>
decltype(auto) unwrap_result(R&& value) {
    if constexpr (is_result<std::remove_cvref_t<R>>::value) {
        if (!value) ErrorToException::raise(value.error());
        return std::move(*value);
    } else {
        return std::forward<R>(value);
    }
}

template <class F>
PyObject* call_to_py(F&& f) {
    if constexpr (std::is_void_v<decltype(f())>) {
        f();
        return Py_NewRef(Py_None);
    } else {
        return to_py(f());
    }
}

// Converts slots[0..n) to the function's parameters from position `First` on, in order, calls
// the function with `leading` (the borrowed self, if any) in front, and hands a thunk making that
// call to `finish`, which turns the result into a Python object.
template <auto Fn, TextSig S, std::size_t First, class Finish, class... Leading>
PyObject* convert_and_call(PyObject** slots, Finish&& finish, Leading&&... leading) {
    using Tr = FnTraits<decltype(Fn)>;
    using Spec = SpecFor<S>;
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        // Braced initialisation runs the conversions left to right, as the signature lists them.
        std::tuple<std::tuple_element_t<First + I, typename Tr::Args>...> args{
            Arg<std::tuple_element_t<First + I, typename Tr::Args>>::convert(
                slots[I], Spec::names[I].c_str())...};
        return finish(
            [&] { return Fn(std::forward<Leading>(leading)..., std::move(std::get<I>(args))...); });
    }(std::make_index_sequence<ParsedSig<S>::n_param>{});
}

inline constexpr auto to_py_finish = [](auto&& thunk) { return call_to_py(thunk); };

template <auto Fn, TextSig S>
struct Method {
    using Sig = ParsedSig<S>;
    using Tr = FnTraits<decltype(Fn)>;
    static_assert(Tr::arity == Sig::n_param + (Sig::has_self ? 1 : 0),
                  "the text signature and the C++ function take different numbers of parameters");

    static PyObject* call(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                          PyObject* kwnames) noexcept {
        try {
            PyObject* slots[SpecFor<S>::n];
            bind_vectorcall(SpecFor<S>::spec, slots, args,
                            static_cast<std::size_t>(PyVectorcall_NARGS(nargsf)), kwnames);
            return invoke(self, slots);
        } catch (...) {
            return translate_exception();
        }
    }

    static PyObject* invoke(PyObject* self, PyObject** slots) {
        if constexpr (Sig::has_self) {
            using Self = std::tuple_element_t<0, typename Tr::Args>;
            static_assert(is_borrow<Self>::value, "$self must be taken as Ref<T> or Mut<T>");
            Self borrowed(self);  // CPython has checked that self is an instance of the class
            return convert_and_call<Fn, S, 1>(slots, to_py_finish, std::move(borrowed));
        } else {
            return convert_and_call<Fn, S, 0>(slots, to_py_finish);
        }
    }
};

// tp_new from a function returning the new value: "Sign(is_minus_one)" and a function of the
// arguments. Called for the class and for its Python subclasses; the value is built before the
// object, so a failing conversion allocates nothing.
template <auto Fn, TextSig S>
struct Constructor {
    static_assert(!ParsedSig<S>::has_self);
    static_assert(FnTraits<decltype(Fn)>::arity == ParsedSig<S>::n_param,
                  "the text signature and the C++ function take different numbers of parameters");

    static PyObject* call(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) noexcept {
        try {
            PyObject* slots[SpecFor<S>::n];
            bind_tuple_dict(SpecFor<S>::spec, slots, args, kwargs);
            // Keyword values may be held by the call's dict alone, which Python code run by an
            // earlier argument's conversion can reach and empty: each slot is held here.
            Owned held[SpecFor<S>::n];
            for (std::size_t i = 0; i < ParsedSig<S>::n_param; ++i)
                held[i] = Owned::borrow(slots[i]);
            return convert_and_call<Fn, S, 0>(slots, [subtype](auto&& thunk) {
                return new_object_in(subtype, unwrap_result(thunk()));
            });
        } catch (...) {
            return translate_exception();
        }
    }
};

template <auto Fn>
PyObject* property_getter(PyObject* self, void*) noexcept {
    try {
        using Self = std::tuple_element_t<0, typename FnTraits<decltype(Fn)>::Args>;
        Self borrowed(self);
        return call_to_py([&] { return Fn(std::move(borrowed)); });
    } catch (...) {
        return translate_exception();
    }
}

// Slots that take only self: repr, str, int.
template <auto Fn>
PyObject* unary_slot(PyObject* self) noexcept {
    return property_getter<Fn>(self, nullptr);
}

// __len__: a length above the signed 64-bit range raises OverflowError.
template <auto Fn>
Py_ssize_t len_slot(PyObject* self) noexcept {
    try {
        using Self = std::tuple_element_t<0, typename FnTraits<decltype(Fn)>::Args>;
        Self borrowed(self);
        const std::uint64_t n = Fn(std::move(borrowed));
        if (n > static_cast<std::uint64_t>(PY_SSIZE_T_MAX))
            throw_error(PyExc_OverflowError, "length does not fit in a signed 64-bit integer");
        return static_cast<Py_ssize_t>(n);
    } catch (...) {
        translate_exception();
        return -1;
    }
}

// obj[key]; the key converts as the function's second parameter, named "index".
template <auto Fn>
PyObject* getitem_slot(PyObject* self, PyObject* key) noexcept {
    try {
        using Args = typename FnTraits<decltype(Fn)>::Args;
        std::tuple_element_t<0, Args> borrowed(self);
        auto index = Arg<std::tuple_element_t<1, Args>>::convert(key, "index");
        return call_to_py([&] { return Fn(std::move(borrowed), std::move(index)); });
    } catch (...) {
        return translate_exception();
    }
}

// obj[key] = value; `del obj[key]` raises NotImplementedError "can't delete item".
template <auto Fn>
int setitem_slot(PyObject* self, PyObject* key, PyObject* value) noexcept {
    try {
        if (value == nullptr) throw_error(PyExc_NotImplementedError, "can't delete item");
        using Args = typename FnTraits<decltype(Fn)>::Args;
        std::tuple_element_t<0, Args> borrowed(self);
        auto index = Arg<std::tuple_element_t<1, Args>>::convert(key, "index");
        auto converted = Arg<std::tuple_element_t<2, Args>>::convert(value, "value");
        Fn(std::move(borrowed), std::move(index), std::move(converted));
        return 0;
    } catch (...) {
        translate_exception();
        return -1;
    }
}

// Number slots get raw operands (either side may be the foreign one) and answer an owned
// result, which may be NotImplemented.
template <Owned (*Fn)(PyObject*, PyObject*)>
PyObject* binary_slot(PyObject* a, PyObject* b) noexcept {
    try {
        return Fn(a, b).release();
    } catch (...) {
        return translate_exception();
    }
}
template <Owned (*Fn)(PyObject*, PyObject*, PyObject*)>
PyObject* ternary_slot(PyObject* a, PyObject* b, PyObject* c) noexcept {
    try {
        return Fn(a, b, c).release();
    } catch (...) {
        return translate_exception();
    }
}

inline Owned not_implemented() { return Owned::borrow(Py_NotImplemented); }

// `==` is identity or equal values, NotImplemented for an object of another class; `!=` is the
// negation of `self == other` as the interpreter computes it (so a foreign object's `__eq__`
// decides it too); other comparisons answer NotImplemented.
template <class T>
PyObject* richcmp_slot(PyObject* a, PyObject* b, int op) noexcept {
    try {
        if (op == Py_NE) {
            Owned equal(check(PyObject_RichCompare(a, b, Py_EQ)));
            const int truth = PyObject_IsTrue(equal.get());
            if (truth < 0) throw ErrorAlreadySet{};
            return Py_NewRef(truth ? Py_False : Py_True);
        }
        if (op != Py_EQ || !is_instance<T>(a) || !is_instance<T>(b))
            return not_implemented().release();
        if (a == b) return Py_NewRef(Py_True);  // an object equals itself, NaN elements or not
        Ref<T> lhs(a);
        Ref<T> rhs(b);
        return Py_NewRef(*lhs == *rhs ? Py_True : Py_False);
    } catch (...) {
        return translate_exception();
    }
}

template <class T>
T copy_value(Ref<T> self) {
    return *self;
}
template <class T>
T deepcopy_value(Ref<T> self, Any /*memo*/) {
    return *self;
}

}  // namespace tovu::py
