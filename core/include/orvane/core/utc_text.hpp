#pragma once

// A date-time as it was written, for checking a request's instant before it becomes a
// UtcInstant: read_utc_instant's text over every year the text can hold (0000 to 9999), where
// a nanosecond count overflows beyond 1677 to 2262.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace orvane::core {

// The whole second and the fraction apart.
struct UtcText {
  std::chrono::sys_seconds seconds;
  std::chrono::nanoseconds fraction;  // [0, 1 s)
};

// The forms read_utc_instant accepts, refused with the same reasons; any year of four digits.
std::expected<UtcText, std::string> read_utc_text(std::string_view text);

// "0000-01-01T00:00:00Z": format_utc_z of a whole second of any of those years.
std::string format_utc_z(std::chrono::sys_seconds t);

}  // namespace orvane::core
