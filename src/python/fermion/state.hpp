#pragma once
// The Python class FermionStateArray.
#include "python/bind/python.hpp"

namespace tovu::py::fermion {

PyTypeObject* fermion_state_array_class();

}  // namespace tovu::py::fermion
