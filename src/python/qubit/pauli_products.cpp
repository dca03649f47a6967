// QubitPauliArray: products of Pauli strings with their phases, commutation, counts and the
// compatibility matrix.
#include "python/qubit/pauli_products.hpp"

#include <limits>
#include <tuple>

#include "python/bind/index.hpp"
#include "python/bind/numpy.hpp"
#include "python/container/array.hpp"
#include "tovu/qubit/pauli/products.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::py::qubit {

namespace {

namespace products = tovu::qubit::pauli::products;
using tovu::container::coeffs::ComplexSign;
using tovu::container::coeffs::ComplexSignVec;
using tovu::qubit::mode::DifferentQubits;
using tovu::qubit::mode::PauliMatrix;
using tovu::qubit::pauli::CmpntList;

// compatible_with decides whether the two arrays share a register; any mismatch becomes a
// DifferentQubits exception.
void check_same_qubits(const CmpntList& a, const CmpntList& b) {
    if (!a.compatible_with(b)) ErrorToException::raise(DifferentQubits{});
}

// The indices against their own arrays, then the registers.
ComplexSign cmpnt_phase_of_mul(Ref<CmpntList> self, Index i_lhs, Ref<CmpntList> rhs, Index i_rhs) {
    const auto l = container::cmpnt_index(*self, i_lhs);
    const auto r = container::cmpnt_index(*rhs, i_rhs);
    check_same_qubits(*self, *rhs);
    // Only the phase is computed: no product string is stored, and neither array changes.
    return ComplexSign{products::phase_of_mul({*self, l}, *rhs, r)};
}

std::tuple<CmpntList, ComplexSign> cmpnt_mul(Ref<CmpntList> self, Index i_lhs, Ref<CmpntList> rhs,
                                             Index i_rhs) {
    const auto l = container::cmpnt_index(*self, i_lhs);
    const auto r = container::cmpnt_index(*rhs, i_rhs);
    check_same_qubits(*self, *rhs);
    // empty_clone keeps self's register with no components, and resizing to 1 makes slot 0, where
    // assign_mul_unchecked writes the product. The unchecked form relies on the register check
    // just made.
    CmpntList out = self->empty_clone();
    tovu::container::word_iters::resize(out, 1);
    const auto k = products::assign_mul_unchecked({out, 0}, *self, l, *rhs, r);
    return {std::move(out), ComplexSign{k}};
}

// Equal indices leave the identity string with phase 0.
ComplexSign cmpnt_imul_internal(Mut<CmpntList> self, Index i_lhs, Index i_rhs) {
    // No register check is needed because both components belong to self. The unchecked product
    // reads component r while writing component l of the same array.
    const auto l = container::cmpnt_index(*self, i_lhs);
    const auto r = container::cmpnt_index(*self, i_rhs);
    return ComplexSign{products::imul_by_cmpnt_ref_unchecked({*self, l}, *self, r)};
}

ComplexSign cmpnt_imul_external(Mut<CmpntList> self, Index i_lhs, Ref<CmpntList> rhs, Index i_rhs) {
    const auto l = container::cmpnt_index(*self, i_lhs);
    const auto r = container::cmpnt_index(*rhs, i_rhs);
    // The register comparison is left to imul_by_cmpnt_ref, whose error to_py_result raises; the
    // phase is wrapped only on success.
    return ComplexSign{to_py_result(products::imul_by_cmpnt_ref({*self, l}, *rhs, r))};
}

// Only the Pauli matrices are multiplied; the phase the product carries is discarded and nothing
// is returned.
void cmpnt_matrices_imul_internal(Mut<CmpntList> self, Index i_lhs, Index i_rhs) {
    const auto l = container::cmpnt_index(*self, i_lhs);
    const auto r = container::cmpnt_index(*self, i_rhs);
    products::imul_by_cmpnt_ref_matrices_unchecked({*self, l}, *self, r);
}

void cmpnt_matrices_imul_external(Mut<CmpntList> self, Index i_lhs, Ref<CmpntList> rhs,
                                  Index i_rhs) {
    const auto l = container::cmpnt_index(*self, i_lhs);
    const auto r = container::cmpnt_index(*rhs, i_rhs);
    // The checked form compares the registers, and to_py_result raises its error.
    to_py_result(products::imul_by_cmpnt_ref_matrices({*self, l}, *rhs, r));
}

// Registers first, then the lengths; both results are made in full before any product.
std::tuple<CmpntList, ComplexSignVec> cmpnts_mul_pairwise(Ref<CmpntList> self, Ref<CmpntList> rhs) {
    check_same_qubits(*self, *rhs);
    const std::uint64_t n = self->len();
    if (rhs->len() != n) throw_error(PyExc_ValueError, "Input arrays must have the same length");
    CmpntList out = self->empty_clone();
    tovu::container::word_iters::resize(out, n);
    auto phases = ComplexSignVec::new_with_len(n);
    // poll.step once per pair lets a pending interrupt end the loop. out and phases are locals, so
    // stopping leaves self and rhs as they were.
    tovu::utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n; ++i) {
        poll.step();
        // Component i of out receives self[i]·rhs[i], and the returned power of i goes into phases
        // at the same index.
        phases.set_unchecked(
            i, ComplexSign{products::assign_mul_unchecked({out, i}, *self, i, *rhs, i)});
    }
    return {std::move(out), std::move(phases)};
}

// Registers first, then the lengths; one NumPy bool per pair, written straight into the array,
// with no product string formed.
Owned cmpnts_commute_pairwise(Ref<CmpntList> self, Ref<CmpntList> rhs) {
    check_same_qubits(*self, *rhs);
    const std::uint64_t n = self->len();
    if (rhs->len() != n) throw_error(PyExc_ValueError, "Input arrays must have the same length");
    // The array is allocated before the loop, and each of its n elements is then written, so none
    // is left unset; n = 0 gives an empty array.
    npy_intp dims[1] = {static_cast<npy_intp>(n)};
    Owned arr(check(PyArray_SimpleNew(1, dims, NPY_BOOL)));
    auto* out = static_cast<npy_bool*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr.get())));
    tovu::utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n; ++i) {
        poll.step();
        // Element i compares only component i of self with component i of rhs.
        out[i] = products::commutes_with({*self, i}, *rhs, i) ? NPY_TRUE : NPY_FALSE;
    }
    return arr;
}

// The registers first, then the two indices.
bool cmpnt_commutes_with(Ref<CmpntList> self, Index i_lhs, Ref<CmpntList> rhs, Index i_rhs) {
    // Unlike the product methods, this one compares the registers before resolving the indices, so
    // DifferentQubits is raised ahead of an index error.
    check_same_qubits(*self, *rhs);
    const auto l = container::cmpnt_index(*self, i_lhs);
    const auto r = container::cmpnt_index(*rhs, i_rhs);
    return products::commutes_with({*self, l}, *rhs, r);
}

// An n-by-n uint8 array of 0 and 1, its bytes written once, straight into the array's own buffer.
// A size that cannot exist is refused before any work.
Owned compatibility_matrix(Ref<CmpntList> self) {
    const std::uint64_t n = self->len();
    constexpr auto max_bytes = static_cast<std::uint64_t>(std::numeric_limits<npy_intp>::max());
    // Refuse n·n bytes beyond npy_intp's maximum, tested by division so that n·n cannot overflow;
    // n = 0 skips the test to avoid dividing by zero. With a 64-bit npy_intp the maximum is about
    // 9.22e18, so n = 3.04e9 (n·n ≈ 9.24e18) is refused while n = 3.0e9 passes.
    if (n != 0 && n > max_bytes / n)
        throw_error(PyExc_MemoryError, "compatibility matrix of " + std::to_string(n) +
                                           " components does not fit in memory");
    npy_intp dims[2] = {static_cast<npy_intp>(n), static_cast<npy_intp>(n)};
    // The array is allocated before the bits are computed, so a failed allocation raises before
    // that work is done.
    Owned arr(check(PyArray_SimpleNew(2, dims, NPY_UINT8)));
    // bits packs each row 64 columns to a word, with column j at word j / 64, bit j % 64.
    const auto bits = products::compatibility_matrix(*self);
    auto* out =
        static_cast<std::uint8_t*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr.get())));
    tovu::utils::InterruptPoll poll;
    for (std::uint64_t i = 0; i < n; ++i) {
        // poll.steps(n) is given the row's n cells at once, where the other loops step once per
        // element, so polling follows the amount of work.
        poll.steps(n);
        const auto row = bits.row(i);
        std::uint8_t* dst = out + i * n;
        // Each bit is unpacked into one byte: for example, j = 70 reads word 1 at bit 6.
        for (std::uint64_t j = 0; j < n; ++j) dst[j] = (row[j / 64] >> (j % 64)) & 1;
    }
    return arr;
}

Count cmpnt_count(Ref<CmpntList> self, Index i, Ref<PauliMatrix> pauli) {
    // The index is resolved before counting, and count tallies the qubits of that one component
    // that carry `pauli`.
    return products::count({*self, container::cmpnt_index(*self, i)}, *pauli);
}

}  // namespace

void add_product_methods(ClassBuilder<CmpntList>& b) {
    // Each entry binds a function above to its Python signature and docstring, with $self standing
    // for the array the method is called on.
    b.method<&cmpnt_phase_of_mul, "cmpnt_phase_of_mul($self, i_lhs, rhs, i_rhs)">(
         "Get the phase of the product of the indexed cmpnts, as a power of i.")
        .method<&cmpnt_mul, "cmpnt_mul($self, i_lhs, rhs, i_rhs)">(
            "Multiply the indexed cmpnts into a new one-cmpnt instance, and return it with the "
            "phase of the product.")
        .method<&cmpnt_imul_internal, "cmpnt_imul_internal($self, i_lhs, i_rhs)">(
            "Multiply the `i_lhs` cmpnt in-place by the `i_rhs` cmpnt of `self`, and return the "
            "phase of the product.")
        .method<&cmpnt_imul_external, "cmpnt_imul_external($self, i_lhs, rhs, i_rhs)">(
            "Multiply the `i_lhs` cmpnt in-place by the `i_rhs` cmpnt of `rhs`, and return the "
            "phase of the product.")
        .method<&cmpnt_matrices_imul_internal, "cmpnt_matrices_imul_internal($self, i_lhs, i_rhs)">(
            "Multiply the Pauli matrices of the `i_lhs` cmpnt in-place by those of the `i_rhs` "
            "cmpnt of `self`, ignoring the phase.")
        .method<&cmpnt_matrices_imul_external,
                "cmpnt_matrices_imul_external($self, i_lhs, rhs, i_rhs)">(
            "Multiply the Pauli matrices of the `i_lhs` cmpnt in-place by those of the `i_rhs` "
            "cmpnt of `rhs`, ignoring the phase.")
        .method<&cmpnts_mul_pairwise, "cmpnts_mul_pairwise($self, rhs)">(
            "Multiply the cmpnts of `self` and `rhs` pairwise into a new instance, with the "
            "phases of the products.")
        .method<&cmpnts_commute_pairwise, "cmpnts_commute_pairwise($self, rhs)">(
            "Return a NumPy bool array whose element i tells whether cmpnt i of `self` commutes "
            "with cmpnt i of `rhs`.")
        .method<&cmpnt_commutes_with, "cmpnt_commutes_with($self, i_lhs, rhs, i_rhs)">(
            "Return whether the two referenced cmpnts commute.")
        .method<&compatibility_matrix, "compatibility_matrix($self)">(
            "Get the matrix whose (i, j) element is 1 if cmpnts i and j commute, else 0.")
        .method<&cmpnt_count, "cmpnt_count($self, i, pauli)">(
            "Count the qubits of the indexed cmpnt that carry the given Pauli matrix.");
}

}  // namespace tovu::py::qubit
