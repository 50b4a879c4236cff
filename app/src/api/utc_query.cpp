#include "api/utc_query.hpp"

#include <fmt/format.h>

#include <optional>

#include "http/url.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono;

std::optional<int> digits(std::string_view text, std::size_t at, std::size_t n) {
  if (text.size() < at + n) return std::nullopt;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

bool is(std::string_view text, std::size_t at, std::string_view allowed) {
  return at < text.size() && allowed.find(text[at]) != std::string_view::npos;
}

}  // namespace

std::expected<UtcInstant, std::string> parse_utc_text(std::string_view text) {
  const auto fail = [](std::string why) { return std::unexpected(std::move(why)); };
  const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
  const auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s || !is(text, 4, "-") || !is(text, 7, "-") ||
      !is(text, 10, "Tt") || !is(text, 13, ":") || !is(text, 16, ":")) {
    return fail("expected a UTC time such as 2026-12-16T21:04:12Z");
  }
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                            day{static_cast<unsigned>(*d)}};
  if (!date.ok()) return fail("no such date");
  if (*s == 60) return fail("leap seconds are not supported");
  if (*h > 23 || *mi > 59 || *s > 59) return fail("no such time of day");

  std::size_t i = 19;
  long long ns = 0;
  if (is(text, i, ".")) {
    const std::size_t first = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (i - first < 9) ns = ns * 10 + (text[i] - '0');
      ++i;
    }
    if (i == first) return fail("a fraction of a second needs digits after the '.'");
    for (std::size_t n = i - first; n < 9; ++n) ns *= 10;
  }
  const std::string_view offset = text.substr(i);
  if (offset.empty()) return fail("the offset is missing: end with Z for UTC");
  if (offset != "Z" && offset != "z" && offset != "+00:00" && offset != " 00:00")
    return fail(fmt::format("only UTC is accepted (Z or +00:00), not `{}`", offset));
  return sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s} + nanoseconds{ns};
}

std::expected<UtcInstant, HttpError> read_utc_query(std::string_view raw_query, UtcInstant now) {
  const auto bad = [](std::string reason) {
    return std::unexpected(HttpError{http::status::bad_request, std::move(reason)});
  };
  const auto pairs = parse_query(raw_query);
  if (!pairs) return bad(pairs.error());
  std::optional<std::string> utc;
  for (const auto& [key, value] : *pairs) {
    if (key != "utc") continue;
    if (utc) return bad("invalid query string: duplicate field `utc`");
    utc = value;
  }
  if (!utc) return now;
  const auto at = parse_utc_text(*utc);
  if (!at) return bad(fmt::format("invalid query string: `utc`: {}", at.error()));
  if (*at > now + utc_query_max_offset || *at < now - utc_query_max_offset)
    return bad("invalid query string: `utc` must be within 30 days of now");
  return *at;
}

}  // namespace orvane::app
