// NormalFermionOperatorArray: normal-ordered terms written out as raw ladder strings.
#include <tuple>

#include "python/bind/class.hpp"
#include "python/container/array.hpp"
#include "tovu/container/map.hpp"
#include "tovu/fermion/op/general/cmpnt_list.hpp"
#include "tovu/fermion/op/general/lincomb.hpp"
#include "tovu/fermion/op/normal/cmpnt_list.hpp"

namespace tovu::py::fermion {

using tovu::container::Map;
using tovu::container::coeffs::ComplexVec;
using tovu::container::coeffs::RealVec;
using tovu::fermion::op::normal::CmpntList;
namespace general = tovu::fermion::op::general;

namespace {

// The map is taken for symmetry with the other term methods and not consulted.
template <class V>
std::tuple<general::CmpntList, V> lincomb_to_general(Ref<CmpntList> cmpnts, Ref<Map>,
                                                     Ref<V> coeffs) {
    // The coefficients travel with the terms into a general-form list, which comes back as a pair
    // alongside its own coefficient vector.
    auto terms = general::lincomb::to_general(*cmpnts, *coeffs);
    return {std::move(terms.cmpnts), std::move(terms.coeffs)};
}

}  // namespace

// The real and complex variants share one docstring and differ only in V and their names.
void add_normal_to_general_methods(ClassBuilder<CmpntList>& b) {
    b.static_method<&lincomb_to_general<RealVec>, "lincomb_to_general_real(cmpnts, map, coeffs)">(
         "Write every term as a raw ladder string: creators ascending, then annihilators "
         "ascending.")
        .static_method<&lincomb_to_general<ComplexVec>,
                       "lincomb_to_general_complex(cmpnts, map, coeffs)">(
            "Write every term as a raw ladder string: creators ascending, then annihilators "
            "ascending.");
}

}  // namespace tovu::py::fermion
