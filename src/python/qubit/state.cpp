// QubitStateArray: computational-basis states over a qubit register.
#include "python/qubit/state.hpp"

#include "python/bind/class.hpp"
#include "python/container/array.hpp"
#include "python/container/state_array.hpp"
#include "python/qubit/on_states.hpp"
#include "python/qubit/register.hpp"
#include "tovu/qubit/state/cmpnt_list.hpp"
#include "tovu/qubit/traits.hpp"

namespace tovu::py::qubit {

using tovu::qubit::state::CmpntList;

namespace {

// A traits bundle read by the generic container adders: the list type, the register type and its
// mismatch error, the Python signatures and the docstrings. Each add_* function takes only what it
// needs from it.
struct QubitStates {
    using List = CmpntList;
    using Space = tovu::qubit::mode::Qubits;
    using SpaceError = tovu::qubit::mode::DifferentQubits;
    static constexpr auto dense_dimension = tovu::container::Dimension::Element;
    // Text signatures shown to Python; both constructor arguments default to None.
    static constexpr TextSig constructor_sig = "QubitStateArray(qubits=None, springs=None)";
    static constexpr TextSig get_bit_sig = "cmpnt_get_bit($self, i_cmpnt, i_qubit)";
    static constexpr TextSig set_bit_sig = "cmpnt_set_bit($self, i_cmpnt, i_qubit, bit)";
    // Designated initializers must follow the declaration order of ArrayDocs's members, so a new
    // entry has to go in its declared place.
    static constexpr container::ArrayDocs docs = {
        .resize =
            "Set the number of computational basis strings in `self`.\nErases elements if the "
            "new size is less than the current size.",
        .append_clear = "Append an identity string to the end of `self`",
        .cmpnt_clear = "Set the indexed cmpnt to the identity string.",
        .cmpnt_copy_internal =
            "Perform a copy from the `i_src` cmpnt into the `i_dst` cmpnt of `self`.",
        .cmpnt_copy_external =
            "Perform a copy from the `i_src` cmpnt of `src` into the `i_dst` cmpnt of `self`.",
        .cmpnt_equal = "Return whether the two referenced cmpnts are equal.",
        .cmpnts_clone =
            "Take the indexed cmpnts of `self` and write them contiguously to a new instance.",
        .cmpnts_eq = "Determine equality of the two slices.",
        .cmpnt_to_string = "Get the string representation of the indexed cmpnt.",
        .refresh_map = "Clear and repopulate the map to reflect the current contents of `self`.",
        .mapped_insert = "Insert into `self` using the map to ensure uniqueness.",
        .mapped_lookup =
            "Find the index in `self` corresponding to the cmpnt indexed in `other` if it "
            "exists, else return None.",
        .mapped_remove =
            "Find the element indexed in `other` in `self` and if it exists, remove it by swap "
            "remove.",
        .mapped_equal =
            "Determine equality of `self` with another, order of contents insignificant.",
    };
    // The same ordering rule holds for StateDocs. The dense vectors described here have 2^n
    // entries, for example 8 for a register of 3 qubits.
    static constexpr container::StateDocs state_docs = {
        .cmpnt_get_bit = "Get the bit on a single qubit.",
        .cmpnt_set_bit = "Set the bit on a single qubit.",
        .cmpnt_get_list = "Get the indexed cmpnt as a list of bits, qubit 0 first.",
        .cmpnt_set_from_list =
            "Set the indexed cmpnt to the given sequence of bits.\nErrors if the length of `bits` "
            "is greater than the number of qubits,\nand pads the upper qubits with 0 otherwise.",
        .cmpnt_get_set = "Get the indexed cmpnt as the set of qubit indices whose bit is 1.",
        .cmpnt_set_from_set = "Set the indexed cmpnt to 1 on exactly the given qubit indices.",
        .cmpnt_count = "Get the number of occurrences of `bit` in the indexed cmpnt.",
        .cmpnt_set_from_spring = "Set the indexed cmpnt with the indexed spring.",
        .to_dense_real = "Get the dense vector of 2^n real amplitudes.",
        .to_dense_complex = "Get the dense vector of 2^n complex amplitudes.",
        .from_dense_real = "Rebuild `self`, `map` and `coeffs` from a dense real vector.",
        .from_dense_complex = "Rebuild `self`, `map` and `coeffs` from a dense complex vector.",
        .vdot_real = "Compute the real inner product.",
        .vdot_complex = "Compute the complex inner product.",
    };
};

}  // namespace

// Builds the Python type by chaining groups of methods onto one builder; each call builds a new
// type object.
PyTypeObject* qubit_state_array_class() {
    ClassBuilder<CmpntList> b("QubitStateArray", "A list of computational basis state strings",
                              Subclass::Yes);
    // The constructor, the component protocol, map, term and state methods all come from the
    // generic container code, parameterized by QubitStates.
    container::add_state_constructor<QubitStates>(b);
    container::add_cmpnt_protocol<QubitStates>(b);
    container::add_map_methods<QubitStates>(b);
    container::add_term_methods<QubitStates>(b);
    container::add_state_methods<QubitStates>(b);
    // L is deduced as CmpntList from b, so the register methods bind to the state list.
    add_register_methods(b);
    // These are the Pauli-on-state methods from on_states.hpp.
    add_pauli_on_state_methods(b);
    // Pickle support is added last, and build then produces the finished type object.
    return b.pickle().build();
}

}  // namespace tovu::py::qubit
