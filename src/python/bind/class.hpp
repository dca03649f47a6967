#pragma once
// Building a Python class for a core type, one line per method:
//
//   ClassBuilder<Qubits>("Qubits", "Python wrapper for Qubits ...", Subclass::No)
//       .static_method<&from_count, "from_count(n)">("Create using the first n modes ...")
//       .len<&qubit_count>()
//       .eq()
//       .pickle()
//       .build();
//
// Classes are heap types without instance dict, weak references or GC (they hold no Python
// references); a class without a constructor cannot be instantiated. A class declares no module:
// its `__module__` is "builtins", as for CPython's own types that declare none, so its repr is
// the bare name and pydoc, typing, dataclasses and inspect treat it like any type. Everything the
// type object points at (method tables, names, docstrings) lives as long as the process, like the
// type.
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "python/bind/buffer.hpp"
#include "python/bind/method.hpp"
#include "python/bind/pickle.hpp"

namespace tovu::py {

using FastCallKw = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

enum class Subclass : bool { No = false, Yes = true };

// The parts of a class under construction that do not depend on the core type.
class ClassSpec {
  public:
    ClassSpec(const char* name, const char* description, Subclass subclass);

    void add_method(std::string_view name, FastCallKw fn, int extra_flags,
                    std::string_view signature, const char* doc);
    void add_property(const char* name, ::getter fn, const char* doc);
    void add_slot(int id, void* fn);
    void set_constructor_signature(std::string_view signature) { ctor_signature_ = signature; }
    void add_class_attr(const char* name, std::function<Owned()> make);
    void set_restore(RestoreFn restore) { restore_ = restore; }

    // Creates the type object (basicsize: the size of an instance) and records it in `*registry`
    // before the class attributes are made, since they may be instances of the class itself.
    PyTypeObject* create(int basicsize, destructor dealloc, PyTypeObject** registry);

  private:
    void claim(std::string_view member);

  public:
    const char* name() const { return name_; }

  private:
    const char* intern(std::string text);

    const char* name_;
    const char* description_;
    Subclass subclass_;
    std::string_view ctor_signature_;
    std::deque<std::string> texts_;  // a deque never moves its strings
    std::set<std::string> members_;  // names of methods, properties, class attributes and slots
    std::vector<PyMethodDef> methods_;
    std::vector<PyGetSetDef> getset_;
    std::vector<PyType_Slot> slots_;
    std::vector<std::pair<const char*, std::function<Owned()>>> class_attrs_;
    RestoreFn restore_ = nullptr;
};

// One core type behind several Python classes (say, one mapping engine behind four mapper
// classes): each class binds its own tagged type, which is the core type in every other respect.
template <class T, class Tag>
struct Tagged : T {
    using T::T;
    Tagged(T value) : T(std::move(value)) {}
};

template <class T>
class ClassBuilder {
  public:
    ClassBuilder(const char* name, const char* description, Subclass subclass)
        : spec_(new ClassSpec(name, description, subclass)) {}

    template <auto Fn, TextSig S>
    ClassBuilder& constructor() {
        SpecFor<S>::get();
        spec_->set_constructor_signature(ParsedSig<S>::full_text());
        spec_->add_slot(Py_tp_new, reinterpret_cast<void*>(&Constructor<Fn, S>::call));
        return *this;
    }

    template <auto Fn, TextSig S>
    ClassBuilder& method(const char* doc) {
        static_assert(ParsedSig<S>::has_self, "an instance method's signature starts with $self");
        SpecFor<S>::get();
        spec_->add_method(ParsedSig<S>::name(), &Method<Fn, S>::call, 0, ParsedSig<S>::full_text(),
                          doc);
        return *this;
    }

    template <auto Fn, TextSig S>
    ClassBuilder& static_method(const char* doc) {
        static_assert(!ParsedSig<S>::has_self, "a static method's signature has no $self");
        SpecFor<S>::get();
        spec_->add_method(ParsedSig<S>::name(), &Method<Fn, S>::call, METH_STATIC,
                          ParsedSig<S>::full_text(), doc);
        return *this;
    }

    template <auto Fn>
    ClassBuilder& property(const char* name, const char* doc) {
        spec_->add_property(name, &property_getter<Fn>, doc);
        return *this;
    }

    // `==` / `!=` by the core type's equality.
    ClassBuilder& eq() {
        spec_->add_slot(Py_tp_richcompare, reinterpret_cast<void*>(&richcmp_slot<T>));
        return *this;
    }

    // __copy__ and __deepcopy__, both returning a new object of this class (not a subclass).
    ClassBuilder& copy() {
        method<&copy_value<T>, "__copy__($self)">("Return shallow copy.");
        method<&deepcopy_value<T>, "__deepcopy__($self, _memo)">("Return deep copy.");
        return *this;
    }

    // Pickling (and copy.copy / copy.deepcopy where the class has no copy methods) through the
    // core type's serial form; see pickle.hpp. Members of a class with class attributes unpickle
    // to the attribute objects themselves.
    ClassBuilder& pickle() {
        method<&reduce_value<T>, "__reduce__($self)">("Helper for pickle.");
        spec_->set_restore(&restore_value<T>);
        return *this;
    }

    template <auto Fn>
    ClassBuilder& len() {
        spec_->add_slot(Py_sq_length, reinterpret_cast<void*>(&len_slot<Fn>));
        spec_->add_slot(Py_mp_length, reinterpret_cast<void*>(&len_slot<Fn>));
        return *this;
    }
    template <auto Fn>
    ClassBuilder& repr() {
        spec_->add_slot(Py_tp_repr, reinterpret_cast<void*>(&unary_slot<Fn>));
        return *this;
    }
    template <auto Fn>
    ClassBuilder& str() {
        spec_->add_slot(Py_tp_str, reinterpret_cast<void*>(&unary_slot<Fn>));
        return *this;
    }
    template <auto Fn>
    ClassBuilder& to_int() {
        spec_->add_slot(Py_nb_int, reinterpret_cast<void*>(&unary_slot<Fn>));
        return *this;
    }
    template <auto Fn>
    ClassBuilder& getitem() {
        spec_->add_slot(Py_mp_subscript, reinterpret_cast<void*>(&getitem_slot<Fn>));
        return *this;
    }
    template <auto Fn>
    ClassBuilder& setitem() {
        spec_->add_slot(Py_mp_ass_subscript, reinterpret_cast<void*>(&setitem_slot<Fn>));
        return *this;
    }
    // Number slots (Py_nb_multiply, Py_nb_inplace_multiply, ...).
    template <Owned (*Fn)(PyObject*, PyObject*)>
    ClassBuilder& binary(int slot_id) {
        spec_->add_slot(slot_id, reinterpret_cast<void*>(&binary_slot<Fn>));
        return *this;
    }
    template <Owned (*Fn)(PyObject*, PyObject*, PyObject*)>
    ClassBuilder& ternary(int slot_id) {
        spec_->add_slot(slot_id, reinterpret_cast<void*>(&ternary_slot<Fn>));
        return *this;
    }

    // The buffer protocol over the memory `Fn(T&)` describes (see buffer.hpp): each export
    // holds a shared borrow until the consumer releases it.
    template <BufferLayout (*Fn)(T&)>
    ClassBuilder& buffer() {
        spec_->add_slot(Py_bf_getbuffer, reinterpret_cast<void*>(&getbuffer_slot<T, Fn>));
        spec_->add_slot(Py_bf_releasebuffer, reinterpret_cast<void*>(&releasebuffer_slot<T>));
        return *this;
    }

    // A class attribute computed once, right after the type object exists.
    ClassBuilder& class_attr(const char* name, std::function<Owned()> make) {
        spec_->add_class_attr(name, std::move(make));
        return *this;
    }

    // Creates the type object once; later calls return the same type.
    // A C++ type has one Python class: a second class over the same type under another name is
    // refused when the module loads (tell the two apart with `Tagged`).
    PyTypeObject* build() {
        if (PyTypeObject* existing = Class<T>::type; existing != nullptr) {
            if (std::string_view(existing->tp_name) != spec_->name())
                throw InternalError(std::string("classes ") + existing->tp_name + " and " +
                                    spec_->name() + " bind one C++ type; tag one of them");
            return existing;
        }
        return spec_->create(static_cast<int>(sizeof(Box<T>)), &dealloc<T>, &Class<T>::type);
    }

  private:
    ClassSpec* spec_;  // lives as long as the type object: it owns the method tables
};

}  // namespace tovu::py
