#pragma once

// One download of the element list: libcurl on a thread of its own (never a runtime worker),
// the answer handed back to the waiting coroutine on its executor.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/core/sat/tle_text.hpp"

namespace orvane::app {

inline constexpr std::string_view ELEMENT_SERVICE_BASE = "https://celestrak.org";
inline constexpr std::string_view ELEMENT_SERVICE_QUERY =
    "/NORAD/elements/gp.php?GROUP=visual&FORMAT=tle";
// Replaces ELEMENT_SERVICE_BASE (a mirror, or a local fixture in tests and demos).
inline constexpr std::string_view ELEMENT_SERVICE_ENV = "ORVANE_ELEMENT_SERVICE_BASE";

struct FetchOptions {
  std::string base{ELEMENT_SERVICE_BASE};  // scheme and host, optionally a path prefix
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

using FetchTextResult = std::expected<std::string, std::string>;
using FetchResult = std::expected<std::vector<core::TleEntry>, std::string>;

// Blocking: one GET with a fresh curl handle. The body decoded as UTF-8 (ill-formed bytes
// become U+FFFD), or a one-line reason: transport failure, time limit, a status outside
// 2xx, a body over the limit, or `abort` set while it ran.
FetchTextResult download_element_text(const FetchOptions& options, const std::atomic<bool>& abort);

// The same from a coroutine: the download runs on its own thread and the coroutine resumes
// on its executor. Cancelling the coroutine's wait aborts the transfer.
boost::asio::awaitable<FetchTextResult> fetch_element_text(FetchOptions options);

// One attempt: download, then parse_tle_text.
boost::asio::awaitable<FetchResult> fetch_tles(FetchOptions options);
boost::asio::awaitable<FetchResult> fetch_tles();

}  // namespace orvane::app
