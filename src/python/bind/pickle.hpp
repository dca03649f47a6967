#pragma once
// Pickling of the bound classes through the core types' codecs (tovu/serial/codec.hpp).
//
// An object reduces to `(restore, (who, payload))`, with a third item, the state of a Python
// subclass instance (its `__dict__` and slots), when there is one:
// - `restore` is the function `restore` of the module `_tovu._pickle`, which module
//   initialisation places in `sys.modules`. The classes declare no module (their `__module__` is
//   "builtins"), so pickle cannot find them or their methods by name; this one function is what
//   a pickle names, and importing it imports `_tovu` first.
// - `who` is the class's name for an object of the class itself, or the Python subclass (which
//   pickle finds by name as usual) for an instance of one; the object comes back of that class.
// - `payload` is bytes: a version byte, the value's serial form and a check word. Restoring
//   validates it like a file and raises ValueError for anything that is not a valid value.
// Classes with members (PauliMatrix.X, ...) restore a member's value as the member itself.
#include <concepts>
#include <cstdint>
#include <span>

#include "python/bind/object.hpp"
#include "tovu/serial/codec.hpp"

namespace tovu::py {

// Builds an object of `cls` (a registered class or a Python subclass) from a payload. With
// `members` set, a value equal to a class attribute of `cls` comes back as that attribute.
using RestoreFn = PyObject* (*)(PyTypeObject* cls, std::span<const std::uint8_t> payload,
                                bool members);

// Creates `_tovu._pickle` and its `restore` and puts the module in `sys.modules`; false with a
// Python exception set on failure. Called once at module initialisation, before any class.
bool init_pickle_module();

// Records that objects of `type` pickle through `restore`.
void register_pickled_class(PyTypeObject* type, RestoreFn restore, bool members);

// The reduction of `self`, an instance of the registered class `base` or of a subclass.
Owned reduce_object(PyObject* self, PyTypeObject* base, Owned payload);

// The sealed serial form of `value` as a bytes object, written in place.
template <serial::Serialisable T>
Owned to_payload(const T& value) {
    Owned bytes;
    serial::to_bytes(value, [&](std::size_t n) {
        bytes = Owned(check(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n))));
        return reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(bytes.get()));
    });
    return bytes;
}

// The object of `cls` whose value equals `value` among the class attributes, if any (borrowed).
template <class T>
PyObject* find_member(PyTypeObject* cls, const T& value) {
    PyObject* key = nullptr;
    PyObject* item = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(cls->tp_dict, &pos, &key, &item)) {
        if (Py_TYPE(item) == cls && box_of<T>(item)->value == value) return item;
    }
    return nullptr;
}

template <serial::Serialisable T>
PyObject* restore_value(PyTypeObject* cls, std::span<const std::uint8_t> payload, bool members) {
    auto value = to_py_result(serial::from_bytes<T>(payload));
    if constexpr (std::equality_comparable<T>) {
        if (members) {
            if (PyObject* member = find_member(cls, value)) return Py_NewRef(member);
        }
    }
    return new_object_in(cls, std::move(value));
}

// __reduce__: the payload is written under the borrow, which ends before a subclass's state is
// read (that may run Python code).
template <serial::Serialisable T>
Owned reduce_value(Ref<T> self) {
    PyObject* obj = self.object();
    Owned payload;
    {
        const Ref<T> held = std::move(self);
        payload = to_payload(*held);
    }
    return reduce_object(obj, class_type<T>(), std::move(payload));
}

}  // namespace tovu::py
