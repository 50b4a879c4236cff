#pragma once

// Number reading shared by the element-set readers, so that the same value written in a TLE
// field and in an OMM record becomes the same double.

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace orvane::core::detail {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return !s.empty();
}

// A finite decimal number: optional sign, digits with an optional point (a bare leading point
// is fine), optional exponent. Words such as "inf" or "nan" are refused, and so is a value too
// large for a double.
inline std::optional<double> parse_decimal_text(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !is_digit(s[i])) return std::nullopt;
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  if (i != s.size()) return std::nullopt;
  // from_chars knows no leading '+'; it reads the rest with correct rounding.
  const std::string_view number = s[0] == '+' ? s.substr(1) : s;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc{} || end != number.data() + number.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

}  // namespace orvane::core::detail
