/*
 * Turns the percent-encoded pieces of a request target into checked UTF-8 strings. Path and query
 * are cut at their delimiters while still raw, and each piece then goes through the same decoder,
 * so "%26" in a query value stays data. One bad piece fails the whole call.
 */
#include "http/url.hpp"

#include "orvane/core/text.hpp"

namespace orvane::app {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // A digit past the end counts as -1, so "%4" at the end fails just like "%zz".
      const int hi = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plus_as_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  // Checked on the whole result, since one character may span several escapes: "%C3%A9" is valid
  // only once both bytes are in.
  if (!core::is_valid_utf8(out)) return std::nullopt;
  return out;
}

std::optional<std::vector<std::string>> decode_path_segments(std::string_view raw_path) {
  std::vector<std::string> segments;
  if (raw_path.starts_with('/')) raw_path.remove_prefix(1);
  // Runs at least once, so "" and "/" both give one empty segment.
  while (true) {
    const auto slash = raw_path.find('/');
    auto decoded = percent_decode(raw_path.substr(0, slash));
    if (!decoded) return std::nullopt;
    segments.push_back(std::move(*decoded));
    if (slash == std::string_view::npos) break;
    raw_path.remove_prefix(slash + 1);
  }
  return segments;
}

std::expected<QueryPairs, std::string> parse_query(std::string_view raw_query) {
  QueryPairs pairs;
  while (!raw_query.empty()) {
    const auto amp = raw_query.find('&');
    const std::string_view item = raw_query.substr(0, amp);
    // Without the npos case, amp + 1 would wrap to 0 and the loop would never end.
    raw_query = amp == std::string_view::npos ? std::string_view{} : raw_query.substr(amp + 1);
    if (item.empty()) continue;
    // Only the first '=' splits: "a=b=c" gives "a" and "b=c", and a bare "a" gets an empty value.
    const auto eq = item.find('=');
    auto key = percent_decode(item.substr(0, eq), true);
    auto value = percent_decode(
        eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1), true);
    if (!key || !value)
      return std::unexpected(
          "invalid query string: bad percent-encoding or text that is not UTF-8");
    pairs.emplace_back(std::move(*key), std::move(*value));
  }
  return pairs;
}

}  // namespace orvane::app
