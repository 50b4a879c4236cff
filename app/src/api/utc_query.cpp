#include "api/utc_query.hpp"

#include <fmt/format.h>

#include <optional>

#include "api/query.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono;

constexpr std::string_view utc_example = "2026-12-16T21:04:12Z";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits at [at, at + n) as a number; nullopt when any is not a digit.
std::optional<int> digits_at(std::string_view text, std::size_t at, std::size_t n) {
  if (text.size() < at + n) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool char_at(std::string_view text, std::size_t at, std::string_view allowed) {
  return at < text.size() && allowed.find(text[at]) != std::string_view::npos;
}

}  // namespace

std::string format_utc_z(UtcInstant t) {
  const auto day = floor<days>(t);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(t - day)};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

std::expected<UtcInstant, std::string> read_utc_instant(std::string_view text) {
  const auto fail = [](std::string_view why) { return std::unexpected(std::string(why)); };
  // YYYY-MM-DDTHH:MM:SS at fixed columns.
  const auto y = digits_at(text, 0, 4);
  const auto mo = digits_at(text, 5, 2);
  const auto d = digits_at(text, 8, 2);
  const auto h = digits_at(text, 11, 2);
  const auto mi = digits_at(text, 14, 2);
  const auto s = digits_at(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s || !char_at(text, 4, "-") || !char_at(text, 7, "-") ||
      !char_at(text, 10, "Tt") || !char_at(text, 13, ":") || !char_at(text, 16, ":")) {
    return fail("expected the form YYYY-MM-DDTHH:MM:SSZ");
  }
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                            day{static_cast<unsigned>(*d)}};
  if (!date.ok()) return fail("no such date");
  if (*s == 60) return fail("leap seconds are not supported");
  if (*h > 23 || *mi > 59 || *s > 59) return fail("no such time of day");

  std::size_t i = 19;
  nanoseconds fraction{0};
  if (char_at(text, i, ".")) {
    ++i;
    const std::size_t first = i;
    long long ns = 0;
    while (i < text.size() && is_digit(text[i])) {
      if (i - first < 9) ns = ns * 10 + (text[i] - '0');
      ++i;
    }
    if (i == first) return fail("a fraction of a second needs digits after the '.'");
    for (std::size_t n = i - first; n < 9; ++n) ns *= 10;
    fraction = nanoseconds{ns};
  }

  const std::string_view offset = text.substr(i);
  // "+00:00" arrives as " 00:00" when the '+' was left unencoded in a query; it meant '+'.
  // "-00:00" is RFC 3339's UTC with the local offset unknown: still UTC.
  if (offset != "Z" && offset != "z" && offset != "+00:00" && offset != " 00:00" &&
      offset != "-00:00") {
    if (offset.empty()) return fail("the offset is missing: end with Z for UTC");
    if (offset.size() == 6 && (offset[0] == '+' || offset[0] == '-' || offset[0] == ' ') &&
        digits_at(offset, 1, 2) && offset[3] == ':' && digits_at(offset, 4, 2)) {
      return fail("only UTC is accepted: end with Z (or +00:00), not a local offset");
    }
    return fail("unexpected text after the time");
  }
  return sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s} + fraction;
}

std::expected<UtcInstant, HttpError> read_utc_query(std::string_view raw_query, UtcInstant now,
                                                    UtcParam param) {
  const auto bad = [](std::string reason) {
    return std::unexpected(HttpError{http::status::bad_request, std::move(reason)});
  };
  const auto pairs = read_query(raw_query);
  if (!pairs) return std::unexpected(pairs.error());
  std::optional<std::string_view> utc;
  const auto read = read_query_fields(*pairs, {text_field("utc", utc)});
  if (!read) return std::unexpected(read.error());
  if (!utc) {
    if (param == UtcParam::optional) return now;
    return bad(
        fmt::format("missing field `utc`: give an RFC 3339 UTC date-time such as {}", utc_example));
  }
  const auto at = read_utc_instant(*utc);
  if (!at) {
    return bad(fmt::format("`utc` must be an RFC 3339 UTC date-time such as {}: {}", utc_example,
                           at.error()));
  }
  if (*at < now - utc_query_max_offset || *at > now + utc_query_max_offset) {
    return bad(fmt::format("`utc` must lie within 30 days of now ({}); {} does not",
                           format_utc_z(now), format_utc_z(*at)));
  }
  return *at;
}

}  // namespace orvane::app
