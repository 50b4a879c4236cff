#include "orvane/core/sat/tle_text.hpp"

#include <array>
#include <cstddef>

#include "orvane/core/text.hpp"

namespace orvane::core {
namespace {

// Yields the lines of a text one at a time: split at LF, a CR right before the LF goes with
// it, any other CR stays in the line; text after the last LF is a final line.
class LineCutter {
 public:
  explicit LineCutter(std::string_view text) : rest_(text) {}

  // The next line that is not blank, or nothing at the end of the text.
  std::optional<std::string_view> next_non_blank() {
    while (!done_) {
      std::string_view line;
      const std::size_t lf = rest_.find('\n');
      if (lf == std::string_view::npos) {
        line = rest_;
        done_ = true;
      } else {
        line = rest_.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        rest_.remove_prefix(lf + 1);
      }
      if (!is_blank_unicode(line)) return line;
    }
    return std::nullopt;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

bool starts_with_marker(std::string_view line, char digit) {
  return line.size() >= 2 && line[0] == digit && line[1] == ' ';
}

}  // namespace

std::vector<TleEntry> parse_tle_text(std::string_view text) {
  std::vector<TleEntry> entries;
  LineCutter lines(text);
  while (true) {
    const auto name = lines.next_non_blank();
    const auto line1 = lines.next_non_blank();
    const auto line2 = lines.next_non_blank();
    if (!name || !line1 || !line2) break;
    // Groups are judged by their prefixes only; a shifted text stays shifted.
    if (!starts_with_marker(*line1, '1') || !starts_with_marker(*line2, '2')) continue;
    // The name comes from another program: cleaned like every name we show.
    std::string shown = clean_satellite_name(*name);
    auto elements = read_element_set(shown, *line1, *line2);
    if (!elements) continue;
    if (shown.empty()) elements->object_name = shown = std::to_string(elements->catalog_number);
    entries.push_back(TleEntry{std::move(shown), std::move(*elements)});
  }
  return entries;
}

}  // namespace orvane::core
