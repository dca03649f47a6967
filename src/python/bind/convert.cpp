/*
 * Converts Python arguments into the C++ values of each parameter kind, naming the parameter in
 * every TypeError or OverflowError it raises. to_index and to_count first go through as_int, so
 * any __index__ object is accepted, and to_complex falls back on to_real for floats and ints.
 * SequenceItems and Dict::items take snapshots so that later item conversions, which may run
 * Python code, still see what was passed. slice_range resolves a slice against a length the way
 * slice.indices does.
 */
#include "python/bind/convert.hpp"

namespace tovu::py {

void argument_error(PyObject* type, const char* param, const std::string& what) {
    throw_error(type, std::string("argument '") + param + "': " + what);
}

void argument_type_error(const char* param, const char* expected, PyObject* got) {
    argument_error(PyExc_TypeError, param,
                   std::string("expected ") + expected + ", got " + Py_TYPE(got)->tp_name);
}

namespace {

// An int or an object with __index__, as a new reference to an int.
Owned as_int(PyObject* obj, const char* param) {
    if (PyLong_Check(obj)) return Owned::borrow(obj);
    if (!PyIndex_Check(obj)) {
        argument_error(PyExc_TypeError, param,
                       std::string("'") + Py_TYPE(obj)->tp_name +
                           "' object cannot be interpreted as an integer");
    }
    // Calling __index__ may run Python code and may raise, in which case check reports the error
    // already set.
    return Owned(check(PyNumber_Index(obj)));
}

}  // namespace

std::int64_t to_index(PyObject* obj, const char* param) {
    Owned value = as_int(obj, param);
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.get(), &overflow);
    // The overflow flag is set for values outside long long, so 2**63 is refused here.
    if (overflow != 0) {
        argument_error(PyExc_OverflowError, param, "int too large to convert to a 64-bit index");
    }
    // -1 is a valid result, so only a pending error shows that the conversion failed.
    if (v == -1 && PyErr_Occurred()) throw ErrorAlreadySet{};
    return v;
}

std::uint64_t to_count(PyObject* obj, const char* param) {
    Owned value = as_int(obj, param);
    int overflow = 0;
    const long long small = PyLong_AsLongLongAndOverflow(value.get(), &overflow);
    if (overflow == 0 && small == -1 && PyErr_Occurred()) throw ErrorAlreadySet{};
    // Negative values are refused whether they fit in long long or not (overflow < 0).
    if (overflow < 0 || (overflow == 0 && small < 0)) {
        argument_error(PyExc_OverflowError, param, "can't convert negative int to unsigned");
    }
    // Values from 2**63 to 2**64 - 1 overflow with +1 and reach the unsigned conversion, so 2**63
    // gives 9223372036854775808.
    if (overflow == 0) return static_cast<std::uint64_t>(small);
    const unsigned long long v = PyLong_AsUnsignedLongLong(value.get());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        // CPython's own OverflowError is dropped so that the error raised names the parameter.
        PyErr_Clear();
        argument_error(PyExc_OverflowError, param, "int too large to convert to a 64-bit count");
    }
    return v;
}

bool to_flag(PyObject* obj, const char* param) {
    // PyBool_Check accepts only bool itself, so 1 or 0 are refused.
    if (!PyBool_Check(obj)) argument_type_error(param, "bool", obj);
    return obj == Py_True;
}

double to_real(PyObject* obj, const char* param) {
    if (PyFloat_Check(obj)) return PyFloat_AS_DOUBLE(obj);
    // bool is a subclass of int, so True is accepted here and gives 1.0.
    if (!PyLong_Check(obj)) argument_type_error(param, "float", obj);
    // An int too large for a double makes PyLong_AsDouble raise OverflowError.
    const double v = PyLong_AsDouble(obj);
    if (v == -1.0 && PyErr_Occurred()) throw ErrorAlreadySet{};
    return v;
}

Complex to_complex(PyObject* obj, const char* param) {
    if (PyComplex_Check(obj)) {
        const Py_complex c = PyComplex_AsCComplex(obj);
        // A real part of -1.0 is valid on its own, so only a pending error marks a failure.
        if (c.real == -1.0 && PyErr_Occurred()) throw ErrorAlreadySet{};
        return {c.real, c.imag};
    }
    if (!PyFloat_Check(obj) && !PyLong_Check(obj)) argument_type_error(param, "complex", obj);
    return {to_real(obj, param), 0.0};
}

Str to_str(PyObject* obj, const char* param) {
    if (!PyUnicode_Check(obj)) argument_type_error(param, "str", obj);
    Py_ssize_t size = 0;
    // The UTF-8 form is cached inside the str, which keeps the view valid while the str lives; a
    // str with lone surrogates has no UTF-8 form and fails here.
    const char* data = check(PyUnicode_AsUTF8AndSize(obj, &size));
    return Str(obj, std::string_view(data, static_cast<std::size_t>(size)));
}

SequenceItems::SequenceItems(PyObject* obj, const char* param) {
    if (PyUnicode_Check(obj)) {
        // A str is itself a sequence of one-character strings, so it is refused explicitly.
        argument_error(PyExc_TypeError, param, "a str is not accepted as a list of values");
    }
    if (PyTuple_Check(obj)) {
        // A tuple cannot change, so it is held and its items are read in place.
        tuple_ = Owned::borrow(obj);
        items_ = &PyTuple_GET_ITEM(obj, 0);
        size_ = PyTuple_GET_SIZE(obj);
        return;
    }
    if (PyList_Check(obj)) {
        hold_list_items(obj);
        return;
    }
    if (!PySequence_Check(obj)) argument_type_error(param, "a sequence", obj);
    // Read item by item as `list(obj)` does: a length the object claims only sizes the first
    // allocation (one that no memory could hold is refused with MemoryError).
    const Owned list(check(PySequence_List(obj)));
    hold_list_items(list.get());
}

void SequenceItems::hold_list_items(PyObject* list) {
    // No Python code runs from here to the end, so the list cannot change while it is copied.
    const Py_ssize_t n = PyList_GET_SIZE(list);
    held_.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) held_.push_back(Py_NewRef(PyList_GET_ITEM(list, i)));
    // items_ is set only after every push, since a reallocation would move the pointers.
    items_ = held_.data();
    size_ = n;
}

std::vector<std::pair<Owned, Owned>> Dict::items() const {
    std::vector<std::pair<Owned, Owned>> out;
    out.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(obj)));
    // PyDict_Next runs no Python code, so the dict cannot change while it is read.
    Py_ssize_t pos = 0;
    PyObject* key;
    PyObject* value;
    while (PyDict_Next(obj, &pos, &key, &value))
        out.emplace_back(Owned::borrow(key), Owned::borrow(value));
    return out;
}

SliceRange slice_range(const Slice& slice, std::uint64_t len) {
    Py_ssize_t start = 0, stop = 0, step = 0;
    // Unpack refuses a zero step and clamps bounds to the signed range.
    if (PySlice_Unpack(slice.obj, &start, &stop, &step) < 0) throw ErrorAlreadySet{};
    const Py_ssize_t n = len > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)
                             ? PY_SSIZE_T_MAX
                             : static_cast<Py_ssize_t>(len);
    // With len 5 and slice(None, None, -2), this gives start 4, stop -1, step -2 and length 3, so
    // the positions are 4, 2 and 0.
    const Py_ssize_t length = PySlice_AdjustIndices(n, &start, &stop, step);
    return SliceRange{start, stop, step, length};
}

}  // namespace tovu::py
