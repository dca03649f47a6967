/*
 * Converts a str, bytes or os.PathLike argument to a file-system byte string and keeps the given
 * object for error reports, and raises OSError with that object as the filename. to_path turns a
 * bad argument into TypeError or ValueError naming the parameter. raise_os_error takes its text
 * from errno when no message is given.
 */
#include "python/bind/path.hpp"

#include <cerrno>
#include <cstring>

namespace tovu::py {

Path to_path(PyObject* obj, const char* param) {
    // The check looks for __fspath__ on the type, so an instance that has it only as its own
    // attribute is rejected here.
    if (!PyUnicode_Check(obj) && !PyBytes_Check(obj) &&
        !PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__fspath__")) {
        argument_type_error(param, "str, bytes or os.PathLike", obj);
    }
    Owned name(PyOS_FSPath(obj));
    if (!name) {
        // A __fspath__ answering neither str nor bytes; other failures of Python code propagate.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw ErrorAlreadySet{};
        PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
        PyErr_Fetch(&type, &value, &trace);
        Owned t(type), v(value), tb(trace);
        Owned text(value != nullptr ? PyObject_Str(value) : nullptr);
        const char* what = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
        if (what == nullptr) {
            PyErr_Clear();
            what = "expected str, bytes or os.PathLike";
        }
        argument_error(PyExc_TypeError, param, what);
    }
    Owned encoded = PyUnicode_Check(name.get())
                        ? Owned(check(PyUnicode_EncodeFSDefault(name.get())))
                        : std::move(name);
    const char* data = PyBytes_AS_STRING(encoded.get());
    const auto size = static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get()));
    // A zero byte inside the name would end it early as a C string, so it raises ValueError.
    if (std::memchr(data, '\0', size) != nullptr)
        argument_error(PyExc_ValueError, param, "embedded null byte");
    return Path{Owned::borrow(obj), std::string(data, size)};
}

void raise_os_error(int err, const std::string& message, const Path& path) {
    // With an empty message, Python builds the text from the error number itself.
    if (message.empty()) {
        errno = err;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.given.get());
        throw ErrorAlreadySet{};
    }
    Owned text(check(PyUnicode_DecodeLocale(message.c_str(), "surrogateescape")));
    // OSError(errno, text, filename) picks the subclass of the error number, as open() does.
    Owned args(check(Py_BuildValue("(iOO)", err, text.get(), path.given.get())));
    PyErr_SetObject(PyExc_OSError, args.get());
    throw ErrorAlreadySet{};
}

}  // namespace tovu::py
