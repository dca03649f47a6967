// CliffordGateList, an ordered list of Clifford gates, and CliffordGate, the kinds of gate.
#include "python/qubit/clifford.hpp"

#include <memory>

#include "python/bind/class.hpp"
#include "tovu/qubit/clifford/gates.hpp"

namespace tovu::py::qubit {

using tovu::qubit::clifford::CliffordGate;
using tovu::qubit::clifford::CliffordGateList;
using tovu::qubit::clifford::Gate;

namespace {

// ---- CliffordGateList ---------------------------------------------------------------------------

CliffordGateList make_list() { return CliffordGateList{}; }

// push_h and push_s have no result to check, unlike push_cx below.
void push_h(Mut<CliffordGateList> self, Count i_qubit) { self->push_h(i_qubit); }
void push_s(Mut<CliffordGateList> self, Count i_qubit) { self->push_s(i_qubit); }
// The core can refuse a CX, so its result goes through to_py_result and a refusal is raised as a
// Python exception.
void push_cx(Mut<CliffordGateList> self, Count i_control, Count i_target) {
    to_py_result(self->push_cx(i_control, i_target));
}
void pop(Mut<CliffordGateList> self) { self->pop(); }
Count list_len(Ref<CliffordGateList> self) { return self->len(); }
// The same display text serves as both repr and str.
std::string list_text(Ref<CliffordGateList> self) { return self->display(); }

// Every malformed item becomes ValueError; [[noreturn]] lets the parsing code below use it as a
// one-line guard with no return after it.
[[noreturn]] void bad_item(const char* message) { throw_error(PyExc_ValueError, message); }
// Generic message used whenever the tuple's shape, kind or positions are wrong; only the arity
// mismatches get their own wording.
constexpr const char* uninterpretable = "Iterator item cannot be interpreted as a Clifford gate.";

// A non-negative int that fits 64 bits, else the item is not a gate.
std::uint64_t position_of(PyObject* obj) {
    if (!PyLong_Check(obj)) bad_item(uninterpretable);
    // PyLong_AsUnsignedLongLong signals failure by returning the all-ones value with an error set;
    // that value is also a valid result, so only PyErr_Occurred separates the two cases.
    const unsigned long long v = PyLong_AsUnsignedLongLong(obj);
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        // The pending OverflowError is cleared so the caller sees the ValueError below and not the
        // conversion error.
        PyErr_Clear();  // negative or too large
        bad_item(uninterpretable);
    }
    return v;
}

// (kind, q) for H and S, (CX, control, target).
Gate gate_of(PyObject* item) {
    // Only real tuples are accepted; a list such as [CliffordGate.H, 0] is rejected.
    if (!PyTuple_Check(item)) bad_item(uninterpretable);
    const Py_ssize_t n = PyTuple_GET_SIZE(item);
    // Two items mean kind plus one qubit, three mean kind plus control and target.
    if (n != 2 && n != 3) bad_item(uninterpretable);
    PyObject* kind_obj = PyTuple_GET_ITEM(item, 0);
    if (!is_instance<CliffordGate>(kind_obj)) bad_item(uninterpretable);
    const CliffordGate kind = box_of<CliffordGate>(kind_obj)->value;
    // The first position is parsed before the arity is compared with the kind, so
    // (CliffordGate.CX, -1) gives the generic message rather than the CX-specific one.
    const std::uint64_t a = position_of(PyTuple_GET_ITEM(item, 1));
    if (n == 2) {
        if (kind == CliffordGate::CX)
            bad_item("CX gate requires two qubit indices (control, target), only one given.");
        // With two items and the kind not CX, any kind other than H becomes an S gate.
        return kind == CliffordGate::H ? Gate::h(a) : Gate::s(a);
    }
    // The second position is likewise parsed first, so (CliffordGate.H, 0, -1) reports the generic
    // message, not the H arity message.
    const std::uint64_t b = position_of(PyTuple_GET_ITEM(item, 2));
    if (kind == CliffordGate::H) bad_item("H gate requires only one qubit index, two given.");
    if (kind == CliffordGate::S) bad_item("S gate requires only one qubit index, two given.");
    // The core builds the CX and may still refuse the pair of positions; that refusal is raised
    // through to_py_result.
    return to_py_result(Gate::cx(a, b));
}

// Exceptions raised by the iteration itself propagate unchanged.
CliffordGateList from_iterable(Any iterable) {
    // A non-iterable argument fails here with the TypeError that PyObject_GetIter sets.
    Owned iter(check(PyObject_GetIter(iterable.obj)));
    CliffordGateList out;
    for (;;) {
        // PyIter_Next returns null both when the iterator is exhausted and when it raised, so the
        // null case is split below.
        Owned item(PyIter_Next(iter.get()));
        if (!item) {
            // A pending error means the iterator raised; ErrorAlreadySet keeps that exception as
            // it is.
            if (PyErr_Occurred()) throw ErrorAlreadySet{};
            return out;
        }
        // One bad item raises at once, and the gates gathered so far are discarded along with out.
        out.push(gate_of(item.get()));
    }
}

// ---- CliffordGate -------------------------------------------------------------------------------

Count gate_int(Ref<CliffordGate> self) { return static_cast<Count>(*self); }
// repr is the class name, a dot and gate_name of the kind.
std::string gate_repr(Ref<CliffordGate> self) {
    return std::string("CliffordGate.") + tovu::qubit::clifford::gate_name(*self);
}

}  // namespace

PyTypeObject* clifford_gate_list_class() {
    // copy() and pickle() are both added, so a list can be duplicated from Python as well as
    // serialized.
    return ClassBuilder<CliffordGateList>(
               "CliffordGateList", "A python wrapper for a list of Clifford gates", Subclass::Yes)
        .constructor<&make_list, "CliffordGateList()">()
        .method<&push_h, "push_h($self, i_qubit)">(
            "Push a Hadamard gate to the end of this vector of Clifford gates.")
        .method<&push_s, "push_s($self, i_qubit)">(
            "Push a phase gate to the end of this vector of Clifford gates.")
        .method<&push_cx, "push_cx($self, i_control, i_target)">(
            "Push a CNOT gate to the end of this vector of Clifford gates.")
        .method<&pop, "pop($self)">("Remove the last-pushed gate if this vector is non-empty.")
        .static_method<&from_iterable, "from_iterable(iterable)">(
            "Create a new list of Clifford gates from an iterator over tuples e.g.")
        .len<&list_len>()
        .repr<&list_text>()
        .str<&list_text>()
        .copy()
        .pickle()
        .build();
}

// The members are made once with the class, so every access yields the same object.
PyTypeObject* clifford_gate_class() {
    // Subclass::No: the gate kinds are a closed set made only by the class attributes below.
    ClassBuilder<CliffordGate> builder("CliffordGate", "Kinds of Clifford gate", Subclass::No);
    // One class attribute per entry of all_gate_kinds, named by gate_name of that kind.
    for (const CliffordGate kind : tovu::qubit::clifford::all_gate_kinds) {
        // kind is captured by value, so each attribute maker builds its own kind and not the last
        // one seen by the loop.
        builder.class_attr(tovu::qubit::clifford::gate_name(kind),
                           [kind] { return Owned(new_object(CliffordGate(kind))); });
    }
    // to_int makes int(CliffordGate.X) give the kind's underlying value, the same number gate_int
    // returns.
    return builder.to_int<&gate_int>().repr<&gate_repr>().pickle().build();
}

}  // namespace tovu::py::qubit
