#pragma once
// Python classes Qubits, PauliMatrix and SymplecticPart.
#include "python/bind/python.hpp"

namespace tovu::py::qubit {

PyTypeObject* qubits_class();
PyTypeObject* pauli_matrix_class();
PyTypeObject* symplectic_part_class();

}  // namespace tovu::py::qubit
