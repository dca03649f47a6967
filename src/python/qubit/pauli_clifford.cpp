// QubitPauliArray: conjugation of every string by a list of Clifford gates.
#include "python/bind/class.hpp"
#include "tovu/qubit/pauli/clifford.hpp"

namespace tovu::py::qubit {

namespace {

using tovu::container::coeffs::SignVec;
using tovu::qubit::clifford::CliffordGateList;
using tovu::qubit::pauli::CmpntList;

// A gate naming a position at or beyond the register raises IndexError before any string changes.
SignVec conj_clifford_list(Mut<CmpntList> self, Ref<CliffordGateList> gates) {
    return to_py_result(tovu::qubit::pauli::clifford::conj_clifford_list(*self, *gates));
}

}  // namespace

void add_clifford_methods(ClassBuilder<CmpntList>& b) {
    b.method<&conj_clifford_list, "conj_clifford_list($self, gates)">(
        "Conjugate `self` by a list of clifford gates and return the associated signs");
}

}  // namespace tovu::py::qubit
