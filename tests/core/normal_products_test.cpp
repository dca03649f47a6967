// Products of normal-ordered components: the worked examples of the expansion, term order and
// signs included, and the same products written on two-word rows.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tovu/fermion/op/normal/lincomb.hpp"
#include "tovu/fermion/op/normal/products.hpp"

namespace tovu::fermion::op::normal {
namespace {

using Set = std::vector<std::uint64_t>;
using mode::Modes;

// Builds a one-component list from creation and annihilation sets; the result is dereferenced
// without a check, so every set passed here must be accepted.
CmpntList one(const Modes& modes, const Set& cre, const Set& ann) {
    return *CmpntList::from_sets(modes, cre, ann);
}

// The product's terms as "sign text" in term order.
std::vector<std::string> terms(const products::ProductHelper& p) {
    std::vector<std::string> out;
    for (std::uint64_t t = 0; t < p.len(); ++t)
        out.push_back((p.minus(t) ? "-" : "+") + p.cmpnts.fmt_elem(t));
    return out;
}

// Moves every mode of both operands up by shift before multiplying element 0 of each, so the same
// product is also formed on modes far from zero.
std::vector<std::string> product(std::uint64_t shift, Set c1, Set a1, Set c2, Set a2) {
    for (Set* s : {&c1, &a1, &c2, &a2})
        for (auto& m : *s) m += shift;
    // The cases use modes 0 to 3 only, hence shift + 4 modes.
    const Modes modes = Modes::from_count(shift + 4);
    const auto lhs = one(modes, c1, a1), rhs = one(modes, c2, a2);
    auto out = terms(products::mul_cmpnts(lhs, 0, rhs, 0));
    if (shift == 0) return out;
    // Written back on modes from 0, for comparing with the unshifted product.
    for (auto& text : out) {
        std::string back;
        std::size_t k = 0;
        // Rewrites each F followed by digits with the shift taken off and copies every other
        // character, so with shift 61 the text "-F61^ F62" becomes "-F0^ F1".
        while (k < text.size()) {
            if (text[k] == 'F') {
                std::size_t end = k + 1;
                while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                    ++end;
                back += 'F' + std::to_string(std::stoull(text.substr(k + 1, end - k - 1)) - shift);
                k = end;
            } else {
                back += text[k++];
            }
        }
        text = back;
    }
    return out;
}

struct Case {
    Set c1, a1, c2, a2;
    std::vector<std::string> expected;
};

// The first case is F0 times F0^, which is 1 - F0^ F0, while F0^ times F0^ gives no terms at all.
// Shifts 61 and 130 carry the modes past 64 and 128.
TEST(NormalProducts, WorkedExamples) {
    const std::vector<Case> cases = {
        {{}, {0}, {0}, {}, {"+", "-F0^ F0"}},
        {{}, {0, 1}, {0, 1}, {}, {"-", "+F1^ F1", "+F0^ F0", "+F0^ F1^ F0 F1"}},
        {{0}, {0}, {0}, {0}, {"+F0^ F0"}},
        {{0}, {0, 1}, {0, 1}, {}, {"-F0^", "+F0^ F1^ F1"}},
        {{}, {0, 1}, {2}, {}, {"+F2^ F0 F1"}},
        {{0}, {2}, {1}, {}, {"-F0^ F1^ F2"}},
        {{}, {0}, {1}, {2}, {"-F1^ F0 F2"}},
        {{}, {0}, {0}, {0}, {"+F0"}},
        {{0}, {0}, {0}, {}, {"+F0^"}},
        {{0}, {}, {0}, {}, {}},
        {{}, {1}, {}, {1}, {}},
        {{2, 3}, {1}, {}, {}, {"+F2^ F3^ F1"}},
        {{}, {}, {1}, {0, 3}, {"+F1^ F0 F3"}},
    };
    for (const auto& c : cases) {
        for (const std::uint64_t shift : {0, 61, 130}) {
            EXPECT_EQ(product(shift, c.c1, c.a1, c.c2, c.a2), c.expected)
                << "shift " << shift << ", first expected term "
                << (c.expected.empty() ? "(none)" : c.expected[0]);
        }
    }
}

TEST(NormalProducts, TwoToTheBranchCountTerms) {
    // Modes 0..5 annihilated on the left and created on the right; modes 1 and 4 also created on
    // the left, so only 0, 2, 3, 5 branch.
    const Modes modes = Modes::from_count(6);
    const auto lhs = one(modes, {1, 4}, {0, 1, 2, 3, 4, 5});
    const auto rhs = one(modes, {0, 1, 2, 3, 4, 5}, {});
    const auto p = products::mul_cmpnts(lhs, 0, rhs, 0);
    // Each of the four branching modes is either contracted or kept, giving 2^4 = 16 terms; term 0
    // contracts all four and term 15 none, while modes 1 and 4 are contracted in every term.
    EXPECT_EQ(p.len(), 16u);
    EXPECT_EQ(p.n_contractible, 6u);
    EXPECT_EQ(p.cmpnts.fmt_elem(0), "F1^ F4^");
    EXPECT_EQ(p.cmpnts.fmt_elem(15), "F0^ F1^ F2^ F3^ F4^ F5^ F0 F2 F3 F5");
}

TEST(NormalProducts, SixtyFourBranchesAreRefusedBeforeAllocating) {
    const Modes modes = Modes::from_count(64);
    Set all(64);
    for (std::uint64_t k = 0; k < 64; ++k) all[k] = k;
    const auto lhs = one(modes, {}, all), rhs = one(modes, all, {});
    // With all 64 modes branching the product would need 2^64 terms, so a length_error is expected
    // instead of an allocation.
    EXPECT_THROW(products::mul_cmpnts(lhs, 0, rhs, 0), std::length_error);
}

TEST(NormalProducts, LinearCombinationsCollectAndCancel) {
    // (F0 + F0^) (F0 + F0^) = F0 F0^ + F0^ F0 = 1.
    const Modes modes = Modes::from_count(1);
    CmpntList ops(modes);
    ops.table_mut().resize(2);
    ASSERT_TRUE(ops.assign_set(0, Half::Ann, Set{0}).has_value());
    ASSERT_TRUE(ops.assign_set(1, Half::Cre, Set{0}).has_value());
    container::coeffs::RealVec coeffs;
    coeffs.push(1.0);
    coeffs.push(1.0);
    // F0 F0 and F0^ F0^ vanish and F0 F0^ expands to 1 - F0^ F0, which cancels the F0^ F0 term,
    // leaving one empty component with coefficient 1.
    const auto product = lincomb::mul(ops, ops, coeffs, ops, coeffs);
    ASSERT_TRUE(product.has_value());
    ASSERT_EQ(product->cmpnts.len(), 1u);
    EXPECT_EQ(product->cmpnts.fmt_elem(0), "");
    EXPECT_EQ(product->coeffs.get_unchecked(0), 1.0);
    EXPECT_EQ(product->map.count(), 1u);
    // An output list on two modes does not match the one-mode operands, so the product is refused.
    EXPECT_FALSE(
        lincomb::mul(CmpntList(Modes::from_count(2)), ops, coeffs, ops, coeffs).has_value());
}

}  // namespace
}  // namespace tovu::fermion::op::normal
