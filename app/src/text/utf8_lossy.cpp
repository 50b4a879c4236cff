/*
 * Copies ASCII runs whole and hands only what begins with a non-ASCII byte to core::decode_utf8.
 */
#include "text/utf8_lossy.hpp"

#include <cstddef>

#include "orvane/core/text.hpp"

namespace orvane::app {

std::string decode_utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  // Enough when nothing is replaced; a single bad byte grows to three, so the string may still
  // reallocate.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t run = i;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    out.append(bytes.substr(i, run - i));
    i = run;
    if (i == bytes.size()) break;
    const auto seq = core::decode_utf8(bytes.substr(i));
    if (seq.length > 0) {
      out.append(bytes.substr(i, seq.length));
      i += seq.length;
    } else {
      out += replacement;
      i += seq.bad;
    }
  }
  return out;
}

}  // namespace orvane::app
