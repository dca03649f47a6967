// The coefficient vectors SignVec, ComplexSignVec, UnityVec, RealVec and ComplexVec. Methods are
// written once over the vector kind; each class binds the ones it has.
#include "python/bind/class.hpp"
#include "python/bind/index.hpp"
#include "python/bind/numpy.hpp"
#include "python/container/coeffs.hpp"
#include "tovu/container/coeffs/vec.hpp"
#include "tovu/container/pack.hpp"

namespace tovu::py::container {

namespace coeffs = tovu::container::coeffs;
using coeffs::ComplexSign;
using coeffs::ComplexSignVec;
using coeffs::ComplexVec;
using coeffs::RealVec;
using coeffs::Sign;
using coeffs::SignVec;
using coeffs::UnityVec;

namespace {

// How an element arrives from Python: a Sign or ComplexSign object, or a float or complex.
template <class V>
struct ElemArg {
    using Type = typename V::Elem;
    static typename V::Elem value(Type x) { return x; }
};
template <>
struct ElemArg<SignVec> {
    using Type = Ref<Sign>;
    static Sign value(const Ref<Sign>& s) { return *s; }
};
template <>
struct ElemArg<ComplexSignVec> {
    using Type = Ref<ComplexSign>;
    static ComplexSign value(const Ref<ComplexSign>& c) { return *c; }
};
template <class V>
using ElemIn = typename ElemArg<V>::Type;

template <class V>
V make(Count n_element) {
    if constexpr (requires { V::new_units_with_len(n_element); }) {
        return V::new_units_with_len(n_element);
    } else {
        return V::new_with_len(n_element);
    }
}

template <class V>
Count length(Ref<V> self) {
    return self->len();
}

template <class V>
std::string display(Ref<V> self) {
    return coeffs::display_vec(*self);
}

template <class V>
typename V::Elem get_item(Ref<V> self, Index index) {
    return self->get_unchecked(try_py_index(index, self->len()));
}

template <class V>
void set_item(Mut<V> self, Index index, ElemIn<V> value) {
    self->set_unchecked(try_py_index(index, self->len()), ElemArg<V>::value(value));
}

template <class V>
void append(Mut<V> self, ElemIn<V> value) {
    self->push(ElemArg<V>::value(value));
}

// Room for every element first, so a failure adds none of them.
template <class V>
void extend_from(V& self, const V& other) {
    const std::uint64_t n = other.len();  // read first: other may be self
    if (n > ~std::uint64_t(0) - self.len()) throw std::length_error("vector too long");
    self.reserve(self.len() + n);
    for (std::uint64_t i = 0; i < n; ++i) self.push(other.get_unchecked(i));
}

template <class V>
void extend_internal(Mut<V> self) {
    const V copy = *self;
    extend_from(*self, copy);
}

template <class V>
void extend_external(Mut<V> self, Ref<V> value) {
    extend_from(*self, *value);
}

template <class V>
void imul_elem(Mut<V> self, Index index, ElemIn<V> other) {
    const std::uint64_t i = try_py_index(index, self->len());
    const auto factor = ElemArg<V>::value(other);
    if constexpr (requires { self->imul_unchecked(i, factor); }) {
        self->imul_unchecked(i, factor);
    } else if constexpr (std::is_same_v<V, ComplexVec>) {
        auto& x = self->values[i];
        x = coeffs::scaled_complex(x, factor.real(), factor.imag());
    } else {
        self->values[i] *= factor;
    }
}

template <class V>
void resize(Mut<V> self, Count n) {
    self->resize(n);
}

template <class V>
bool same_as(Ref<V> self, Ref<V> other) {
    return self.object() == other.object();
}

template <class V>
Result<V, coeffs::Unrepresentable> parse(Str source) {
    return coeffs::try_parse<V>(source.utf8);
}

// True gives -1. A contiguous array is packed eight bytes at a time.
SignVec sign_vec_from_phases(Array1D<bool> source) {
    const auto view = source.view();
    SignVec out = SignVec::new_with_len(static_cast<std::uint64_t>(view.len));
    if (view.stride == 1) {
        tovu::container::pack_nonzero_bits(reinterpret_cast<const std::uint8_t*>(view.data),
                                           static_cast<std::size_t>(view.len),
                                           out.bits.words.data());
    } else {
        for (npy_intp i = 0; i < view.len; ++i)
            out.bits.words[i / 64] |= std::uint64_t(view[i]) << (i % 64);
    }
    return out;
}

// Each value modulo 4 is the power of i.
ComplexSignVec complex_sign_vec_from_phases(Array1D<std::uint8_t> source) {
    const auto view = source.view();
    ComplexSignVec out = ComplexSignVec::new_with_len(static_cast<std::uint64_t>(view.len));
    if (const std::uint8_t* data = view.contiguous_data()) {
        tovu::container::pack_two_bit(data, static_cast<std::size_t>(view.len),
                                      out.powers.words.data());
    } else {
        for (npy_intp i = 0; i < view.len; ++i)
            out.powers.words[2 * i / 64] |= std::uint64_t(view[i] & 3) << (2 * i % 64);
    }
    return out;
}

// The inverse of from_phases: a NumPy array of one entry per element (bool: -1; uint8: the power
// of i), written straight into the array's buffer.
template <class V, class T>
Owned to_phases(Ref<V> self) {
    const std::uint64_t n = self->len();
    npy_intp dims[1] = {static_cast<npy_intp>(n)};
    Owned arr(check(PyArray_SimpleNew(1, dims, numpy_type_num<T>())));
    auto* out = static_cast<T*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr.get())));
    tovu::utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n; ++i) {
        poll.step();
        if constexpr (std::is_same_v<T, bool>) {
            out[i] = self->get_unchecked(i).is_minus_one;
        } else {
            out[i] = self->get_unchecked(i).power;
        }
    }
    return arr;
}

// One copy of the elements; a contiguous array is copied as a block.
template <class V>
V from_array(Array1D<typename V::Elem> source) {
    const auto view = source.view();
    if (const auto* data = view.contiguous_data()) return V{{data, data + view.len}};
    V out{};
    out.values.reserve(static_cast<std::size_t>(view.len));
    for (npy_intp i = 0; i < view.len; ++i) out.values.push_back(view[i]);
    return out;
}

template <class V>
Owned to_array(Ref<V> self) {
    const auto& values = self->values;
    Owned list(check(PyList_New(static_cast<Py_ssize_t>(values.size()))));
    for (std::size_t i = 0; i < values.size(); ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), to_py(values[i]));
    return list;
}

template <class V>
bool all_insignificant(Ref<V> self, double atol) {
    for (const auto& x : self->values)
        if (coeffs::magnitude(x) > atol) return false;
    return true;
}

template <class F>
void for_each_selected(const Slice& slice, std::uint64_t len, F&& f) {
    const SliceRange r = slice_range(slice, len);
    for (Py_ssize_t k = 0; k < r.length; ++k) f(static_cast<std::size_t>(r.at(k)));
}

template <class V>
V copy_slice(Ref<V> self, Slice slice) {
    V out{};
    for_each_selected(slice, self->len(),
                      [&](std::size_t i) { out.values.push_back(self->values[i]); });
    return out;
}

template <class V>
void fill_slice(Mut<V> self, Slice slice, typename V::Elem scalar) {
    for_each_selected(slice, self->len(), [&](std::size_t i) { self->values[i] = scalar; });
}

template <class V>
void scale_slice(Mut<V> self, Slice slice, typename V::Elem scalar) {
    for_each_selected(slice, self->len(), [&](std::size_t i) {
        auto& x = self->values[i];
        if constexpr (std::is_same_v<V, ComplexVec>) {
            x = coeffs::scaled_complex(x, scalar.real(), scalar.imag());
        } else {
            x *= scalar;
        }
    });
}

// The sum starts from -0.0, so an empty selection gives -0.0.
template <class V>
double norm_slice(Ref<V> self, Slice slice, bool squared) {
    double total = -0.0;
    for_each_selected(slice, self->len(), [&](std::size_t i) {
        const double m = coeffs::magnitude(self->values[i]);
        total += squared ? m * m : m;
    });
    return total;
}

template <class V>
Count vec_sizeof(Ref<V> self) {
    std::size_t heap = 0;
    if constexpr (std::is_same_v<V, SignVec>) {
        heap = self->bits.words.capacity() * sizeof(std::uint64_t);
    } else if constexpr (std::is_same_v<V, ComplexSignVec>) {
        heap = self->powers.words.capacity() * sizeof(std::uint64_t);
    } else if constexpr (!std::is_same_v<V, UnityVec>) {
        heap = self->values.capacity() * sizeof(typename V::Elem);
    }
    return sizeof(Box<V>) + heap;
}

// The elements as a writable buffer of doubles ("d") or complex doubles ("Zd", NumPy's code for
// complex128), so `numpy.asarray(v)` is a view of them. The export's shared borrow refuses every
// method that could move the elements (resize, append, extend, every exclusive borrow) while a
// view lives, and nothing else reallocates them: the only other writers are this module's methods,
// all of which borrow exclusively. Writable, because setting coefficients in place through NumPy
// is the point of the view, and no invariant of the vectors or of the term operations depends on
// the values. The module runs every method with the interpreter lock held; a method that read the
// values under a shared borrow with the lock released could see them change through a view
// (another thread's NumPy loop), so such a method must copy them or borrow exclusively.
template <class V>
BufferLayout elements_buffer(V& self) {
    using Elem = typename V::Elem;
    static_assert(sizeof(Elem) == sizeof(double) || sizeof(Elem) == 2 * sizeof(double));
    constexpr const char* format = std::is_same_v<V, ComplexVec> ? "Zd" : "d";
    return {self.values.data(), self.len(), static_cast<Py_ssize_t>(sizeof(Elem)), format, true};
}

// The methods every vector class but UnityVec has.
template <class V>
ClassBuilder<V>& common_methods(ClassBuilder<V>& builder) {
    return builder.template len<&length<V>>()
        .template getitem<&get_item<V>>()
        .template setitem<&set_item<V>>()
        .eq()
        .pickle()
        .template method<&append<V>, "append($self, value)">("Append `value` to `self`.")
        .template method<&extend_internal<V>, "extend_internal($self)">(
            "Extend `self` with `self`.")
        .template method<&extend_external<V>, "extend_external($self, value)">(
            "Extend `self` with `value` where `value` is different to `self`.")
        .template method<&imul_elem<V>, "imul_elem($self, index, other)">(
            "Multiply in-place by `other` at `index`.")
        .template method<&resize<V>, "resize($self, n)">("Set the number of elements.")
        .template method<&same_as<V>, "same_as($self, other)">(
            "Return whether the two instances are the same.")
        .template static_method<&parse<V>, "parse(source)">("Try to read from a string")
        .template method<&vec_sizeof<V>, "__sizeof__($self)">(
            "Size of the object in memory, in bytes, including its elements.");
}

template <class V>
ClassBuilder<V>& sign_kind_methods(ClassBuilder<V>& builder) {
    return builder.template str<&display<V>>().template repr<&display<V>>().copy();
}

template <class V>
ClassBuilder<V>& field_methods(ClassBuilder<V>& builder) {
    return builder
        .template static_method<&from_array<V>, "from_array(source)">(
            "Get a new instance from a python array of phases.")
        .template method<&to_array<V>, "to_array($self)">("Get `self` as a Python list.")
        .template method<&all_insignificant<V>, "all_insignificant($self, atol)">(
            "Determine whether this vector is nearly zero in all elements.")
        .template method<&copy_slice<V>, "copy_slice($self, slice)">(
            "Copy a slice into an independent contiguous vector.")
        .template method<&fill_slice<V>, "fill_slice($self, slice, scalar)">(
            "Fill the selected coefficients in-place.")
        .template method<&scale_slice<V>, "scale_slice($self, slice, scalar)">(
            "Scale the selected coefficients in-place.")
        .template method<&norm_slice<V>, "norm_slice($self, slice, squared)">(
            "Sum coefficient magnitudes or their squares over a slice.")
        .template buffer<&elements_buffer<V>>();
}

}  // namespace

PyTypeObject* sign_vec_class() {
    ClassBuilder<SignVec> builder("SignVec", "A SignVec wrapper for Python.", Subclass::Yes);
    builder.constructor<&make<SignVec>, "SignVec(n_element=0)">();
    common_methods(builder);
    sign_kind_methods(builder);
    return builder
        .static_method<&sign_vec_from_phases, "from_phases(source)">(
            "Get a new instance from a python array of phases.")
        .method<&to_phases<SignVec, bool>, "to_phases($self)">(
            "Get the phases as a numpy array of bools, True for -1.")
        .build();
}

PyTypeObject* complex_sign_vec_class() {
    ClassBuilder<ComplexSignVec> builder("ComplexSignVec", "A ComplexSignVec wrapper for Python.",
                                         Subclass::Yes);
    builder.constructor<&make<ComplexSignVec>, "ComplexSignVec(n_element=0)">();
    common_methods(builder);
    sign_kind_methods(builder);
    return builder
        .static_method<&complex_sign_vec_from_phases, "from_phases(source)">(
            "Get a new instance from a python array of phases.")
        .method<&to_phases<ComplexSignVec, std::uint8_t>, "to_phases($self)">(
            "Get the phases as a numpy array of powers of i.")
        .build();
}

PyTypeObject* unity_vec_class() {
    ClassBuilder<UnityVec> builder("UnityVec", "A UnityVec wrapper for Python.", Subclass::Yes);
    builder.constructor<&make<UnityVec>, "UnityVec(n_element=0)">();
    sign_kind_methods(builder);
    return builder.pickle().build();
}

PyTypeObject* real_vec_class() {
    ClassBuilder<RealVec> builder("RealVec", "A RealVec wrapper for Python.", Subclass::Yes);
    builder.constructor<&make<RealVec>, "RealVec(n_element=0)">();
    common_methods(builder);
    field_methods(builder);
    return builder.build();
}

PyTypeObject* complex_vec_class() {
    ClassBuilder<ComplexVec> builder("ComplexVec", "A ComplexVec wrapper for Python.",
                                     Subclass::Yes);
    builder.constructor<&make<ComplexVec>, "ComplexVec(n_element=0)">();
    common_methods(builder);
    field_methods(builder);
    return builder.build();
}

}  // namespace tovu::py::container
