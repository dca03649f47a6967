// NormalFermionOperatorArray: the product of two normal-ordered components.
#include <tuple>

#include "python/bind/class.hpp"
#include "python/bind/index.hpp"
#include "python/container/array.hpp"
#include "tovu/fermion/op/normal/cmpnt_list.hpp"
#include "tovu/fermion/op/normal/products.hpp"

namespace tovu::py::fermion {

using tovu::container::coeffs::SignVec;
using tovu::fermion::mode::DifferentSpaces;
using tovu::fermion::op::normal::CmpntList;
namespace products = tovu::fermion::op::normal::products;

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

}  // namespace

void add_normal_product_methods(ClassBuilder<CmpntList>& b) {
    b.method<&cmpnt_mul, "cmpnt_mul($self, i_lhs, rhs, i_rhs)">(
        "Multiply the indexed cmpnt of `self` by the indexed cmpnt of `rhs`, returning the "
        "normal-ordered terms of the product and their signs.");
}

}  // namespace tovu::py::fermion
