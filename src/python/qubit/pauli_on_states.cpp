// Pauli strings acting on basis states: QubitPauliArray.apply_to_state_* and mat_elem_*, and
// QubitStateArray.cmpnt_pauli_string_imul.
#include "python/bind/class.hpp"
#include "python/bind/index.hpp"
#include "python/container/accumulate.hpp"
#include "python/qubit/on_states.hpp"
#include "tovu/container/coeffs/complex_sign.hpp"
#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/map.hpp"
#include "tovu/container/word_iters/set.hpp"
#include "tovu/container/word_iters/terms.hpp"
#include "tovu/qubit/pauli/on_states.hpp"

namespace tovu::py::qubit {

namespace {

namespace on_states = tovu::qubit::pauli::on_states;
namespace wi = tovu::container::word_iters;
using tovu::container::Map;
using tovu::container::coeffs::ComplexSign;
using tovu::container::coeffs::ComplexVec;
using tovu::container::coeffs::RealVec;
using Paulis = tovu::qubit::pauli::CmpntList;
using States = tovu::qubit::state::CmpntList;

// The output coefficients are a ComplexVec for both real and complex inputs, and the result is
// added to what the three outputs already hold.
template <class V>
void apply_to_state(Ref<Paulis> self, Ref<V> coeffs, Ref<States> state_cmpnts, Ref<V> state_coeffs,
                    Mut<States> out_cmpnts, Mut<Map> out_map, Mut<ComplexVec> out_coeffs) {
    // accumulate_into hands the lambda the view `out` over the three outputs. An error from apply
    // is raised through to_py_result inside the lambda.
    container::accumulate_into(out_cmpnts, out_map, out_coeffs, [&](auto& out) {
        to_py_result(on_states::apply(*self, *coeffs, *state_cmpnts, *state_coeffs, out));
    });
}

// Returns V::Elem, so the real form yields a real element and the complex form a complex one.
template <class V>
typename V::Elem mat_elem(Ref<Paulis> self, Ref<V> coeffs, Ref<States> bra_cmpnts,
                          Ref<V> bra_coeffs, Ref<States> ket_cmpnts, Ref<V> ket_coeffs) {
    return to_py_result(
        on_states::mat_elem(*self, *coeffs, *bra_cmpnts, *bra_coeffs, *ket_cmpnts, *ket_coeffs));
}

// Indices first (the state's, then the string's), then the registers.
ComplexSign cmpnt_pauli_string_imul(Mut<States> self, Index index, Ref<Paulis> paulis,
                                    Index i_pauli) {
    // Negative indices count from the end: with 5 states, index -1 becomes 4. Both indices are
    // resolved before the register comparison, so an index error is raised first.
    const std::uint64_t i = try_py_index(index, self->len());
    const std::uint64_t p = try_py_index(i_pauli, paulis->len());
    // Mismatched registers are refused before imul_by_op changes the state.
    if (!(self->qubits() == paulis->qubits()))
        ErrorToException::raise(tovu::qubit::mode::DifferentQubits{});
    // The phase comes back as a power of i, wrapped in ComplexSign.
    return ComplexSign{on_states::imul_by_op(*self, i, *paulis, p)};
}

}  // namespace

// The real and complex forms share one docstring and differ only in the coefficient type the
// template receives.
void add_on_states_methods(ClassBuilder<Paulis>& b) {
    constexpr const char* apply_doc =
        "Apply the operator (`self`, `coeffs`) to a state, adding the result to the output "
        "state, its map and its complex coefficients.";
    constexpr const char* mat_elem_doc =
        "Matrix element of the operator (`self`, `coeffs`) between the bra and the ket states.";
    b.method<&apply_to_state<RealVec>,
             "apply_to_state_real($self, coeffs, state_cmpnts, state_coeffs, out_cmpnts, "
             "out_map, out_coeffs)">(apply_doc)
        .method<&apply_to_state<ComplexVec>,
                "apply_to_state_complex($self, coeffs, state_cmpnts, state_coeffs, out_cmpnts, "
                "out_map, out_coeffs)">(apply_doc)
        .method<&mat_elem<RealVec>,
                "mat_elem_real($self, coeffs, bra_cmpnts, bra_coeffs, ket_cmpnts, ket_coeffs)">(
            mat_elem_doc)
        .method<&mat_elem<ComplexVec>,
                "mat_elem_complex($self, coeffs, bra_cmpnts, bra_coeffs, ket_cmpnts, "
                "ket_coeffs)">(mat_elem_doc);
}

// Registered on the state class's builder, so `self` is the state array and the Pauli array is
// passed as an argument.
void add_pauli_on_state_methods(ClassBuilder<States>& b) {
    b.method<&cmpnt_pauli_string_imul, "cmpnt_pauli_string_imul($self, index, paulis, i_pauli)">(
        "Replace the indexed state by its image under the indexed Pauli string, returning the "
        "phase.");
}

}  // namespace tovu::py::qubit
