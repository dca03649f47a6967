// QubitPauliArray: an operator's matrix restricted to a subspace of basis states or of general
// state vectors, as NumPy arrays.
#include <tuple>

#include "python/bind/class.hpp"
#include "python/bind/numpy.hpp"
#include "tovu/container/coeffs/real.hpp"
#include "tovu/qubit/pauli/projections.hpp"

namespace tovu::py::qubit {

namespace {

namespace projections = tovu::qubit::pauli::projections;
using tovu::container::Map;
using tovu::container::coeffs::ComplexVec;
using tovu::container::coeffs::RealVec;
using Paulis = tovu::qubit::pauli::CmpntList;
using States = tovu::qubit::state::CmpntList;

// The caller passes the subspace dimension d, so values must hold d*d entries, for example 9 for d
// = 3; that count is not checked here.
template <class E>
Owned square_array(const std::vector<E>& values, std::uint64_t d) {
    // The dimension is cast to NumPy's index type for both axes of the square array.
    const auto n = static_cast<npy_intp>(d);
    return new_array_2d(values.data(), n, n);
}

// Every argument is only read.
template <class V>
Owned ortho(Ref<Paulis> cmpnts, Ref<V> coeffs, Ref<States> subspace) {
    // The projected matrix has one row and one column per basis state of the subspace, so its side
    // is subspace->len().
    const auto m = to_py_result(projections::mat_ortho_projected(*cmpnts, *coeffs, *subspace));
    return square_array(m, subspace->len());
}

// d is the length of the shortest of the three lists.
template <class V>
std::tuple<Owned, Owned> nonortho(Ref<Paulis> cmpnts, Ref<V> coeffs,
                                  std::vector<Ref<States>> subspace_cmpnts,
                                  std::vector<Ref<Map>> subspace_maps,
                                  std::vector<Ref<V>> subspace_coeffs) {
    // Vector a of the subspace is entry a of all three lists together; longer lists lose their
    // extra entries, so sizes 3, 4 and 3 give d = 3.
    const std::size_t d =
        std::min({subspace_cmpnts.size(), subspace_maps.size(), subspace_coeffs.size()});
    // Reserving d entries up front lets the loop push every SubspaceVec without reallocating.
    std::vector<projections::SubspaceVec<V>> vecs;
    vecs.reserve(d);
    // Each SubspaceVec groups the components, the map and the coefficients of one subspace vector.
    for (std::size_t a = 0; a < d; ++a)
        vecs.push_back({*subspace_cmpnts[a], *subspace_maps[a], *subspace_coeffs[a]});
    // h is the projected operator and s the overlap matrix, both d by d for the d vectors built
    // above.
    const auto [h, s] = to_py_result(projections::mat_nonortho_projected<V>(
        *cmpnts, *coeffs, std::span<const projections::SubspaceVec<V>>(vecs)));
    Owned h_array = square_array(h, d);
    return {std::move(h_array), square_array(s, d)};
}

}  // namespace

// The template argument picks the coefficient vector, real or complex, so four static methods come
// from the two functions.
void add_projection_methods(ClassBuilder<Paulis>& b) {
    b.static_method<&ortho<RealVec>,
                    "lincomb_project_into_ortho_subspace_real(cmpnts, coeffs, subspace)">(
         "Get the projected operator for real-valued operator in a given subspace")
        .static_method<&ortho<ComplexVec>,
                       "lincomb_project_into_ortho_subspace_complex(cmpnts, coeffs, subspace)">(
            "Get the projected operator for complex-valued operator in a given subspace")
        .static_method<&nonortho<RealVec>,
                       "lincomb_project_into_nonortho_subspace_real(cmpnts, coeffs, "
                       "subspace_cmpnts, subspace_maps, subspace_coeffs)">(
            "Get the projected operator and the overlap matrix for real-valued operator and "
            "subspace")
        .static_method<&nonortho<ComplexVec>,
                       "lincomb_project_into_nonortho_subspace_complex(cmpnts, coeffs, "
                       "subspace_cmpnts, subspace_maps, subspace_coeffs)">(
            "Get the projected operator and the overlap matrix for complex-valued operator and "
            "subspace");
}

}  // namespace tovu::py::qubit
