#pragma once
// The Python class GeneralFermionOperatorArray.
#include "python/bind/python.hpp"

namespace tovu::py::fermion {

PyTypeObject* general_fermion_operator_array_class();

}  // namespace tovu::py::fermion
