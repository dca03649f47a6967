// The module `_tovu`: its classes, in their fixed order.
#include "python/bind/class.hpp"
#include "python/bind/host.hpp"
#include "python/bind/numpy.hpp"
#include "python/bind/pickle.hpp"
#include "python/cmpnt/springs.hpp"
#include "python/container/coeffs.hpp"
#include "python/container/map.hpp"
#include "python/fermion/general.hpp"
#include "python/fermion/mode.hpp"
#include "python/fermion/normal.hpp"
#include "python/fermion/state.hpp"
#include "python/mappings/mappers.hpp"
#include "python/qubit/clifford.hpp"
#include "python/qubit/mode.hpp"
#include "python/qubit/pauli.hpp"
#include "python/qubit/state.hpp"

namespace tovu::py {
namespace {

// m_size 0 rather than -1: CPython then calls PyInit__tovu again on a repeated import (in this
// interpreter or another) instead of copying the first module's dict, so PyInit__tovu can hand
// back the one module object, or refuse a sub-interpreter.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_tovu",
    "The Python bindings to Tovu.",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

struct Registered {
    const char* name;
    PyTypeObject* (*make)();
};

// The classes, in the order they are added to the module.
constexpr Registered module_classes[] = {
    {"Sign", &container::sign_class},
    {"SignVec", &container::sign_vec_class},
    {"ComplexSign", &container::complex_sign_class},
    {"ComplexSignVec", &container::complex_sign_vec_class},
    {"RealVec", &container::real_vec_class},
    {"ComplexVec", &container::complex_vec_class},
    {"Map", &container::map_class},
    {"QubitPauliArray", &qubit::qubit_pauli_array_class},
    {"QubitStateArray", &qubit::qubit_state_array_class},
    {"JordanWignerMapper", &mappings::jordan_wigner_mapper_class},
    {"BravyiKitaevMapper", &mappings::bravyi_kitaev_mapper_class},
    {"ParityMapper", &mappings::parity_mapper_class},
    {"ParaparticularMapper", &mappings::paraparticular_mapper_class},
    {"Modes", &fermion::modes_class},
    {"FermionSprings", &cmpnt::fermion_springs_class},
    {"FermionStateArray", &fermion::fermion_state_array_class},
    {"NormalFermionOperatorArray", &fermion::normal_fermion_operator_array_class},
    {"GeneralFermionOperatorArray", &fermion::general_fermion_operator_array_class},
    {"BinarySprings", &cmpnt::binary_springs_class},
    {"CliffordGateList", &qubit::clifford_gate_list_class},
    {"CliffordGate", &qubit::clifford_gate_class},
    {"PauliSprings", &cmpnt::pauli_springs_class},
    {"Qubits", &qubit::qubits_class},
    {"PauliMatrix", &qubit::pauli_matrix_class},
    {"SymplecticPart", &qubit::symplectic_part_class},
};

// Classes that exist but are not attributes of the module (no method returns them yet).
constexpr PyTypeObject* (*hidden_classes[])() = {
    &container::unity_class,
    &container::unity_vec_class,
    &cmpnt::many_part_pauli_springs_class,
};

PyObject* g_module = nullptr;
PyInterpreterState* g_interpreter = nullptr;

PyObject* create_module() {
    if (!init_internal_failure_type() || !init_numpy() || !init_pickle_module()) return nullptr;
    install_interrupt_check();
    Owned module(PyModule_Create(&module_def));
    if (!module) return nullptr;
    try {
        for (const Registered& cls : module_classes) {
            PyTypeObject* type = cls.make();
            if (PyModule_AddObjectRef(module.get(), cls.name, reinterpret_cast<PyObject*>(type)) <
                0)
                return nullptr;
        }
        for (auto make : hidden_classes) make();
    } catch (...) {
        return translate_exception();
    }
    return module.release();
}

}  // namespace
}  // namespace tovu::py

PyMODINIT_FUNC PyInit__tovu() {
    using namespace tovu::py;
    PyInterpreterState* interpreter = PyInterpreterState_Get();
    if (g_module != nullptr) {
        if (interpreter != g_interpreter) {
            PyErr_SetString(PyExc_ImportError,
                            "_tovu can be imported in one interpreter only; this is a "
                            "sub-interpreter");
            return nullptr;
        }
        return Py_NewRef(g_module);
    }
    if (interpreter != PyInterpreterState_Main()) {
        PyErr_SetString(PyExc_ImportError, "_tovu cannot be imported in a sub-interpreter");
        return nullptr;
    }
    PyObject* module = create_module();
    if (module == nullptr) return nullptr;
    g_interpreter = interpreter;
    g_module = Py_NewRef(module);  // kept for a repeated initialisation
    return module;
}
