// Sign, ComplexSign and Unity. Operands of different classes never multiply: the operators answer
// NotImplemented, so Python raises TypeError.
#include <climits>

#include "python/bind/class.hpp"
#include "python/container/coeffs.hpp"
#include "tovu/container/coeffs/traits.hpp"

namespace tovu::py::container {

using tovu::container::coeffs::ComplexSign;
using tovu::container::coeffs::NumRepr;
using tovu::container::coeffs::Sign;
using tovu::container::coeffs::Unity;

namespace {

template <class S>
std::string display(Ref<S> self) {
    return NumRepr<S>::display(*self);
}

template <class S>
Owned multiply(PyObject* a, PyObject* b) {
    // A mismatch on either side returns NotImplemented, so Python tries the other operand's
    // reflected operator before raising TypeError.
    if (!is_instance<S>(a) || !is_instance<S>(b)) return not_implemented();
    // The product is built from two shared borrows into a fresh Python object; neither operand is
    // modified.
    const S product = *Ref<S>(a) * *Ref<S>(b);
    return Owned(new_object(product));
}

// self *= other: other is read before self is borrowed for writing, so `s *= s` works.
template <class S>
Owned multiply_in_place(PyObject* a, PyObject* b) {
    if (!is_instance<S>(a) || !is_instance<S>(b)) return not_implemented();
    const S other = *Ref<S>(b);
    *Mut<S>(a) *= other;
    // Python binds the left-hand name to whatever the in-place slot returns, so returning a keeps
    // it the same object.
    return Owned::borrow(a);
}

Sign make_sign(bool is_minus_one) { return Sign{is_minus_one}; }
// Sign holds one bool, true meaning -1, and to_phase hands it back unchanged.
bool sign_phase(Ref<Sign> self) { return self->is_minus_one; }

ComplexSign make_complex_sign(Count power_of_i) {
    // The field is a uint8_t, so 256 would silently become 0 after the cast; values above 255 are
    // reported as OverflowError instead.
    if (power_of_i > 255) {
        argument_error(PyExc_OverflowError, "power_of_i", "must be an int from 0 to 255");
    }
    return ComplexSign{static_cast<std::uint8_t>(power_of_i)};
}
Count complex_sign_phase(Ref<ComplexSign> self) { return self->power; }

// An int in the signed 32-bit range, or nothing (for any other operand).
std::optional<std::int32_t> small_int(PyObject* obj) {
    if (!PyLong_Check(obj)) return std::nullopt;
    int overflow = 0;
    // An int beyond long long sets overflow rather than an error, so huge exponents fall through
    // to nullopt instead of raising.
    const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
    // A result of -1 is also a legal value; it signals failure only when a Python error is
    // pending, which is then propagated.
    if (v == -1 && PyErr_Occurred()) throw ErrorAlreadySet{};
    // For example 2**31 fits a long long but exceeds INT32_MAX, so it gives nullopt.
    if (overflow != 0 || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// self ** exp and pow(self, exp, modulo): the modulo (None or an int) is accepted and ignored.
Owned complex_sign_power(PyObject* base, PyObject* exp, PyObject* modulo) {
    if (!is_instance<ComplexSign>(base)) return not_implemented();
    const auto n = small_int(exp);
    // A float exponent such as s ** 2.0, or an int modulo outside the 32-bit range, yields
    // NotImplemented.
    if (!n || (modulo != Py_None && !small_int(modulo))) return not_implemented();
    // The base is copied before ipow, so the Python base object keeps its value.
    ComplexSign result = *Ref<ComplexSign>(base);
    result.ipow(*n);
    return Owned(new_object(result));
}

// Unity carries no state, so its constructor takes no arguments.
Unity make_unity() { return Unity{}; }

}  // namespace

PyTypeObject* sign_class() {
    return ClassBuilder<Sign>("Sign", "A Sign wrapper for Python.", Subclass::Yes)
        .constructor<&make_sign, "Sign(is_minus_one)">()
        .binary<&multiply<Sign>>(Py_nb_multiply)
        .binary<&multiply_in_place<Sign>>(Py_nb_inplace_multiply)
        .method<&sign_phase, "to_phase($self)">("Get the raw phase bool.")
        .str<&display<Sign>>()
        .repr<&display<Sign>>()
        .eq()
        .copy()
        .pickle()
        .build();
}

PyTypeObject* complex_sign_class() {
    // ComplexSign is the only scalar class that binds Py_nb_power, so ** is unsupported for Sign
    // and Unity.
    return ClassBuilder<ComplexSign>("ComplexSign", "A ComplexSign wrapper for Python.",
                                     Subclass::Yes)
        .constructor<&make_complex_sign, "ComplexSign(power_of_i)">()
        .binary<&multiply<ComplexSign>>(Py_nb_multiply)
        .binary<&multiply_in_place<ComplexSign>>(Py_nb_inplace_multiply)
        .ternary<&complex_sign_power>(Py_nb_power)
        .method<&complex_sign_phase, "to_phase($self)">("Get the raw phase byte.")
        .str<&display<ComplexSign>>()
        .repr<&display<ComplexSign>>()
        .eq()
        .copy()
        .pickle()
        .build();
}

PyTypeObject* unity_class() {
    // Unity gets no to_phase method because it has no phase to report.
    return ClassBuilder<Unity>("Unity", "A Unity wrapper for Python.", Subclass::Yes)
        .constructor<&make_unity, "Unity()">()
        .binary<&multiply<Unity>>(Py_nb_multiply)
        .binary<&multiply_in_place<Unity>>(Py_nb_inplace_multiply)
        .str<&display<Unity>>()
        .repr<&display<Unity>>()
        .eq()
        .copy()
        .pickle()
        .build();
}

}  // namespace tovu::py::container
