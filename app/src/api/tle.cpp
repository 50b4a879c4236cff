/*
 * Answers the two TLE endpoints from the state of the list. The refresh answer awaits a count and
 * puts it in a one-member object. The status answer takes a single status value from the list,
 * streams it as JSON into a string in a fixed member order, and adds the errors of the two side
 * catalogues.
 */
#include "api/tle.hpp"

#include <cstdint>

#include "elements/refresh.hpp"
#include "json/writer.hpp"
#include "orvane/core/sky.hpp"

namespace orvane::app {

// The handle is taken by value, so the coroutine's frame holds its own across the suspension at
// co_await; a reference could dangle by the time it resumes.
net::awaitable<Response> post_tle_refresh(const Request&, TleListHandle tles) {
  const std::size_t count = co_await count_tles(tles);
  json::SortedObject body;
  body.set("tle_count", static_cast<std::uint64_t>(count));
  co_return json_response(body.to_string());
}

namespace {

std::optional<std::string> utc_text(const std::optional<TleStatus::Time>& t) {
  // Having no time is passed on as nullopt, which becomes null in the answer. Flooring drops the
  // fraction, so 12:00:00.9 is written as 12:00:00, not as a second that had yet to come.
  if (!t) return std::nullopt;
  return core::format_timestamp_utc(std::chrono::floor<std::chrono::seconds>(*t));
}

}  // namespace

Response get_tle_status(const Request&, const TleList& tles, const SatcatCell& satcat,
                        const TransmitterCell* transmitters) {
  // Taken once, so the list's members and its sources come from the same call. The catalogue
  // errors are asked for separately and may belong to a slightly later moment.
  const TleStatus status = tles.status();
  std::string body;
  json::JsonWriter out(body);
  out.begin_object()
      .member("source", to_string(status.source))
      .member("count", static_cast<std::uint64_t>(status.count))
      .member("format", status.format
                            ? std::optional<std::string_view>(core::to_string(*status.format))
                            : std::nullopt)
      .member("downloaded_utc", utc_text(status.downloaded_utc))
      .member("last_attempt_utc", utc_text(status.last_attempt_utc))
      .member("last_error", status.last_error)
      .member("refused", status.refused)
      .member("next_attempt_utc", utc_text(status.next_attempt_utc))
      .member("satcat_error", satcat.error());
  out.key("sources").begin_array();
  for (const SourceStatus& s : status.sources) {
    out.begin_object()
        .member("kind", to_string(s.kind))
        .member("name", s.name)
        .member("count", static_cast<std::uint64_t>(s.count))
        .member("last_attempt_utc", utc_text(s.last_attempt_utc))
        .member("last_success_utc", utc_text(s.last_success_utc))
        .member("error", s.error)
        .member("not_found", s.not_found)
        .end_object();
  }
  // The array must be closed before the next member, or "transmitters_error" would land inside
  // "sources".
  out.end_array();
  // A null pointer means no transmitter catalogue was passed. The key appears only on a failure,
  // unlike "satcat_error", which is written in every answer.
  if (transmitters) {
    if (auto error = transmitters->error()) out.member("transmitters_error", *error);
  }
  out.end_object();
  return json_response(std::move(body));
}

}  // namespace orvane::app
