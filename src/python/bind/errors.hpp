#pragma once
// Exceptions inside the binding layer, and the way out of it.
//
// Binding code may throw `PyError` (an exception to raise) or `ErrorAlreadySet` (the interpreter
// already holds one, for instance from an item's `__index__`). Every entry point from CPython
// catches everything through `translate_exception`, so no C++ exception crosses into CPython.
#include <concepts>
#include <string>
#include <string_view>
#include <utility>

#include "python/bind/python.hpp"
#include "tovu/container/errors.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::py {

struct PyError {
    PyObject* type;  // a borrowed exception type such as PyExc_TypeError
    std::string message;
};

struct ErrorAlreadySet {};

[[noreturn]] inline void throw_error(PyObject* type, std::string message) {
    throw PyError{type, std::move(message)};
}

// Throws ErrorAlreadySet when `result` is null (the CPython convention for "an exception is set").
template <class P>
P* check(P* result) {
    if (result == nullptr) throw ErrorAlreadySet{};
    return result;
}

// The exception type for broken internal invariants: a direct subclass of BaseException, so that
// `except Exception` does not swallow a bug. Created at module initialisation.
PyObject* internal_failure_type();
bool init_internal_failure_type();

// Sets `type` with `message` as its text, all of it (never cut at a NUL byte).
void set_error(PyObject* type, std::string_view message) noexcept;

// Sets the Python exception for the C++ exception being handled; always returns nullptr.
// Call only from inside a catch block.
PyObject* translate_exception() noexcept;

// A core error value: it knows its text and which kind of Python exception carries it.
template <class E>
concept CoreError = requires(const E& e) {
    { e.display() } -> std::convertible_to<std::string>;
    { e.kind() } -> std::same_as<ErrorKind>;
};

// The conversion of core errors into Python exceptions.
struct ErrorToException {
    static PyObject* exception_type(ErrorKind kind) {
        switch (kind) {
            case ErrorKind::Index:
                return PyExc_IndexError;
            case ErrorKind::Value:
                return PyExc_ValueError;
            case ErrorKind::Os:
                return PyExc_OSError;
        }
        return PyExc_ValueError;
    }
    template <CoreError E>
    [[noreturn]] static void raise(const E& error) {
        throw_error(exception_type(error.kind()), error.display());
    }
};

// Unwraps a core result, raising its error as the matching Python exception.
template <class T, CoreError E>
T to_py_result(Result<T, E>&& result) {
    if (!result) ErrorToException::raise(result.error());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace tovu::py
