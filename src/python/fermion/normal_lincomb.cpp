// NormalFermionOperatorArray: linear combinations of normal-ordered products (product,
// commutators, adjoint, and the Hermiticity, particle-number, mode and body-order queries).
#include <tuple>

#include "python/bind/class.hpp"
#include "python/bind/host.hpp"
#include "python/container/array.hpp"
#include "tovu/fermion/op/normal/cmpnt_list.hpp"
#include "tovu/fermion/op/normal/lincomb.hpp"

namespace tovu::py::fermion {

using tovu::container::coeffs::ComplexVec;
using tovu::container::coeffs::RealVec;
using tovu::fermion::op::normal::CmpntList;
namespace lc = tovu::fermion::op::normal::lincomb;

namespace {

// Unpacks a library TermSet into the (components, coefficients) pair that Python receives.
template <class V>
std::tuple<CmpntList, V> terms_of(lc::TermSet<V>&& terms) {
    return {std::move(terms.cmpnts), std::move(terms.coeffs)};
}

template <class V>
std::tuple<CmpntList, V> lincomb_mul(Ref<CmpntList> lhs_impl, Ref<V> lhs_coeffs,
                                     Ref<CmpntList> rhs_impl, Ref<V> rhs_coeffs) {
    // The lambda below reads lhs and rhs, the stable_copy results held in this frame, rather than
    // the coefficient objects passed in.
    const V lhs = stable_copy(*lhs_coeffs), rhs = stable_copy(*rhs_coeffs);
    // mul writes into an empty clone of lhs_impl, so the product inherits the lhs mode space;
    // commutator and anticommutator below take no such output list.
    return terms_of(to_py_result(released(
        [&] { return lc::mul(lhs_impl->empty_clone(), *lhs_impl, lhs, *rhs_impl, rhs); })));
}

template <class V>
std::tuple<CmpntList, V> lincomb_commutator(Ref<CmpntList> lhs_impl, Ref<V> lhs_coeffs,
                                            Ref<CmpntList> rhs_impl, Ref<V> rhs_coeffs) {
    const V lhs = stable_copy(*lhs_coeffs), rhs = stable_copy(*rhs_coeffs);
    // For example, [a+_0, a_0] = a+_0 a_0 - a_0 a+_0 normal-orders to 2 a+_0 a_0 - 1.
    return terms_of(
        to_py_result(released([&] { return lc::commutator(*lhs_impl, lhs, *rhs_impl, rhs); })));
}

template <class V>
std::tuple<CmpntList, V> lincomb_anticommutator(Ref<CmpntList> lhs_impl, Ref<V> lhs_coeffs,
                                                Ref<CmpntList> rhs_impl, Ref<V> rhs_coeffs) {
    const V lhs = stable_copy(*lhs_coeffs), rhs = stable_copy(*rhs_coeffs);
    // For example, {a+_0, a_0} normal-orders to the identity with coefficient 1.
    return terms_of(
        to_py_result(released([&] { return lc::anticommutator(*lhs_impl, lhs, *rhs_impl, rhs); })));
}

template <class V>
std::tuple<CmpntList, V> lincomb_adjoint(Ref<CmpntList> cmpnts, Ref<V> coeffs) {
    // Unlike the binary operations, this reads the coefficients directly and does not use
    // stable_copy or released.
    return terms_of(to_py_result(lc::adjoint(*cmpnts, *coeffs)));
}

template <class V>
bool lincomb_is_hermitian(Ref<CmpntList> cmpnts, Ref<V> coeffs, double atol) {
    // is_hermitian returns a result that to_py_result unwraps, whereas conserves_particle_number
    // below returns a plain bool that is passed on directly.
    return to_py_result(lc::is_hermitian(*cmpnts, *coeffs, atol));
}

template <class V>
bool lincomb_conserves_particle_number(Ref<CmpntList> cmpnts, Ref<V> coeffs, double atol) {
    // atol is passed unchanged; the coefficients are read here, unlike in the two mode and body
    // queries below.
    return lc::conserves_particle_number(*cmpnts, *coeffs, atol);
}

// The coefficients are not read: a component counts whatever its coefficient.
template <class V>
SetOf<Count> lincomb_active_modes(Ref<CmpntList> cmpnts, Ref<V>) {
    // The braces wrap the library's result in SetOf, so Python receives a set.
    return {lc::active_modes(*cmpnts)};
}

template <class V>
Count lincomb_max_n_body(Ref<CmpntList> cmpnts, Ref<V>) {
    // The coefficients go unread here too; only the components decide the order.
    return lc::max_n_body(*cmpnts);
}

// Each TextSig is a registered name and signature, so the real and complex families share one body
// and differ only in V and their names.
template <class V, TextSig Mul, TextSig Comm, TextSig Anti, TextSig Adj, TextSig Herm, TextSig Num,
          TextSig Active, TextSig Body>
void add_for(ClassBuilder<CmpntList>& b) {
    b.static_method<&lincomb_mul<V>, Mul>(
         "Multiply lhs by rhs, returning the normal-ordered product.")
        .template static_method<&lincomb_commutator<V>, Comm>(
            "Compute the commutator lhs rhs - rhs lhs in normal order.")
        .template static_method<&lincomb_anticommutator<V>, Anti>(
            "Compute the anticommutator lhs rhs + rhs lhs in normal order.")
        .template static_method<&lincomb_adjoint<V>, Adj>(
            "Compute the adjoint, term by term in normal order.")
        .template static_method<&lincomb_is_hermitian<V>, Herm>(
            "Return whether the operator equals its adjoint within atol.")
        .template static_method<&lincomb_conserves_particle_number<V>, Num>(
            "Return whether the operator commutes with the number operator within atol.")
        .template static_method<&lincomb_active_modes<V>, Active>(
            "Get the set of modes on which any cmpnt acts.")
        .template static_method<&lincomb_max_n_body<V>, Body>(
            "Get the largest n-body order of any cmpnt.");
}

}  // namespace

// Registers the same eight methods twice, suffixed _real and _complex; each suffix must match the
// V beside it, since Python finds them by name.
void add_normal_lincomb_methods(ClassBuilder<CmpntList>& b) {
    add_for<RealVec, "lincomb_mul_real(lhs_impl, lhs_coeffs, rhs_impl, rhs_coeffs)",
            "lincomb_commutator_real(lhs_impl, lhs_coeffs, rhs_impl, rhs_coeffs)",
            "lincomb_anticommutator_real(lhs_impl, lhs_coeffs, rhs_impl, rhs_coeffs)",
            "lincomb_adjoint_real(cmpnts, coeffs)",
            "lincomb_is_hermitian_real(cmpnts, coeffs, atol)",
            "lincomb_conserves_particle_number_real(cmpnts, coeffs, atol)",
            "lincomb_active_modes_real(cmpnts, coeffs)", "lincomb_max_n_body_real(cmpnts, coeffs)">(
        b);
    add_for<ComplexVec, "lincomb_mul_complex(lhs_impl, lhs_coeffs, rhs_impl, rhs_coeffs)",
            "lincomb_commutator_complex(lhs_impl, lhs_coeffs, rhs_impl, rhs_coeffs)",
            "lincomb_anticommutator_complex(lhs_impl, lhs_coeffs, rhs_impl, rhs_coeffs)",
            "lincomb_adjoint_complex(cmpnts, coeffs)",
            "lincomb_is_hermitian_complex(cmpnts, coeffs, atol)",
            "lincomb_conserves_particle_number_complex(cmpnts, coeffs, atol)",
            "lincomb_active_modes_complex(cmpnts, coeffs)",
            "lincomb_max_n_body_complex(cmpnts, coeffs)">(b);
}

}  // namespace tovu::py::fermion
