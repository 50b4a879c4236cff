/*
 * Checks and reads UTF-8 one sequence at a time. utf8_sequence judges the bytes at the front of a
 * view; the validity check and the forbidden-character search step through a string by the length
 * it returns and stop at its first 0. code_point_count validates nothing and looks only at single
 * bytes.
 */
#include "text/utf8.hpp"

#include <algorithm>

namespace orvane::text {

std::size_t utf8_sequence(std::string_view s, std::size_t& bad) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    // Only the second byte has the narrowed range. E0 80 80 fails there because 80 is below A0, so
    // `bad` is 1; E2 82 at the end of the text fails at i = 2, so `bad` is 2.
    const bool in_range =
        i < s.size() && b(i) >= (i == 1 ? lo : 0x80) && b(i) <= (i == 1 ? hi : 0xBF);
    if (!in_range) {
      bad = i;
      return 0;
    }
  }
  return length;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t n = utf8_sequence(s.substr(i), bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::size_t code_point_count(std::string_view s) {
  return static_cast<std::size_t>(std::ranges::count_if(
      s, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::optional<char32_t> first_forbidden_text_character(std::string_view s) {
  for (std::size_t at = 0; at < s.size();) {
    std::size_t bad = 0;
    const std::size_t n = utf8_sequence(s.substr(at), bad);
    // A correctly encoded U+FFFD passes the tests below, so this value comes back only for
    // ill-formed text.
    if (n == 0) return U'\uFFFD';
    char32_t cp = static_cast<unsigned char>(s[at]);
    if (n > 1) {
      // Keeps the lead byte's payload: 5, 4 or 3 bits for n = 2, 3 or 4. C2 85 gives 2, then (2 <<
      // 6) | 5 = 0x85, a C1 control.
      cp &= 0x3Fu >> (n - 1);
      for (std::size_t k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[at + k]) & 0x3Fu);
    }
    const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    const bool bidi = (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
    if (control || bidi) return cp;
    at += n;
  }
  return std::nullopt;
}

}  // namespace orvane::text
