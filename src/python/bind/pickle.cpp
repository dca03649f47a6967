/*
 * Keeps a list of bound classes with their restore functions, and builds both sides of their
 * pickling: the reduction pickle stores and the module function that rebuilds from it.
 * init_pickle_module creates `_tovu._pickle`, puts it in sys.modules and keeps its `restore` in
 * g_restore. register_pickled_class then appends each class under its interned name. reduce_object
 * refuses until g_restore is set, and records the class name or the subclass object as `who`;
 * restore maps `who` back to an entry and passes the payload bytes to that entry's RestoreFn.
 */
#include "python/bind/pickle.hpp"

#include <vector>

namespace tovu::py {

namespace {

// One registered class: its type, the name a reduction of the class itself records, the function
// that rebuilds from a payload, and whether equal values come back as class members.
struct Pickled {
    PyTypeObject* type;
    Owned name;  // the class's bare name, as a str
    RestoreFn restore;
    bool members;
};

// Entries are only appended and are scanned in registration order, so when a type is registered
// twice, or several match a subclass, the first entry wins.
std::vector<Pickled>& registry() {
    static std::vector<Pickled> entries;  // lives as long as the types
    return entries;
}

// Set only by init_pickle_module, once every step has succeeded; nullptr means pickling is
// refused.
PyObject* g_restore = nullptr;  // _tovu._pickle.restore, kept for every reduction

// Reached only from reduce_object when the object's exact type is `base`, so a miss means `base`
// was never registered.
const Pickled& entry_for_type(PyTypeObject* type) {
    for (const Pickled& e : registry())
        if (e.type == type) return e;
    TOVU_ASSERT(false && "a pickled class that was not registered");
    __builtin_unreachable();
}

// The registered class named `name`, or the registered base of the class `cls`.
const Pickled& entry_for(PyObject* who) {
    // A str is matched by exact equality with the registered names; PyUnicode_Compare also answers
    // -1 on error, so PyErr_Occurred tells a failure from "less than".
    if (PyUnicode_Check(who)) {
        for (const Pickled& e : registry()) {
            const int cmp = PyUnicode_Compare(who, e.name.get());
            if (cmp == -1 && PyErr_Occurred()) throw ErrorAlreadySet{};
            if (cmp == 0) return e;
        }
        throw_error(PyExc_ValueError, "no class of this name is pickled by _tovu");
    }
    // A type matches the first entry whose type is that class or one of its bases; a class outside
    // every registered hierarchy, like any other object, ends in TypeError.
    if (PyType_Check(who)) {
        for (const Pickled& e : registry())
            if (PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(who), e.type)) return e;
    }
    throw_error(PyExc_TypeError, "expected the name of a _tovu class or a subclass of one");
}

// restore(who, payload)
PyObject* restore(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
    // noexcept: every C++ exception is turned into a set Python exception and a null result by
    // translate_exception.
    try {
        if (nargs != 2) throw_error(PyExc_TypeError, "restore() takes exactly 2 arguments");
        const Pickled& entry = entry_for(args[0]);
        if (!PyBytes_Check(args[1])) throw_error(PyExc_TypeError, "the payload must be bytes");
        PyTypeObject* cls =
            PyType_Check(args[0]) ? reinterpret_cast<PyTypeObject*>(args[0]) : entry.type;
        // The bytes object is the caller's for the whole call and never changes.
        const std::span<const std::uint8_t> payload(
            reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(args[1])),
            static_cast<std::size_t>(PyBytes_GET_SIZE(args[1])));
        // Members apply only to the registered class itself: a subclass instance always comes back
        // as a new object of the subclass, even when its value equals a member.
        return entry.restore(cls, payload, entry.members && cls == entry.type);
    } catch (...) {
        return translate_exception();
    }
}

PyMethodDef pickle_functions[] = {
    {"restore", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&restore)),
     METH_FASTCALL,
     "restore(who, payload)\n--\n\nRebuild a pickled object of the class named `who` (or of the "
     "subclass `who`) from its serial form."},
    {nullptr, nullptr, 0, nullptr},
};

// The state pickle keeps besides the value: a Python subclass instance's `__dict__` and slots,
// or None.
Owned subclass_state(PyObject* self) {
    // Whatever `__getstate__` returns is used as the state, None included.
    if (PyObject_HasAttrString(self, "__getstate__")) {
        return Owned(check(PyObject_CallMethod(self, "__getstate__", nullptr)));
    }
    // Before Python 3.11 objects have no __getstate__: the instance dict, if any, is the state.
    if (!PyObject_HasAttrString(self, "__dict__")) return Owned::borrow(Py_None);
    Owned dict(check(PyObject_GetAttrString(self, "__dict__")));
    // An empty dict counts as no state, so the reduction has no third item.
    if (PyDict_Check(dict.get()) && PyDict_GET_SIZE(dict.get()) == 0) return Owned::borrow(Py_None);
    return dict;
}

}  // namespace

// A second call after a success returns true without building another module; on failure `module`
// releases its reference and g_restore stays null.
bool init_pickle_module() {
    if (g_restore != nullptr) return true;
    Owned module(PyModule_New("_tovu._pickle"));
    if (!module) return false;
    if (PyModule_SetDocString(module.get(), "How pickled _tovu objects are rebuilt.") < 0 ||
        PyModule_AddFunctions(module.get(), pickle_functions) < 0)
        return false;
    Owned fn(PyObject_GetAttrString(module.get(), "restore"));
    if (!fn) return false;
    // Putting the module in sys.modules lets pickle import `_tovu._pickle` by name when it loads a
    // reduction.
    if (PyDict_SetItemString(PyImport_GetModuleDict(), "_tovu._pickle", module.get()) < 0)
        return false;
    g_restore = fn.release();
    return true;
}

void register_pickled_class(PyTypeObject* type, RestoreFn restore_fn, bool members) {
    // The recorded name is `tp_name` as it stands, the same str `restore` compares a `who`
    // against.
    Owned name(check(PyUnicode_InternFromString(type->tp_name)));
    registry().push_back(Pickled{type, std::move(name), restore_fn, members});
}

Owned reduce_object(PyObject* self, PyTypeObject* base, Owned payload) {
    if (g_restore == nullptr) throw_error(PyExc_TypeError, "pickling needs the _tovu module");
    PyTypeObject* type = Py_TYPE(self);
    if (type == base) {
        const Pickled& entry = entry_for_type(base);
        return Owned(check(Py_BuildValue("(O(OO))", g_restore, entry.name.get(), payload.get())));
    }
    // A subclass instance records the type object itself, which pickle locates by its own module
    // and name.
    Owned state = subclass_state(self);
    if (state.get() == Py_None)
        return Owned(check(Py_BuildValue("(O(OO))", g_restore, type, payload.get())));
    return Owned(check(Py_BuildValue("(O(OO)O)", g_restore, type, payload.get(), state.get())));
}

}  // namespace tovu::py
