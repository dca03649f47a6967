// NormalFermionOperatorArray: normal-ordered ladder-operator products over a mode space.
#include "python/fermion/normal.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "python/bind/class.hpp"
#include "python/bind/index.hpp"
#include "python/container/array.hpp"
#include "python/container/state_array.hpp"
#include "python/fermion/ladder_ops.hpp"
#include "tovu/fermion/mode.hpp"
#include "tovu/fermion/op/normal/cmpnt_list.hpp"
#include "tovu/fermion/op/normal/springs.hpp"

namespace tovu::py::fermion {

using tovu::container::coeffs::RealVec;
using tovu::container::coeffs::SignVec;
using tovu::fermion::mode::Modes;
using tovu::fermion::op::normal::CmpntList;
using tovu::fermion::op::normal::Half;
using FermionSprings = tovu::fermion::op::normal::springs::Springs;
namespace wi = tovu::container::word_iters;

// Each of these adds one group of methods to the same builder, and each is called once in
// normal_fermion_operator_array_class below.
void add_normal_product_methods(ClassBuilder<CmpntList>& b);    // normal_products.cpp
void add_normal_lincomb_methods(ClassBuilder<CmpntList>& b);    // normal_lincomb.cpp
void add_normal_integrals_methods(ClassBuilder<CmpntList>& b);  // normal_integrals.cpp
void add_normal_on_states_methods(ClassBuilder<CmpntList>& b);  // normal_on_states.cpp

// normal_to_general.cpp
void add_normal_to_general_methods(ClassBuilder<CmpntList>& b);

namespace {

// Traits handed to the generic container helpers: List names the stored type, SpaceError the error
// type for mismatched mode spaces, and docs the docstrings of the generic methods.
struct NormalOps {
    using List = CmpntList;
    using SpaceError = tovu::fermion::mode::DifferentSpaces;
    // Only the text differs per array kind; the mapped_* entries describe methods that keep a
    // component-to-index map in step with the list, which refresh_map rebuilds from scratch.
    static constexpr container::ArrayDocs docs = {
        .resize =
            "Set the number of normal-ordered products in `self`.\nErases elements if the new "
            "size is less than the current size.",
        .append_clear = "Append an identity operator to the end of `self`.",
        .cmpnt_clear = "Set the indexed cmpnt to the identity operator.",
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
};

// The single normal-ordered component with coefficient exactly +1 that spring i of `src` equals;
// any other expansion (a sign, several terms, none) is refused.
CmpntList spring_component(const Modes& modes, const FermionSprings& src, std::uint64_t i) {
    // Reads the ladder operators of spring i from src, ready to be normal-ordered against `modes`.
    const auto ops = spring_ops(src, i);
    // Normal ordering may give no terms, one term, or several terms, each with a signed
    // coefficient; to_py_result unwraps the result.
    auto terms = to_py_result(tovu::fermion::op::normal_order_product(modes, ops));
    // The length is tested first, so get_unchecked(0) never reads an empty list. For example, a_0
    // a+_0 orders to 1 - a+_0 a_0, which is two terms and is refused; a+_1 a+_0 orders to -a+_0
    // a+_1, which is refused for its sign.
    if (terms.cmpnts.len() != 1 || terms.coeffs.get_unchecked(0) != 1.0) {
        throw_error(PyExc_ValueError,
                    "Fermion string does not normal-order to exactly one positive component");
    }
    // Callers read only row 0 of this one-row list.
    return std::move(terms.cmpnts);
}

// One component per spring, over `modes` or over the count space of one more mode than the
// largest index of the springs.
CmpntList construct(std::optional<Ref<Modes>> modes, std::optional<Ref<FermionSprings>> springs) {
    // With no springs given, src refers to this empty set, so n_string() is zero and the loop adds
    // nothing.
    static const FermionSprings no_strings{};
    const FermionSprings& src = springs ? **springs : no_strings;
    // The mode space is fixed before any spring is read, because every spring is normal-ordered
    // against out.modes().
    CmpntList out(modes ? **modes : Modes::from_count(src.default_n_mode()));
    // Reserves one row per spring up front; each spring adds exactly one row or raises.
    out.table_mut().reserve_rows(src.n_string());
    // Polled once per spring, so a long conversion can be interrupted.
    tovu::utils::InterruptPoll poll;
    for (std::uint64_t s = 0; s < src.n_string(); ++s) {
        poll.step();
        // If a spring fails its check, the exception leaves the loop and discards out along with
        // the rows already pushed.
        const CmpntList one = spring_component(out.modes(), src, s);
        // Appends the single row of `one` as raw 64-bit words; this relies on `one` having been
        // built on the same modes as out.
        wi::push_u64it(out, wi::elem_u64it(one, 0));
    }
    // There is one row per spring, in spring order, so row s of the result comes from spring s.
    return out;
}

// The spring is checked (its index, its modes, its expansion) before the component index.
void cmpnt_set_from_spring(Mut<CmpntList> self, Index i_cmpnt, Ref<FermionSprings> src,
                           Index i_src) {
    // The spring index is checked against src->n_string() before anything is read from src.
    const std::uint64_t s = try_py_index(i_src, src->n_string());
    const CmpntList one = spring_component(self->modes(), *src, s);
    // The component index is resolved only after the spring has converted, so a bad spring reports
    // its own error even when i_cmpnt is also out of range.
    const auto c = container::cmpnt_index(*self, i_cmpnt);
    // Copies each word of the new row over the old one, replacing the component in place.
    std::ranges::copy(wi::elem_u64it(one, 0), self->table_mut().row_mut(c).begin());
}

// Unlike construct, this accepts any sign and any number of terms, and returns them with their
// coefficients.
std::tuple<CmpntList, RealVec> from_ladder_product(Ref<Modes> modes,
                                                   std::vector<tovu::fermion::op::LadderOp> ops) {
    auto terms = to_py_result(tovu::fermion::op::normal_order_product(*modes, ops));
    return {std::move(terms.cmpnts), std::move(terms.coeffs)};
}

Modes modes_of(Ref<CmpntList> self) { return self->modes(); }

// Every mode argument is checked here against n_mode, so the *_unchecked calls below only ever see
// valid modes.
std::uint64_t mode_index(const CmpntList& list, Index i) { return try_py_index(i, list.n_mode()); }

template <Half H>
bool cmpnt_get(Ref<CmpntList> self, Index i_cmpnt, Index i_mode) {
    // The component index is resolved first, then the mode; either one out of range raises before
    // anything is read.
    const auto i = container::cmpnt_index(*self, i_cmpnt);
    return self->get_unchecked(i, H, mode_index(*self, i_mode));
}

template <Half H>
void cmpnt_set(Mut<CmpntList> self, Index i_cmpnt, Index i_mode, bool value) {
    const auto i = container::cmpnt_index(*self, i_cmpnt);
    // Changes one flag in one half only; the other half is untouched, so a mode may carry both
    // operators, as in a+_2 a_2.
    self->set_unchecked(i, H, mode_index(*self, i_mode), value);
}

std::tuple<std::vector<Count>, std::vector<Count>> cmpnt_get_sets(Ref<CmpntList> self, Index i) {
    const auto c = container::cmpnt_index(*self, i);
    // The creation half comes first in the tuple, matching the (cre, ann) argument order of
    // cmpnt_set_from_sets.
    return {self->to_set(c, Half::Cre), self->to_set(c, Half::Ann)};
}

// The component is cleared, then each half assigned in turn: a mode beyond the space stops there,
// leaving the halves assigned so far.
void cmpnt_set_from_sets(Mut<CmpntList> self, Index i, PositionSet cre, PositionSet ann) {
    const auto c = container::cmpnt_index(*self, i);
    // Clearing first makes the given sets replace the old contents rather than merge with them.
    self->table_mut().clear_row(c);
    to_py_result(self->assign_set(c, Half::Cre, cre.items));
    to_py_result(self->assign_set(c, Half::Ann, ann.items));
}

void cmpnt_set_from_lists(Mut<CmpntList> self, Index i, std::vector<bool> cre,
                          std::vector<bool> ann) {
    const auto c = container::cmpnt_index(*self, i);
    // Both bool lists are packed into flag spans before clear_row, so the row is cleared only once
    // both have been built.
    const Flags cre_flags(cre), ann_flags(ann);
    // As in cmpnt_set_from_sets, the halves are written in turn after the clear, creation first.
    self->table_mut().clear_row(c);
    to_py_result(self->assign_vec(c, Half::Cre, cre_flags.span()));
    to_py_result(self->assign_vec(c, Half::Ann, ann_flags.span()));
}

Count cmpnt_count_n_body(Ref<CmpntList> self, Index i) {
    // For example, a+_0 a+_1 a_2 has three ladder operators, so its order is 1 after rounding
    // down.
    return self->count_n_body(container::cmpnt_index(*self, i));
}

std::int64_t cmpnt_particle_number_change(Ref<CmpntList> self, Index i) {
    // Signed: the creators add and the annihilators subtract, so a+_0 a+_1 a_2 gives +1 and a_3
    // gives -1.
    return self->particle_number_change(container::cmpnt_index(*self, i));
}

// Changes self in place. For example, the adjoint of a+_0 a+_1 is a_1 a_0, which normal-orders to
// -a_0 a_1, so that component contributes the sign -1.
SignVec dagger_get_signs(Mut<CmpntList> self) { return self->dagger(); }

// Only a count space widens: its modes keep their numbers in the wider space.
CmpntList widened(Ref<CmpntList> self, Count n_mode) {
    if (!std::holds_alternative<tovu::fermion::mode::CountKind>(self->modes().kind()))
        throw_error(PyExc_ValueError, "Only products on a count of modes can be widened.");
    // An equal n_mode is accepted and gives a copy of the same size; for example, 4 modes widen to
    // 6 but not to 3.
    if (n_mode < self->n_mode()) {
        throw_error(PyExc_ValueError, "Cannot widen " + std::to_string(self->n_mode()) +
                                          " modes to " + std::to_string(n_mode) + ".");
    }
    // Returns a new list and leaves self on its original space.
    return self->widened(n_mode);
}

}  // namespace

PyTypeObject* normal_fermion_operator_array_class() {
    // Subclass::Yes lets Python subclass this array, unlike Modes.
    ClassBuilder<CmpntList> b("NormalFermionOperatorArray",
                              "A list of normal-ordered fermion ladder-operator products.",
                              Subclass::Yes);
    // Both arguments are optional; construct decides the space and rows for each absence.
    b.constructor<&construct, "NormalFermionOperatorArray(modes=None, springs=None)">();
    // The generic component, map and term protocols are registered first, driven by NormalOps; the
    // groups specific to this type follow.
    container::add_cmpnt_protocol<NormalOps>(b);
    container::add_map_methods<NormalOps>(b);
    container::add_term_methods<NormalOps>(b);
    add_normal_product_methods(b);
    add_normal_lincomb_methods(b);
    add_normal_integrals_methods(b);
    add_normal_on_states_methods(b);
    add_normal_to_general_methods(b);
    return b
        .property<&modes_of>("modes", "Get the fermionic mode space on which this term is based.")
        .method<&cmpnt_get<Half::Cre>, "cmpnt_get_cre($self, i_cmpnt, i_mode)">(
            "Get whether the indexed mode carries a creation operator.")
        .method<&cmpnt_get<Half::Ann>, "cmpnt_get_ann($self, i_cmpnt, i_mode)">(
            "Get whether the indexed mode carries an annihilation operator.")
        .method<&cmpnt_set<Half::Cre>, "cmpnt_set_cre($self, i_cmpnt, i_mode, value)">(
            "Set whether the indexed mode carries a creation operator.")
        .method<&cmpnt_set<Half::Ann>, "cmpnt_set_ann($self, i_cmpnt, i_mode, value)">(
            "Set whether the indexed mode carries an annihilation operator.")
        .method<&cmpnt_get_sets, "cmpnt_get_sets($self, i)">(
            "Get the indexed cmpnt as (creation modes, annihilation modes), each ascending.")
        .method<&cmpnt_set_from_sets, "cmpnt_set_from_sets($self, i, cre, ann)">(
            "Set the indexed cmpnt from the sets of creation and annihilation mode indices.")
        .method<&cmpnt_set_from_lists, "cmpnt_set_from_lists($self, i, cre, ann)">(
            "Set the indexed cmpnt from lists of creation and annihilation flags, mode 0 first.")
        .method<&cmpnt_count_n_body, "cmpnt_count_n_body($self, i)">(
            "Get the n-body order of the indexed cmpnt: half its number of ladder operators, "
            "rounded down.")
        .method<&cmpnt_particle_number_change, "cmpnt_particle_number_change($self, i)">(
            "Get the change in particle number that the indexed cmpnt makes.")
        .method<&cmpnt_set_from_spring, "cmpnt_set_from_spring($self, i_cmpnt, src, i_src)">(
            "Set the indexed cmpnt from the indexed parsed spring, normal-ordered; it must be "
            "exactly one positive product.")
        .static_method<&from_ladder_product, "from_ladder_product(modes, ops)">(
            "Create from a single arbitrary ladder-operator product, returning normal-ordered "
            "terms.")
        .method<&dagger_get_signs, "dagger_get_signs($self)">(
            "Replace every cmpnt by its adjoint in normal order and return the signs picked up.")
        .method<&widened, "widened($self, n_mode)">(
            "Create a copy on the count space of `n_mode` modes, every product unchanged.")
        .pickle()
        .build();
}

}  // namespace tovu::py::fermion
