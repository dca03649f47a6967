#pragma once
// Lexicographic sorting of QubitPauliArray, alone or with a coefficient vector.
#include "python/bind/class.hpp"
#include "tovu/qubit/pauli/cmpnt_list.hpp"

namespace tovu::py::qubit {

void add_sort_methods(ClassBuilder<tovu::qubit::pauli::CmpntList>& b);

}  // namespace tovu::py::qubit
