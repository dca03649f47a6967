// NormalFermionOperatorArray: products of normal-ordered components and of their combinations.
#include <tuple>

#include "python/bind/class.hpp"
#include "python/bind/index.hpp"
#include "python/container/array.hpp"
#include "tovu/fermion/operator/normal/cmpnt_list.hpp"
#include "tovu/fermion/operator/normal/lincomb.hpp"
#include "tovu/fermion/operator/normal/products.hpp"

namespace tovu::py::fermion {

using tovu::container::coeffs::ComplexVec;
using tovu::container::coeffs::RealVec;
using tovu::container::coeffs::SignVec;
using tovu::fermion::mode::DifferentSpaces;
using tovu::fermion::op::normal::CmpntList;
namespace products = tovu::fermion::op::normal::products;
namespace lc = tovu::fermion::op::normal::lincomb;

namespace {

// The spaces are compared first, then the two indices; nothing is read before all three pass.
std::tuple<CmpntList, SignVec> cmpnt_mul(Ref<CmpntList> self, Index i_lhs, Ref<CmpntList> rhs,
                                         Index i_rhs) {
    if (!(self->modes() == rhs->modes())) ErrorToException::raise(DifferentSpaces{});
    const auto i = container::cmpnt_index(*self, i_lhs);
    const auto j = container::cmpnt_index(*rhs, i_rhs);
    auto product = products::mul_cmpnts(*self, i, *rhs, j);
    return {std::move(product.cmpnts), SignVec{std::move(product.signs)}};
}

template <class V>
std::tuple<CmpntList, V> lincomb_mul(Ref<CmpntList> lhs_impl, Ref<V> lhs_coeffs,
                                     Ref<CmpntList> rhs_impl, Ref<V> rhs_coeffs) {
    auto product = to_py_result(
        lc::mul(lhs_impl->empty_clone(), *lhs_impl, *lhs_coeffs, *rhs_impl, *rhs_coeffs));
    return {std::move(product.cmpnts), std::move(product.coeffs)};
}

}  // namespace

void add_normal_product_methods(ClassBuilder<CmpntList>& b) {
    b.method<&cmpnt_mul, "cmpnt_mul($self, i_lhs, rhs, i_rhs)">(
         "Multiply the indexed cmpnt of `self` by the indexed cmpnt of `rhs`, returning the "
         "normal-ordered terms of the product and their signs.")
        .static_method<&lincomb_mul<RealVec>,
                       "lincomb_mul_real(lhs_impl, lhs_coeffs, rhs_impl, rhs_coeffs)">(
            "Multiply two real linear combinations, returning the normal-ordered product.")
        .static_method<&lincomb_mul<ComplexVec>,
                       "lincomb_mul_complex(lhs_impl, lhs_coeffs, rhs_impl, rhs_coeffs)">(
            "Multiply two complex linear combinations, returning the normal-ordered product.");
}

}  // namespace tovu::py::fermion
