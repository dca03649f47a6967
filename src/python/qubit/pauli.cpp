// QubitPauliArray: Pauli strings in symplectic form over a qubit register.
#include "python/qubit/pauli.hpp"

#include "python/bind/class.hpp"
#include "python/bind/host.hpp"
#include "python/bind/index.hpp"
#include "python/bind/path.hpp"
#include "python/container/array.hpp"
#include "python/qubit/on_states.hpp"
#include "python/qubit/pauli_products.hpp"
#include "python/qubit/pauli_sort.hpp"
#include "python/qubit/pauli_symplectic.hpp"
#include "python/qubit/register.hpp"
#include "tovu/container/coeffs/traits.hpp"
#include "tovu/qubit/pauli/cmpnt_list.hpp"
#include "tovu/qubit/pauli/file.hpp"
#include "tovu/qubit/pauli/text_terms.hpp"
#include "tovu/qubit/traits.hpp"

namespace tovu::py::qubit {

using tovu::container::coeffs::ComplexSign;
using tovu::container::coeffs::ComplexSignVec;
using tovu::qubit::mode::PauliMatrix;
using tovu::qubit::mode::Qubits;
using tovu::qubit::pauli::CmpntList;
using PauliSprings = tovu::qubit::pauli::springs::Springs;

namespace {

// Traits bundle for the generic array helpers; unlike the fermion states it has no Space type and
// no state docs, and the constructor is added directly by qubit_pauli_array_class.
struct PauliArray {
    using List = CmpntList;
    using SpaceError = tovu::qubit::mode::DifferentQubits;
    static constexpr container::ArrayDocs docs = {
        .resize =
            "Set the number of Pauli strings in `self`.\nErases elements if the new size is "
            "less than the current size.",
        .append_clear = "Append an identity string to the end of `self`",
        .cmpnt_clear = "Set the indexed cmpnt to the identity string.",
        .cmpnt_copy_internal =
            "Perform a copy from the `i_src` cmpnt into the `i_dst` cmpnt of "
            "`self`.",
        .cmpnt_copy_external =
            "Perform a copy from the `i_src` cmpnt of `src` into the `i_dst` "
            "cmpnt of `self`.",
        .cmpnt_equal = "Return whether the two referenced cmpnts are equal.",
        .cmpnts_clone =
            "Take the indexed cmpnts of `self` and write them contiguously to a new "
            "instance.",
        .cmpnts_eq = "Determine equality of the two slices.",
        .cmpnt_to_string = "Get the string representation of the indexed cmpnt.",
        .refresh_map = "Clear and repopulate the map to reflect the current contents of `self`.",
        .mapped_insert = "Insert into `self` using the map to ensure uniqueness.",
        .mapped_lookup =
            "Find the index in `self` corresponding to the cmpnt indexed in `other` "
            "if it exists, else return None.",
        .mapped_remove =
            "Find the element indexed in `other` in `self` and if it exists, remove "
            "it by swap remove.",
        .mapped_equal =
            "Determine equality of `self` with another, order of contents "
            "insignificant.",
    };
};

// The list of the parsed strings (with their phases), on `qubits` or on the smallest count
// register that holds every index of the text.
std::pair<CmpntList, ComplexSignVec> from_springs(const std::optional<Ref<Qubits>>& qubits,
                                                  const std::optional<Ref<PauliSprings>>& springs) {
    // A static empty collection stands in for springs=None, so both paths below always get
    // something to parse.
    static const PauliSprings no_strings{};
    const PauliSprings& src = springs ? **springs : no_strings;
    // Without qubits the default-register path is taken; its result is not wrapped in
    // to_py_result, so this path has no error to raise.
    if (!qubits) return CmpntList::from_springs_default(src);
    // With an explicit register the core may refuse the springs, and the refusal becomes a Python
    // exception.
    return to_py_result(CmpntList::from_springs(**qubits, src));
}

// Every phase must be 1: the first that is not fails as a conversion to Unity.
CmpntList construct(std::optional<Ref<Qubits>> qubits, std::optional<Ref<PauliSprings>> springs) {
    using tovu::container::coeffs::NumRepr;
    using tovu::container::coeffs::Unity;
    // Parses exactly as with_phases does, then keeps the strings only once every phase has been
    // checked.
    auto [list, phases] = from_springs(qubits, springs);
    for (std::uint64_t i = 0; i < phases.len(); ++i) {
        // The converted value is discarded; the call is kept only for its error, so a string whose
        // phase is not 1 aborts the constructor.
        to_py_result(NumRepr<Unity>::try_represent_any(phases.get_unchecked(i)));
    }
    // std::move is needed because a structured binding is not moved implicitly on return.
    return std::move(list);
}

std::tuple<CmpntList, ComplexSignVec> with_phases(std::optional<Ref<Qubits>> qubits,
                                                  std::optional<Ref<PauliSprings>> springs) {
    auto [list, phases] = from_springs(qubits, springs);
    return {std::move(list), std::move(phases)};
}

// The terms of a whole text in one call: distinct strings with non-zero coefficients and their
// map. The text's bytes belong to the str, which the argument holds for the call, so the core
// reads them with the interpreter lock released.
std::tuple<CmpntList, tovu::container::Map, tovu::container::coeffs::ComplexVec> terms_from_text(
    Str text, std::optional<Ref<Qubits>> qubits) {
    // The register is copied into a local optional before the lock is released, so the released
    // core call uses that copy.
    std::optional<Qubits> space;
    if (qubits) space = **qubits;
    auto terms = to_py_result(
        released([&] { return tovu::qubit::pauli::text_terms::read_terms(text.utf8, space); }));
    // Returned as (strings, map, coefficients), an order that differs from the mappers' (strings,
    // coefficients, map).
    return {std::move(terms.cmpnts), std::move(terms.map), std::move(terms.coeffs)};
}

// Converts a Python qubit index against n_qubit through try_py_index before it reaches the
// _unchecked accessors below.
std::uint64_t qubit_index(const CmpntList& list, Index i) {
    return try_py_index(i, list.n_qubit());
}

void cmpnt_set_pauli(Mut<CmpntList> self, Index i_cmpnt, Index i_qubit, Ref<PauliMatrix> pauli) {
    // The component index is converted before the qubit index, so when both are bad the component
    // error is the one raised.
    const auto i = container::cmpnt_index(*self, i_cmpnt);
    self->set_pauli_unchecked(i, qubit_index(*self, i_qubit), *pauli);
}

PauliMatrix cmpnt_get_pauli(Ref<CmpntList> self, Index i_cmpnt, Index i_qubit) {
    const auto i = container::cmpnt_index(*self, i_cmpnt);
    return self->get_pauli_unchecked(i, qubit_index(*self, i_qubit));
}

void cmpnt_set_from_list(Mut<CmpntList> self, Index i, std::vector<Ref<PauliMatrix>> paulis) {
    const auto c = container::cmpnt_index(*self, i);
    // The Refs are unwrapped into plain values so assign_vec sees an ordinary vector; assign_vec
    // decides what lengths it accepts.
    std::vector<PauliMatrix> values;
    values.reserve(paulis.size());
    for (const auto& p : paulis) values.push_back(*p);
    to_py_result(self->assign_vec(c, values));
}

// Keys are positions (non-negative ints), values PauliMatrix members.
void cmpnt_set_from_dict(Mut<CmpntList> self, Index i, Dict paulis) {
    const auto c = container::cmpnt_index(*self, i);
    // A key's __index__ may change the dict: the entries are converted as they were passed.
    const auto items = paulis.items();
    std::vector<std::pair<std::uint64_t, PauliMatrix>> entries;
    entries.reserve(items.size());
    for (const auto& [key, value] : items) {
        // Each key is converted with to_count, and "paulis" labels any conversion error.
        const Count position = to_count(key.get(), "paulis");
        // Each value must convert to a PauliMatrix; any other value raises under the same label.
        entries.emplace_back(position, *Arg<Ref<PauliMatrix>>::convert(value.get(), "paulis"));
    }
    // Any error assign_map returns for these positions is raised through to_py_result.
    to_py_result(self->assign_map(c, entries));
}

ComplexSign cmpnt_set_from_spring(Mut<CmpntList> self, Index i, Ref<PauliSprings> src,
                                  Count i_src) {
    const auto c = container::cmpnt_index(*self, i);
    // i_src is unsigned and compared with the number of parsed strings, so no index counts from
    // the end.
    if (i_src >= src->n_string()) raise_index_error(i_src, src->n_string());
    // The phase set_spring returns for that string is handed back to the caller.
    return to_py_result(self->set_spring(c, *src, i_src));
}

std::vector<PauliMatrix> cmpnt_get_list(Ref<CmpntList> self, Index i) {
    return self->get_pauli_vec(container::cmpnt_index(*self, i));
}

DictOf<Count, PauliMatrix> cmpnt_get_dict(Ref<CmpntList> self, Index i) {
    // The dict holds whatever positions get_pauli_map yields, in its order.
    DictOf<Count, PauliMatrix> out;
    for (const auto& [k, p] : self->get_pauli_map(container::cmpnt_index(*self, i)))
        out.items.emplace_back(k, p);
    return out;
}

Owned to_dict(Ref<CmpntList> self) {
    // Produces the {"qubits", "cmpnts"} shape that from_dict reads back.
    Owned inds(to_py(self->qubits().inds()));
    Owned text(to_py(tovu::container::word_iters::display(*self)));
    // The O format takes new references, so the two Owned locals still release their own on
    // return.
    return Owned(check(Py_BuildValue("{sOsO}", "qubits", inds.get(), "cmpnts", text.get())));
}

// The value under `key`, held for the call; a missing key is ValueError, and an exception raised
// while looking (a key's own __eq__) propagates as it is.
Owned dict_value(const Dict& dict, const char* key) {
    // PyDict_GetItemWithError returns a borrowed pointer and separates a missing key (null, no
    // error) from a failed lookup (null, error set).
    PyObject* value =
        PyDict_GetItemWithError(dict.obj, Owned(check(PyUnicode_FromString(key))).get());
    if (value == nullptr) {
        if (PyErr_Occurred()) throw ErrorAlreadySet{};
        throw_error(PyExc_ValueError, std::string("missing '") + key + "' key");
    }
    return Owned::borrow(value);
}

// {"qubits": [qubit numbers], "cmpnts": text}; phases of coincident indices are dropped.
CmpntList from_dict(Dict dict) {
    // The qubits key is read and turned into a register before the cmpnts key is looked up, so an
    // empty dict reports the missing 'qubits' key.
    const Owned qubits_obj = dict_value(dict, "qubits");
    auto qubits = to_py_result(
        Qubits::from_inds(Arg<std::vector<Count>>::convert(qubits_obj.get(), "qubits")));
    const Owned cmpnts_obj = dict_value(dict, "cmpnts");
    const Str text = to_str(cmpnts_obj.get(), "cmpnts");
    // The text is parsed into springs first; a parse failure is raised before the register is
    // combined with it.
    auto springs = to_py_result(tovu::cmpnt::springs::from_str<PauliSprings>(text.utf8));
    return to_py_result(CmpntList::from_springs(std::move(qubits), springs)).first;
}

// File-system failures are OSError (FileNotFoundError, IsADirectoryError, ... by the error
// number) naming the path as given; a failed read or write also keeps its own text. Malformed
// content is ValueError.
[[noreturn]] void raise_io(const tovu::utils::io::IoError& error, const Path& path) {
    using What = tovu::utils::io::IoError::What;
    // A failed open carries no message of its own, only its errno and the path.
    if (error.what == What::Open) raise_os_error(error.os_errno, {}, path);
    // A read or write failure with a non-zero errno becomes an OSError that also keeps the core's
    // text.
    if ((error.what == What::Read || error.what == What::Write) && error.os_errno != 0)
        raise_os_error(error.os_errno, error.display(), path);
    // Every remaining case, including a read or write failure with errno 0, is raised by
    // ErrorToException.
    ErrorToException::raise(error);
}

void save_to_file(Ref<CmpntList> self, Path path) {
    // The file is written with the interpreter lock released; the path is passed as bytes.
    const auto ok =
        released([&] { return tovu::qubit::pauli::file::save_to_file(*self, path.bytes); });
    if (!ok) raise_io(ok.error(), path);
}

CmpntList load_from_file(Path path) {
    auto list = released([&] { return tovu::qubit::pauli::file::load_from_file(path.bytes); });
    if (!list) raise_io(list.error(), path);
    // The loaded list is moved out of the result instead of copied.
    return std::move(*list);
}

}  // namespace

void add_lincomb_methods(ClassBuilder<CmpntList>& b);     // pauli_lincomb.cpp
void add_clifford_methods(ClassBuilder<CmpntList>& b);    // pauli_clifford.cpp
void add_canonical_methods(ClassBuilder<CmpntList>& b);   // pauli_canonical.cpp
void add_projection_methods(ClassBuilder<CmpntList>& b);  // pauli_projections.cpp
void add_grouping_methods(ClassBuilder<CmpntList>& b);    // pauli_grouping.cpp

// Method groups are added in sequence onto one builder, and the chained methods below are added
// after all of them.
PyTypeObject* qubit_pauli_array_class() {
    ClassBuilder<CmpntList> b("QubitPauliArray", "A list of Pauli strings", Subclass::Yes);
    // This constructor refuses any string whose phase is not 1; with_phases is the way to keep
    // those phases.
    b.constructor<&construct, "QubitPauliArray(qubits=None, springs=None)">();
    container::add_cmpnt_protocol<PauliArray>(b);
    container::add_map_methods<PauliArray>(b);
    container::add_term_methods<PauliArray>(b);
    add_register_methods(b);
    add_product_methods(b);
    add_sort_methods(b);
    add_lincomb_methods(b);
    add_on_states_methods(b);
    add_clifford_methods(b);
    add_canonical_methods(b);
    add_projection_methods(b);
    add_grouping_methods(b);
    add_symplectic_methods(b);
    // The dict and file methods at the end of this chain round-trip through to_dict/from_dict and
    // save_to_file/load_from_file.
    return b
        .static_method<&with_phases, "with_phases(qubits, springs)">(
            "Get a new instance and the phases associated with coincidentally-indexed Paulis in "
            "the input springs.")
        .static_method<&terms_from_text, "terms_from_text(text, qubits)">(
            "Read the terms of a text '(c, X0 Y1), ...': a new instance (on `qubits`, or on the "
            "smallest count register that holds every index written), its map and the "
            "coefficients, with the phases of repeated qubits folded in, equal strings summed "
            "in order of first appearance and exact zeros removed.")
        .method<&cmpnt_set_pauli, "cmpnt_set_pauli($self, i_cmpnt, i_qubit, pauli)">(
            "Set the Pauli matrix on a single qubit.")
        .method<&cmpnt_get_pauli, "cmpnt_get_pauli($self, i_cmpnt, i_qubit)">(
            "Get the Pauli matrix on a single qubit.")
        .method<&cmpnt_set_from_list, "cmpnt_set_from_list($self, i, paulis)">(
            "Set the indexed cmpnt to the given sequence of pauli matrices.\nErrors if length of "
            "`paulis` is greater than the number of qubits,\nand pads the upper indices with I in "
            "the case that the length of `paulis` is smaller.")
        .method<&cmpnt_set_from_dict, "cmpnt_set_from_dict($self, i, paulis)">(
            "Set the indexed cmpnt with the given dict mapping qubit indices to pauli "
            "matrices.\nAll qubit indices which do not appear in the key set of `paulis` is set "
            "to I.")
        .method<&cmpnt_set_from_spring, "cmpnt_set_from_spring($self, i, src, i_src)">(
            "Set the indexed cmpnt with the indexed spring.")
        .method<&cmpnt_get_list, "cmpnt_get_list($self, i)">(
            "Get the indexed cmpnt as a list of pauli matrices.")
        .method<&cmpnt_get_dict, "cmpnt_get_dict($self, i)">(
            "Get the indexed cmpnt as a dict from qubit indices to pauli matrices.")
        .method<&to_dict, "to_dict($self)">("")
        .static_method<&from_dict, "from_dict(dict)">("")
        .method<&save_to_file, "save_to_file($self, path)">("Save in binary format")
        .static_method<&load_from_file, "load_from_file(path)">("Load from binary format file")
        .pickle()
        .build();
}

}  // namespace tovu::py::qubit
