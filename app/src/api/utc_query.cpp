#include "api/utc_query.hpp"

#include <fmt/format.h>

#include <optional>

#include "http/url.hpp"

namespace orvane::app {
namespace {

constexpr std::string_view utc_example = "2026-12-16T21:04:12Z";

}  // namespace

std::expected<UtcInstant, HttpError> read_utc_query(std::string_view raw_query, UtcInstant now,
                                                    UtcParam param) {
  const auto bad = [](std::string reason) {
    return std::unexpected(HttpError{http::status::bad_request, std::move(reason)});
  };
  const auto pairs = parse_query(raw_query);
  if (!pairs) return bad(pairs.error());
  std::optional<std::string_view> utc;
  for (const auto& [key, value] : *pairs) {
    if (key != "utc") continue;
    if (utc) return bad("invalid query string: duplicate field `utc`");
    utc = value;
  }
  if (!utc) {
    if (param == UtcParam::optional) return now;
    return bad(
        fmt::format("missing field `utc`: give an RFC 3339 UTC date-time such as {}", utc_example));
  }
  const auto at = core::read_utc_instant(*utc);
  if (!at) {
    return bad(fmt::format("`utc` must be an RFC 3339 UTC date-time such as {}: {}", utc_example,
                           at.error()));
  }
  if (*at < now - utc_query_max_offset || *at > now + utc_query_max_offset) {
    return bad(fmt::format("`utc` must lie within 30 days of now ({}); {} does not",
                           core::format_utc_z(now), core::format_utc_z(*at)));
  }
  return *at;
}

}  // namespace orvane::app
