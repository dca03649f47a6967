#pragma once
// The Python classes CliffordGateList and CliffordGate.
#include "python/bind/python.hpp"

namespace tovu::py::qubit {

PyTypeObject* clifford_gate_list_class();
PyTypeObject* clifford_gate_class();

}  // namespace tovu::py::qubit
