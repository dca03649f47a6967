#pragma once
// Reading and writing real and complex numbers as text.
#include <complex>
#include <optional>
#include <string>
#include <string_view>

namespace tovu::container::coeffs {

// A decimal floating-point number: optional sign, digits with an optional decimal point (at least
// one digit), optional exponent (e or E, optional sign, digits); or inf, infinity or nan in any
// letter case with an optional sign. The whole text must be the number (no whitespace).
std::optional<double> parse_real_text(std::string_view text);

// A real number, an imaginary number (a real, nothing or a lone sign before the imaginary unit),
// or a real and an imaginary number joined by + or - (whitespace allowed around it), in either
// order. The unit is j if the text has a j, else i. The text is trimmed of whitespace first.
std::optional<std::complex<double>> parse_complex_text(std::string_view text);

// The shortest decimal that reads back to the same double, never in exponent form; "NaN", "inf",
// "-inf".
std::string format_real(double x);
// Real part, "+" or "-", magnitude of the imaginary part, "i": "1+2i", "0.5-1i".
std::string format_complex(std::complex<double> z);

}  // namespace tovu::container::coeffs
