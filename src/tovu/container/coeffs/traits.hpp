#pragma once
// The five coefficient kinds behind one interface (NumRepr): exact conversion between kinds,
// reading from text, conjugation and display; and the field operations of real and complex
// values (FieldElem).
#include <complex>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "tovu/container/coeffs/complex_sign.hpp"
#include "tovu/container/coeffs/sign.hpp"
#include "tovu/container/coeffs/unity.hpp"
#include "tovu/container/errors.hpp"
#include "tovu/utils/result.hpp"

namespace tovu::container::coeffs {

using Complex = std::complex<double>;

// A value of any kind, as conversions take it. Alternatives in tag order.
using AnyNum = std::variant<Unity, Sign, ComplexSign, std::uint64_t, double, Complex>;

// A value that no element of the target kind equals, or a text that does not read as one.
struct Unrepresentable {
    std::string value;
    std::string source;
    std::string target;

    static constexpr ErrorKind kind() { return ErrorKind::Value; }
    std::string display() const {
        return "Value " + value + " of type \"" + source + "\" is not representable as type \"" +
               target + "\"";
    }
    bool operator==(const Unrepresentable&) const = default;
};

// The name of the kind of a text source in conversion errors.
inline constexpr std::string_view string_kind_name = "str";

template <class T>
struct NumRepr;

template <>
struct NumRepr<Unity> {
    static constexpr std::string_view name = "tovu::container::coeffs::unity::Unity";
    static std::string display(Unity) { return ""; }
    static Unity conj(Unity u) { return u; }
    static Result<Unity, Unrepresentable> try_represent_any(const AnyNum& value);
};

template <>
struct NumRepr<Sign> {
    static constexpr std::string_view name = "tovu::container::coeffs::sign::Sign";
    static std::string display(Sign s) { return s.is_minus_one ? "-1" : "+1"; }
    static Sign conj(Sign s) { return s; }
    static Result<Sign, Unrepresentable> try_represent_any(const AnyNum& value);
    // A decimal integer in the signed 8-bit range equal to 1 or -1.
    static Result<Sign, Unrepresentable> parse(std::string_view text);
};

template <>
struct NumRepr<ComplexSign> {
    static constexpr std::string_view name = "tovu::container::coeffs::complex_sign::ComplexSign";
    static std::string display(ComplexSign c) {
        static constexpr const char* texts[] = {"+1", "+i", "-1", "-i"};
        return texts[c.reduced()];
    }
    static ComplexSign conj(ComplexSign c) { return c.conj(); }
    static Result<ComplexSign, Unrepresentable> try_represent_any(const AnyNum& value);
    // A complex number equal to exactly 1, i, -1 or -i.
    static Result<ComplexSign, Unrepresentable> parse(std::string_view text);
};

template <>
struct NumRepr<double> {
    static constexpr std::string_view name = "float";
    static std::string display(double x);
    static double conj(double x) { return x; }
    static Result<double, Unrepresentable> try_represent_any(const AnyNum& value);
    static Result<double, Unrepresentable> parse(std::string_view text);
};

template <>
struct NumRepr<Complex> {
    static constexpr std::string_view name = "complex";
    static std::string display(Complex z);
    static Complex conj(Complex z) { return std::conj(z); }
    static Result<Complex, Unrepresentable> try_represent_any(const AnyNum& value);
    static Result<Complex, Unrepresentable> parse(std::string_view text);
};

// The display of any value, and the name of its kind, for conversion errors.
std::string display_any(const AnyNum& value);
std::string_view kind_name(const AnyNum& value);

template <class T>
Unrepresentable unrepresentable(const AnyNum& value) {
    return Unrepresentable{display_any(value), std::string(kind_name(value)),
                           std::string(NumRepr<T>::name)};
}
template <class T>
Unrepresentable unparsable(std::string_view text) {
    return Unrepresentable{std::string(text), std::string(string_kind_name),
                           std::string(NumRepr<T>::name)};
}

// ---- field operations of real and complex values ----------------------------------------------

inline double complex_conj(double x) { return x; }
inline Complex complex_conj(Complex z) { return std::conj(z); }

// The value times re + im i, written out so that it is the same product everywhere.
inline Complex scaled_complex(double x, double re, double im) { return {re * x, im * x}; }
inline Complex scaled_complex(Complex z, double re, double im) {
    return {re * z.real() - im * z.imag(), im * z.real() + re * z.imag()};
}

inline double magnitude(double x) { return std::fabs(x); }
// The hypotenuse without intermediate overflow.
inline double magnitude(Complex z) { return std::hypot(z.real(), z.imag()); }

// |self - other| <= rtol |other| + atol. The relative tolerance scales `other`, not self; any NaN
// makes the answer false (every comparison with NaN is false).
template <class T>
bool is_close(T self, T other, double rtol, double atol) {
    return magnitude(self - other) <= rtol * magnitude(other) + atol;
}

}  // namespace tovu::container::coeffs
