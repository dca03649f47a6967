#pragma once
// The buffer protocol for classes whose value holds one flat run of scalars: NumPy
// (`numpy.asarray`), `memoryview` and every other consumer see the value's own memory, with no
// copy.
//
// An export is a shared borrow of the object that lasts until the consumer releases the buffer
// (a NumPy array over it, or the memoryview, is dropped), so while any view lives every method
// that would modify the object (and so might move or free the memory) fails with the usual
// borrow error instead; the view itself keeps the object alive. An export asked for while the
// object is borrowed exclusively fails the same way.
#include <cstdint>
#include <new>

#include "python/bind/object.hpp"

namespace tovu::py {

// What a value exports: `count` items of `itemsize` bytes each, one after another from `data`,
// described by the struct-module `format` ("d" for doubles, "Zd" for complex doubles).
struct BufferLayout {
    void* data;
    std::uint64_t count;
    Py_ssize_t itemsize;
    const char* format;
    bool writable;
};

namespace buffer_detail {

// The shape and strides of one export; owned by the Py_buffer through its `internal` pointer.
struct Dims {
    Py_ssize_t shape[1];
    Py_ssize_t strides[1];
};

// The address handed out for an empty value, which may have no memory at all (a consumer must
// get a non-null pointer even for zero bytes).
inline char empty_data[1] = {0};

}  // namespace buffer_detail

// bf_getbuffer: `Fn(T&)` gives the layout of the value held by `obj`.
template <class T, BufferLayout (*Fn)(T&)>
int getbuffer_slot(PyObject* obj, Py_buffer* view, int flags) noexcept {
    view->obj = nullptr;
    try {
        T& value = box_of<T>(obj)->value;
        const BufferLayout layout = Fn(value);
        if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE && !layout.writable)
            throw_error(PyExc_BufferError, "the buffer is read-only");
        if (layout.count > static_cast<std::uint64_t>(PY_SSIZE_T_MAX / layout.itemsize))
            throw_error(PyExc_BufferError, "the buffer does not fit in a signed size");
        // Everything that can fail comes before the borrow, so a failure leaves none behind.
        auto* dims =
            new buffer_detail::Dims{{static_cast<Py_ssize_t>(layout.count)}, {layout.itemsize}};
        try {
            box_of<T>(obj)->borrow.acquire_shared();
        } catch (...) {
            delete dims;
            throw;
        }
        view->buf = layout.count == 0 ? buffer_detail::empty_data : layout.data;
        view->obj = Py_NewRef(obj);
        view->len = dims->shape[0] * layout.itemsize;
        view->itemsize = layout.itemsize;
        view->readonly = layout.writable ? 0 : 1;
        view->ndim = 1;
        view->format =
            (flags & PyBUF_FORMAT) == PyBUF_FORMAT ? const_cast<char*>(layout.format) : nullptr;
        view->shape = (flags & PyBUF_ND) == PyBUF_ND ? dims->shape : nullptr;
        view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? dims->strides : nullptr;
        view->suboffsets = nullptr;
        view->internal = dims;
        return 0;
    } catch (...) {
        translate_exception();
        return -1;
    }
}

// bf_releasebuffer: ends the export's borrow. The interpreter drops `view->obj` afterwards.
template <class T>
void releasebuffer_slot(PyObject* obj, Py_buffer* view) noexcept {
    delete static_cast<buffer_detail::Dims*>(view->internal);
    view->internal = nullptr;
    box_of<T>(obj)->borrow.release_shared();
}

}  // namespace tovu::py
