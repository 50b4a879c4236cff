#include "text/utf8_lossy.hpp"

#include <cstddef>

#include "text/utf8.hpp"

namespace orvane::app {

std::string decode_utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t run = i;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    out.append(bytes.substr(i, run - i));
    i = run;
    if (i == bytes.size()) break;
    std::size_t bad = 0;
    const std::size_t n = text::utf8_sequence(bytes.substr(i), bad);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += replacement;
      i += bad;
    }
  }
  return out;
}

}  // namespace orvane::app
