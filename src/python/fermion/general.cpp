// GeneralFermionOperatorArray: raw ladder-operator strings over a mode space, with a string
// capacity that grows (announced by a warning) when a longer string arrives.
#include "python/fermion/general.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "python/bind/class.hpp"
#include "python/bind/host.hpp"
#include "python/bind/index.hpp"
#include "python/container/array.hpp"
#include "python/fermion/ladder_ops.hpp"
#include "tovu/fermion/mode.hpp"
#include "tovu/fermion/op/general/cmpnt_list.hpp"
#include "tovu/fermion/op/general/lincomb.hpp"
#include "tovu/fermion/op/normal/springs.hpp"

namespace tovu::py::fermion {

using tovu::container::coeffs::ComplexVec;
using tovu::container::coeffs::RealVec;
using tovu::fermion::mode::DifferentSpaces;
using tovu::fermion::mode::Modes;
using tovu::fermion::op::check_general_ops;
using tovu::fermion::op::LadderOp;
using tovu::fermion::op::general::CmpntList;
using FermionSprings = tovu::fermion::op::normal::springs::Springs;
namespace wi = tovu::container::word_iters;
namespace glc = tovu::fermion::op::general::lincomb;

namespace {

// Issued before the capacity changes: a filter that turns it into an error fails the call with
// nothing changed.
void warn_growth(std::uint64_t from, std::uint64_t to) {
    // When called from reserve_with_warning, `to` is exactly the required string length, so the
    // message can name it as the operator count of the arriving string.
    warn(PyExc_UserWarning,
         "Increased max_string_len from " + std::to_string(from) + " to " + std::to_string(to) +
             " to fit a fermion string with " + std::to_string(to) +
             " operators. This may copy existing strings. If you know the longest string in "
             "advance, set max_string_len when creating the object to avoid repeated resizing.",
         2);
}

// Traits for the shared array bindings: List is the component type, SpaceError the error for
// mixing mode spaces, and announce_growth turns a RowGrowth reported by the shared code into the
// same warning that reserve_with_warning issues.
struct GeneralOps {
    using List = CmpntList;
    using SpaceError = DifferentSpaces;
    static constexpr container::ArrayDocs docs = {"", "", "", "", "", "", "",
                                                  "", "", "", "", "", "", ""};
    static void announce_growth(const CmpntList&, const wi::RowGrowth& growth) {
        warn_growth(growth.from, growth.to);
    }
};

// Parallel vectors: entry k of modes and entry k of adj together describe operator k of one
// string, in string order, as check_general_ops, push and set take them.
struct Ops {
    std::vector<std::uint64_t> modes;
    std::vector<bool> adj;
};

// Splits the ladder operators into the two parallel vectors, keeping their order; reserving first
// gives each vector a single allocation for the whole string.
Ops ops_of(const std::vector<LadderOp>& ops) {
    Ops out;
    out.modes.reserve(ops.size());
    out.adj.reserve(ops.size());
    for (const LadderOp& op : ops) {
        out.modes.push_back(op.mode);
        out.adj.push_back(op.creation);
    }
    return out;
}

// Grows only when the capacity is too small, so an equal or smaller requirement neither warns nor
// reallocates; for example, capacity 4 and required 6 warns "from 4 to 6" and then reserves 6,
// while required 3 returns at once.
void reserve_with_warning(CmpntList& list, std::uint64_t required, bool warn) {
    if (required <= list.max_string_len()) return;
    if (warn) warn_growth(list.max_string_len(), required);
    list.reserve_string_length(required);
}

// One string per spring, over `modes` or over the count space of one more mode than the largest
// index of the springs; the capacity holds the longest spring.
CmpntList construct(std::optional<Ref<Modes>> modes, std::optional<Count> max_string_len,
                    std::optional<Ref<FermionSprings>> springs) {
    static const FermionSprings no_strings{};
    const FermionSprings& src = springs ? **springs : no_strings;
    // Without explicit modes the space comes from the springs themselves, so every mode they name
    // lies inside it.
    const Modes space = modes ? **modes : Modes::from_count(src.default_n_mode());
    // The capacity starts at max_string_len, or at 0 when it is not given, and is raised to the
    // longest spring. For example, max_string_len=2 with springs of 3 and 5 operators gives 5, so
    // the pushes below never grow the list and never warn.
    std::uint64_t capacity = max_string_len.value_or(0);
    for (std::uint64_t s = 0; s < src.n_string(); ++s)
        capacity = std::max(capacity, src.mode_inds.string_end(s) - src.mode_inds.string_begin(s));
    CmpntList out(space, capacity);
    // All rows are reserved up front, since one row is pushed per spring.
    out.table_mut().reserve_rows(src.n_string());
    tovu::utils::InterruptPoll poll;
    for (std::uint64_t s = 0; s < src.n_string(); ++s) {
        poll.step();
        const Ops ops = ops_of(spring_ops(src, s));
        // Each spring is checked against the space before it is pushed; a failure throws out of
        // construct and the partly filled list is dropped.
        to_py_result(check_general_ops(space, ops.modes, ops.adj));
        out.push(ops.modes, ops.adj);
    }
    return out;
}

std::tuple<std::vector<Count>, std::vector<bool>> cmpnt_get_ops(Ref<CmpntList> self, Index i) {
    // cmpnt_index resolves the Python index against the list length before get reads the row.
    auto [modes, adj] = self->get(container::cmpnt_index(*self, i));
    return {std::move(modes), std::move(adj)};
}

// The operators first, then the index, then the capacity (with the warning).
void set_from_ops(CmpntList& self, Index i, const std::vector<Count>& mode_inds,
                  const std::vector<bool>& adj) {
    // Checking the operators first means an invalid string is refused before any capacity growth
    // or warning happens.
    to_py_result(check_general_ops(self.modes(), mode_inds, adj));
    const auto c = container::cmpnt_index(self, i);
    // The required capacity is the string's operator count, and this path always warns when it has
    // to grow.
    reserve_with_warning(self, mode_inds.size(), true);
    self.set(c, mode_inds, adj);
}

void cmpnt_set_from_ops(Mut<CmpntList> self, Index i, std::vector<Count> mode_inds,
                        std::vector<bool> adj) {
    set_from_ops(*self, i, mode_inds, adj);
}

void cmpnt_set_from_spring(Mut<CmpntList> self, Index i_cmpnt, Ref<FermionSprings> src,
                           Index i_src) {
    // The spring index is resolved against the number of parsed strings before that spring is
    // read.
    const std::uint64_t s = try_py_index(i_src, src->n_string());
    const Ops ops = ops_of(spring_ops(*src, s));
    // Going through set_from_ops gives the same order of checks, growth and warning as
    // cmpnt_set_from_ops.
    set_from_ops(*self, i_cmpnt, ops.modes, ops.adj);
}

// Exposed as _reserve_string_length; passing warn=False grows the capacity silently.
void reserve_string_length(Mut<CmpntList> self, Count required, bool warn) {
    reserve_with_warning(*self, required, warn);
}

CmpntList from_ladder_product(Ref<Modes> modes, std::vector<LadderOp> ops) {
    const Ops split = ops_of(ops);
    to_py_result(check_general_ops(*modes, split.modes, split.adj));
    // The capacity is exactly the number of operators, so the single push fits without growth. The
    // operators are kept as given, not normal-ordered.
    CmpntList out(*modes, split.modes.size());
    out.push(split.modes, split.adj);
    return out;
}

template <class V>
std::tuple<CmpntList, V> lincomb_mul(Ref<CmpntList> lhs_impl, Ref<V> lhs_coeffs,
                                     Ref<CmpntList> rhs_impl, Ref<V> rhs_coeffs) {
    // glc::rmul reads these copies, not the vectors behind lhs_coeffs and rhs_coeffs, while it
    // runs inside released.
    const V lhs = stable_copy(*lhs_coeffs), rhs = stable_copy(*rhs_coeffs);
    // Each pair of strings is concatenated; the result passes through to_py_result, so a failure
    // of rmul becomes a Python error.
    auto terms = to_py_result(released([&] { return glc::rmul(*lhs_impl, lhs, *rhs_impl, rhs); }));
    // The pair is returned as a Python (cmpnts, coeffs) tuple.
    return {std::move(terms.cmpnts), std::move(terms.coeffs)};
}

template <class V>
std::tuple<tovu::fermion::op::normal::CmpntList, V> lincomb_to_normal_order(Ref<CmpntList> cmpnts,
                                                                            Ref<V> coeffs) {
    // The reordering reads this copy of the coefficients while it runs inside released.
    const V values = stable_copy(*coeffs);
    // The result holds normal-ordered components from the normal-order module, not this class's
    // CmpntList.
    auto terms = released([&] { return glc::to_normal_order(*cmpnts, values); });
    return {std::move(terms.cmpnts), std::move(terms.coeffs)};
}

// The mode space is returned as a value, built from self->modes().
Modes modes_of(Ref<CmpntList> self) { return self->modes(); }
Count max_string_len_of(Ref<CmpntList> self) { return self->max_string_len(); }

}  // namespace

// The builder first attaches the constructor, then the shared component, map and term methods,
// then this class's properties and methods, and finally pickling.
PyTypeObject* general_fermion_operator_array_class() {
    ClassBuilder<CmpntList> b("GeneralFermionOperatorArray",
                              "A list of raw, non-normal-ordered fermion ladder-operator products.",
                              Subclass::Yes);
    b.constructor<&construct,
                  "GeneralFermionOperatorArray(modes=None, max_string_len=None, springs=None)">();
    // All three shared bindings take GeneralOps as their traits, so growth inside them warns
    // through announce_growth.
    container::add_cmpnt_protocol<GeneralOps>(b);
    container::add_map_methods<GeneralOps>(b);
    container::add_term_methods<GeneralOps>(b);
    return b
        .property<&modes_of>("modes", "Get the fermionic mode space on which this term is based.")
        .property<&max_string_len_of>("max_string_len",
                                      "Get the number of operators every string can hold.")
        .method<&cmpnt_get_ops, "cmpnt_get_ops($self, i)">(
            "Get the indexed string as (modes, creation flags), in string order.")
        .method<&cmpnt_set_from_ops, "cmpnt_set_from_ops($self, i, mode_inds, adj)">(
            "Set the indexed string from its modes and creation flags, in string order.")
        .method<&cmpnt_set_from_spring, "cmpnt_set_from_spring($self, i_cmpnt, src, i_src)">(
            "Set the indexed string from the indexed parsed spring, operators as written.")
        .method<&reserve_string_length, "_reserve_string_length($self, required, *, warn=True)">(
            "Reserve string storage; internal initial allocations can suppress growth warnings.")
        .static_method<&from_ladder_product, "from_ladder_product(modes, ops)">(
            "Create from a single ladder-operator product, kept as written.")
        .static_method<&lincomb_mul<RealVec>,
                       "lincomb_mul_real(lhs_impl, lhs_coeffs, rhs_impl, rhs_coeffs)">(
            "Multiply lhs by rhs by concatenating every pair of strings.")
        .static_method<&lincomb_mul<ComplexVec>,
                       "lincomb_mul_complex(lhs_impl, lhs_coeffs, rhs_impl, rhs_coeffs)">(
            "Multiply lhs by rhs by concatenating every pair of strings.")
        .static_method<&lincomb_to_normal_order<RealVec>,
                       "lincomb_to_normal_order_real(cmpnts, coeffs)">(
            "Normal-order every string, returning the collected normal-ordered terms.")
        .static_method<&lincomb_to_normal_order<ComplexVec>,
                       "lincomb_to_normal_order_complex(cmpnts, coeffs)">(
            "Normal-order every string, returning the collected normal-ordered terms.")
        .pickle()
        .build();
}

}  // namespace tovu::py::fermion
