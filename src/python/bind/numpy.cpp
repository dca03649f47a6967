#define TOVU_NUMPY_IMPORT
#include "python/bind/numpy.hpp"

#include <string>

namespace tovu::py {

bool init_numpy() {
    // import_array is a macro that returns on failure; keep it inside its own function.
    auto import = []() -> int {
        import_array1(-1);
        return 0;
    };
    return import() == 0;
}

std::string dtype_text(PyArray_Descr* descr) {
    Owned text(PyObject_Str(reinterpret_cast<PyObject*>(descr)));
    const char* utf8 = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
    if (utf8 == nullptr) {
        PyErr_Clear();
        return "?";
    }
    return utf8;
}

void check_array(PyObject* obj, const char* param, int type_num, int ndim, const char* expected) {
    if (!PyArray_Check(obj)) argument_type_error(param, expected, obj);
    auto* arr = reinterpret_cast<PyArrayObject*>(obj);
    // Either byte order: a view reads swapped scalars in reverse.
    if (PyArray_NDIM(arr) == ndim && PyArray_TYPE(arr) == type_num) return;
    PyArray_Descr* want = check(PyArray_DescrFromType(type_num));
    const std::string want_text = dtype_text(want);
    Py_DECREF(want);
    argument_error(PyExc_TypeError, param,
                   std::string("expected ") + expected + " of dtype " + want_text +
                       ", got an array of dtype " + dtype_text(PyArray_DESCR(arr)) + " with " +
                       std::to_string(PyArray_NDIM(arr)) + " dimension(s)");
}

}  // namespace tovu::py
