/*
 * Binds the qubit register class Qubits and two small enumeration classes, PauliMatrix and
 * SymplecticPart. The Qubits factories check what the core would not accept before calling it: an
 * offset range that overflows 64 bits becomes OverflowError and a zero Hilbert space dimension
 * becomes ValueError. from_inds instead hands the core's Result to the binding layer. Both
 * enumeration classes share enum_int for int() and add_members for their class attributes. Inside
 * add_members, the member makers and the ALL maker share one vector, so ALL is built from the same
 * objects the member attributes hold.
 */
#include "python/qubit/mode.hpp"

#include <memory>

#include "python/bind/class.hpp"
#include "tovu/qubit/mode.hpp"

namespace tovu::py::qubit {

using tovu::qubit::mode::PauliMatrix;
using tovu::qubit::mode::Qubits;
using tovu::qubit::mode::SymplecticPart;

namespace {

// ---- Qubits -----------------------------------------------------------------------------------

Qubits from_count(Count n) { return Qubits::from_count(n); }

// The range is checked before the core is called: i = 2^64 - 2 with n = 3 puts i+n-1 at 2^64,
// which does not fit, so it raises OverflowError naming i and n.
Qubits from_offset(Count i, Count n) {
    if (!Qubits::offset_fits(i, n)) {
        throw_error(PyExc_OverflowError, "Qubit numbers from " + std::to_string(i) +
                                             " to i+n-1 with n = " + std::to_string(n) +
                                             " do not fit in an unsigned 64-bit integer");
    }
    return Qubits::from_offset(i, n);
}

// The core's BasisError is returned as a Result and left to the binding layer to raise.
Result<Qubits, tovu::qubit::mode::BasisError> from_inds(std::vector<Count> inds) {
    return Qubits::from_inds(std::move(inds));
}

Qubits from_hilbert_space_dim(Count n) {
    // Zero is refused here with ValueError before the core computes any qubit count from it.
    if (n == 0) throw_error(PyExc_ValueError, "Hilbert space dimension must be non-zero");
    return Qubits::from_hilbert_space_dim(n);
}

Count qubit_count(Ref<Qubits> self) { return self->len(); }

// ---- the enumerations -------------------------------------------------------------------------

template <class E>
Count enum_int(Ref<E> self) {
    // The enumeration's underlying value, used as int() of a member.
    return static_cast<Count>(*self);
}

// Each PauliMatrix prints as the single character pauli_char gives; SymplecticPart below does the
// same through symplectic_char.
std::string pauli_text(Ref<PauliMatrix> self) { return std::string(1, pauli_char(*self)); }
std::string part_text(Ref<SymplecticPart> self) { return std::string(1, symplectic_char(*self)); }

// Members and ALL are made once with the class, so every access yields the same objects.
template <class E, std::size_t N>
void add_members(ClassBuilder<E>& builder, const E (&members)[N], const char* const (&names)[N]) {
    // The vector sits behind a shared_ptr so that every maker lambda, each holding a copy of the
    // pointer, appends to and reads from the same storage after add_members has returned.
    auto objects = std::make_shared<std::vector<PyObject*>>();
    for (std::size_t i = 0; i < N; ++i) {
        // member is captured by value for each iteration, so each attribute makes its own
        // enumerator.
        builder.class_attr(names[i], [objects, member = members[i]] {
            Owned obj(new_object(E(member)));
            // Only the raw pointer is stored, with no reference taken for the vector; the Owned
            // object itself is returned to the builder.
            objects->push_back(obj.get());
            return obj;
        });
    }
    // ALL is built from whatever the member makers have appended so far, in the order they ran.
    builder.class_attr("ALL", [objects] {
        Owned list(check(PyList_New(0)));
        for (PyObject* member : *objects)
            if (PyList_Append(list.get(), member) < 0) throw ErrorAlreadySet{};
        return list;
    });
}

}  // namespace

PyTypeObject* qubits_class() {
    // Equality and pickling are the only protocols Qubits gets besides len(), which counts the
    // register's qubits.
    return ClassBuilder<Qubits>("Qubits",
                                "Python wrapper for Qubits, which can either take the form of a "
                                "vector of modes\nor simply a number of modes",
                                Subclass::No)
        .static_method<&from_count, "from_count(n)">(
            "Create using the first n modes of the default register.")
        .static_method<&from_offset, "from_offset(i, n)">(
            "Create using the modes i to i+n of the default register.")
        .static_method<&from_inds, "from_inds(inds)">("Create using the modes indexed.")
        .static_method<&from_hilbert_space_dim, "from_hilbert_space_dim(n)">(
            "Create by taking the ceiling of the log2 of the size of the hilbert space")
        .len<&qubit_count>()
        .eq()
        .pickle()
        .build();
}

PyTypeObject* pauli_matrix_class() {
    ClassBuilder<PauliMatrix> builder("PauliMatrix", "Pauli matrices and the identity",
                                      Subclass::No);
    // members and names share the template size N, so a names list of a different length than
    // all_pauli_matrices fails to compile.
    add_members(builder, tovu::qubit::mode::all_pauli_matrices, {"I", "X", "Y", "Z"});
    return builder.to_int<&enum_int<PauliMatrix>>()
        .eq()
        .repr<&pauli_text>()
        .str<&pauli_text>()
        .copy()
        .pickle()
        .build();
}

PyTypeObject* symplectic_part_class() {
    ClassBuilder<SymplecticPart> builder(
        "SymplecticPart",
        "Symbols representing the Pauli X and Z\nUsed to identify the X or Z part of the "
        "symplectic representation of Paulis",
        Subclass::No);
    // Two members, X and Z, each printed as a single character by part_text.
    add_members(builder, tovu::qubit::mode::all_symplectic_parts, {"X", "Z"});
    return builder.to_int<&enum_int<SymplecticPart>>()
        .eq()
        .repr<&part_text>()
        .str<&part_text>()
        .copy()
        .pickle()
        .build();
}

}  // namespace tovu::py::qubit
