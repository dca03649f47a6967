// The parsed sparse-string classes. They are immutable after construction and compare by
// identity only.
#include "python/cmpnt/springs.hpp"

#include <tuple>

#include "python/bind/class.hpp"
#include "python/bind/index.hpp"
#include "tovu/cmpnt/state_springs.hpp"
#include "tovu/fermion/op/normal/springs.hpp"
#include "tovu/qubit/pauli/springs.hpp"

namespace tovu::py::cmpnt {

namespace springs = tovu::cmpnt::springs;
using PauliSprings = tovu::qubit::pauli::springs::Springs;
using ManyPartPauliSprings = tovu::qubit::pauli::springs::ManyPartSprings;
using FermionSprings = tovu::fermion::op::normal::springs::Springs;
using BinarySprings = tovu::cmpnt::state_springs::BinarySprings;

namespace {

// The one part of a text; None is the empty text.
template <class K>
K parse_one_part(const std::optional<Str>& s, const char* not_one_part) {
    // None parses as the empty text; a parse error becomes a Python exception, and a text with
    // zero or several parts raises ValueError with the given message.
    auto parts = to_py_result(springs::all_parts_from_str<K>(s ? s->utf8 : std::string_view{}));
    auto one = parts.take_one_part();
    if (!one) throw_error(PyExc_ValueError, not_one_part);
    return std::move(*one);
}

PauliSprings make_pauli(std::optional<Str> s) {
    return parse_one_part<PauliSprings>(s, "Springs object does not have exactly one part");
}
FermionSprings make_fermion(std::optional<Str> s) {
    return parse_one_part<FermionSprings>(s,
                                          "Fermion springs object does not have exactly one part");
}
BinarySprings make_binary(std::optional<Str> s) {
    return parse_one_part<BinarySprings>(s, "Binary springs object does not have exactly one part");
}
// Any number of parts is accepted here, and the parse error is returned rather than raised, for
// the constructor binding to convert.
Result<ManyPartPauliSprings, springs::BadParse> make_many_part(std::optional<Str> s) {
    auto parts = springs::all_parts_from_str<PauliSprings>(s ? s->utf8 : std::string_view{});
    if (!parts) return unexpected(std::move(parts.error()));
    return ManyPartPauliSprings{std::move(*parts)};
}

template <class K>
Count n_string(Ref<K> self) {
    return self->mode_inds.n_string();
}
template <class K>
Count default_n(Ref<K> self) {
    return self->mode_inds.default_n_mode();
}
template <class K>
std::string display(Ref<K> self) {
    return springs::display(*self);
}

// `i` is checked against the number of strings by try_py_index; the pairs come in the order
// get_ladder_op_iter reports them, each mode widened to Count.
std::vector<std::tuple<Count, bool>> get_ops(Ref<FermionSprings> self, Index i) {
    const std::uint64_t s = try_py_index(i, self->n_string());
    std::vector<std::tuple<Count, bool>> ops;
    self->get_ladder_op_iter(
        s, [&](std::uint16_t mode, bool creation) { ops.emplace_back(mode, creation); });
    return ops;
}

Count many_part_len(Ref<ManyPartPauliSprings> self) { return self->len(); }
std::string many_part_display(Ref<ManyPartPauliSprings> self) { return self->display(); }

// The members shared by the single-part classes, chained on the given builder and returned for
// more chaining.
template <class K>
ClassBuilder<K>& text_and_copies(ClassBuilder<K>& builder) {
    return builder.template len<&n_string<K>>()
        .template str<&display<K>>()
        .template repr<&display<K>>()
        .copy()
        .pickle();
}

}  // namespace

// A Python class over PauliSprings, built from text by make_pauli and open to Python subclasses.
PyTypeObject* pauli_springs_class() {
    ClassBuilder<PauliSprings> builder(
        "PauliSprings", "Python wrapper for qubit Pauli sparse strings", Subclass::Yes);
    builder.constructor<&make_pauli, "PauliSprings(s)">();
    text_and_copies(builder);
    return builder
        .method<&default_n<PauliSprings>, "default_n_qubit($self)">(
            "Number of modes required in the smallest space of modes that can contain modes "
            "indexed in [0, self.max].")
        .build();
}

// The many-part class binds its own length and str and has no repr or default count method.
PyTypeObject* many_part_pauli_springs_class() {
    return ClassBuilder<ManyPartPauliSprings>("ManyPartPauliSprings",
                                              "Python wrapper for a vector of qubit operator "
                                              "sparse strings, i.e. there can be many "
                                              "parts to each\ncomponent.",
                                              Subclass::Yes)
        .constructor<&make_many_part, "ManyPartPauliSprings(s)">()
        .len<&many_part_len>()
        .str<&many_part_display>()
        .copy()
        .pickle()
        .build();
}

// Besides the shared members, FermionSprings lists one string's ladder operators through get_ops.
PyTypeObject* fermion_springs_class() {
    ClassBuilder<FermionSprings> builder(
        "FermionSprings", "Python wrapper for fermionic ladder-operator sparse strings.",
        Subclass::Yes);
    builder.constructor<&make_fermion, "FermionSprings(s)">();
    text_and_copies(builder);
    return builder
        .method<&default_n<FermionSprings>, "default_n_mode($self)">(
            "Number of modes required in the smallest space of modes that can contain modes "
            "indexed in [0, self.max].")
        .method<&get_ops, "get_ops($self, i)">(
            "Get one sparse string as `(mode, is_creation)` pairs.")
        .build();
}

// BinarySprings names its mode count method default_n_qubit, like PauliSprings.
PyTypeObject* binary_springs_class() {
    ClassBuilder<BinarySprings> builder("BinarySprings", "Python wrapper for binary sparse strings",
                                        Subclass::Yes);
    builder.constructor<&make_binary, "BinarySprings(s)">();
    text_and_copies(builder);
    return builder
        .method<&default_n<BinarySprings>, "default_n_qubit($self)">(
            "Number of modes required in the smallest space that can contain this spring.")
        .build();
}

}  // namespace tovu::py::cmpnt
