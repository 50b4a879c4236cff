/*
 * Decodes UTF-8 one sequence at a time and builds validation, trimming, the search for forbidden
 * characters and name cleaning on that decoder. A decoded length of 0 marks ill-formed input, so
 * callers test it before they move on. Trimming and searching stop at such input, while name
 * cleaning puts U+FFFD in its place and skips the count of bad bytes. The functions share no
 * state.
 */
#include "orvane/core/text.hpp"

#include <algorithm>
#include <cstddef>

namespace orvane::core {

bool is_unicode_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  if (c == 0x85 || c == 0xA0 || c == 0x1680) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Needs a non-empty `s`, because the lead byte is read without a size check. The lead byte fixes
// the length and the range of the second byte; each later byte adds six bits. For E2 82 AC the
// value goes 0x2, 0x82, 0x20AC.
Utf8Sequence decode_utf8(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) return Utf8Sequence{lead, 1, 0};
  std::size_t length = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0Fu;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07u;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return Utf8Sequence{0, 0, 1};
  }
  for (std::size_t i = 1; i < length; ++i) {
    const bool in_range =
        i < s.size() && b(i) >= (i == 1 ? lo : 0x80) && b(i) <= (i == 1 ? hi : 0xBF);
    // The bad count covers the bytes that still fitted and leaves out the one that did not: E2 82
    // 41 gives 2, so the 'A' is decoded afresh. It is at least 1, so a caller skipping it makes
    // progress.
    if (!in_range) return Utf8Sequence{0, 0, i};
    cp = (cp << 6) | (b(i) & 0x3Fu);
  }
  return Utf8Sequence{cp, length, 0};
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = decode_utf8(s.substr(i)).length;
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::size_t code_point_count(std::string_view s) {
  return static_cast<std::size_t>(std::ranges::count_if(
      s, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

namespace {

// The white-space sequence ending `s`, if its last character is one.
std::size_t trailing_space_length(std::string_view s) {
  // Step back over continuation bytes to the start of the last sequence (at most 4 bytes).
  for (std::size_t len = 1; len <= 4 && len <= s.size(); ++len) {
    const auto b = static_cast<unsigned char>(s[s.size() - len]);
    if ((b & 0xC0) == 0x80) continue;
    const auto d = decode_utf8(s.substr(s.size() - len));
    // The length must match exactly: in "A" followed by a stray 0x80, decoding from 'A' gives
    // length 1 while len is 2, so nothing is trimmed.
    return d.length == len && is_unicode_space(d.code_point) ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    const auto d = decode_utf8(text);
    if (d.length == 0 || !is_unicode_space(d.code_point)) break;
    text.remove_prefix(d.length);
  }
  while (const std::size_t n = trailing_space_length(text)) text.remove_suffix(n);
  return text;
}

bool is_blank_unicode(std::string_view text) { return trim_unicode_space(text).empty(); }

namespace {

bool is_forbidden(char32_t cp) {
  const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
  const bool bidi = (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) ||
                    cp == 0x061C || cp == 0x200E || cp == 0x200F;
  // Characters that show nothing yet make two names that look alike differ (or hide text),
  // and separators that break a line where the page expects one.
  const bool invisible = (cp >= 0x200B && cp <= 0x200D) || cp == 0xFEFF ||
                         (cp >= 0xE0000 && cp <= 0xE007F) || cp == 0x2028 || cp == 0x2029;
  return control || bidi || invisible;
}

}  // namespace

std::optional<char32_t> first_forbidden_text_character(std::string_view s) {
  for (std::size_t at = 0; at < s.size();) {
    const Utf8Sequence seq = decode_utf8(s.substr(at));
    // Ill-formed bytes are reported as U+FFFD, yet a well-formed U+FFFD in the text is not
    // forbidden and passes.
    if (seq.length == 0) return U'\uFFFD';
    if (is_forbidden(seq.code_point)) return seq.code_point;
    at += seq.length;
  }
  return std::nullopt;
}

std::string clean_satellite_name(std::string_view name) {
  std::string out;
  std::size_t chars = 0;
  // Stops at the limit: a huge name costs no more than a short one.
  for (std::size_t at = 0; at < name.size() && chars < max_satellite_name_chars;) {
    const Utf8Sequence seq = decode_utf8(name.substr(at));
    std::string_view kept = name.substr(at, seq.length);
    if (seq.length == 0) {
      kept = "\xEF\xBF\xBD";  // U+FFFD
      at += seq.bad;
    } else {
      at += seq.length;
      if (is_forbidden(seq.code_point)) {
        // A forbidden character that is also white space, such as a tab or U+2028, still separates
        // words, so it becomes a plain space. Others, such as U+200B, vanish without counting
        // towards the limit.
        if (!is_unicode_space(seq.code_point)) continue;
        kept = " ";
      }
      if (out.empty() && is_unicode_space(seq.code_point)) continue;  // leading
    }
    out.append(kept);
    ++chars;
  }
  // No leading space ever entered `out`, so the trimmed size is the length of the prefix to keep.
  out.resize(trim_unicode_space(out).size());  // trailing
  return out;
}

}  // namespace orvane::core
