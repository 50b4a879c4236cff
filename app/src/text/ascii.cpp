/*
 * Works byte by byte without the locale: the bytes of multi-byte UTF-8 characters are kept as they
 * are, except for the C1 controls that escape_controls rewrites.
 */
#include "text/ascii.hpp"

#include <algorithm>

namespace orvane::text {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The result points into the caller's text, which must outlive it.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string one_line(std::string_view text) {
  std::string out;
  for (char c : text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and count
    // as a control character.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      // Nothing is added at the start or after a space, so "a\r\nb" becomes "a b".
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    unsigned code = 0x100;  // none
    if (b < 0x20 || b == 0x7F) {
      code = b;
    } else if (b == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {  // U+0080..U+009F in UTF-8
        code = next;
        ++i;
      }
    }
    if (code == 0x100) {
      out += text[i];
      continue;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    out += "\\u00";
    out += hex[code >> 4];
    out += hex[code & 0xF];
  }
  return out;
}

}  // namespace orvane::text
