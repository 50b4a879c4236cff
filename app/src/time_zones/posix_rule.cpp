/*
 * Reads a POSIX TZ string and works out which offset holds at an instant. read_posix_rule moves
 * one Cursor from left to right through the names, offsets and change days, and gives nullopt at
 * the first part that does not fit. rule_info then has day_in date the changes of three
 * neighbouring years, turns them into UTC instants and picks the span around the one asked for.
 */
#include "time_zones/posix_rule.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

namespace orvane::app {
namespace {

using namespace std::chrono;

// A reading position that only moves forward. A failed read may leave it partway through the text,
// so the caller has to give up rather than try another form.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool done() const { return at_ == text_.size(); }
  char peek() const { return done() ? '\0' : text_[at_]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++at_;
    return true;
  }
  // Digits as a number, at most `max`; nullopt when there are none or it is too large.
  std::optional<int> number(int max) {
    int value = 0;
    std::size_t digits = 0;
    // Stopping after four digits keeps the value from overflowing; a fifth is left unread.
    while (std::isdigit(static_cast<unsigned char>(peek())) && digits < 4) {
      value = value * 10 + (text_[at_++] - '0');
      ++digits;
    }
    if (digits == 0 || value > max) return std::nullopt;
    return value;
  }
  // "EST", or a quoted "<+0530>".
  std::optional<std::string> name() {
    std::string out;
    if (take('<')) {
      while (!done() && peek() != '>') {
        const char c = text_[at_++];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-')
          return std::nullopt;
        out += c;
      }
      if (!take('>')) return std::nullopt;
    } else {
      while (std::isalpha(static_cast<unsigned char>(peek()))) out += text_[at_++];
    }
    if (out.size() < 3) return std::nullopt;
    return out;
  }
  // [+-]hh[:mm[:ss]] in seconds; hours up to `max_hours`.
  std::optional<std::int32_t> clock(int max_hours) {
    int sign = 1;
    if (take('-')) {
      sign = -1;
    } else {
      take('+');
    }
    const auto h = number(max_hours);
    if (!h) return std::nullopt;
    int m = 0, s = 0;
    if (take(':')) {
      const auto mm = number(59);
      if (!mm) return std::nullopt;
      m = *mm;
      if (take(':')) {
        const auto ss = number(59);
        if (!ss) return std::nullopt;
        s = *ss;
      }
    }
    // The sign covers the minutes and seconds too: "-3:30" gives -(10800 + 1800) = -12600.
    return sign * (*h * 3600 + m * 60 + s);
  }
  std::optional<PosixRule::Change> change() {
    PosixRule::Change out;
    using Kind = PosixRule::Day::Kind;
    if (take('M')) {
      const auto month = number(12);
      if (!month || *month < 1 || !take('.')) return std::nullopt;
      const auto week = number(5);
      if (!week || *week < 1 || !take('.')) return std::nullopt;
      const auto weekday = number(6);
      if (!weekday) return std::nullopt;
      out.day = {Kind::month_week_day, *month, *week, *weekday, 0};
    } else if (take('J')) {
      const auto day = number(365);
      if (!day || *day < 1) return std::nullopt;
      out.day = {Kind::julian_no_leap, 0, 0, 0, *day};
    } else {
      const auto day = number(365);
      if (!day) return std::nullopt;
      out.day = {Kind::julian_zero, 0, 0, 0, *day};
    }
    // Without a "/" the time keeps its default of 02:00.
    if (take('/')) {
      const auto time = clock(167);  // RFC 8536 allows -167..167 hours
      if (!time) return std::nullopt;
      out.time_s = *time;
    }
    return out;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The local date a rule's day falls on in `y`.
sys_days day_in(const PosixRule::Day& d, year y) {
  using Kind = PosixRule::Day::Kind;
  const sys_days jan1 = year_month_day{y, January, day{1}};
  switch (d.kind) {
    case Kind::julian_zero:
      // Day 59 is February 29 in a leap year and March 1 in any other.
      return jan1 + days{d.day};
    case Kind::julian_no_leap: {
      // Day 60 is always March 1.
      const int n = d.day;
      return jan1 + days{n - 1 + (y.is_leap() && n >= 60 ? 1 : 0)};
    }
    case Kind::month_week_day:
      break;
  }
  const month m{static_cast<unsigned>(d.month)};
  const weekday wd{static_cast<unsigned>(d.weekday)};
  // Week 5 cannot serve as an index: in a month with only four such weekdays it would land in the
  // next month.
  if (d.week == 5) return sys_days{year_month_weekday_last{y, m, weekday_last{wd}}};
  return sys_days{year_month_weekday{y, m, weekday_indexed{wd, static_cast<unsigned>(d.week)}}};
}

}  // namespace

std::optional<PosixRule> read_posix_rule(std::string_view text) {
  Cursor c(text);
  PosixRule rule;
  auto name = c.name();
  if (!name) return std::nullopt;
  rule.abbreviation = std::move(*name);
  const auto west = c.clock(24);
  if (!west) return std::nullopt;
  // "AEST-10" reads as -36000 and is stored as 36000.
  rule.offset_s = -*west;  // POSIX counts west of Greenwich as positive
  if (c.done()) return rule;

  PosixRule::Summer summer;
  auto summer_name = c.name();
  if (!summer_name) return std::nullopt;
  summer.abbreviation = std::move(*summer_name);
  // An hour ahead of standard time unless the string gives an offset of its own, so "GMT0BST" gets
  // 3600.
  summer.offset_s = rule.offset_s + 3600;
  if (c.peek() != ',' && !c.done()) {
    const auto summer_west = c.clock(24);
    if (!summer_west) return std::nullopt;
    summer.offset_s = -*summer_west;
  }
  // A rule without change days: the files we read always give them, and guessing (POSIX
  // leaves the default to the system) would be wrong somewhere.
  if (!c.take(',')) return std::nullopt;
  const auto start = c.change();
  if (!start || !c.take(',')) return std::nullopt;
  const auto end = c.change();
  if (!end || !c.done()) return std::nullopt;
  summer.start = *start;
  summer.end = *end;
  rule.summer = std::move(summer);
  return rule;
}

RuleInfo rule_info(const PosixRule& rule, sys_seconds at) {
  // The LL factor makes the product 64 bits wide, since int would overflow. The bounds lie about
  // 6,800 years either side of 1970.
  constexpr sys_seconds ever_before{seconds{std::numeric_limits<std::int32_t>::min() * 100LL}};
  constexpr sys_seconds ever_after{seconds{std::numeric_limits<std::int32_t>::max() * 100LL}};
  if (!rule.summer) return {ever_before, ever_after, rule.offset_s, rule.abbreviation};
  const PosixRule::Summer& summer = *rule.summer;

  // The changes of the year before, this one and the next, in order: the last one not after
  // `at` is in force, the one after it ends it.
  struct Change {
    sys_seconds at;
    bool to_summer;
  };
  std::array<Change, 6> changes{};
  // This is the UTC date, whose year can differ from the local one around New Year. The
  // neighbouring years cover that, and also supply the change still in force in January.
  const year_month_day today{floor<days>(at)};
  for (int i = 0; i < 3; ++i) {
    const year y = today.year() + years{i - 1};
    // Each local time is converted with the offset in force just before the change. For
    // "AEST-10AEDT,M10.1.0,M4.1.0/3", 02:00 minus 10 h and 03:00 minus 11 h both give 16:00 UTC
    // the day before.
    changes[2 * i] = {
        sys_seconds{day_in(summer.start.day, y)} + seconds{summer.start.time_s - rule.offset_s},
        true};
    changes[2 * i + 1] = {
        sys_seconds{day_in(summer.end.day, y)} + seconds{summer.end.time_s - summer.offset_s},
        false};
  }
  // South of the equator a year's end of summer comes before its start, so the array is not yet in
  // time order. Stability matters when summer lasts all year: in "EST5EDT,0/0,J365/25" it ends and
  // starts again at the same instant, and the start, stored later, must stay last to win below.
  std::ranges::stable_sort(changes, {}, &Change::at);
  std::size_t in_force = 0;
  // With "GMT0BST,M3.5.0/1,M10.5.0" and an instant in July 2040, this stops at March 25, 01:00
  // UTC, and the span ends on October 28, 01:00 UTC.
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (changes[i].at <= at) in_force = i;
  }
  const Change& now = changes[in_force];
  const sys_seconds end = in_force + 1 < changes.size() ? changes[in_force + 1].at : ever_after;
  if (now.to_summer) return {now.at, end, summer.offset_s, summer.abbreviation};
  return {now.at, end, rule.offset_s, rule.abbreviation};
}

}  // namespace orvane::app
