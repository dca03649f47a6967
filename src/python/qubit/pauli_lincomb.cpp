// QubitPauliArray: products of Pauli operators and their sparse matrices.
#include <optional>

#include "python/bind/class.hpp"
#include "python/bind/dense.hpp"
#include "python/bind/host.hpp"
#include "python/bind/sparse.hpp"
#include "python/container/array.hpp"
#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/map.hpp"
#include "tovu/qubit/pauli/cmpnt_list.hpp"
#include "tovu/qubit/pauli/lincomb.hpp"
#include "tovu/qubit/pauli/sector_matrix.hpp"
#include "tovu/qubit/pauli/sparse_matrix.hpp"

namespace tovu::py::qubit {

using tovu::container::Map;
using tovu::container::coeffs::ComplexVec;
using tovu::container::coeffs::RealVec;
using tovu::qubit::pauli::CmpntList;
namespace lc = tovu::qubit::pauli::lincomb;
namespace sm = tovu::qubit::pauli::sparse_matrix;
namespace sec = tovu::qubit::pauli::sector_matrix;

namespace {

// The product is built aside; only when it is complete do the three outputs take it over, so a
// failure or an interrupt leaves them as they were.
template <class V>
void lincomb_mul(Ref<CmpntList> lhs_impl, Ref<V> lhs_coeffs, Ref<CmpntList> rhs_impl,
                 Ref<V> rhs_coeffs, Mut<CmpntList> out_impl, Mut<Map> out_map,
                 Mut<ComplexVec> out_coeffs) {
    // Both coefficient vectors are copied while the lock is still held, because lc::mul runs
    // inside released() and a NumPy view could write the originals meanwhile. The strings are read
    // through the borrowed references for the whole call.
    const V lhs = stable_copy(*lhs_coeffs), rhs = stable_copy(*rhs_coeffs);
    auto product =
        to_py_result(released([&] { return lc::mul(*out_impl, *lhs_impl, lhs, *rhs_impl, rhs); }));
    *out_impl = std::move(product.cmpnts);
    *out_map = std::move(product.map);
    *out_coeffs = std::move(product.coeffs);
}

// Large matrices are filled on several threads (as many as kernel_threads() allows), with the
// same result to the bit as on one.
template <class V>
CsrMatrix lincomb_to_sparse(Ref<CmpntList> cmpnts, Ref<V> coeffs, bool big_endian) {
    // The thread count is read once, with the lock held, and fixes how split_sparse divides the
    // work below. Since the result is the same to the bit, the count affects only speed.
    const unsigned max_threads = kernel_threads();
    // The plan holds its own copy of the coefficients, so only it is read without the lock.
    const auto plan = to_py_result(sm::plan_sparse(*cmpnts, *coeffs));
    const sm::SparseSplit split = sm::split_sparse(plan, max_threads);
    // The buffers are sized to plan.capacity() entries before filling. fill receives spans over
    // them, and set_len takes the value fill returns as the matrix length.
    CsrMatrix matrix(plan.dim, plan.capacity());
    matrix.set_len(matrix.fill([&](auto indptr, auto indices, std::span<Complex> data) {
        // Only the filling runs with the lock released. It reads the plan, which owns its
        // coefficient copy, and writes the matrix's own buffers, divided across threads as `split`
        // says.
        return released([&] {
            return sm::fill_sparse(plan, big_endian, sm::CsrSpans{indptr, indices, data}, split);
        });
    }));
    return matrix;
}

// The matrix among the states with n_set qubits in state 1 (n_odd_set of them at odd positions).
template <class V>
CsrMatrix lincomb_sector_to_sparse(Ref<CmpntList> cmpnts, Ref<V> coeffs, Count n_set,
                                   std::optional<Count> n_odd_set) {
    // With n_odd_set None, only n_set restricts the states. For example, 4 qubits with n_set=2
    // give 6 states and a 6-by-6 matrix. Adding n_odd_set=1 keeps the states with one set qubit
    // among positions 1 and 3 and one among 0 and 2, so 2·2 = 4 states.
    return sector_to_csr(to_py_result(sec::plan_sector(*cmpnts, *coeffs, {n_set, n_odd_set})));
}

// The operator times the columns of a dense array: on the whole space, or among the states with
// n_set qubits in state 1 (n_odd_set of them at odd positions) in the order of their indices.
template <class V>
Owned lincomb_apply_dense(Ref<CmpntList> cmpnts, Ref<V> coeffs, DenseArray vector,
                          std::optional<Count> n_set, std::optional<Count> n_odd_set) {
    // Without n_set the product is over the whole space. An n_odd_set given alone is refused,
    // since it only narrows a sector that n_set defines.
    if (!n_set) {
        if (n_odd_set) throw_error(PyExc_ValueError, "n_odd_set needs n_set");
        return space_product(to_py_result(sec::plan_space(*cmpnts, *coeffs)), vector);
    }
    // Here the rows of `vector` stand for the sector's states, not the full basis: for 4 qubits
    // and n_set=2 there are 6 of them instead of 16.
    return sector_product(to_py_result(sec::plan_sector(*cmpnts, *coeffs, {*n_set, n_odd_set})),
                          vector);
}

// The expectation uses the whole-space plan, with no sector form, and returns a Complex even for a
// real operator.
template <class V>
Complex lincomb_expectation_dense(Ref<CmpntList> cmpnts, Ref<V> coeffs, DenseArray state) {
    return space_expectation(to_py_result(sec::plan_space(*cmpnts, *coeffs)), state);
}

CsrMatrix cmpnt_to_sparse_matrix(Ref<CmpntList> self, Index i, bool big_endian) {
    // The index is resolved before matrix_dim is asked for, so a bad index is reported first.
    const auto c = container::cmpnt_index(*self, i);
    const std::uint64_t dim = to_py_result(sm::matrix_dim(*self));
    // A capacity of dim suffices: a single Pauli string has exactly one non-zero entry in each
    // row, so dim rows need dim entries.
    CsrMatrix matrix(dim, dim);
    matrix.set_len(matrix.fill([&](auto indptr, auto indices, std::span<Complex> data) {
        return released([&] {
            // The component c is read from self while the lock is released; c was resolved
            // beforehand, with the lock held.
            return sm::fill_cmpnt_sparse(*self, c, big_endian, sm::CsrSpans{indptr, indices, data});
        });
    }));
    return matrix;
}

}  // namespace

void add_lincomb_methods(ClassBuilder<CmpntList>& b) {
    // Each operation is registered twice from one template, with RealVec for the _real name and
    // ComplexVec for the _complex one. The output coefficients of lincomb_mul are complex in both.
    b.static_method<&lincomb_mul<RealVec>,
                    "lincomb_mul_real(lhs_impl, lhs_coeffs, rhs_impl, rhs_coeffs, out_impl, "
                    "out_map, out_coeffs)">("Mul lhs by rhs and update out with the result")
        .static_method<&lincomb_mul<ComplexVec>,
                       "lincomb_mul_complex(lhs_impl, lhs_coeffs, rhs_impl, rhs_coeffs, out_impl, "
                       "out_map, out_coeffs)">("Mul lhs by rhs and update out with the result")
        .static_method<&lincomb_to_sparse<RealVec>,
                       "lincomb_to_sparse_real(cmpnts, coeffs, big_endian)">(
            "Get a real-valued operator as a complex sparse matrix.")
        .static_method<&lincomb_to_sparse<ComplexVec>,
                       "lincomb_to_sparse_complex(cmpnts, coeffs, big_endian)">(
            "Get a complex-valued operator as a complex sparse matrix.")
        .static_method<&lincomb_sector_to_sparse<RealVec>,
                       "lincomb_sector_to_sparse_real(cmpnts, coeffs, n_set, n_odd_set=None)">(
            "Get a real-valued operator's matrix among the basis states with n_set bits set (and "
            "n_odd_set of them at odd positions, if given), as a sparse matrix (of float64 "
            "entries when every entry is real).")
        .static_method<&lincomb_sector_to_sparse<ComplexVec>,
                       "lincomb_sector_to_sparse_complex(cmpnts, coeffs, n_set, n_odd_set=None)">(
            "Get a complex-valued operator's matrix among the basis states with n_set bits set "
            "(and n_odd_set of them at odd positions, if given), as a sparse matrix (of float64 "
            "entries when every entry is real).")
        .static_method<&lincomb_apply_dense<RealVec>,
                       "lincomb_apply_dense_real(cmpnts, coeffs, vector, n_set=None, "
                       "n_odd_set=None)">(
            "Apply a real-valued operator to the columns of a C-contiguous float64 or complex128 "
            "array of one or two dimensions, on the whole space (little-endian indices) or among "
            "the basis states with n_set bits set (and n_odd_set of them at odd positions), as a "
            "new array.")
        .static_method<&lincomb_apply_dense<ComplexVec>,
                       "lincomb_apply_dense_complex(cmpnts, coeffs, vector, n_set=None, "
                       "n_odd_set=None)">(
            "Apply a complex-valued operator to the columns of a C-contiguous float64 or "
            "complex128 array of one or two dimensions, on the whole space (little-endian "
            "indices) or among the basis states with n_set bits set (and n_odd_set of them at "
            "odd positions), as a new array.")
        .static_method<&lincomb_expectation_dense<RealVec>,
                       "lincomb_expectation_dense_real(cmpnts, coeffs, state)">(
            "Get <state|op|state> of a real-valued operator for a dense state (a C-contiguous "
            "float64 or complex128 vector, little-endian indices).")
        .static_method<&lincomb_expectation_dense<ComplexVec>,
                       "lincomb_expectation_dense_complex(cmpnts, coeffs, state)">(
            "Get <state|op|state> of a complex-valued operator for a dense state (a C-contiguous "
            "float64 or complex128 vector, little-endian indices).")
        .method<&cmpnt_to_sparse_matrix, "cmpnt_to_sparse_matrix($self, i, big_endian)">(
            "Get the indexed cmpnt as a complex sparse matrix.");
}

}  // namespace tovu::py::qubit
