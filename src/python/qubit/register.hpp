/*
 * Each helper forwards to the list L or to tovu::qubit::traits and passes the result through
 * to_py_result. add_register_methods binds them all on a ClassBuilder<L> and returns that builder,
 * so registration can continue in a chain.
 */
#pragma once
// The register methods every qubit-based array shares, written once over its component list:
// the `qubits` property, `relabel`, `standardize` and `standardized`.
#include "python/bind/class.hpp"
#include "tovu/qubit/mode.hpp"
#include "tovu/qubit/traits.hpp"

namespace tovu::py::qubit {

template <class L>
tovu::qubit::mode::Qubits qubits_of(Ref<L> self) {
    return self->qubits();
}

template <class L>
void relabel(Mut<L> self, Ref<tovu::qubit::mode::Qubits> qubits) {
    to_py_result(self->relabel(*qubits));
}

// standardize reorders self in place, while standardized reads a const self and returns a new
// list.
template <class L>
void standardize(Mut<L> self, Count n_qubit) {
    to_py_result(tovu::qubit::traits::standardize(*self, n_qubit));
}

template <class L>
L standardized(Ref<L> self, Count n_qubit) {
    return to_py_result(tovu::qubit::traits::standardized(*self, n_qubit));
}

template <class L>
ClassBuilder<L>& add_register_methods(ClassBuilder<L>& b) {
    // Both standardize methods share this docstring.
    constexpr const char* standardize_doc =
        "Physically reorder contents so that the qubits on which `self` is based are a simple "
        "count from 0 in the standard register.";
    // The .template keyword is needed because b depends on the template parameter L.
    return b
        .template property<&qubits_of<L>>("qubits",
                                          "Get the qubit space on which this term is based.")
        .template method<&relabel<L>, "relabel($self, qubits)">(
            "Redefine the virtual register on which `self` is based.")
        .template method<&standardize<L>, "standardize($self, n_qubit)">(standardize_doc)
        .template method<&standardized<L>, "standardized($self, n_qubit)">(standardize_doc);
}

}  // namespace tovu::py::qubit
