#pragma once
// Python classes of the parsed sparse strings: PauliSprings, ManyPartPauliSprings,
// FermionSprings and BinarySprings.
#include "python/bind/python.hpp"

namespace tovu::py::cmpnt {

PyTypeObject* pauli_springs_class();
PyTypeObject* many_part_pauli_springs_class();
PyTypeObject* fermion_springs_class();
PyTypeObject* binary_springs_class();

}  // namespace tovu::py::cmpnt
