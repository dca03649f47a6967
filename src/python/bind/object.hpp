#pragma once
// Python objects that hold one core value, and the borrows through which methods reach it.
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "python/bind/errors.hpp"

namespace tovu::py {

// An owned (strong) reference; releases it when dropped.
class Owned {
  public:
    Owned() = default;
    explicit Owned(PyObject* steal) : obj_(steal) {}
    static Owned borrow(PyObject* obj) {
        Py_XINCREF(obj);
        return Owned(obj);
    }
    Owned(Owned&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        std::swap(obj_, other.obj_);
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { Py_XDECREF(obj_); }

    PyObject* get() const { return obj_; }
    PyObject* release() { return std::exchange(obj_, nullptr); }
    explicit operator bool() const { return obj_ != nullptr; }

  private:
    PyObject* obj_ = nullptr;
};

// A strong reference that copies share (each copy holds one more). The argument kinds that point
// at a Python object keep it alive this way for the whole call: Python code run by a later
// argument's conversion (an `__index__`) may drop every other reference to it, for instance by
// emptying the list it came from. `obj` is read by the methods; it is never reassigned.
class Held {
  public:
    PyObject* obj = nullptr;

    Held() = default;
    explicit Held(PyObject* borrowed) : obj(Py_NewRef(borrowed)) {}
    Held(const Held& other) : obj(Py_XNewRef(other.obj)) {}
    Held(Held&& other) noexcept : obj(std::exchange(other.obj, nullptr)) {}
    Held& operator=(Held other) noexcept {
        std::swap(obj, other.obj);
        return *this;
    }
    ~Held() { Py_XDECREF(obj); }
};

// Any number of shared borrows or one exclusive borrow. Everything runs under the interpreter
// lock, so a conflict can only come from the same call (an object passed twice) or from Python
// code re-entering while a call is in progress (for instance an item's `__index__`).
class BorrowFlag {
  public:
    void acquire_shared() {
        if (state_ < 0) throw_error(PyExc_RuntimeError, "Already mutably borrowed");
        ++state_;
    }
    void acquire_exclusive() {
        if (state_ != 0) throw_error(PyExc_RuntimeError, "Already borrowed");
        state_ = -1;
    }
    void release_shared() noexcept { --state_; }
    void release_exclusive() noexcept { state_ = 0; }

  private:
    // > 0: shared borrows, -1: exclusive. Each shared borrow is a live Ref somewhere in memory,
    // so the count cannot reach the 64-bit limit (a 32-bit one could, with 2^31 list items).
    std::int64_t state_ = 0;
};

template <class T>
struct Box {
    PyObject_HEAD BorrowFlag borrow;
    T value;
};

// The Python class bound to core type T; set once when the class is created.
template <class T>
struct Class {
    static inline PyTypeObject* type = nullptr;
};

template <class T>
PyTypeObject* class_type() {
    PyTypeObject* type = Class<T>::type;
    TOVU_ASSERT(type != nullptr);
    return type;
}

template <class T>
bool is_instance(PyObject* obj) {
    return PyObject_TypeCheck(obj, class_type<T>()) != 0;
}

template <class T>
Box<T>* box_of(PyObject* obj) {
    return reinterpret_cast<Box<T>*>(obj);
}

// A new object of `type` (T's class or a Python subclass of it) holding `value`.
template <class T>
PyObject* new_object_in(PyTypeObject* type, T&& value) {
    using V = std::remove_cvref_t<T>;
    PyObject* obj = check(type->tp_alloc(type, 0));
    Box<V>* box = box_of<V>(obj);
    new (&box->borrow) BorrowFlag();
    try {
        new (&box->value) V(std::forward<T>(value));
    } catch (...) {
        // tp_free alone: the value was never constructed, so tp_dealloc must not run.
        type->tp_free(obj);
        Py_DECREF(type);
        throw;
    }
    return obj;
}

// A new object of T's own class (never of a subclass) holding `value`.
template <class T>
PyObject* new_object(T&& value) {
    return new_object_in(class_type<std::remove_cvref_t<T>>(), std::forward<T>(value));
}

// tp_dealloc of every bound class. Heap types own a reference to their type object.
template <class T>
void dealloc(PyObject* obj) {
    PyTypeObject* type = Py_TYPE(obj);
    box_of<T>(obj)->value.~T();
    type->tp_free(obj);
    Py_DECREF(type);
}

// A shared borrow of an object of class T (or of a Python subclass) for the length of a call. The
// borrow holds a strong reference, so the object outlives whatever else refers to it meanwhile
// (an item of a list that Python code empties while later arguments convert).
template <class T>
class Ref {
  public:
    using value_type = T;
    explicit Ref(PyObject* obj) : obj_(obj) {
        box_of<T>(obj)->borrow.acquire_shared();
        Py_INCREF(obj);
    }
    Ref(Ref&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
    Ref& operator=(Ref&&) = delete;
    ~Ref() {
        if (obj_ == nullptr) return;
        box_of<T>(obj_)->borrow.release_shared();
        Py_DECREF(obj_);  // last: dropping the object may run Python code (a subclass's __del__)
    }
    const T& operator*() const { return box_of<T>(obj_)->value; }
    const T* operator->() const { return &box_of<T>(obj_)->value; }
    PyObject* object() const { return obj_; }

  private:
    PyObject* obj_;
};

// An exclusive borrow, for methods that modify the object; it holds a strong reference too.
template <class T>
class Mut {
  public:
    using value_type = T;
    explicit Mut(PyObject* obj) : obj_(obj) {
        box_of<T>(obj)->borrow.acquire_exclusive();
        Py_INCREF(obj);
    }
    Mut(Mut&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
    Mut& operator=(Mut&&) = delete;
    ~Mut() {
        if (obj_ == nullptr) return;
        box_of<T>(obj_)->borrow.release_exclusive();
        Py_DECREF(obj_);
    }
    T& operator*() const { return box_of<T>(obj_)->value; }
    T* operator->() const { return &box_of<T>(obj_)->value; }
    PyObject* object() const { return obj_; }

  private:
    PyObject* obj_;
};

template <class X>
struct is_borrow : std::false_type {};
template <class T>
struct is_borrow<Ref<T>> : std::true_type {};
template <class T>
struct is_borrow<Mut<T>> : std::true_type {};

}  // namespace tovu::py
