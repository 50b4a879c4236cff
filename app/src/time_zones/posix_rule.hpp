#pragma once

// The rule a zone follows after the last change its database file lists: the POSIX TZ string
// at the end of a TZif file (its footer), such as "GMT0BST,M3.5.0/1,M10.5.0" or
// "AEST-10AEDT,M10.1.0,M4.1.0/3". The file lists changes up to 2037 only; later instants are
// worked out from this rule.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::app {

struct PosixRule {
  // A day in the year: "Mm.w.d" (month, week 1-5 where 5 is the last, weekday 0 = Sunday),
  // "Jn" (1-365, February 29 never counted) or "n" (0-365, counting it).
  struct Day {
    enum class Kind { month_week_day, julian_no_leap, julian_zero } kind = Kind::month_week_day;
    int month = 0, week = 0, weekday = 0, day = 0;
  };
  // A change: the day, and the local time of day it happens at (may be negative or past 24 h).
  struct Change {
    Day day;
    std::int32_t time_s = 2 * 3600;
  };
  struct Summer {
    std::string abbreviation;
    std::int32_t offset_s = 0;  // local time minus UTC
    Change start, end;          // start in standard time, end in summer time
  };

  std::string abbreviation;
  std::int32_t offset_s = 0;  // local time minus UTC
  std::optional<Summer> summer;
};

// The rule, or nullopt for text that is not one (empty included).
std::optional<PosixRule> read_posix_rule(std::string_view text);

// What a rule says at an instant: the offset, the abbreviation, and the span it holds.
struct RuleInfo {
  std::chrono::sys_seconds begin, end;
  std::int32_t offset_s = 0;
  std::string abbreviation;
};
RuleInfo rule_info(const PosixRule& rule, std::chrono::sys_seconds at);

}  // namespace orvane::app
