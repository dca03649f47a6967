#include "tovu/container/coeffs/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

// A standard library without floating-point std::from_chars (libc++, and so macOS) reads decimal
// numbers with strtod_l in the "C" locale instead: the decimal point must not follow the locale a
// host program set.
#if !defined(__cpp_lib_to_chars)
#include <clocale>
#include <cstdlib>
#if defined(__APPLE__)
#include <xlocale.h>
#endif
#endif

#include "tovu/utils/text.hpp"

namespace tovu::container::coeffs {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = (s[i] >= 'A' && s[i] <= 'Z') ? char(s[i] - 'A' + 'a') : s[i];
        if (c != lower[i]) return false;
    }
    return true;
}

#if defined(__cpp_lib_to_chars)
// A number whose value lies outside the doubles: +-inf when it is large, +-0 when it is tiny.
// `mantissa` is the digits-and-point part, `exponent` the decimal exponent written after it.
double out_of_range_value(std::string_view mantissa, std::int64_t exponent) {
    std::int64_t order = 0;  // decimal order of magnitude of the mantissa's first non-zero digit
    const std::size_t point = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, point);
    const std::size_t first = whole.find_first_not_of('0');
    if (first != std::string_view::npos) {
        order = std::int64_t(whole.size() - first) - 1;
    } else if (point != std::string_view::npos) {
        const std::string_view frac = mantissa.substr(point + 1);
        order = -std::int64_t(frac.find_first_not_of('0')) - 1;
    }
    return order + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}
#endif

// The value of `body`, already checked to be digits with an optional point and an optional
// exponent (`mantissa_end` and `exponent` say where the mantissa ends and what the exponent
// reads): correctly rounded, +-inf above the doubles and 0 below them.
std::optional<double> decimal_value(std::string_view body, std::size_t mantissa_end,
                                    std::int64_t exponent) {
    double value = 0.0;
#if defined(__cpp_lib_to_chars)
    const auto [end, ec] =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        value = out_of_range_value(body.substr(0, mantissa_end), exponent);
    } else if (ec != std::errc() || end != body.data() + body.size()) {
        return std::nullopt;
    }
#else
    // strtod_l rounds correctly and answers +-HUGE_VAL (infinity) above the doubles and the
    // rounded tiny value or 0 below them, as the branch above does; its ERANGE says nothing more.
    (void)mantissa_end;
    (void)exponent;
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const std::string text(body);  // strtod_l reads up to a NUL
    char* end = nullptr;
    value = c_locale ? strtod_l(text.c_str(), &end, c_locale) : std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
#endif
    return value;
}

}  // namespace

std::optional<double> parse_real_text(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::string_view body = text.substr(i);
    const double sign = negative ? -1.0 : 1.0;
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
        return sign * std::numeric_limits<double>::infinity();
    if (equals_ignoring_case(body, "nan")) return std::copysign(std::nan(""), sign);

    std::size_t k = 0, digits = 0;
    while (k < body.size() && is_digit(body[k])) ++k, ++digits;
    if (k < body.size() && body[k] == '.') {
        ++k;
        while (k < body.size() && is_digit(body[k])) ++k, ++digits;
    }
    if (digits == 0) return std::nullopt;
    const std::size_t mantissa_end = k;
    std::int64_t exponent = 0;
    if (k < body.size() && (body[k] == 'e' || body[k] == 'E')) {
        ++k;
        bool exp_negative = false;
        if (k < body.size() && (body[k] == '+' || body[k] == '-')) exp_negative = body[k++] == '-';
        const std::size_t exp_start = k;
        while (k < body.size() && is_digit(body[k])) {
            if (exponent < 100'000'000) exponent = exponent * 10 + (body[k] - '0');
            ++k;
        }
        if (k == exp_start) return std::nullopt;
        if (exp_negative) exponent = -exponent;
    }
    if (k != body.size()) return std::nullopt;

    const auto value = decimal_value(body, mantissa_end, exponent);
    if (!value) return std::nullopt;
    return sign * *value;
}

namespace {

// A real number or an imaginary one (ending in `unit`); `imaginary` tells which.
std::optional<double> parse_part(std::string_view part, char unit, bool& imaginary) {
    imaginary = !part.empty() && part.back() == unit;
    if (!imaginary) return parse_real_text(part);
    const std::string_view coeff = part.substr(0, part.size() - 1);
    if (coeff.empty() || coeff == "+") return 1.0;
    if (coeff == "-") return -1.0;
    return parse_real_text(coeff);
}

// The position of the + or - that joins a real and an imaginary part, or npos. A sign at the
// start, or right after an exponent's e or E, does not join.
std::size_t joining_sign(std::string_view s) {
    for (std::size_t k = 1; k < s.size(); ++k) {
        if ((s[k] == '+' || s[k] == '-') && s[k - 1] != 'e' && s[k - 1] != 'E') return k;
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<std::complex<double>> parse_complex_text(std::string_view text) {
    const std::string_view s = utils::trim(text);
    const char unit = s.find('j') != std::string_view::npos ? 'j' : 'i';
    const std::size_t join = joining_sign(s);
    if (join == std::string_view::npos) {
        bool imaginary = false;
        const auto value = parse_part(s, unit, imaginary);
        if (!value) return std::nullopt;
        return imaginary ? std::complex<double>(0.0, *value) : std::complex<double>(*value, 0.0);
    }
    const std::string_view left = utils::trim(s.substr(0, join));
    const std::string_view right = utils::trim(s.substr(join + 1));
    if (s[join] == '-' && !right.empty() && right.front() == '-') return std::nullopt;
    bool left_imaginary = false, right_imaginary = false;
    const auto a = parse_part(left, unit, left_imaginary);
    auto b = parse_part(right, unit, right_imaginary);
    if (!a || !b || left_imaginary == right_imaginary) return std::nullopt;
    if (s[join] == '-') *b = -*b;
    return left_imaginary ? std::complex<double>(*b, *a) : std::complex<double>(*a, *b);
}

std::string format_real(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    // Fixed notation of the smallest subnormal or the largest double stays below 400 characters.
    std::array<char, 512> buffer;
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
}

std::string format_complex(std::complex<double> z) {
    return format_real(z.real()) + (std::signbit(z.imag()) ? "-" : "+") +
           format_real(std::fabs(z.imag())) + "i";
}

}  // namespace tovu::container::coeffs
