/*
 * Builds iCalendar content lines and appends them to a string the caller owns. The begin, end and
 * text methods all go through value, which joins name and value and hands the line to
 * append_folded_line, so folding and the CRLF are applied in one place. Only text escapes; the
 * strings from date_time_utc and duration_minutes hold nothing that needs it and can go straight
 * to value.
 */
#include "ical/writer.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "text/utf8_lossy.hpp"

namespace orvane::ical {
namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

IcalWriter& IcalWriter::begin(std::string_view component) { return value("BEGIN", component); }

IcalWriter& IcalWriter::end(std::string_view component) { return value("END", component); }

IcalWriter& IcalWriter::text(std::string_view name, std::string_view value_text) {
  return value(name, escape_text(value_text));
}

IcalWriter& IcalWriter::value(std::string_view name, std::string_view value_text) {
  std::string line;
  line.reserve(name.size() + 1 + value_text.size());
  line.append(name).append(1, ':').append(value_text);
  append_folded_line(out_, line);
  return *this;
}

std::string escape_text(std::string_view value) {
  // Once the text is valid UTF-8 the loop can go byte by byte: every byte of a multi-byte
  // character is 0x80 or above, so it matches no case below.
  const std::string valid = app::decode_utf8_lossy(value);
  std::string out;
  out.reserve(valid.size() + 8);
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const char c = valid[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case ';':
        out += "\\;";
        break;
      case ',':
        out += "\\,";
        break;
      case '\r':
        // CRLF is one line break.
        if (i + 1 < valid.size() && valid[i + 1] == '\n') ++i;
        out += "\\n";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += c;
        break;
      default:
        // Without the cast, a signed char would make those bytes negative and drop them as control
        // characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') break;
        out += c;
    }
  }
  return out;
}

void append_folded_line(std::string& out, std::string_view line) {
  // The first piece may fill the whole line; each later one shares it with the leading space.
  std::size_t room = max_line_octets;
  while (line.size() > room) {
    // line[cut] would open the next piece, so the cut moves back while that octet continues a
    // character: a two-byte character at indexes 74 and 75 gives a cut of 74.
    std::size_t cut = room;
    while (cut > 0 && is_continuation_byte(line[cut])) --cut;
    out.append(line.substr(0, cut)).append("\r\n ");
    line.remove_prefix(cut);
    room = max_line_octets - 1;
  }
  out.append(line).append("\r\n");
}

std::string date_time_utc(std::chrono::sys_seconds t) {
  const auto day = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss hms{t - day};
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

std::string duration_minutes(int minutes) {
  // Zero would otherwise skip both parts below and leave a bare "PT".
  if (minutes == 0) return "PT0S";
  // The sign is written once, in front, so the parts come from the absolute value: -90 gives 1 and
  // 30, "-PT1H30M".
  const int whole = std::abs(minutes);
  const int hours = whole / 60;
  const int rest = whole % 60;
  std::string out = minutes < 0 ? "-PT" : "PT";
  if (hours > 0) out += fmt::format("{}H", hours);
  if (rest > 0) out += fmt::format("{}M", rest);
  return out;
}

}  // namespace orvane::ical
