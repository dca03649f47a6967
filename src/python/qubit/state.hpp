#pragma once
// The Python class QubitStateArray.
#include "python/bind/python.hpp"

namespace tovu::py::qubit {

PyTypeObject* qubit_state_array_class();

}  // namespace tovu::py::qubit
