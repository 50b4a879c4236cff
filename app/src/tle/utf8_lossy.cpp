#include "tle/utf8_lossy.hpp"

#include <cstddef>

namespace orvane::app {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

struct LeadRule {
  int continuations;        // bytes that follow the lead
  unsigned char second_lo;  // allowed range of the first continuation; the later ones are 80..BF
  unsigned char second_hi;
};

// The lead byte fixes the length and narrows the first continuation, which rules out
// overlong forms, surrogates and values past U+10FFFF.
constexpr LeadRule rule_for(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
  if (lead == 0xE0) return {2, 0xA0, 0xBF};
  if (lead == 0xED) return {2, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
  if (lead == 0xF0) return {3, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
  if (lead == 0xF4) return {3, 0x80, 0x8F};
  return {-1, 0, 0};  // continuation byte, C0, C1, F5..FF: never a lead
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t ascii_end = i;
    while (ascii_end < n && static_cast<unsigned char>(bytes[ascii_end]) < 0x80) ++ascii_end;
    out.append(bytes.substr(i, ascii_end - i));
    i = ascii_end;
    if (i == n) break;

    const LeadRule rule = rule_for(static_cast<unsigned char>(bytes[i]));
    if (rule.continuations < 0) {
      out += replacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int matched = 0;
    while (matched < rule.continuations && j < n) {
      const auto c = static_cast<unsigned char>(bytes[j]);
      const unsigned char lo = matched == 0 ? rule.second_lo : 0x80;
      const unsigned char hi = matched == 0 ? rule.second_hi : 0xBF;
      if (c < lo || c > hi) break;
      ++matched;
      ++j;
    }
    if (matched == rule.continuations) {
      out.append(bytes.substr(i, j - i));
    } else {
      out += replacement;  // the lead and the continuations that fitted; the next byte starts afresh
    }
    i = j;
  }
  return out;
}

}  // namespace orvane::app
