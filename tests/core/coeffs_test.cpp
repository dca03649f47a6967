// Coefficient kinds in the core: exact conversions between kinds, reading numbers from text,
// shortest fixed-notation display, the field operations, and the vector-level parse/convert.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "tovu/container/coeffs/number_text.hpp"
#include "tovu/container/coeffs/vec.hpp"
#include "tovu/utils/text.hpp"

namespace tovu::container::coeffs {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Overflowing exponents give infinities of the right sign, and underflowing ones give zero.
TEST(RealText, Grammar) {
    const std::pair<const char*, double> good[] = {
        {"1", 1.0},
        {"-2.5", -2.5},
        {"+.5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1E-3", 0.001},
        {"-0", -0.0},
        {"inf", inf},
        {"-Infinity", -inf},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0.0},
        {"0.00000000000000000000001e-400", 0.0},
    };
    for (const auto& [text, value] : good) {
        const auto x = parse_real_text(text);
        ASSERT_TRUE(x) << text;
        EXPECT_EQ(*x, value) << text;
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is compared separately.
        EXPECT_EQ(std::signbit(*x), std::signbit(value)) << text;
    }
    // NaN never compares equal, so these are checked with isnan.
    EXPECT_TRUE(std::isnan(*parse_real_text("NaN")));
    EXPECT_TRUE(std::isnan(*parse_real_text("-nan")));
    // The rejected texts include: empty text or a lone sign or point, exponents without digits,
    // surrounding spaces, hex, NaN payloads, partial words, doubled signs, digit separators and a
    // non-ASCII digit.
    for (const char* bad : {"", "+", "-", ".", "e5", "1e", "1e+", "1.2.3", " 1", "1 ", "0x10",
                            "nan(1)", "infinit", "--1", "1_000", "١"}) {
        EXPECT_FALSE(parse_real_text(bad)) << bad;
    }
}

TEST(ComplexText, Grammar) {
    using C = std::complex<double>;
    // The accepted texts take i or j for the imaginary unit, the parts in either order, spaces
    // around and between terms, and "+-" before the imaginary part.
    const std::pair<const char*, C> good[] = {
        {"1", {1, 0}},      {"-2.5", {-2.5, 0}},
        {"i", {0, 1}},      {"-i", {0, -1}},
        {"+j", {0, 1}},     {"2j", {0, 2}},
        {"1+2i", {1, 2}},   {"1 - 2i", {1, -2}},
        {"2i+1", {1, 2}},   {"1e-3+4e2j", {0.001, 400}},
        {" 3-j ", {3, -1}}, {"-1e+2-1e-2i", {-100, -0.01}},
        {"1+-2i", {1, -2}}, {"inf+infj", {inf, inf}},
    };
    for (const auto& [text, value] : good) {
        const auto z = parse_complex_text(text);
        ASSERT_TRUE(z) << text;
        EXPECT_EQ(*z, value) << text;
    }
    // The rejected texts include: a doubled minus, a second part without a unit, two imaginary
    // parts, three terms, terms with no sign between them, and a space before the unit.
    for (const char* bad : {"", "1--2i", "1+2", "i+j", "2i+3i", "1+2i+3", "1 2i", "2 i", "x"}) {
        EXPECT_FALSE(parse_complex_text(bad)) << bad;
    }
}

TEST(RealDisplay, ShortestFixedNotationRoundTrips) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "1"},
        {0.5, "0.5"},
        {1e-7, "0.0000001"},
        {-0.0, "-0"},
        {1e21, "1000000000000000000000"},
        {inf, "inf"},
        {-inf, "-inf"},
        {std::nan(""), "NaN"},
        {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto& [x, text] : cases) EXPECT_EQ(format_real(x), text);

    std::mt19937_64 rng(7);
    // Random 64-bit patterns read as doubles reach subnormals and huge exponents. Each finite one
    // must format without an exponent and parse back bit for bit.
    for (int k = 0; k < 20000; ++k) {
        double x;
        const std::uint64_t bits = rng();
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x)) continue;
        const std::string text = format_real(x);
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos);
        EXPECT_EQ(*parse_real_text(text), x) << text;
    }
    EXPECT_EQ(format_complex({1, 2}), "1+2i");
    EXPECT_EQ(format_complex({0.5, -1}), "0.5-1i");
    // The imaginary part is always written, even when it is zero.
    EXPECT_EQ(format_complex({1, 0}), "1+0i");
    // A negative-zero imaginary part keeps its sign.
    EXPECT_EQ(format_complex({1, -0.0}), "1-0i");
}

TEST(Conversions, ExactAcrossKinds) {
    const Complex i{0, 1};
    // (value, converts to unity, sign, complex sign, real)
    struct Case {
        AnyNum value;
        bool unity, sign, complex_sign, real;
    };
    const Case cases[] = {
        {Unity{}, true, true, true, true},
        {Sign{true}, false, true, true, true},
        {ComplexSign{4}, true, true, true, true},  // i^4 is 1: conversion reads p mod 4
        {ComplexSign{1}, false, false, true, false},
        {std::uint64_t{1}, true, true, true, true},
        {std::uint64_t{2}, false, false, false, true},
        {1.0, true, true, true, true},
        {-1.0, false, true, true, true},
        {0.5, false, false, false, true},
        {std::nan(""), false, false, false, true},
        {Complex{1, 0}, true, true, true, true},
        {-i, false, false, true, false},
        {Complex{-1, 0}, false, true, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumRepr<Unity>::try_represent_any(c.value).has_value(), c.unity)
            << display_any(c.value);
        EXPECT_EQ(NumRepr<Sign>::try_represent_any(c.value).has_value(), c.sign)
            << display_any(c.value);
        EXPECT_EQ(NumRepr<ComplexSign>::try_represent_any(c.value).has_value(), c.complex_sign)
            << display_any(c.value);
        EXPECT_EQ(NumRepr<double>::try_represent_any(c.value).has_value(), c.real)
            << display_any(c.value);
        EXPECT_TRUE(NumRepr<Complex>::try_represent_any(c.value).has_value());
    }
    // -i is i^3, so its power is 3.
    EXPECT_EQ(NumRepr<ComplexSign>::try_represent_any(-i)->power, 3);
    // 7 mod 4 = 3, so the result is i^3 = -i.
    EXPECT_EQ(*NumRepr<Complex>::try_represent_any(ComplexSign{7}), -i);
    // The error text gives the displayed value and the fully qualified names of both types.
    EXPECT_EQ(NumRepr<Sign>::try_represent_any(ComplexSign{1}).error().display(),
              "Value +i of type \"tovu::container::coeffs::complex_sign::ComplexSign\" is not "
              "representable as type \"tovu::container::coeffs::sign::Sign\"");
    EXPECT_EQ(NumRepr<Unity>::try_represent_any(Sign{true}).error().display(),
              "Value -1 of type \"tovu::container::coeffs::sign::Sign\" is not representable as "
              "type \"tovu::container::coeffs::unity::Unity\"");
}

TEST(Parse, SignsAndPhases) {
    // Sign parsing accepts an optional sign, leading zeros and Unicode white space around the
    // number.
    for (const char* text : {"1", "+1", "-1", "01", " -1 ", "-0001", "\u00a0+1\u3000"}) {
        EXPECT_TRUE(NumRepr<Sign>::parse(text)) << text;
    }
    // The rejected texts include "2", "1.0" and "1000", which are not plus or minus one, as well
    // as a Unicode minus sign in place of the hyphen.
    for (const char* text : {"2", "1.0", "-", "", "+-1", "\u22121", "1000"}) {
        EXPECT_FALSE(NumRepr<Sign>::parse(text)) << text;
    }
    // The error quotes the text as given, so the leading space stays in "Value  2".
    EXPECT_EQ(NumRepr<Sign>::parse(" 2").error().display(),
              "Value  2 of type \"str\" is not representable as type "
              "\"tovu::container::coeffs::sign::Sign\"");
    // Each text maps to a power of i: -1 is i^2, -1j is i^3, and 1+0i is i^0.
    const std::pair<const char*, int> phases[] = {
        {"1", 0}, {"i", 1}, {"-1", 2}, {"-1j", 3}, {"1+0i", 0}};
    for (const auto& [text, p] : phases) EXPECT_EQ(NumRepr<ComplexSign>::parse(text)->power, p);
    // 0.5i is not a unit phase, so it cannot be parsed as one.
    EXPECT_FALSE(NumRepr<ComplexSign>::parse("0.5i"));
}

TEST(ComplexSign, PowersAndConjugate) {
    // Powers 4..7 must behave like 0..3, and ipow(n) must match i^(p * n) numerically, including
    // negative n.
    for (int p = 0; p < 8; ++p) {
        for (const int n : {-5, -1, 0, 1, 2, 3, 7}) {
            ComplexSign c{static_cast<std::uint8_t>(p)};
            c.ipow(n);
            const Complex expected = std::pow(Complex(0, 1), p * n);
            EXPECT_LT(std::abs(*NumRepr<Complex>::try_represent_any(c) - expected), 1e-12);
        }
        const ComplexSign c{static_cast<std::uint8_t>(p)};
        // Multiplying by the conjugate must reduce to power 0, that is 1, for every p.
        EXPECT_EQ((c * c.conj()).reduced(), 0);
    }
}

TEST(FieldElem, CloseMagnitudeAndScaling) {
    EXPECT_TRUE(is_close(1.0 + 1e-13, 1.0, 0.0, 1e-12));
    EXPECT_FALSE(is_close(2.0, 1.0, 0.5, 0.0));  // the tolerance scales the other value
    // With an absolute tolerance of 0, |1 - 2| = 1 fits within 0.5 * 2 = 1 here. The previous line
    // would need 1 <= 0.5 * 1, which fails.
    EXPECT_TRUE(is_close(1.0, 2.0, 0.5, 0.0));
    // A NaN is close to nothing, even with large tolerances.
    EXPECT_FALSE(is_close(std::nan(""), 1.0, 1.0, 1.0));
    EXPECT_EQ(magnitude(Complex(3e307, 4e307)), 5e307);  // no overflow on the way
    EXPECT_EQ(scaled_complex(Complex(1, 2), 3, 4), Complex(1, 2) * Complex(3, 4));
    // scaled_complex multiplies by 3 + 4i, so a real 2 becomes 6 + 8i.
    EXPECT_EQ(scaled_complex(2.0, 3, 4), Complex(6, 8));
}

TEST(Vectors, ParseBothForms) {
    // A bare comma list parses as coefficients alone, and the sign kind displays with explicit +
    // and -.
    EXPECT_EQ(display_vec(*try_parse<SignVec>("1, -1, 1")), "[+1, -1, +1]");
    // Pairs of a coefficient and an operator string yield their coefficients in order.
    EXPECT_TRUE(std::ranges::equal(try_parse<RealVec>("(0.5, X0 Y1), (-0.25, Z2)")->values,
                                   std::vector{0.5, -0.25}));
    EXPECT_EQ(display_vec(*try_parse<ComplexSignVec>("(i, F0^ F1), (-1, F1^ F0)")), "[+i, -1]");
    EXPECT_TRUE(std::ranges::equal(try_parse<ComplexVec>("((1+2j, X0)")->values,
                                   std::vector<Complex>{{1, 2}}));
    // A trailing comma or unbalanced parentheses make parsing fail.
    for (const char* bad : {"", "1, 2,", "((("}) EXPECT_FALSE(try_parse<RealVec>(bad)) << bad;
    EXPECT_FALSE(try_parse<ComplexVec>("((1+2j), X0)"));
}

TEST(Vectors, ConvertAndDisplay) {
    // A new vector starts at power 0, which displays as +1.
    ComplexSignVec phases = ComplexSignVec::new_with_len(3);
    phases.set_unchecked(1, ComplexSign{2});
    // i^2 is -1, so the whole vector converts to signs.
    EXPECT_EQ(display_vec(*try_represent<SignVec>(phases)), "[+1, -1, +1]");
    phases.set_unchecked(2, ComplexSign{3});
    // i^3 is -i, which has no sign form, and the error carries that element's text.
    EXPECT_EQ(try_represent<SignVec>(phases).error().value, "-i");
    EXPECT_EQ(display_vec(UnityVec::new_with_len(3)), "[1, 1, 1]");
    EXPECT_EQ(display_vec(SignVec{}), "[]");
}

TEST(Text, TrimsUnicodeWhiteSpace) {
    // trim removes Unicode White_Space (em space, tab, no-break space, medium mathematical space)
    // from both ends and keeps the inner space.
    EXPECT_EQ(utils::trim("\u2003\t x y \u00a0\u205f"), "x y");
    EXPECT_EQ(utils::trim("\u00a0"), "");
    EXPECT_EQ(utils::trim("\u200bx"), "\u200bx");  // zero-width space is not White_Space
}

}  // namespace
}  // namespace tovu::container::coeffs
