// QubitPauliArray: symplectic canonicalization with sign or complex-sign coefficients, and the
// split into centralizer and remainder.
#include <tuple>

#include "python/bind/class.hpp"
#include "python/bind/index.hpp"
#include "tovu/container/coeffs/vec.hpp"
#include "tovu/qubit/pauli/canonical.hpp"

namespace tovu::py {

// One item of a mode order: a pair (position, SymplecticPart), given as any two-item sequence.
struct ModeOrderItem {
    Index position;
    tovu::qubit::mode::SymplecticPart part;
};

template <>
struct Arg<ModeOrderItem> {
    static ModeOrderItem convert(PyObject* obj, const char* param) {
        const SequenceItems items(obj, param);
        if (items.size() != 2)
            argument_error(PyExc_TypeError, param,
                           "expected (int, SymplecticPart) pairs, got a sequence of " +
                               std::to_string(items.size()) + " items");
        const Index position = to_index(items[0], param);
        return {position, *Arg<Ref<tovu::qubit::mode::SymplecticPart>>::convert(items[1], param)};
    }
};

}  // namespace tovu::py

namespace tovu::py::qubit {

namespace {

namespace canonical = tovu::qubit::pauli::canonical;
namespace coeffs = tovu::container::coeffs;
using coeffs::ComplexSignVec;
using coeffs::SignVec;
using tovu::qubit::pauli::CmpntList;

// Positions count from the end when negative, as qubit indices do.
std::vector<canonical::Entry> parse_mode_order(const std::vector<ModeOrderItem>& items,
                                               std::uint64_t n_qubit) {
    std::vector<canonical::Entry> out;
    out.reserve(items.size());
    for (const ModeOrderItem& item : items)
        out.emplace_back(try_py_index(item.position, n_qubit), item.part);
    return out;
}

template <class V>
void check_coeff_count(const CmpntList& list, const V& c) {
    if (c.len() != list.len())
        throw_error(PyExc_ValueError, "The coefficient vector has " + std::to_string(c.len()) +
                                          " elements for an array of " +
                                          std::to_string(list.len()) + " components.");
}

// The row operations as a list of (written, read) tuples of ints. Eliminating n rows records up
// to about n^2 / 4 operations, so the ints of the rows are made once and shared when the records
// outnumber the rows, and each tuple, which holds nothing but ints and so can never be part of a
// cycle, is untracked by the cycle collector: otherwise its passes over the new tuples cost more
// than the elimination.
PyObject* records_to_py(const std::vector<canonical::RowOp>& records, std::uint64_t n_row) {
    const bool share = n_row <= 2 * records.size();
    std::vector<Owned> ints(share ? n_row : 0);
    const auto int_of = [&](std::uint64_t k) -> PyObject* {
        if (k >= ints.size()) return check(PyLong_FromUnsignedLongLong(k));
        if (!ints[k]) ints[k] = Owned(check(PyLong_FromUnsignedLongLong(k)));
        return Py_NewRef(ints[k].get());
    };
    Owned list(check(PyList_New(static_cast<Py_ssize_t>(records.size()))));
    for (std::size_t r = 0; r < records.size(); ++r) {
        Owned written(int_of(records[r].first));
        Owned read(int_of(records[r].second));
        PyObject* pair = check(PyTuple_New(2));
        PyTuple_SET_ITEM(pair, 0, written.release());
        PyTuple_SET_ITEM(pair, 1, read.release());
        PyObject_GC_UnTrack(pair);
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(r), pair);
    }
    return list.release();
}

// The elimination runs on copies of the strings and of the coefficients (as powers of i); they
// replace the arguments only once the result exists, so an allocation failure or an interrupt
// leaves both as they were. An index error found midway keeps the operations done before it (the
// strings always; the coefficients in the complex form), and coefficients of i or -i cannot go
// back into a SignVec, which then stays as it was while the strings keep the elimination.
template <class V, class Eliminate>
Owned run(Mut<CmpntList>& self, Mut<V>& c, Eliminate&& eliminate) {
    CmpntList work = *self;
    ComplexSignVec work_coeffs;
    if constexpr (std::is_same_v<V, ComplexSignVec>) {
        work_coeffs = *c;
    } else {
        work_coeffs = to_py_result(coeffs::try_represent<ComplexSignVec>(*c));
    }
    canonical::Elimination done = eliminate(work, work_coeffs);
    std::optional<V> back;
    std::optional<coeffs::Unrepresentable> unrepresentable;
    if (!done.error) {
        if constexpr (std::is_same_v<V, ComplexSignVec>) {
            back = std::move(work_coeffs);
        } else {
            auto converted = coeffs::try_represent<SignVec>(work_coeffs);
            if (converted) {
                back = std::move(*converted);
            } else {
                unrepresentable = std::move(converted.error());
            }
        }
    } else if constexpr (std::is_same_v<V, ComplexSignVec>) {
        back = std::move(work_coeffs);
    }
    Owned records(records_to_py(done.records, work.len()));
    *self = std::move(work);
    if (back) *c = std::move(*back);
    if (done.error) ErrorToException::raise(*done.error);
    if (unrepresentable) ErrorToException::raise(*unrepresentable);
    return records;
}

template <class V>
Owned canonicalize(Mut<CmpntList> self, Mut<V> coeffs, std::vector<ModeOrderItem> mode_order,
                   std::vector<Count> to_solve, std::vector<Count> additional_reduces) {
    const auto entries = parse_mode_order(mode_order, self->n_qubit());
    check_coeff_count(*self, *coeffs);
    return run(self, coeffs, [&](CmpntList& list, ComplexSignVec& c) {
        return canonical::canonicalize(list, c, entries, to_solve, additional_reduces);
    });
}

template <class V>
Owned canonicalize_all(Mut<CmpntList> self, Mut<V> coeffs) {
    check_coeff_count(*self, *coeffs);
    return run(self, coeffs, [](CmpntList& list, ComplexSignVec& c) {
        return canonical::canonicalize_all(list, c);
    });
}

std::tuple<CmpntList, CmpntList> centralizer_and_remainder(Ref<CmpntList> self) {
    auto [centralizer, remainder] = canonical::centralizer_and_remainder(*self);
    return {std::move(centralizer), std::move(remainder)};
}

constexpr const char* canonicalize_doc =
    "Canonicalize the symplectic representation of `self` by Gaussian elimination, multiplying "
    "the coefficients by the phases of the row operations, and return the row operations as "
    "(lhs_written, rhs_read) pairs.\n`mode_order` the order of binary entries to try reducing to "
    "at most one non-zero entry\n`to_solve` the subset of the components to canonicalise over "
    "(e.g. if some partial canonicalization has already been done, skip those components)\n"
    "`additional_reduces` components outside of `to_solve` to include in the reduction step "
    "(e.g. if some partial canonicalization has already been done, reduce the components that "
    "already have leading entries)";
constexpr const char* canonicalize_all_doc =
    "Canonicalize all components of `self`, solving X parts first (in qubit order), then Z "
    "parts, and return the row operations as (lhs_written, rhs_read) pairs.";

}  // namespace

void add_canonical_methods(ClassBuilder<CmpntList>& b) {
    b.method<&canonicalize<SignVec>,
             "canonicalize_sign($self, coeffs, mode_order, to_solve, additional_reduces)">(
         canonicalize_doc)
        .method<&canonicalize<ComplexSignVec>,
                "canonicalize_complex_sign($self, coeffs, mode_order, to_solve, "
                "additional_reduces)">(canonicalize_doc)
        .method<&canonicalize_all<SignVec>, "canonicalize_all_sign($self, coeffs)">(
            canonicalize_all_doc)
        .method<&canonicalize_all<ComplexSignVec>, "canonicalize_all_complex_sign($self, coeffs)">(
            canonicalize_all_doc)
        .method<&centralizer_and_remainder, "centralizer_and_remainder($self)">(
            "Split `self` into the cmpnts that commute with every cmpnt and the rest, as two new "
            "instances.");
}

}  // namespace tovu::py::qubit
