// The mapper classes: each binds the one mapping engine under its own tag, so the four classes
// stay distinct types while sharing every method.
#include "python/mappings/mappers.hpp"

#include <optional>
#include <tuple>
#include <vector>

#include "python/bind/class.hpp"
#include "python/bind/host.hpp"
#include "python/bind/index.hpp"
#include "python/fermion/ladder_ops.hpp"
#include "tovu/container/map.hpp"
#include "tovu/fermion/state/cmpnt_list.hpp"
#include "tovu/mappings/mapper.hpp"
#include "tovu/qubit/state/cmpnt_list.hpp"
#include "tovu/serial/codec.hpp"

namespace tovu::py::mappings {

using tovu::mappings::Encoding;
using tovu::mappings::OperatorMapper;

// Holds no data; each Encoding value gives a separate instantiation and therefore a separate C++
// type for Tagged.
template <Encoding E>
struct EncodingTag {};
// Mapper<E> is the type that ClassBuilder and the Serial specialization below are keyed on.
template <Encoding E>
using Mapper = Tagged<OperatorMapper, EncodingTag<E>>;

}  // namespace tovu::py::mappings

namespace tovu::serial {

// A mapper pickled by one class comes back only into that class's encoding.
template <tovu::mappings::Encoding E>
struct Serial<py::mappings::Mapper<E>> {
    static void write(ByteWriter& w, const py::mappings::Mapper<E>& value) {
        // The bytes are exactly those of the untagged OperatorMapper; nothing about the tag is
        // written separately, so read relies on the mapper's own encoding().
        Serial<tovu::mappings::OperatorMapper>::write(w, value);
    }
    // Decodes a plain OperatorMapper first, then checks it against E: bytes written by a
    // ParityMapper and read as Mapper<Encoding::JordanWigner> give a DecodeError, not a mapper.
    static Result<py::mappings::Mapper<E>, DecodeError> read(ByteReader& r) {
        auto mapper = Serial<tovu::mappings::OperatorMapper>::read(r);
        // A decode failure of the inner mapper is passed on unchanged.
        if (!mapper) return unexpected(mapper.error());
        if (mapper->encoding() != E) return unexpected(DecodeError{"a mapper of another encoding"});
        return py::mappings::Mapper<E>(std::move(*mapper));
    }
};

}  // namespace tovu::serial

namespace tovu::py::mappings {

namespace {

using tovu::container::Map;
using tovu::container::coeffs::ComplexVec;
using tovu::container::coeffs::RealVec;
using tovu::fermion::op::LadderOp;
using FermionStates = tovu::fermion::state::CmpntList;
using QubitStates = tovu::qubit::state::CmpntList;
using Paulis = tovu::qubit::pauli::CmpntList;
using NormalOps = tovu::fermion::op::normal::CmpntList;

// Every class fixes E, so the Python caller chooses only the qubits and an optional ordering; an
// omitted mode_ordering reaches OperatorMapper::build as nullopt, and a build failure becomes a
// Python exception through to_py_result.
template <Encoding E>
Mapper<E> construct(Ref<tovu::qubit::mode::Qubits> qubits,
                    std::optional<std::vector<Count>> mode_ordering) {
    return Mapper<E>(to_py_result(OperatorMapper::build(E, *qubits, std::move(mode_ordering))));
}

// V picks the coefficient vector type, RealVec or ComplexVec, so one template body serves both
// apply_real and apply_complex.
template <Encoding E, class V>
std::tuple<Paulis, V, Map> apply(Mut<Mapper<E>> self, std::vector<LadderOp> ladder_operators) {
    // The template keyword is required because self's type depends on E, so apply<V> would
    // otherwise parse as a comparison.
    auto terms = to_py_result(self->template apply<V>(ladder_operators));
    // The tuple order is (strings, coefficients, map), which differs from
    // QubitPauliArray.terms_from_text's (strings, map, coefficients).
    return {std::move(terms.cmpnts), std::move(terms.coeffs), std::move(terms.map)};
}

template <Encoding E, class V>
std::tuple<Paulis, V, Map> apply_lincomb(Mut<Mapper<E>> self, Ref<NormalOps> cmpnts,
                                         Ref<V> coeffs) {
    // The coefficients are copied into a local before the lock is released, so the released call
    // reads values instead of the vector passed in from Python.
    const V values = stable_copy(*coeffs);
    // The mapping runs inside released, with the interpreter lock dropped for its duration; any
    // error it returns is raised after the lock is held again.
    auto terms =
        to_py_result(released([&] { return self->template apply_lincomb<V>(*cmpnts, values); }));
    return {std::move(terms.cmpnts), std::move(terms.coeffs), std::move(terms.map)};
}

// The mode count is checked first, then the index (not wrapped from the end).
template <Encoding E>
QubitStates apply_state(Mut<Mapper<E>> self, Ref<FermionStates> state, Count index) {
    // A state over a different number of modes is rejected before the index is looked at, so a
    // wrong-sized state with a bad index reports the count mismatch.
    if (state->n_mode() != self->n_mode())
        throw_error(PyExc_ValueError, "Fermion mode count must equal qubit count");
    if (index >= state->len()) raise_index_error(index, state->len());
    // The result is built on the mapper's own qubits, not on any register taken from the state.
    QubitStates out(self->qubits());
    // One row is made before row_mut(0) is taken; without the resize the output table would have
    // no row 0 to write into.
    out.table_mut().resize(1);
    // The mapper writes straight from the selected input row into the output row, so the returned
    // array always holds exactly one state.
    self->apply_state(state->table().row(index), out.table_mut().row_mut(0));
    return out;
}

// Shared builder for all four classes; Sig is the constructor's text signature, a template
// argument so each class can carry its own name in it.
template <Encoding E, TextSig Sig>
PyTypeObject* mapper_class(const char* name, const char* doc) {
    // Subclass::No here, whereas the state and Pauli array classes pass Subclass::Yes.
    ClassBuilder<Mapper<E>> b(name, doc, Subclass::No);
    return b.template constructor<&construct<E>, Sig>()
        .template method<&apply<E, RealVec>, "apply_real($self, ladder_operators)">(
            "Apply the mapper to the real part of a ladder-operator product.")
        .template method<&apply<E, ComplexVec>, "apply_complex($self, ladder_operators)">(
            "Apply the mapper to a ladder-operator product.")
        .template method<&apply_lincomb<E, RealVec>, "apply_lincomb_real($self, cmpnts, coeffs)">(
            "Apply the mapper to a real linear combination of normal-ordered products.")
        .template method<&apply_lincomb<E, ComplexVec>,
                         "apply_lincomb_complex($self, cmpnts, coeffs)">(
            "Apply the mapper to a complex linear combination of normal-ordered products.")
        .template method<&apply_state<E>, "apply_state($self, state, index)">(
            "Apply the mapper to a fermionic occupation-number state.")
        .pickle()
        .build();
}

}  // namespace

// Each of the four entry points differs only in its Encoding value and name strings; all the
// methods come from mapper_class.
PyTypeObject* jordan_wigner_mapper_class() {
    return mapper_class<Encoding::JordanWigner, "JordanWignerMapper(qubits, mode_ordering=None)">(
        "JordanWignerMapper", "A Jordan--Wigner mapper.");
}
PyTypeObject* bravyi_kitaev_mapper_class() {
    return mapper_class<Encoding::BravyiKitaev, "BravyiKitaevMapper(qubits, mode_ordering=None)">(
        "BravyiKitaevMapper", "A Bravyi--Kitaev mapper.");
}
PyTypeObject* parity_mapper_class() {
    return mapper_class<Encoding::Parity, "ParityMapper(qubits, mode_ordering=None)">(
        "ParityMapper", "A parity mapper.");
}
PyTypeObject* paraparticular_mapper_class() {
    return mapper_class<Encoding::Paraparticular,
                        "ParaparticularMapper(qubits, mode_ordering=None)">(
        "ParaparticularMapper", "A paraparticular mapper.");
}

}  // namespace tovu::py::mappings
