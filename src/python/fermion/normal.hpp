#pragma once
// The Python class NormalFermionOperatorArray.
#include "python/bind/python.hpp"

namespace tovu::py::fermion {

PyTypeObject* normal_fermion_operator_array_class();

}  // namespace tovu::py::fermion
