/*
 * Locale-free helpers for ASCII text; bytes outside A to Z pass through case folding unchanged, so
 * UTF-8 sequences survive.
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

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string one_line(std::string_view text) {
  std::string out;
  for (char c : text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // control characters. "\na\r\nb\n" becomes "a b", while runs of ordinary spaces inside the
    // text are kept.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace orvane::text
