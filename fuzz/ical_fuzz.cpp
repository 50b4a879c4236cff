// Any bytes as a calendar's TEXT value (a satellite's name comes from a download): the lines
// written are ended by CRLF, hold at most 75 octets and valid UTF-8, and unfolding and
// unescaping them gives the value back (less what TEXT cannot hold).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ical/writer.hpp"
#include "orvane/core/text.hpp"
#include "text/utf8_lossy.hpp"

namespace {

// What a reader makes of a property's value: folds undone, then the escapes.
std::string read_back(std::string_view text, std::string_view name) {
  std::string unfolded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\r\n ") == 0) {
      i += 2;
      continue;
    }
    unfolded += text[i];
  }
  // "NAME:" before the value, CRLF after it.
  const std::string_view line =
      std::string_view(unfolded).substr(name.size() + 1, unfolded.size() - name.size() - 3);
  std::string value;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      value += line[i];
      continue;
    }
    const char next = line[++i];
    value += next == 'n' ? '\n' : next;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string out;
  orvane::ical::IcalWriter(out).text("SUMMARY", input);

  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) std::abort();
  std::size_t from = 0;
  while (from < out.size()) {
    const auto end = out.find("\r\n", from);
    if (end == std::string::npos) std::abort();
    const std::string_view line(out.data() + from, end - from);
    if (line.size() > orvane::ical::max_line_octets) std::abort();
    if (line.find('\r') != std::string_view::npos || line.find('\n') != std::string_view::npos)
      std::abort();
    if (!orvane::core::is_valid_utf8(line)) std::abort();
    from = end + 2;
  }

  // The value as TEXT holds it: valid UTF-8, line breaks as LF, other controls but tab gone.
  const std::string valid = orvane::app::decode_utf8_lossy(input);
  std::string want;
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    if (c == '\r') {
      if (i + 1 < valid.size() && valid[i + 1] == '\n') ++i;
      want += '\n';
    } else if (c == '\n' || c == '\t' || (c >= 0x20 && c != 0x7f)) {
      want += valid[i];
    }
  }
  if (read_back(out, "SUMMARY") != want) std::abort();
  return 0;
}
