// NormalFermionOperatorArray acting on FermionStateArray (apply_to_state_*, mat_elem_*) and its
// matrix among the occupation states of a number of particles (lincomb_sector_to_sparse_*).
#include <optional>

#include "python/bind/class.hpp"
#include "python/bind/dense.hpp"
#include "python/bind/sparse.hpp"
#include "python/container/accumulate.hpp"
#include "tovu/container/coeffs/real.hpp"
#include "tovu/fermion/op/normal/on_states.hpp"
#include "tovu/fermion/op/normal/sector_matrix.hpp"

namespace tovu::py::fermion {

namespace {

namespace on_states = tovu::fermion::op::normal::on_states;
using tovu::container::Map;
using tovu::container::coeffs::ComplexVec;
using tovu::container::coeffs::RealVec;
using Ops = tovu::fermion::op::normal::CmpntList;
using States = tovu::fermion::state::CmpntList;

// Results go into caller-owned output arrays rather than new ones, so repeated calls can
// accumulate into the same state.
template <class V>
void apply_to_state(Ref<Ops> self, Ref<V> coeffs, Ref<States> state_cmpnts, Ref<V> state_coeffs,
                    Mut<States> out_cmpnts, Mut<Map> out_map, Mut<V> out_coeffs) {
    // accumulate_into hands the callback one sink over out_cmpnts, out_map and out_coeffs, and
    // apply adds each resulting term to it.
    container::accumulate_into(out_cmpnts, out_map, out_coeffs, [&](auto& out) {
        to_py_result(on_states::apply(*self, *coeffs, *state_cmpnts, *state_coeffs, out));
    });
}

template <class V>
typename V::Elem mat_elem(Ref<Ops> self, Ref<V> coeffs, Ref<States> bra_cmpnts, Ref<V> bra_coeffs,
                          Ref<States> ket_cmpnts, Ref<V> ket_coeffs) {
    // Evaluates <bra| op |ket> over the linear combinations; unlike apply, no to_py_result wraps
    // it, so the value is returned as is.
    return on_states::mat_elem(*self, *coeffs, *bra_cmpnts, *bra_coeffs, *ket_cmpnts, *ket_coeffs);
}

// The matrix among the occupation states with n_set modes occupied (n_odd_set of them odd).
template <class V>
CsrMatrix lincomb_sector_to_sparse(Ref<Ops> cmpnts, Ref<V> coeffs, Count n_set,
                                   std::optional<Count> n_odd_set) {
    // plan_sector describes the operator on the chosen sector and sector_to_csr turns it into a
    // sparse matrix. For example, 4 modes with n_set = 2 give a 6 by 6 matrix; adding n_odd_set =
    // 1 (modes 1 and 3 odd) leaves 2 × 2 = 4 states.
    return sector_to_csr(to_py_result(tovu::fermion::op::normal::sector_matrix::plan_sector(
        *cmpnts, *coeffs, {n_set, n_odd_set})));
}

// The operator times the columns of a dense array: on the whole space (the Jordan-Wigner basis),
// or among the occupation states with n_set modes occupied (n_odd_set of them odd).
template <class V>
Owned lincomb_apply_dense(Ref<Ops> cmpnts, Ref<V> coeffs, DenseArray vector,
                          std::optional<Count> n_set, std::optional<Count> n_odd_set) {
    namespace sec = tovu::fermion::op::normal::sector_matrix;
    // Without n_set, the whole space of 2^n states is used, so 3 modes give 8 rows; n_odd_set
    // alone names no sector and is refused.
    if (!n_set) {
        if (n_odd_set) throw_error(PyExc_ValueError, "n_odd_set needs n_set");
        return space_product(to_py_result(sec::plan_space(*cmpnts, *coeffs)), vector);
    }
    // With n_set the product is taken within that sector, and n_odd_set may still be absent.
    return sector_product(to_py_result(sec::plan_sector(*cmpnts, *coeffs, {*n_set, n_odd_set})),
                          vector);
}

}  // namespace

// The instance methods take self as the operator's components, while the sector and dense methods
// are static and take cmpnts explicitly.
void add_normal_on_states_methods(ClassBuilder<Ops>& b) {
    b.method<&apply_to_state<RealVec>,
             "apply_to_state_real($self, coeffs, state_cmpnts, state_coeffs, out_cmpnts, out_map, "
             "out_coeffs)">("Apply this normal-ordered operator to a real state.")
        .method<&apply_to_state<ComplexVec>,
                "apply_to_state_complex($self, coeffs, state_cmpnts, state_coeffs, out_cmpnts, "
                "out_map, out_coeffs)">("Apply this normal-ordered operator to a complex state.")
        .method<&mat_elem<RealVec>,
                "mat_elem_real($self, coeffs, bra_cmpnts, bra_coeffs, ket_cmpnts, ket_coeffs)">(
            "Evaluate a real matrix element between real states.")
        .method<&mat_elem<ComplexVec>,
                "mat_elem_complex($self, coeffs, bra_cmpnts, bra_coeffs, ket_cmpnts, "
                "ket_coeffs)">("Evaluate a complex matrix element between complex states.")
        .static_method<&lincomb_sector_to_sparse<RealVec>,
                       "lincomb_sector_to_sparse_real(cmpnts, coeffs, n_set, n_odd_set=None)">(
            "Get a real-valued operator's matrix among the occupation states with n_set modes "
            "occupied (and n_odd_set of them odd, if given), as a sparse matrix (of float64 "
            "entries).")
        .static_method<&lincomb_sector_to_sparse<ComplexVec>,
                       "lincomb_sector_to_sparse_complex(cmpnts, coeffs, n_set, n_odd_set=None)">(
            "Get a complex-valued operator's matrix among the occupation states with n_set modes "
            "occupied (and n_odd_set of them odd, if given), as a sparse matrix (of float64 "
            "entries when every entry is real).")
        .static_method<&lincomb_apply_dense<RealVec>,
                       "lincomb_apply_dense_real(cmpnts, coeffs, vector, n_set=None, "
                       "n_odd_set=None)">(
            "Apply a real-valued operator to the columns of a C-contiguous float64 or complex128 "
            "array of one or two dimensions, on the whole space or among the occupation states "
            "with n_set modes occupied (and n_odd_set of them odd), as a new array.")
        .static_method<&lincomb_apply_dense<ComplexVec>,
                       "lincomb_apply_dense_complex(cmpnts, coeffs, vector, n_set=None, "
                       "n_odd_set=None)">(
            "Apply a complex-valued operator to the columns of a C-contiguous float64 or "
            "complex128 array of one or two dimensions, on the whole space or among the "
            "occupation states with n_set modes occupied (and n_odd_set of them odd), as a new "
            "array.");
}

}  // namespace tovu::py::fermion
