// Term sets of Pauli strings: the core accumulation removes a term the moment it cancels, moving
// the last term into its place, and keeps the map in step.
#include "tovu/container/word_iters/terms.hpp"

#include <gtest/gtest.h>

#include <random>

#include "tovu/qubit/pauli/cmpnt_list.hpp"

namespace tovu::container::word_iters {
namespace {

using qubit::mode::PauliMatrix;
using qubit::mode::Qubits;
using qubit::pauli::CmpntList;
using Set = term_set::TermSet<CmpntList, coeffs::RealVec>;

// A one-qubit string on a 70-qubit register with Pauli p at position k.
std::vector<std::uint64_t> words_of(std::uint64_t k, PauliMatrix p) {
    // The register has 70 qubits so that positions beyond 63, such as 65 and 66 in these tests,
    // are also exercised.
    CmpntList list(Qubits::from_count(70));
    list.table_mut().push_clear();
    list.set_pauli_unchecked(0, k, p);
    const auto row = list.table().row(0);
    return {row.begin(), row.end()};
}

// Components are formatted in stored order, so the comparisons below check where each term sits,
// not just which terms are present.
std::vector<std::string> texts(const Set& set) {
    std::vector<std::string> out;
    for (std::uint64_t i = 0; i < len(set.cmpnts); ++i) out.push_back(set.cmpnts.fmt_elem(i));
    return out;
}

// The three terms are pushed with coefficients 1, 2 and 3. Adding -1 to the first brings it to 0,
// so it is removed and the last term (Z3, coefficient 3) moves into slot 0. That gives the order
// Z3, Y65 with coefficients 3, 2, and the map must then find c at its new slot and no longer find
// a.
TEST(LincombScaledIadd, CancelledTermIsSwapRemoved) {
    Set set(CmpntList(Qubits::from_count(70)));
    const auto a = words_of(0, PauliMatrix::X), b = words_of(65, PauliMatrix::Y),
               c = words_of(3, PauliMatrix::Z);
    set.push_term(a, 1.0);
    set.push_term(b, 2.0);
    set.push_term(c, 3.0);
    lincomb::scaled_iadd_u64it(set, a, -1.0);
    EXPECT_EQ(texts(set), (std::vector<std::string>{"Z3", "Y65"}));
    EXPECT_TRUE(std::ranges::equal(set.coeffs.values, std::vector{3.0, 2.0}));
    EXPECT_EQ(set.map.count(), 2u);
    EXPECT_EQ(*set.lookup_coeff(c), 3.0);
    EXPECT_FALSE(set.lookup_coeff(a));
    lincomb::scaled_iadd_u64it(set, b, -2.0);  // the last term cancels: only a shrink
    EXPECT_EQ(texts(set), (std::vector<std::string>{"Z3"}));
}

// Random accumulation against a model: the set holds exactly the non-zero sums, each once.
TEST(LincombScaledIadd, MatchesModel) {
    // A fixed seed keeps the 5000 steps the same on every run, so a failure can be reproduced.
    std::mt19937_64 rng(3);
    Set set(CmpntList(Qubits::from_count(70)));
    std::map<std::pair<std::uint64_t, int>, double> model;
    for (int step = 0; step < 5000; ++step) {
        // k covers every qubit 0..69 and p takes the values 1..3, so the same key recurs often
        // enough for sums to build up and cancel.
        const std::uint64_t k = rng() % 70;
        const int p = 1 + int(rng() % 3);
        const double v = double(int(rng() % 5) - 2);  // small integers: sums cancel exactly
        lincomb::scaled_iadd_u64it(set, words_of(k, PauliMatrix(p)), v);
        model[{k, p}] += v;
        // The model drops a key whose sum reaches exactly zero, mirroring the set's removal, so
        // both hold only non-zero sums.
        if (model[{k, p}] == 0.0) model.erase({k, p});
    }
    // ASSERT rather than EXPECT, so the per-key lookups below never run against a set of the wrong
    // size.
    ASSERT_EQ(len(set.cmpnts), model.size());
    EXPECT_EQ(set.map.count(), model.size());
    for (const auto& [key, value] : model) {
        // Each key's words are rebuilt from scratch, so the lookup goes through the map's content
        // comparison rather than a stored row.
        const auto found = set.lookup_coeff(words_of(key.first, PauliMatrix(key.second)));
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, value);
    }
}

// The rows are X0, Z1 and X0 again, with coefficients 1, 2 and 3. Sum merges the duplicates to
// 1+3=4, giving {4, 2}. Last keeps the later coefficient, giving {3, 2}. Keep leaves all three
// components. The final call pairs three components with one coefficient and must fail with the
// count message.
TEST(Collect, PoliciesAndCountCheck) {
    CmpntList list(Qubits::from_count(2));
    for (const auto& [k, p] :
         {std::pair{0, PauliMatrix::X}, {1, PauliMatrix::Z}, {0, PauliMatrix::X}}) {
        list.table_mut().push_clear();
        // len(list) - 1 addresses the row that push_clear has just appended.
        list.set_pauli_unchecked(len(list) - 1, k, p);
    }
    const coeffs::RealVec c{{1.0, 2.0, 3.0}};
    EXPECT_TRUE(std::ranges::equal(collect(list, c, false, Duplicates::Sum)->coeffs.values,
                                   std::vector{4.0, 2.0}));
    EXPECT_TRUE(std::ranges::equal(collect(list, c, false, Duplicates::Last)->coeffs.values,
                                   std::vector{3.0, 2.0}));
    EXPECT_EQ(len(collect(list, c, false, Duplicates::Keep)->cmpnts), 3u);
    EXPECT_EQ(collect(list, coeffs::RealVec{{1.0}}, false, Duplicates::Sum).error().display(),
              "Component and coefficient counts must match.");
}

}  // namespace
}  // namespace tovu::container::word_iters

namespace tovu::container::word_iters {
namespace {

// Both rows start cleared; only row 0 gets Y at 66, so the refs differ until row 1 is assigned
// from the owned one-element copy of row 0.
TEST(Elements, RefsCompareAndAssignWholeComponents) {
    qubit::pauli::CmpntList list(qubit::mode::Qubits::from_count(70));
    list.table_mut().push_clear();
    list.table_mut().push_clear();
    list.set_pauli_unchecked(0, 66, qubit::mode::PauliMatrix::Y);
    EXPECT_FALSE(
        (ElemRef<qubit::pauli::CmpntList>{list, 0} == ElemRef<qubit::pauli::CmpntList>{list, 1}));
    const auto owned = Elem<qubit::pauli::CmpntList>::from({list, 0});
    EXPECT_EQ(len(owned.list), 1u);
    EXPECT_TRUE(owned.list.compatible_with(list));
    ElemMutRef<qubit::pauli::CmpntList>{list, 1}.assign(owned.ref());
    EXPECT_EQ(list.fmt_elem(1), "Y66");
    EXPECT_TRUE(
        (ElemRef<qubit::pauli::CmpntList>{list, 0} == ElemRef<qubit::pauli::CmpntList>{list, 1}));
}

}  // namespace
}  // namespace tovu::container::word_iters
