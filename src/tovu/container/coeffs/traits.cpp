/*
 * Implements the kind conversions and text parsers that the header declares. Each kind is first
 * widened to one complex value by as_complex, and each target kind tests that value for exact
 * equality with one of its own values; unsigned integers are handled on their own before that
 * widening. Parsing reads text through the number_text readers, or through from_chars for signs,
 * and then makes the same exact checks. Each failure records the value's display and kind name
 * from display_any and kind_name, whose tables follow the variant's alternative order.
 */
#include "tovu/container/coeffs/traits.hpp"

#include <charconv>
#include <cmath>

#include "tovu/container/coeffs/number_text.hpp"
#include "tovu/utils/text.hpp"

namespace tovu::container::coeffs {

namespace {

// Merges the lambdas into one visitor, so std::visit calls the overload that matches the held
// alternative.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// The complex value of any kind: every kind has one.
Complex as_complex(const AnyNum& value) {
    return std::visit(Overloaded{
                          [](Unity) { return Complex(1.0, 0.0); },
                          [](Sign s) { return Complex(s.is_minus_one ? -1.0 : 1.0, 0.0); },
                          [](ComplexSign c) {
                              // The table holds i^0 through i^3, so a reduced() value of k yields
                              // i^k; for example, 3 gives (0, -1).
                              static constexpr Complex powers[] = {
                                  {1, 0}, {0, 1}, {-1, 0}, {0, -1}};
                              return powers[c.reduced()];
                          },
                          [](std::uint64_t n) { return Complex(static_cast<double>(n), 0.0); },
                          [](double x) { return Complex(x, 0.0); },
                          [](Complex z) { return z; },
                      },
                      value);
}

// The power p with i^p == z exactly, if there is one.
std::optional<std::uint8_t> power_of_i(Complex z) {
    // The comparisons are exact, so (0.9999999, 0) has no power. Because -0.0 == 0.0, the value
    // (1, -0.0) still gives 0.
    if (z == Complex(1, 0)) return 0;
    if (z == Complex(0, 1)) return 1;
    if (z == Complex(-1, 0)) return 2;
    if (z == Complex(0, -1)) return 3;
    return std::nullopt;
}

}  // namespace

std::string display_any(const AnyNum& value) {
    return std::visit(Overloaded{
                          [](Unity u) { return NumRepr<Unity>::display(u); },
                          [](Sign s) { return NumRepr<Sign>::display(s); },
                          [](ComplexSign c) { return NumRepr<ComplexSign>::display(c); },
                          [](std::uint64_t n) { return std::to_string(n); },
                          [](double x) { return NumRepr<double>::display(x); },
                          [](Complex z) { return NumRepr<Complex>::display(z); },
                      },
                      value);
}

std::string_view kind_name(const AnyNum& value) {
    // The names follow the AnyNum alternatives in order, so index 3 (std::uint64_t) reports "int".
    static constexpr std::string_view names[] = {
        NumRepr<Unity>::name,  NumRepr<Sign>::name,   NumRepr<ComplexSign>::name, "int",
        NumRepr<double>::name, NumRepr<Complex>::name};
    return names[value.index()];
}

// Exact conversions: a value converts when it equals one of the target kind's values. Every
// comparison is exact, and a NaN equals nothing, so it never converts (except to complex, which
// holds every value).

Result<Unity, Unrepresentable> NumRepr<Unity>::try_represent_any(const AnyNum& value) {
    // An unsigned integer is compared with 1 directly. Every other kind goes through as_complex,
    // so a double 1.0 and a Sign of +1 both convert, while a NaN never does.
    const bool one = std::holds_alternative<std::uint64_t>(value)
                         ? std::get<std::uint64_t>(value) == 1
                         : as_complex(value) == Complex(1, 0);
    if (one) return Unity{};
    return unexpected(unrepresentable<Unity>(value));
}

Result<Sign, Unrepresentable> NumRepr<Sign>::try_represent_any(const AnyNum& value) {
    // An unsigned integer cannot hold -1, so only 1 converts: 2 fails.
    if (const auto* n = std::get_if<std::uint64_t>(&value)) {
        if (*n == 1) return Sign{false};
        return unexpected(unrepresentable<Sign>(value));
    }
    const Complex z = as_complex(value);
    if (z == Complex(1, 0)) return Sign{false};
    if (z == Complex(-1, 0)) return Sign{true};
    return unexpected(unrepresentable<Sign>(value));
}

Result<ComplexSign, Unrepresentable> NumRepr<ComplexSign>::try_represent_any(const AnyNum& value) {
    // A ComplexSign is returned as it is, without going through power_of_i.
    if (const auto* c = std::get_if<ComplexSign>(&value)) return *c;
    if (const auto* n = std::get_if<std::uint64_t>(&value)) {
        if (*n == 1) return ComplexSign{0};
        return unexpected(unrepresentable<ComplexSign>(value));
    }
    if (const auto p = power_of_i(as_complex(value))) return ComplexSign{*p};
    return unexpected(unrepresentable<ComplexSign>(value));
}

Result<double, Unrepresentable> NumRepr<double>::try_represent_any(const AnyNum& value) {
    if (const auto* x = std::get_if<double>(&value)) return *x;
    if (const auto* n = std::get_if<std::uint64_t>(&value)) return static_cast<double>(*n);
    const Complex z = as_complex(value);
    // Any value whose imaginary part equals zero, -0.0 included, converts to its real part. A NaN
    // imaginary part fails.
    if (z.imag() == 0.0) return z.real();
    return unexpected(unrepresentable<double>(value));
}

Result<Complex, Unrepresentable> NumRepr<Complex>::try_represent_any(const AnyNum& value) {
    return as_complex(value);
}

// ---- text ---------------------------------------------------------------------------------------

Result<Sign, Unrepresentable> NumRepr<Sign>::parse(std::string_view text) {
    const std::string_view s = utils::trim(text);
    // Only a leading '+' is skipped here, because from_chars accepts '-' but not '+'.
    std::size_t start = s.size() > 0 && s[0] == '+' ? 1 : 0;  // from_chars reads '-' itself
    // Without this check, "+-1" would skip the '+' and then read as -1.
    if (start == 1 && s.size() > 1 && s[1] == '-') return unexpected(unparsable<Sign>(text));
    std::int8_t value = 0;
    const auto [end, ec] = std::from_chars(s.data() + start, s.data() + s.size(), value);
    // A value outside the 8-bit range sets an error code, so "300" fails. Any trailing text, as in
    // "1.0", leaves end short of the text's end and also fails.
    if (ec != std::errc() || end != s.data() + s.size() || (value != 1 && value != -1))
        return unexpected(unparsable<Sign>(text));
    return Sign{value == -1};
}

Result<ComplexSign, Unrepresentable> NumRepr<ComplexSign>::parse(std::string_view text) {
    // parse_complex_text trims the text itself. Exact equality then admits only 1, i, -1 and -i,
    // so "1.5i" fails.
    if (const auto z = parse_complex_text(text)) {
        if (const auto p = power_of_i(*z)) return ComplexSign{*p};
    }
    return unexpected(unparsable<ComplexSign>(text));
}

Result<double, Unrepresentable> NumRepr<double>::parse(std::string_view text) {
    // parse_real_text rejects whitespace, so the text is trimmed first. The error still reports
    // the untrimmed text.
    if (const auto x = parse_real_text(utils::trim(text))) return *x;
    return unexpected(unparsable<double>(text));
}

Result<Complex, Unrepresentable> NumRepr<Complex>::parse(std::string_view text) {
    if (const auto z = parse_complex_text(text)) return *z;
    return unexpected(unparsable<Complex>(text));
}

std::string NumRepr<double>::display(double x) { return format_real(x); }
std::string NumRepr<Complex>::display(Complex z) { return format_complex(z); }

}  // namespace tovu::container::coeffs
