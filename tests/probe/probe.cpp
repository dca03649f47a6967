// `_tovu_probe`: a test-only extension with one class whose methods take every kind of argument
// the binding toolkit offers, so the toolkit's conversions, binding rules, borrows and error
// mapping are tested directly, independently of any one class of `_tovu`.
#include <numeric>

#include "../common/grow_list.hpp"
#include "python/bind/class.hpp"
#include "python/bind/host.hpp"
#include "python/bind/index.hpp"
#include "python/bind/numpy.hpp"
#include "python/container/array.hpp"
#include "tovu/utils/interrupt.hpp"

namespace tovu::py::probe {
namespace {

// Equality compares items only, so a fake_len set on one side does not make two probes unequal.
struct Probe {
    std::vector<std::int64_t> items;
    std::optional<std::uint64_t> fake_len;
    bool operator==(const Probe& other) const { return items == other.items; }
};

// A core-style error of either kind, to check the mapping to Python exceptions.
struct ProbeError {
    ErrorKind error_kind;
    ErrorKind kind() const { return error_kind; }
    std::string display() const { return "probe error"; }
};

Probe make(Count n) { return Probe{std::vector<std::int64_t>(n, 0), std::nullopt}; }

// The constructor refuses 13 items with a core error, which must become the exception.
Result<Probe, ProbeError> construct(Count n, Index fill) {
    if (n == 13) return unexpected(ProbeError{ErrorKind::Value});
    // A probe of n items, each equal to fill.
    return Probe{std::vector<std::int64_t>(n, fill), std::nullopt};
}

Owned kinds(Ref<Probe>, Index index, Count count, bool flag, double real, Complex cplx,
            std::vector<Index> seq, std::optional<Count> opt, bool kw) {
    // In the format below, N takes over the new references from to_py(flag) and to_py(cplx), while
    // O adds references, so seq_list and opt_obj stay owned here and are released on return.
    Owned seq_list(to_py(std::move(seq)));
    Owned opt_obj(to_py(opt));
    return Owned(check(Py_BuildValue(
        "(LKNdNOOO)", static_cast<long long>(index), static_cast<unsigned long long>(count),
        to_py(flag), real, to_py(cplx), seq_list.get(), opt_obj.get(), kw ? Py_True : Py_False)));
}

std::string text(Ref<Probe>, Str s) { return std::string(s.utf8); }
Count dict_len(Ref<Probe>, Dict d) { return static_cast<Count>(PyDict_Size(d.obj)); }

std::vector<Index> slice_positions(Ref<Probe>, Slice slice, Count len) {
    // slice_range resolves the slice against len; r.at(k) is the k-th position it selects, in
    // slice order.
    const SliceRange r = slice_range(slice, len);
    std::vector<Index> out;
    for (Py_ssize_t k = 0; k < r.length; ++k) out.push_back(static_cast<Index>(r.at(k)));
    return out;
}

// What every argument pointing at a Python object still shows after the last argument's
// conversion, which may run Python code that drops every other reference to those objects.
Owned held(Ref<Probe>, std::vector<Str> texts, std::vector<Any> objects, std::vector<Dict> dicts,
           std::vector<Slice> slices, std::vector<Ref<Probe>> probes, Index) {
    std::vector<std::string> text_values;
    for (const Str& s : texts) text_values.emplace_back(s.utf8);
    Owned object_list(check(PyList_New(0)));
    for (const Any& a : objects)
        if (PyList_Append(object_list.get(), a.obj) < 0) throw ErrorAlreadySet{};
    std::vector<Count> dict_sizes;
    for (const Dict& d : dicts) dict_sizes.push_back(static_cast<Count>(PyDict_Size(d.obj)));
    std::vector<Count> slice_lengths;
    for (const Slice& s : slices)
        slice_lengths.push_back(static_cast<Count>(slice_range(s, 10).length));
    std::vector<Count> probe_sizes;
    for (const Ref<Probe>& p : probes) probe_sizes.push_back(p->items.size());
    Owned t(to_py(std::move(text_values)));
    Owned d(to_py(std::move(dict_sizes)));
    Owned s(to_py(std::move(slice_lengths)));
    Owned p(to_py(std::move(probe_sizes)));
    // PyTuple_Pack takes its own references, so the five Owned locals can release theirs on
    // return.
    return Owned(check(PyTuple_Pack(5, t.get(), object_list.get(), d.get(), s.get(), p.get())));
}

// A binding-layer error whose text is the first `cut` bytes of `message` (a cut inside a
// multi-byte character leaves bytes that are no UTF-8 text).
void fail_with(Ref<Probe>, Str message, Count cut) {
    // substr clamps the count, so a cut past the end keeps the whole message.
    throw_error(PyExc_ValueError, std::string(message.utf8.substr(0, cut)));
}

// The shape of the component comparisons: two indices and an object.
bool touch(Ref<Probe>, Index i_lhs, Ref<Probe>, Index i_rhs) { return i_lhs == i_rhs; }

// Only items are copied; the destination's fake_len is left as it was.
void copy_from(Mut<Probe> self, Ref<Probe> src) { self->items = src->items; }
void fill_into(Ref<Probe> self, Mut<Probe> out) { out->items = self->items; }
// Compares the underlying Python objects, i.e. identity rather than equality of items.
bool same_as(Ref<Probe> self, Ref<Probe> other) { return self.object() == other.object(); }

void push_all(Mut<Probe> self, std::vector<Index> values) {
    self->items.insert(self->items.end(), values.begin(), values.end());
}

// The index is normalised against the current item count before it is returned.
Count index(Ref<Probe> self, Index i) { return try_py_index(i, self->items.size()); }
std::vector<Count> indices(Ref<Probe> self, std::vector<Index> inds) {
    return try_py_indices(inds, self->items.size());
}

Result<Count, ProbeError> fail(Ref<Probe>, bool as_index_error) {
    return unexpected(ProbeError{as_index_error ? ErrorKind::Index : ErrorKind::Value});
}
// The error carries the index, the count and the component dimension.
Result<void, tovu::container::OutOfBounds> out_of_bounds(Ref<Probe>, Count i, Count n) {
    return unexpected(tovu::container::OutOfBounds{i, n, tovu::container::Dimension::Cmpnt});
}

// The condition can never hold, so every call fails the assertion.
void broken(Ref<Probe>) { TOVU_ASSERT(1 + 1 == 3); }

double sum_array(Array1D<double> source) {
    const auto view = source.view();
    double total = 0.0;
    for (npy_intp i = 0; i < view.len; ++i) total += view[i];
    return total;
}

// Row-major n-by-n bytes with ones at i*n+i; for n = 3 those are offsets 0, 4 and 8. n = 0 gives
// an empty array.
Owned eye(Count n) {
    std::vector<std::uint8_t> values(n * n, 0);
    for (Count i = 0; i < n; ++i) values[i * n + i] = 1;
    return new_array_2d(values.data(), static_cast<npy_intp>(n), static_cast<npy_intp>(n));
}

// Every kind of container result at once.
std::tuple<std::vector<Count>, SetOf<Count>, DictOf<Count, std::string>, std::pair<bool, double>>
containers(Ref<Probe> self) {
    std::vector<Count> items(self->items.begin(), self->items.end());
    DictOf<Count, std::string> dict;
    // Each item maps to its decimal text, e.g. 7 to "7".
    for (const Count i : items) dict.items.emplace_back(i, std::to_string(i));
    // The pair reports whether the probe is empty, alongside a fixed 0.5.
    return {items, SetOf<Count>{items}, std::move(dict), {items.empty(), 0.5}};
}

void set_fake_len(Mut<Probe> self, Count n) { self->fake_len = n; }
// Once set_fake_len is called, len() answers that number while size still counts items, so the two
// can disagree.
Count probe_len(Ref<Probe> self) { return self->fake_len.value_or(self->items.size()); }
Count size(Ref<Probe> self) { return self->items.size(); }

Index get_item(Ref<Probe> self, Index i) {
    // The index is normalised first, so negative indices count from the end before the vector is
    // subscripted.
    return self->items[try_py_index(i, self->items.size())];
}
void set_item(Mut<Probe> self, Index i, Index value) {
    self->items[try_py_index(i, self->items.size())] = value;
}

// Probe * int scales every item; anything else is not ours to handle.
Owned multiply(PyObject* a, PyObject* b) {
    // Only a Probe on the left and an int on the right are handled; for int * Probe, a is the int,
    // so the answer is not_implemented and Python keeps looking.
    if (!is_instance<Probe>(a) || !PyLong_Check(b)) return not_implemented();
    Ref<Probe> self(a);
    const Index factor = to_index(b, "other");
    // The copy takes fake_len along with items; only items are scaled.
    Probe out = *self;
    for (auto& item : out.items) item *= factor;
    return Owned(new_object(std::move(out)));
}

// A core-style long loop: `steps` polls (0: until interrupted), with the interpreter lock
// released when asked. Answers the number of steps taken.
Count spin(Ref<Probe>, Count steps, bool release) {
    // The lock is released only when asked, and stays released until unlocked goes out of scope at
    // return.
    std::optional<AllowThreads> unlocked;
    if (release) unlocked.emplace();
    tovu::utils::InterruptPoll poll;
    Count done = 0;
    // With steps 0, done is never compared, so only poll.step can end the loop.
    for (; steps == 0 || done < steps; ++done) poll.step();
    return done;
}

// Warns, then changes the probe: a warning turned into an error leaves it as it was.
void warn_then_push(Mut<Probe> self, Str text, Index value) {
    // The append comes after the warning, so an exception raised by warn leaves items unchanged.
    warn(PyExc_UserWarning, std::string(text.utf8), 1);
    self->items.push_back(value);
}

// A result kind the toolkit does not know, converted through its own ToPy.
struct Interval {
    Index lo, hi;
};

}  // namespace
}  // namespace tovu::py::probe

template <>
struct tovu::py::ToPy<tovu::py::probe::Interval> {
    // Builds slice(lo, hi) with no step; PySlice_New takes its own references, so the temporary
    // Owned wrappers can drop theirs.
    static PyObject* convert(tovu::py::probe::Interval&& value) {
        return check(
            PySlice_New(Owned(to_py(value.lo)).get(), Owned(to_py(value.hi)).get(), nullptr));
    }
};

namespace tovu::py::probe {
namespace {

Interval span_of(Ref<Probe> self) {
    // An empty probe answers slice(0, 0), since minmax needs at least one item.
    if (self->items.empty()) return {0, 0};
    const auto [lo, hi] = std::ranges::minmax(self->items);
    return {lo, hi};
}

Interval span_of_twice(Ref<Interval> self) { return *self; }
Index lo_of(Ref<Interval> self) { return self->lo; }
// hi - lo, e.g. slice(2, 5) gives 3.
Count interval_len(Ref<Interval> self) { return Count(self->hi - self->lo); }

// Class definitions the builder must refuse when the module loads; answers the refusal's text.
struct OtherTag {};
using Twin = Tagged<Probe, OtherTag>;
Count twin_len(Ref<Twin> self) { return self->items.size(); }
Twin make_twin(Count n) { return Twin(make(n)); }

// Each branch repeats something in one definition: the same method name twice, a property and a
// method both called lo, the len slot twice, or a second class for Probe, whose class already
// exists once the module has loaded. The refusal's text is returned; an empty string means nothing
// was refused, as for an unknown kind.
std::string refused_definition(std::string_view kind) {
    try {
        if (kind == "method") {
            ClassBuilder<Interval>("Twice", "", Subclass::No)
                .method<&span_of_twice, "span($self)">("")
                .method<&span_of_twice, "span($self)">("");
        } else if (kind == "property") {
            ClassBuilder<Interval>("Twice", "", Subclass::No)
                .property<&lo_of>("lo", "")
                .method<&span_of_twice, "lo($self)">("");
        } else if (kind == "slot") {
            ClassBuilder<Interval>("Twice", "", Subclass::No)
                .len<&interval_len>()
                .len<&interval_len>();
        } else if (kind == "class") {
            ClassBuilder<Probe>("ProbeAgain", "", Subclass::No).build();
        }
    } catch (const InternalError& e) {
        return e.what();
    }
    return "";
}
std::string refused(Str kind) { return refused_definition(kind.utf8); }

PyTypeObject* probe_class() {
    // The signature strings give each Python-visible parameter list, including defaults and the
    // keyword-only kw after *; they must match the bound functions' arguments.
    return ClassBuilder<Probe>("Probe", "A probe of the binding toolkit.", Subclass::Yes)
        .constructor<&construct, "Probe(n=0, fill=0)">()
        .static_method<&make, "make(n)">("Make a probe of n zeros.")
        .static_method<&sum_array, "sum_array(source)">("Sum a float64 array.")
        .static_method<&eye, "eye(n)">("An identity matrix of bytes.")
        .method<&kinds, "kinds($self, index, count, flag, real, cplx, seq, opt=None, *, kw=True)">(
            "Echo every kind of argument.")
        .method<&text, "text($self, s)">("Echo a str.")
        .method<&dict_len, "dict_len($self, d)">("Length of a dict.")
        .method<&slice_positions, "slice_positions($self, slice, n)">("Positions of a slice.")
        .method<&held, "held($self, texts, objects, dicts, slices, probes, last)">(
            "What object arguments show after the last one's conversion.")
        .method<&fail_with, "fail_with($self, message, cut)">("Raise a cut message.")
        .method<&touch, "touch($self, i_lhs, rhs, i_rhs)">("Compare two indices.")
        .method<&copy_from, "copy_from($self, src)">("Copy another probe's items.")
        .method<&fill_into, "fill_into($self, out)">("Copy the items into another probe.")
        .method<&same_as, "same_as($self, other)">("Identity.")
        .method<&push_all, "push_all($self, values)">("Append values.")
        .method<&index, "index($self, i)">("Normalise an index.")
        .method<&indices, "indices($self, inds)">("Normalise indices.")
        .method<&fail, "fail($self, as_index_error)">("Return a core error.")
        .method<&out_of_bounds, "out_of_bounds($self, i, n)">("Return a bounds error.")
        .method<&broken, "broken($self)">("Break an invariant.")
        .method<&containers, "containers($self)">("Container results.")
        .method<&set_fake_len, "set_fake_len($self, n)">("Pretend to have n items.")
        .method<&spin, "spin($self, steps, release)">("Poll for interrupts in a long loop.")
        .method<&warn_then_push, "warn_then_push($self, text, value)">("Warn, then append.")
        .method<&span_of, "span_of($self)">("The smallest and largest item, as a slice.")
        .static_method<&refused, "refused(kind)">("The refusal of a broken class definition.")
        .property<&size>("size", "The number of items.")
        .len<&probe_len>()
        .getitem<&get_item>()
        .setitem<&set_item>()
        .binary<&multiply>(Py_nb_multiply)
        .eq()
        .copy()
        .build();
}

PyTypeObject* twin_class() {
    return ClassBuilder<Twin>("TwinProbe", "A second class over the probe's type.", Subclass::No)
        .static_method<&make_twin, "make(n)">("Make a twin of n zeros.")
        .len<&twin_len>()
        .build();
}

// The shared array methods over a kind whose rows grow: growth is announced with a warning
// before anything changes, and one shared binding (cmpnt_to_string) is replaced.
using tovu::container::word_iters::test_kinds::GrowList;

GrowList make_grow(Count capacity) { return GrowList(capacity); }
// A one-row list sized to the words holds the content. Self's rows are grown first if needed, so
// the row appended next already has the new width and can take the whole content.
void push_content(Mut<GrowList> self, std::vector<Count> words) {
    namespace wi = tovu::container::word_iters;
    GrowList one(words.size());
    one.rows.push_clear();
    std::ranges::copy(words, one.rows.row_mut(0).begin());
    if (const auto growth = wi::growth_for(*self, one, 0)) wi::grow(*self, *growth);
    self->rows.push_clear();
    // Assigning into the freshly cleared last row must succeed once any growth is done.
    TOVU_ASSERT((wi::ElemMutRef<GrowList>{*self, self->rows.n_row - 1}.assign(
        wi::ElemRef<GrowList>{one, 0})));
}
Count capacity(Ref<GrowList> self) { return self->rows.width; }
std::string bracketed(Ref<GrowList> self, Index i) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "[" + std::string.
    std::string out(1, '[');
    out += self->fmt_elem(container::cmpnt_index(*self, i));
    out += ']';
    return out;
}

struct GrowTraits {
    using List = GrowList;
    using SpaceError = tovu::container::word_iters::DoesNotFit;  // every list is compatible
    // All fourteen docstrings are empty.
    static constexpr container::ArrayDocs docs = {"", "", "", "", "", "", "",
                                                  "", "", "", "", "", "", ""};
    static void announce_growth(const GrowList&, const tovu::container::word_iters::RowGrowth& g) {
        // The text gives both widths, e.g. "rows grow from 1 to 3".
        warn(PyExc_UserWarning,
             "rows grow from " + std::to_string(g.from) + " to " + std::to_string(g.to), 1);
    }
    static constexpr auto cmpnt_to_string = &bracketed;
};

// The probe's own small classes over the map and real coefficients (the module's classes live in
// another extension, so the shared methods here take these).
using tovu::container::Map;
using tovu::container::coeffs::RealVec;
Map make_map() { return Map{}; }
Count map_len(Ref<Map> self) { return self->count(); }
RealVec make_real(Count n) {
    RealVec out;
    out.values.assign(n, 1.0);
    return out;
}
Count real_len(Ref<RealVec> self) { return self->len(); }
std::vector<double> real_values(Ref<RealVec> self) {
    return {self->values.begin(), self->values.end()};
}

PyTypeObject* grow_array_class() {
    // The results of these two builds are dropped; the module init reads their types back through
    // Class<Map>::type and Class<RealVec>::type.
    ClassBuilder<Map>("Map", "A content map.", Subclass::No)
        .constructor<&make_map, "Map()">()
        .len<&map_len>()
        .build();
    ClassBuilder<RealVec>("RealVec", "Real coefficients.", Subclass::No)
        .constructor<&make_real, "RealVec(n)">()
        .len<&real_len>()
        .method<&real_values, "to_array($self)">("The values.")
        .build();
    // A named builder is used so that the shared helpers can add their methods to it before the
    // last calls.
    ClassBuilder<GrowList> b("GrowArray", "Components whose rows grow.", Subclass::No);
    b.constructor<&make_grow, "GrowArray(capacity)">();
    container::add_cmpnt_protocol<GrowTraits>(b);
    container::add_map_methods<GrowTraits>(b);
    container::add_term_methods<GrowTraits>(b);
    return b.method<&push_content, "push($self, words)">("Append content, growing the rows.")
        .property<&capacity>("capacity", "Words per row.")
        .build();
}

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_tovu_probe",
    "Binding toolkit probe.",
    -1,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace tovu::py::probe

PyMODINIT_FUNC PyInit__tovu_probe() {
    using namespace tovu::py;
    // The failure type and numpy are set up before any class is built, since a failure there
    // returns null before the module exists.
    if (!init_internal_failure_type() || !init_numpy()) return nullptr;
    install_interrupt_check();
    Owned module(PyModule_Create(&probe::module_def));
    if (!module) return nullptr;
    try {
        PyObject* type = reinterpret_cast<PyObject*>(probe::probe_class());
        // PyModule_AddObjectRef adds its own reference and does not steal one; an early return
        // lets Owned release the half-built module.
        if (PyModule_AddObjectRef(module.get(), "Probe", type) < 0) return nullptr;
        PyObject* twin = reinterpret_cast<PyObject*>(probe::twin_class());
        if (PyModule_AddObjectRef(module.get(), "TwinProbe", twin) < 0) return nullptr;
        PyObject* grow = reinterpret_cast<PyObject*>(probe::grow_array_class());
        if (PyModule_AddObjectRef(module.get(), "GrowArray", grow) < 0) return nullptr;
        for (auto [name, type] :
             {std::pair{"Map", Class<tovu::container::Map>::type},
              std::pair{"RealVec", Class<tovu::container::coeffs::RealVec>::type}})
            if (PyModule_AddObjectRef(module.get(), name, reinterpret_cast<PyObject*>(type)) < 0)
                return nullptr;
    } catch (...) {
        // Any C++ exception from a class build becomes a Python error, and init returns null.
        return translate_exception();
    }
    return module.release();
}
