#pragma once
// The bindings of Pauli strings acting on basis states, added to the two classes they join.
#include "python/bind/class.hpp"
#include "tovu/qubit/pauli/cmpnt_list.hpp"
#include "tovu/qubit/state/cmpnt_list.hpp"

namespace tovu::py::qubit {

// apply_to_state_real/complex and mat_elem_real/complex on QubitPauliArray.
void add_on_states_methods(ClassBuilder<tovu::qubit::pauli::CmpntList>& b);
// cmpnt_pauli_string_imul on QubitStateArray.
void add_pauli_on_state_methods(ClassBuilder<tovu::qubit::state::CmpntList>& b);

}  // namespace tovu::py::qubit
