#pragma once

// One download of the element list: libcurl on a thread of its own (never a runtime worker),
// the answer handed back to the waiting coroutine on its executor.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/core/sat/omm.hpp"
#include "orvane/core/sat/tle_text.hpp"
#include "orvane/core/time.hpp"

namespace orvane::app {

inline constexpr std::string_view ELEMENT_SERVICE_BASE = "https://celestrak.org";
// OMM JSON: the only form in which the service gives the objects numbered above 99999.
inline constexpr std::string_view ELEMENT_SERVICE_QUERY =
    "/NORAD/elements/gp.php?GROUP=visual&FORMAT=json";
// The group asked for unless the user chooses others.
inline constexpr std::string_view ELEMENT_SERVICE_GROUP = "visual";
// The group name of the satellites asked for one by one, and of those from a local file.
inline constexpr std::string_view WATCH_GROUP = "watch";
inline constexpr std::string_view FILE_GROUP = "file";

// The query path of one group, and of one catalogue number.
std::string group_query(std::string_view group);
std::string catalog_number_query(std::uint64_t number);
// Replaces ELEMENT_SERVICE_BASE (a mirror, or a local fixture in tests and demos).
inline constexpr std::string_view ELEMENT_SERVICE_ENV = "ORVANE_ELEMENT_SERVICE_BASE";

struct FetchOptions {
  std::string base{ELEMENT_SERVICE_BASE};    // scheme and host, optionally a path prefix
  std::string query{ELEMENT_SERVICE_QUERY};  // path and query after the base
  // A stalled or runaway server must cost one failed attempt, not the task.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds total_timeout{std::chrono::minutes(5)};
  std::size_t max_body_bytes = std::size_t{32} * 1024 * 1024;
};

// "http://..." or "https://..." with a host, without white space or control characters; a
// trailing "/" is dropped so the query path joins cleanly. Otherwise the reason.
std::expected<std::string, std::string> check_element_service_base(std::string_view text);

// ELEMENT_SERVICE_BASE, or ORVANE_ELEMENT_SERVICE_BASE when set and non-empty. An unusable
// value is logged as an error and the default is used.
std::string element_service_base_from_env();

// The defaults with the base from the environment.
FetchOptions fetch_options_from_env();

// Why an attempt failed, and so when the next one may come.
struct FetchFailure {
  enum class Kind {
    // No connection, a time limit, a 5xx or other unusable status, a broken body, or an
    // answer from which no element set could be read (a captive portal's page): worth
    // retrying soon, the network may be back in a minute.
    network,
    // 403 or 429: the service asks not to be asked again so soon.
    refused,
    // The service answered in words that it has nothing for this query ("No GP data found",
    // "Invalid query"): asking again before its data changes would get the same words.
    no_data,
  };
  Kind kind = Kind::network;
  std::string message;  // one line
  // For refusals: the service's own words (one line, shortened) and its Retry-After.
  std::string service_text;
  std::optional<std::chrono::seconds> retry_after;
};

// A 2xx answer as it came: the body decoded as UTF-8 (ill-formed bytes become U+FFFD), with
// its size on the wire and its content type (empty when the service named none).
struct ElementAnswer {
  std::string text;
  std::size_t bytes = 0;
  std::string content_type;
  core::UtcInstant received = core::utc_now();  // when it came: no epoch may be far after it
};

// When more than half of the records read were refused, the sentence saying so: such a text
// must not replace a good list.
std::optional<std::string> mostly_refused(const core::ElementRead& read);

using FetchAnswerResult = std::expected<ElementAnswer, FetchFailure>;
// The element sets of one answer and the form they came in.
struct FetchedElements {
  std::vector<core::TleEntry> entries;
  core::ElementFormat format = core::ElementFormat::tle;
  std::size_t refused = 0;  // OMM records that could not be read (each one logged)
};
using FetchResult = std::expected<FetchedElements, FetchFailure>;

// Blocking: one GET with a fresh curl handle. The 2xx answer, or why not: transport failure,
// time limit, another status (403 and 429 as refusals), a body over the limit, or `abort` set
// while it ran.
FetchAnswerResult download_element_answer(const FetchOptions& options,
                                          const std::atomic<bool>& abort);

// The element sets of an answer, in whichever form it came (OMM JSON or CSV, or TLE text from
// a mirror); refused OMM records are logged one by one and the others kept. An answer without
// any is a failure that names its size and content type, never an empty list: an empty body,
// the service's "No GP data found" or a login page must not pass for a service that tracks
// nothing.
FetchResult parse_element_answer(const ElementAnswer& answer);

// One attempt from a coroutine: download, then parse_element_answer, on a thread of its own
// (the coroutine resumes on its executor; cancelling its wait aborts the transfer). Its element
// sets are all listed in `group` (the visual group's answer is "visual", a single number's
// "watch").
boost::asio::awaitable<FetchResult> fetch_group(FetchOptions options, std::string group);

}  // namespace orvane::app
