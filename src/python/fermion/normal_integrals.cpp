// NormalFermionOperatorArray: the operator of electronic-structure integrals, built in one call.
#include <complex>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "python/bind/class.hpp"
#include "python/bind/numpy.hpp"
#include "tovu/fermion/op/normal/cmpnt_list.hpp"
#include "tovu/fermion/op/normal/integrals.hpp"
#include "tovu/utils/bits.hpp"

namespace tovu::py::fermion {

using tovu::container::coeffs::ComplexVec;
using tovu::container::coeffs::RealVec;
using tovu::fermion::op::normal::CmpntList;
namespace integrals = tovu::fermion::op::normal::integrals;

namespace {

// The elements of a one-dimensional array as one contiguous span: the array's own storage when
// it is laid out so, else a copy in `copy`.
template <class T>
std::span<const T> contiguous(const Array1D<T>& array, std::vector<T>& copy) {
    // contiguous_data is non-null only when the elements are packed; the span then points into the
    // array's storage, which must outlive the span.
    const auto view = array.view();
    if (const T* data = view.contiguous_data()) return {data, static_cast<std::size_t>(view.len)};
    // Otherwise the strided elements are gathered one by one into the caller's vector, which backs
    // the returned span.
    copy.resize(static_cast<std::size_t>(view.len));
    for (npy_intp i = 0; i < view.len; ++i) copy[static_cast<std::size_t>(i)] = view[i];
    return copy;
}

// Computes n^k by repeated checked multiplication, raising ValueError that names `what` on
// overflow. For example, n = 2^16 and k = 4 reaches 2^48 after three steps and overflows on the
// fourth.
std::uint64_t power_of(std::uint64_t n, unsigned k, const char* what) {
    std::uint64_t out = 1;
    for (unsigned i = 0; i < k; ++i) {
        const auto next = tovu::utils::bits::checked_mul(out, n);
        if (!next) throw_error(PyExc_ValueError, std::string("too many orbitals for ") + what);
        out = *next;
    }
    return out;
}

// The arrays hold n^2 and n^4 values (row-major); over spatial orbitals the 2n spin orbitals
// must be countable.
template <class V>
std::tuple<CmpntList, V> from_integrals(typename V::Elem constant, Count n_orbital,
                                        Array1D<typename V::Elem> one_body,
                                        Array1D<typename V::Elem> two_body, bool spin_orbitals,
                                        bool physicist) {
    using T = typename V::Elem;
    // Over spatial orbitals, n doubles into 2n spin-orbital modes, so n must not exceed ~0 >> 1 =
    // 2^63 - 1; with spin_orbitals, the n orbitals are the modes themselves.
    if (!spin_orbitals && n_orbital > (~std::uint64_t(0) >> 1))
        throw_error(PyExc_ValueError, "too many orbitals for a mode space");
    const std::uint64_t n_one = power_of(n_orbital, 2, "the one-body array");
    const std::uint64_t n_two = power_of(n_orbital, 4, "the two-body array");
    // Lengths are compared only after both powers are known to fit; for example, n = 3 needs 9
    // one-body and 81 two-body values.
    if (std::uint64_t(one_body.view().len) != n_one ||
        std::uint64_t(two_body.view().len) != n_two) {
        throw_error(PyExc_ValueError,
                    "the one-body and two-body arrays must hold n^2 and n^4 "
                    "values for n = " +
                        std::to_string(n_orbital) + " orbitals");
    }
    // Declared in this frame so that any gathered copies outlive the spans handed to the integrals
    // builder.
    std::vector<T> one_copy, two_copy;
    const auto one = contiguous(one_body, one_copy);
    const auto two = contiguous(two_body, two_copy);
    // Layout tells the builder the orbital count, whether the arrays index spin orbitals, and
    // which two-body convention to read.
    auto [cmpnts, coeffs] = integrals::from_integrals<V>(
        constant, one, two, integrals::Layout{n_orbital, spin_orbitals, physicist});
    return {std::move(cmpnts), std::move(coeffs)};
}

}  // namespace

// Registers a real and a complex variant under one docstring; V fixes the element type of the
// constant and of both arrays.
void add_normal_integrals_methods(ClassBuilder<CmpntList>& b) {
    constexpr const char* doc =
        "Create the normal-ordered terms of c + sum h_pq a+_p a_q + 1/2 sum <pq|rs> a+_p a+_q a_s "
        "a_r from flattened integral arrays (n^2 and n^4 values, row-major), over 2n interleaved "
        "spin orbitals unless `spin_orbitals`; `physicist` reads two_body[p, q, r, s] as <pq|rs>, "
        "else as (pq|rs).";
    b.static_method<&from_integrals<RealVec>,
                    "from_integrals_real(constant, n_orbital, one_body, two_body, spin_orbitals, "
                    "physicist)">(doc)
        .template static_method<&from_integrals<ComplexVec>,
                                "from_integrals_complex(constant, n_orbital, one_body, two_body, "
                                "spin_orbitals, physicist)">(doc);
}

}  // namespace tovu::py::fermion
