#include "orvane/core/text.hpp"

#include <cstddef>
#include <optional>

namespace orvane::core {

bool is_unicode_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  if (c == 0x85 || c == 0xA0 || c == 0x1680) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Decodes one well-formed UTF-8 sequence at the start of `s`; nothing for a malformed one.
std::optional<Decoded> decode_front(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t len = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  if (s.size() < len) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t min_for_length[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < min_for_length[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return std::nullopt;
  return Decoded{cp, len};
}

// The white-space sequence ending `s`, if its last character is one.
std::size_t trailing_space_length(std::string_view s) {
  // Step back over continuation bytes to the start of the last sequence (at most 4 bytes).
  for (std::size_t len = 1; len <= 4 && len <= s.size(); ++len) {
    const auto b = static_cast<unsigned char>(s[s.size() - len]);
    if ((b & 0xC0) == 0x80) continue;
    const auto d = decode_front(s.substr(s.size() - len));
    return d && d->length == len && is_unicode_space(d->code_point) ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  while (const auto d = decode_front(text)) {
    if (!is_unicode_space(d->code_point)) break;
    text.remove_prefix(d->length);
  }
  while (const std::size_t n = trailing_space_length(text)) text.remove_suffix(n);
  return text;
}

bool is_blank_unicode(std::string_view text) { return trim_unicode_space(text).empty(); }

}  // namespace orvane::core
