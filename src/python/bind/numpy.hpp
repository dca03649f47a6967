#pragma once
// NumPy arrays through NumPy's C API. The API table is imported once, at module initialisation;
// every translation unit that uses it includes this header.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "python/bind/convert.hpp"

#define PY_ARRAY_UNIQUE_SYMBOL tovu_numpy_api
#ifndef TOVU_NUMPY_IMPORT
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>

namespace tovu::py {

bool init_numpy();

template <class T>
constexpr int numpy_type_num();
template <>
constexpr int numpy_type_num<bool>() {
    return NPY_BOOL;
}
template <>
constexpr int numpy_type_num<std::uint8_t>() {
    return NPY_UINT8;
}
template <>
constexpr int numpy_type_num<std::uint64_t>() {
    return NPY_UINT64;
}
template <>
constexpr int numpy_type_num<double>() {
    return NPY_FLOAT64;
}
template <>
constexpr int numpy_type_num<Complex>() {
    return NPY_COMPLEX128;
}

// A read view of a one-dimensional array of exactly dtype T, any strides.
template <class T>
struct ArrayView1D {
    const char* data;
    npy_intp len;
    npy_intp stride;  // in bytes, may be negative or zero
    bool aligned;     // elements sit at addresses aligned for T
    bool swapped;     // stored in the other byte order (read with each scalar reversed)
    T operator[](npy_intp i) const {
        if constexpr (std::is_same_v<T, bool>) {
            return data[i * stride] != 0;  // any non-zero byte of a bool array is True
        } else {
            unsigned char bytes[sizeof(T)];
            std::memcpy(bytes, data + i * stride, sizeof(T));
            if (swapped) {
                // A complex value is two doubles, each reversed on its own.
                constexpr std::size_t unit = std::is_same_v<T, Complex> ? 8 : sizeof(T);
                for (std::size_t k = 0; k < sizeof(T); k += unit)
                    std::reverse(bytes + k, bytes + k + unit);
            }
            T value;
            std::memcpy(&value, bytes, sizeof(T));
            return value;
        }
    }
    // The elements as a pointer, when they lie one after another at aligned addresses.
    const T* contiguous_data() const {
        const bool contiguous = stride == static_cast<npy_intp>(sizeof(T));
        return aligned && contiguous && !swapped ? reinterpret_cast<const T*>(data) : nullptr;
    }
};

// The parameter kind "a one-dimensional NumPy array of dtype T": TypeError for anything else.
template <class T>
struct Array1D : Held {
    using Held::Held;
    ArrayView1D<T> view() const {
        auto* arr = reinterpret_cast<PyArrayObject*>(obj);
        return {PyArray_BYTES(arr), PyArray_DIM(arr, 0), PyArray_STRIDE(arr, 0),
                PyArray_ISALIGNED(arr) != 0, !PyArray_ISNOTSWAPPED(arr)};
    }
};

// How NumPy prints a dtype ("float64"), for error messages.
std::string dtype_text(PyArray_Descr* descr);

void check_array(PyObject* obj, const char* param, int type_num, int ndim, const char* expected);

template <class T>
struct Arg<Array1D<T>> {
    static Array1D<T> convert(PyObject* obj, const char* param) {
        check_array(obj, param, numpy_type_num<T>(), 1, "a one-dimensional numpy array");
        return Array1D<T>(obj);
    }
};

// A new C-contiguous array of dtype T filled from `values` (rows * cols of them, row-major).
template <class T>
Owned new_array_2d(const T* values, npy_intp rows, npy_intp cols) {
    npy_intp dims[2] = {rows, cols};
    Owned arr(check(PyArray_SimpleNew(2, dims, numpy_type_num<T>())));
    if (rows * cols > 0)
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr.get())), values,
                    static_cast<std::size_t>(rows * cols) * sizeof(T));
    return arr;
}

template <class T>
Owned new_array_1d(const std::vector<T>& values) {
    npy_intp dims[1] = {static_cast<npy_intp>(values.size())};
    Owned arr(check(PyArray_SimpleNew(1, dims, numpy_type_num<T>())));
    if (!values.empty())
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr.get())), values.data(),
                    values.size() * sizeof(T));
    return arr;
}

}  // namespace tovu::py
