#include "python/bind/errors.hpp"

#include <exception>
#include <new>

#include "tovu/utils/interrupt.hpp"

namespace tovu::py {

namespace {
PyObject* g_internal_failure = nullptr;
}

PyObject* internal_failure_type() { return g_internal_failure; }

bool init_internal_failure_type() {
    if (g_internal_failure != nullptr) return true;
    g_internal_failure = PyErr_NewExceptionWithDoc(
        "tovu_internal.InternalFailure",
        "Raised when an internal invariant of Tovu is broken. This is always a bug in Tovu.",
        PyExc_BaseException, nullptr);
    return g_internal_failure != nullptr;
}

void set_error(PyObject* type, std::string_view message) noexcept {
    // The whole text, NUL bytes included; bytes that are no UTF-8 show as \xNN escapes rather
    // than replacing the error with a decoding one.
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()),
                                          "backslashreplace");
    if (text == nullptr) return;  // MemoryError is set instead
    PyErr_SetObject(type, text);
    Py_DECREF(text);
}

namespace {
void raise_internal(const char* what) {
    PyObject* type = g_internal_failure != nullptr ? g_internal_failure : PyExc_SystemError;
    set_error(type, what);
}
}  // namespace

PyObject* translate_exception() noexcept {
    try {
        throw;
    } catch (const ErrorAlreadySet&) {
        if (!PyErr_Occurred()) raise_internal("an error was reported without an exception");
    } catch (const tovu::utils::Interrupted&) {
        // The interrupt check raised the pending signal's exception (KeyboardInterrupt).
        if (!PyErr_Occurred()) raise_internal("an interrupted operation without an exception");
    } catch (const PyError& e) {
        set_error(e.type, e.message);
    } catch (const InternalError& e) {
        raise_internal(e.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::length_error& e) {
        // A size that cannot be represented at all: MemoryError, saying what was asked for.
        set_error(PyExc_MemoryError, std::string("cannot allocate ") + e.what());
    } catch (const std::exception& e) {
        raise_internal(e.what());
    } catch (...) {
        raise_internal("unknown C++ exception");
    }
    return nullptr;
}

}  // namespace tovu::py
