// QubitPauliArray: sorting by the words of the strings, with the coefficients of every kind moved
// along. A map kept beside the array goes stale (refresh_map rebuilds it).
#include "python/qubit/pauli_sort.hpp"

#include "python/bind/host.hpp"
#include "tovu/container/coeffs/complex_sign.hpp"
#include "tovu/container/coeffs/real.hpp"
#include "tovu/container/coeffs/sign.hpp"
#include "tovu/container/coeffs/unity.hpp"
#include "tovu/container/quicksort.hpp"

namespace tovu::py::qubit {

namespace {

using tovu::qubit::pauli::CmpntList;
namespace coeffs = tovu::container::coeffs;
namespace quicksort = tovu::container::quicksort;

// A UnityVec of the array's length is passed as the coefficient vector, so the one two-argument
// quicksort serves the sort without coefficients.
void lexicographic_sort(Mut<CmpntList> self, bool ascending) {
    coeffs::UnityVec none{self->len()};
    // The sort runs inside the lambda given to released, and its result then goes through
    // to_py_result.
    to_py_result(released([&] { return quicksort::lexicographic_sort(*self, none, ascending); }));
}

// The coefficients are permuted together with the strings, so entry i still belongs to string i
// after the sort.
template <class V>
void lexicographic_sort_with(Mut<CmpntList> self, Mut<V> coeffs, bool ascending) {
    to_py_result(
        released([&] { return quicksort::lexicographic_sort(*self, *coeffs, ascending); }));
}

// One docstring is shared by all five sort methods.
constexpr const char* sort_doc = "Sort in lexicographic order";

}  // namespace

void add_sort_methods(ClassBuilder<CmpntList>& b) {
    // Each binding instantiates lexicographic_sort_with for one coefficient kind: sign, complex
    // sign, real or complex.
    b.method<&lexicographic_sort, "lexicographic_sort($self, ascending)">(sort_doc)
        .method<&lexicographic_sort_with<coeffs::SignVec>,
                "lexicographic_sort_with_sign_vec($self, coeffs, ascending)">(sort_doc)
        .method<&lexicographic_sort_with<coeffs::ComplexSignVec>,
                "lexicographic_sort_with_complex_sign_vec($self, coeffs, ascending)">(sort_doc)
        .method<&lexicographic_sort_with<coeffs::RealVec>,
                "lexicographic_sort_with_real_vec($self, coeffs, ascending)">(sort_doc)
        .method<&lexicographic_sort_with<coeffs::ComplexVec>,
                "lexicographic_sort_with_complex_vec($self, coeffs, ascending)">(sort_doc);
}

}  // namespace tovu::py::qubit
