#pragma once
// Products, phases, commutation and counts of the Pauli strings of QubitPauliArray.
#include "python/bind/class.hpp"
#include "tovu/qubit/pauli/cmpnt_list.hpp"

namespace tovu::py::qubit {

void add_product_methods(ClassBuilder<tovu::qubit::pauli::CmpntList>& b);

}  // namespace tovu::py::qubit
