#pragma once

// iCalendar text as calendar programs read it: content lines "NAME:VALUE" (or
// "NAME;PARAM=X:VALUE"), each ended by CRLF and folded so that no line holds more than 75
// octets (a fold is CRLF and one space, and never falls inside a UTF-8 sequence). TEXT values
// are escaped (backslash, semicolon, comma, line breaks); other control characters, which no
// TEXT value may hold, are left out, and ill-formed UTF-8 becomes U+FFFD.
//
//   std::string out;
//   IcalWriter w(out);
//   w.begin("VCALENDAR").value("VERSION", "2.0").text("X-WR-CALNAME", "Tonight, bright");
//   ...
//   w.end("VCALENDAR");
//
// The writer knows nothing of satellites: what goes into the calendar is the caller's.

#include <chrono>
#include <string>
#include <string_view>

namespace orvane::ical {

// The longest content line, in octets, before its CRLF.
inline constexpr std::size_t max_line_octets = 75;

class IcalWriter {
 public:
  explicit IcalWriter(std::string& out) : out_(out) {}

  // BEGIN:NAME and END:NAME.
  IcalWriter& begin(std::string_view component);
  IcalWriter& end(std::string_view component);
  // A property whose value is TEXT, escaped.
  IcalWriter& text(std::string_view name, std::string_view value);
  // A property whose value is written as given (a DATE-TIME, a DURATION, a FLOAT pair): the
  // caller's own text, of characters that need no escaping. `name` may carry parameters.
  IcalWriter& value(std::string_view name, std::string_view value);

 private:
  std::string& out_;
};

// A TEXT value escaped: "\\" for a backslash, "\;", "\,", "\n" for a line break (CRLF, CR or
// LF); other control characters but the tab left out; ill-formed UTF-8 replaced.
std::string escape_text(std::string_view value);

// One content line appended to `out`, folded and ended by CRLF.
void append_folded_line(std::string& out, std::string_view line);

// "20270104T172600Z": a DATE-TIME in UTC, to the second.
std::string date_time_utc(std::chrono::sys_seconds t);

// "-PT5M", "PT0S", "-PT1H30M": a DURATION of whole minutes (negative: before).
std::string duration_minutes(int minutes);

}  // namespace orvane::ical
