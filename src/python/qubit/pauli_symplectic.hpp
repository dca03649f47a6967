#pragma once
// The X and Z bits of every Pauli string of QubitPauliArray as two NumPy matrices, and back.
#include "python/bind/class.hpp"
#include "tovu/qubit/pauli/cmpnt_list.hpp"

namespace tovu::py::qubit {

void add_symplectic_methods(ClassBuilder<tovu::qubit::pauli::CmpntList>& b);

}  // namespace tovu::py::qubit
