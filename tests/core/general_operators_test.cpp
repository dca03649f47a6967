#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tovu/container/word_iters/set.hpp"
#include "tovu/container/word_iters/terms.hpp"
#include "tovu/fermion/mode.hpp"
#include "tovu/fermion/op/general/cmpnt_list.hpp"
#include "tovu/fermion/op/general/lincomb.hpp"
#include "tovu/fermion/op/normal_order.hpp"

using namespace tovu::fermion;
using op::general::CmpntList;
namespace wi = tovu::container::word_iters;

namespace {

CmpntList strings_on(std::uint64_t n_mode, std::uint64_t capacity,
                     const std::vector<std::vector<std::pair<std::uint64_t, bool>>>& strings) {
    CmpntList out(mode::Modes::from_count(n_mode), capacity);
    for (const auto& s : strings) {
        std::vector<std::uint64_t> modes;
        std::vector<bool> adj;
        for (auto [m, c] : s) {
            modes.push_back(m);
            adj.push_back(c);
        }
        out.push(modes, adj);
    }
    return out;
}

}  // namespace

TEST(GeneralCmpntList, RowsAreModeWordsFlagWordsAndLength) {
    // 5 modes: 3 bits per index, 21 per word; 30 operators take 2 mode words and 1 flag word.
    const CmpntList a = strings_on(5, 30, {{{4, true}, {0, false}, {4, false}}});
    EXPECT_EQ(a.layout().widths, (std::array<std::uint64_t, 3>{2, 1, 1}));
    const auto row = a.table().row(0);
    EXPECT_EQ(row[0], 4u | (0u << 3) | (4u << 6));
    EXPECT_EQ(row[1], 0u);
    EXPECT_EQ(row[2], 1u);
    EXPECT_EQ(row[3], 3u);
    EXPECT_EQ(a.fmt_elem(0), "F4^ F0 F4");
}

TEST(GeneralCmpntList, GrowthKeepsStringsAndOnlyWidens) {
    CmpntList a = strings_on(3, 1, {{{2, true}}, {}});
    a.push(std::vector<std::uint64_t>(40, 1), std::vector<bool>(40, true));
    EXPECT_EQ(a.max_string_len(), 40u);
    EXPECT_EQ(a.fmt_elem(0), "F2^");
    EXPECT_EQ(a.string_len(1), 0u);
    EXPECT_EQ(a.get(2).first, std::vector<std::uint64_t>(40, 1));
    a.reserve_string_length(10);
    EXPECT_EQ(a.max_string_len(), 40u);
    wi::resize(a, 0);
    EXPECT_EQ(a.max_string_len(), 40u);
}

TEST(GeneralCmpntList, OtherCapacitiesAreCutOrPaddedAndLongerStringsAbsent) {
    const CmpntList small = strings_on(4, 2, {{{3, false}, {1, true}}});
    const CmpntList wide =
        strings_on(4, 100, {{{3, false}, {1, true}}, {{0, true}, {0, true}, {0, true}}});
    std::vector<std::uint64_t> scratch;
    const auto words = small.words_for(wide, 0, scratch);
    ASSERT_TRUE(words.has_value());
    EXPECT_TRUE(std::ranges::equal(*words, small.table().row(0)));
    EXPECT_FALSE(small.words_for(wide, 1, scratch).has_value());
    EXPECT_TRUE(wi::elem_eq(small, 0, wide, 0));
    EXPECT_FALSE(wi::elem_eq(small, 0, wide, 1));
    EXPECT_EQ(small, strings_on(4, 100, {{{3, false}, {1, true}}}));
    tovu::container::Map map;
    map.insert(wi::hash_at_index(small, 0), 0);
    const wi::set::View<CmpntList> view{small, map};
    EXPECT_EQ(view.lookup_elem(wide, 0), 0u);
}

TEST(GeneralCmpntList, CallerMistakesAreInternalErrors) {
    CmpntList a = strings_on(2, 2, {{}});
    const std::vector<std::uint64_t> modes{0, 1};
    EXPECT_THROW(a.push(modes, {true}), tovu::InternalError);
    EXPECT_THROW(a.set(1, modes, {true, false}), tovu::InternalError);
    EXPECT_EQ(a.len(), 1u);
}

TEST(GeneralLincomb, ConcatenationProductIsLhsMajorWithSummedCapacity) {
    const CmpntList lhs = strings_on(3, 2, {{{0, true}}, {{1, false}}});
    const CmpntList rhs = strings_on(3, 3, {{}, {{2, true}, {2, false}}});
    tovu::container::coeffs::RealVec lc{{2.0, 3.0}}, rc{{5.0, 7.0}};
    const auto out = op::general::lincomb::rmul(lhs, lc, rhs, rc);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->cmpnts.max_string_len(), 5u);
    EXPECT_EQ(wi::display(out->cmpnts), "F0^, F0^ F2^ F2, F1, F1 F2^ F2");
    EXPECT_EQ(out->coeffs.values, (decltype(lc.values){10.0, 14.0, 15.0, 21.0}));
}

namespace {

// Strings without contractions take a shortcut in to_normal_order; the walk of products that
// every string used to take (each coefficient scaled by the real sign of each term) is the
// reference, term by term and bit by bit.
template <class V>
void expect_walk_result(const CmpntList& raw, const V& coeffs) {
    using Elem = typename V::Elem;
    op::normal::lincomb::TermSet<V> walked{op::normal::CmpntList(raw.modes())};
    for (std::uint64_t i = 0; i < raw.len(); ++i) {
        std::vector<op::LadderOp> ops;
        for (std::uint64_t k = 0; k < raw.string_len(i); ++k)
            ops.push_back({raw.mode_at(i, k), raw.creation_at(i, k)});
        const auto terms = op::normal_order_string<V>(raw.modes(), ops);
        for (std::uint64_t t = 0; t < terms.cmpnts.len(); ++t)
            wi::lincomb::scaled_iadd_u64it(
                walked, wi::elem_u64it(terms.cmpnts, t),
                wi::scaled_by(coeffs.get_unchecked(i), terms.coeffs.get_unchecked(t)));
    }
    const auto got = op::general::lincomb::to_normal_order(raw, coeffs);
    ASSERT_EQ(wi::display(got.cmpnts), wi::display(walked.cmpnts));
    ASSERT_EQ(got.coeffs.len(), walked.coeffs.len());
    for (std::uint64_t t = 0; t < got.coeffs.len(); ++t) {
        const Elem a = got.coeffs.get_unchecked(t), b = walked.coeffs.get_unchecked(t);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof(Elem)), 0)
            << "term " << t << ": " << a << " against " << b;
    }
}
// Random strings of up to max_len operators on the given modes, with real and complex
// coefficients that include signed zeros (a sign flip must treat them as the walk does).
void expect_walk_results(std::uint64_t n_mode, const std::vector<std::uint64_t>& modes,
                         std::uint64_t max_len, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::vector<std::pair<std::uint64_t, bool>>> strings;
    for (int i = 0; i < 3000; ++i) {
        std::vector<std::pair<std::uint64_t, bool>> s(rng() % (max_len + 1));
        for (auto& [m, c] : s) m = modes[rng() % modes.size()], c = (rng() & 1) != 0;
        strings.push_back(s);
    }
    // A string of 2^6 terms, more than the scratch walk holds: c(k) c†(k) on six modes.
    std::vector<std::pair<std::uint64_t, bool>> wide;
    for (std::uint64_t k = 0; k < 6; ++k)
        wide.insert(wide.end(), {{modes[k], false}, {modes[k], true}});
    strings.push_back(wide);
    const CmpntList raw = strings_on(n_mode, std::max<std::uint64_t>(max_len, 12), strings);
    const double values[] = {1.5, -0.25, 0.0, -0.0, 3.0};
    tovu::container::coeffs::RealVec real;
    tovu::container::coeffs::ComplexVec complex;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        real.push(values[rng() % 5]);
        complex.push({values[rng() % 5], values[rng() % 5]});
    }
    real.values.back() = 1.0;
    complex.values.back() = 1.0;
    expect_walk_result(raw, real);
    expect_walk_result(raw, complex);
    // Both paths were taken.
    std::uint64_t single = 0;
    for (const auto& s : strings) {
        std::vector<op::LadderOp> ops;
        for (auto [m, c] : s) ops.push_back({m, c});
        single += op::single_term_sign(ops) != 0;
    }
    EXPECT_GT(single, 300u);
    EXPECT_LT(single, 2700u);
}

}  // namespace

// Strings with contractions take a walk on reused scratch (falling back to the product walk when
// their terms outgrow it); every mode word and sign must agree with the product walk.
TEST(GeneralLincomb, NormalOrderShortcutsMatchTheProductWalkBitForBit) {
    expect_walk_results(6, {0, 1, 2, 3, 4, 5}, 6, 11);
    // Two words per half, modes on both sides of the word boundary; longer strings.
    expect_walk_results(70, {0, 1, 63, 64, 65, 69}, 10, 12);
}
