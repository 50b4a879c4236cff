/*
 * Turns a request's raw query string into the instant to compute for, or a 400 that says why not.
 * The text is checked in stages: the query's form, the date-time's form, then its distance from
 * `now`. The caller passes `now` in, so the default and both range checks measure from the same
 * present.
 */
#include "api/utc_query.hpp"

#include <fmt/format.h>

#include <optional>

#include "api/query.hpp"
#include "orvane/core/utc_text.hpp"

namespace orvane::app {
namespace {

constexpr std::string_view utc_example = "2026-12-16T21:04:12Z";

}  // namespace

const UtcClock& system_utc_clock() {
  static const UtcClock clock = core::utc_now;
  return clock;
}

std::expected<UtcInstant, HttpError> read_utc_query(std::string_view raw_query, UtcInstant now,
                                                    UtcParam param) {
  const auto bad = [](std::string reason) {
    return std::unexpected(HttpError{http::status::bad_request, std::move(reason)});
  };
  const auto pairs = read_query(raw_query);
  if (!pairs) return std::unexpected(pairs.error());
  std::optional<std::string_view> utc;
  const auto fields = read_query_fields(*pairs, {text_field("utc", utc)});
  if (!fields) return std::unexpected(fields.error());
  if (!utc) {
    if (param == UtcParam::optional) return now;
    return bad(
        fmt::format("missing field `utc`: give an RFC 3339 UTC date-time such as {}", utc_example));
  }
  const auto read = core::read_utc_text(*utc);
  if (!read) {
    return bad(fmt::format("`utc` must be an RFC 3339 UTC date-time such as {}: {}", utc_example,
                           read.error()));
  }
  const auto too_far = [&](std::string sent) {
    return bad(fmt::format("`utc` must lie within 30 days of now ({}); {} does not",
                           core::format_utc_z(now), sent));
  };
  // Whole seconds first, with a second to spare: an instant centuries away would overflow a
  // nanosecond count and could wrap round to look like the present.
  const auto now_s = std::chrono::floor<std::chrono::seconds>(now);
  const auto margin = utc_query_max_offset + std::chrono::seconds{1};
  // Compared in whole seconds, so nothing is converted to a finer unit before the value is known
  // to be near. The spare second lets borderline instants through to the exact check below.
  if (read->seconds < now_s - margin || read->seconds > now_s + margin)
    return too_far(core::format_utc_z(read->seconds));
  const UtcInstant at = UtcInstant{read->seconds} + read->fraction;
  // The exact limit, fraction included: precisely 30 days from `now` passes, while 30 days and
  // half a second gets past the coarse check and is refused here.
  if (at < now - utc_query_max_offset || at > now + utc_query_max_offset)
    return too_far(core::format_utc_z(at));
  return at;
}

}  // namespace orvane::app
