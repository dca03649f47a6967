#pragma once
// The Python class QubitPauliArray.
#include "python/bind/python.hpp"

namespace tovu::py::qubit {

PyTypeObject* qubit_pauli_array_class();

}  // namespace tovu::py::qubit
