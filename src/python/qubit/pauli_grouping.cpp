// QubitPauliArray: measurement groups of a linear combination of Pauli strings, as the group of
// each term in a NumPy int64 array.
#include "python/bind/class.hpp"
#include "python/bind/host.hpp"
#include "python/bind/numpy.hpp"
#include "tovu/container/coeffs/real.hpp"
#include "tovu/qubit/pauli/grouping.hpp"

namespace tovu::py::qubit {

namespace {

namespace grouping = tovu::qubit::pauli::grouping;
using tovu::container::coeffs::ComplexVec;
using tovu::container::coeffs::RealVec;
using tovu::qubit::pauli::CmpntList;

// The coefficients are copied before the lock is released (a NumPy view may write them); the
// strings stay borrowed for the call.
template <class V>
Owned lincomb_group_commuting(Ref<CmpntList> cmpnts, Ref<V> coeffs, bool qubit_wise) {
    const V stable = stable_copy(*coeffs);
    const auto relation =
        qubit_wise ? grouping::Relation::QubitWise : grouping::Relation::Commuting;
    const auto labels = to_py_result(
        released([&] { return grouping::group_commuting(*cmpnts, stable, relation); }));
    npy_intp dims[1] = {static_cast<npy_intp>(labels.size())};
    Owned arr(check(PyArray_SimpleNew(1, dims, NPY_INT64)));
    auto* out = static_cast<npy_int64*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr.get())));
    for (std::size_t i = 0; i < labels.size(); ++i) out[i] = static_cast<npy_int64>(labels[i]);
    return arr;
}

constexpr const char* group_doc =
    "Split the terms into groups whose strings commute pairwise (qubit by qubit when "
    "`qubit_wise`), and return a NumPy int64 array of the group of each term: groups numbered "
    "from 0 in order of their largest coefficient magnitude, the identity string in group 0.";

}  // namespace

void add_grouping_methods(ClassBuilder<CmpntList>& b) {
    b.static_method<&lincomb_group_commuting<RealVec>,
                    "lincomb_group_commuting_real(cmpnts, coeffs, qubit_wise)">(group_doc)
        .static_method<&lincomb_group_commuting<ComplexVec>,
                       "lincomb_group_commuting_complex(cmpnts, coeffs, qubit_wise)">(group_doc);
}

}  // namespace tovu::py::qubit
