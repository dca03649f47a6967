// FermionStateArray: occupation-number basis states over a fermionic mode space.
#include "python/fermion/state.hpp"

#include "python/bind/class.hpp"
#include "python/container/array.hpp"
#include "python/container/state_array.hpp"
#include "python/fermion/mode.hpp"
#include "tovu/fermion/mode.hpp"
#include "tovu/fermion/state/cmpnt_list.hpp"

namespace tovu::py::fermion {

using tovu::fermion::state::CmpntList;

namespace {

// Traits bundle given as the template argument to every container helper below; its member types
// and constants are the only class-specific input those helpers receive.
struct FermionStates {
    using List = CmpntList;
    using Space = tovu::fermion::mode::Modes;
    using SpaceError = tovu::fermion::mode::DifferentSpaces;
    // Mode is the dimension used for dense conversion, which is why the dense docs below speak of
    // 2^n amplitudes with n counted in fermionic modes.
    static constexpr auto dense_dimension = tovu::container::Dimension::Mode;
    // Both constructor arguments default to None, so FermionStateArray() with no arguments is a
    // valid call.
    static constexpr TextSig constructor_sig = "FermionStateArray(modes=None, springs=None)";
    // In these text signatures $self marks the receiver, following CPython's __text_signature__
    // convention; the bit is addressed by component index first, then mode index.
    static constexpr TextSig get_bit_sig = "cmpnt_get_bit($self, i_cmpnt, i_mode)";
    static constexpr TextSig set_bit_sig = "cmpnt_set_bit($self, i_cmpnt, i_mode, bit)";
    // Designated initializers must follow the declaration order of ArrayDocs, so reordering these
    // fields stops the build rather than mislabelling a method.
    static constexpr container::ArrayDocs docs = {
        .resize = "Set the number of occupation-number basis strings in `self`.",
        .append_clear = "Append a vacuum state string to the end of `self`.",
        .cmpnt_clear = "Set the indexed component to the vacuum state string.",
        .cmpnt_copy_internal = "Copy a component within `self`.",
        .cmpnt_copy_external = "Copy a component from another array.",
        .cmpnt_equal = "Return whether the two referenced components are equal.",
        .cmpnts_clone = "Clone selected components into a new array.",
        .cmpnts_eq = "Determine equality of two slices.",
        .cmpnt_to_string = "Get the string representation of the indexed component.",
        .refresh_map = "Clear and repopulate the map to reflect the current contents of `self`.",
        .mapped_insert = "Insert into `self` using the map to ensure uniqueness.",
        .mapped_lookup =
            "Find the index in `self` corresponding to the component indexed in "
            "`other`.",
        .mapped_remove = "Remove the component indexed in `other` from `self`, if present.",
        .mapped_equal = "Determine equality of `self` with another, ignoring order of contents.",
    };
    // Docstrings for the methods that only state arrays get, consumed by add_state_methods; the
    // dense and vdot entries come in real and complex pairs.
    static constexpr container::StateDocs state_docs = {
        .cmpnt_get_bit = "Get the occupation on a single mode.",
        .cmpnt_set_bit = "Set the occupation on a single mode.",
        .cmpnt_get_list = "Get the indexed component as a list of occupation flags.",
        .cmpnt_set_from_list =
            "Set the indexed component to the given sequence of occupation flags.",
        .cmpnt_get_set = "Get the indexed component as a set of occupied mode indices.",
        .cmpnt_set_from_set = "Set the indexed component from the set of occupied mode indices.",
        .cmpnt_count = "Get the number of occurrences of `bit` in the indexed component.",
        .cmpnt_set_from_spring = "Set the indexed component with the indexed parsed spring.",
        .to_dense_real = "Get the dense vector of 2^n real amplitudes.",
        .to_dense_complex = "Get the dense vector of 2^n complex amplitudes.",
        .from_dense_real = "Rebuild `self`, `map` and `coeffs` from a dense real vector.",
        .from_dense_complex = "Rebuild `self`, `map` and `coeffs` from a dense complex vector.",
        .vdot_real = "Compute the real inner product.",
        .vdot_complex = "Compute the complex inner product.",
    };
};

}  // namespace

// Assembles the Python type: constructor first, then the generic component, map and term methods,
// then the state-specific methods, then the modes property.
PyTypeObject* fermion_state_array_class() {
    ClassBuilder<CmpntList> b("FermionStateArray",
                              "A list of fermionic occupation-number basis state strings.",
                              Subclass::Yes);
    // The state constructor helper takes its text signature from FermionStates::constructor_sig
    // rather than from an argument here.
    container::add_state_constructor<FermionStates>(b);
    container::add_cmpnt_protocol<FermionStates>(b);
    container::add_map_methods<FermionStates>(b);
    container::add_term_methods<FermionStates>(b);
    container::add_state_methods<FermionStates>(b);
    // This property helper comes from the fermion mode bindings, not from the container helpers,
    // and is the only method group added without FermionStates.
    add_modes_property(b);
    // pickle() is chained before build() so pickling support is part of the finished type object.
    return b.pickle().build();
}

}  // namespace tovu::py::fermion
