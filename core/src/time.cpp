#include "orvane/core/time.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "orvane/core/units.hpp"
#include "orvane/core/utc_text.hpp"

namespace orvane::core {

double julian_date_from_unix(long long seconds, long long nanoseconds) {
  return unix_epoch_jd +
         (static_cast<double>(seconds) + static_cast<double>(nanoseconds) * 1e-9) / 86400.0;
}

double normalize_deg(double x) {
  const double r = std::fmod(x, 360.0);
  return r < 0.0 ? r + 360.0 : r;
}

double gmst_deg(double jd) {
  const double d = jd - j2000_jd;
  const double t = d / 36525.0;
  const double theta =
      ((280.46061837 + 360.98564736629 * d) + 0.000387933 * t * t) + t * t * t / (-38710000.0);
  return normalize_deg(theta);
}

HorizontalFrame horizontal_frame(const Observer& observer, double jd) {
  const double phi = observer.latitude_deg * deg_to_rad;
  return HorizontalFrame{normalize_deg(gmst_deg(jd) + observer.longitude_deg), std::sin(phi),
                         std::cos(phi)};
}

AltAz to_horizontal(const HorizontalFrame& frame, double ra_deg, double dec_deg) {
  const double h = normalize_deg(frame.lst_deg - ra_deg) * deg_to_rad;  // hour angle, westward
  const double delta = dec_deg * deg_to_rad;
  // Deliberately unclamped: rounding cannot push the argument past 1 for finite input, and NaN
  // must propagate so that the altitude filters drop the object.
  const double altitude =
      std::asin(std::cos(delta) * frame.cos_lat * std::cos(h) + std::sin(delta) * frame.sin_lat);
  // Meeus's azimuth counts from the south; +180 turns it to north through east.
  const double a =
      std::atan2(std::sin(h), std::cos(h) * frame.sin_lat - std::tan(delta) * frame.cos_lat);
  return AltAz{altitude * rad_to_deg, normalize_deg(a * rad_to_deg + 180.0)};
}

AltAz equatorial_to_horizontal(double ra_deg, double dec_deg, const Observer& observer, double jd) {
  return to_horizontal(horizontal_frame(observer, jd), ra_deg, dec_deg);
}

// ---- Instants ----

UtcInstant utc_now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

std::expected<double, std::string> julian_date_of(UtcInstant t) {
  const auto since_epoch = t.time_since_epoch();
  if (since_epoch.count() < 0) {
    return std::unexpected(std::string("system clock reads before 1970-01-01T00:00:00Z"));
  }
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  return julian_date_from_unix(secs.count(), (since_epoch - secs).count());
}

std::expected<double, std::string> julian_date_now() { return julian_date_of(utc_now()); }

// ---- Instants as text ----

namespace {

// 64-bit floor division for negative instants.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

void two_digits(char* at, std::int64_t v) {
  at[0] = static_cast<char>('0' + v / 10);
  at[1] = static_cast<char>('0' + v % 10);
}

// "YYYY-MM-DDTHH:MM:SS" of a day counted from 1970-01-01 and a second of that day, into `out`;
// its length. The one calendar of every UTC text: proleptic Gregorian, the year with at least
// four digits and a minus sign when negative.
std::size_t write_date_time(std::int64_t day_since_1970, std::int64_t second_of_day,
                            char (&out)[32]) {
  // Counting from 0000-03-01 puts the leap day at the end of each 400-year cycle's years.
  const std::int64_t z = day_since_1970 + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
  const std::int64_t day_of_month = day_of_year - (153 * month_from_march + 2) / 5 + 1;
  const std::int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

  std::size_t n = 0;
  if (year >= 0 && year <= 9999) {
    two_digits(out, year / 100);
    two_digits(out + 2, year % 100);
    n = 4;
  } else {
    n = static_cast<std::size_t>(std::snprintf(out, sizeof out, "%s%04lld", year < 0 ? "-" : "",
                                               static_cast<long long>(year < 0 ? -year : year)));
  }
  char* at = out + n;
  at[0] = '-';
  two_digits(at + 1, month);
  at[3] = '-';
  two_digits(at + 4, day_of_month);
  at[6] = 'T';
  two_digits(at + 7, second_of_day / 3600);
  at[9] = ':';
  two_digits(at + 10, second_of_day / 60 % 60);
  at[12] = ':';
  two_digits(at + 13, second_of_day % 60);
  return n + 15;
}

// The whole seconds of an instant as a day since 1970 and the second of that day.
struct DaySecond {
  std::int64_t day;
  std::int64_t second;
};
DaySecond day_second(UtcInstant t) {
  const std::int64_t s = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  const std::int64_t day = floor_div(s, 86400);
  return {day, s - day * 86400};
}

}  // namespace

void write_utc_z(UtcInstant t, char* out) {
  const auto [day, second] = day_second(t);
  char text[32];
  // Instants reach 1677 to 2262 only: always four digits of year.
  const std::size_t n = write_date_time(day, second, text);
  std::memcpy(out, text, n);
  out[n] = 'Z';
}

std::string format_utc_z(UtcInstant t) {
  char text[utc_z_size];
  write_utc_z(t, text);
  return std::string(text, utc_z_size);
}

std::string format_utc_z(std::chrono::sys_seconds t) {
  const std::int64_t s = t.time_since_epoch().count();
  const std::int64_t day = floor_div(s, 86400);
  char text[32];
  std::string out(text, write_date_time(day, s - day * 86400, text));
  out += 'Z';
  return out;
}

std::string format_timestamp_utc(UtcInstant t) {
  const auto [day, second] = day_second(t);
  char text[32];
  std::string out(text, write_date_time(day, second, text));
  const long long nanos = (t - std::chrono::floor<std::chrono::seconds>(t)).count();
  if (nanos != 0) {
    char fraction[32];
    if (nanos % 1'000'000 == 0) {
      std::snprintf(fraction, sizeof fraction, ".%03lld", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      std::snprintf(fraction, sizeof fraction, ".%06lld", nanos / 1'000);
    } else {
      std::snprintf(fraction, sizeof fraction, ".%09lld", nanos);
    }
    out += fraction;
  }
  out += "+00:00";
  return out;
}

std::string format_utc_seconds(double jd) {
  constexpr double limit = 9.0e18;  // seconds; keeps every step below inside 64 bits
  if (!std::isfinite(jd)) return "invalid";
  // jd · 86400 exactly, as the rounded product and its rounding error: truncating the rounded
  // product alone would put an instant a hair before a whole second on that second.
  const double product = jd * seconds_per_day;
  if (!(std::fabs(product) < limit)) return "invalid";
  const double error = std::fma(jd, seconds_per_day, -product);
  const double whole = std::floor(product);
  // A product that is not whole has its floor on the same side as the exact value; a whole
  // one is off by the error's sign.
  std::int64_t seconds_since_jd0 = static_cast<std::int64_t>(whole);
  if (whole == product) seconds_since_jd0 += static_cast<std::int64_t>(std::floor(error));

  // Julian date 0 is noon; from Julian date 0.5, days start at midnight. 1970-01-01 is day
  // 2440587 of that count.
  const std::int64_t since_midnight_jd0 = seconds_since_jd0 - 43200;
  const std::int64_t day = floor_div(since_midnight_jd0, 86400);
  const std::int64_t second_of_day = since_midnight_jd0 - day * 86400;
  char text[32];
  const std::size_t n = write_date_time(day - 2440587, second_of_day, text);
  std::string out(text, n);
  out += 'Z';
  return out;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits at [at, at + n) as a number; nullopt when any is not a digit.
std::optional<int> digits_at(std::string_view text, std::size_t at, std::size_t n) {
  if (text.size() < at + n) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool char_at(std::string_view text, std::size_t at, std::string_view allowed) {
  return at < text.size() && allowed.find(text[at]) != std::string_view::npos;
}

}  // namespace

std::expected<UtcText, std::string> read_utc_text(std::string_view text) {
  using namespace std::chrono;
  const auto fail = [](std::string_view why) { return std::unexpected(std::string(why)); };
  // YYYY-MM-DDTHH:MM:SS at fixed columns.
  const auto y = digits_at(text, 0, 4);
  const auto mo = digits_at(text, 5, 2);
  const auto d = digits_at(text, 8, 2);
  const auto h = digits_at(text, 11, 2);
  const auto mi = digits_at(text, 14, 2);
  const auto s = digits_at(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s || !char_at(text, 4, "-") || !char_at(text, 7, "-") ||
      !char_at(text, 10, "Tt") || !char_at(text, 13, ":") || !char_at(text, 16, ":")) {
    return fail("expected the form YYYY-MM-DDTHH:MM:SSZ");
  }
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                            day{static_cast<unsigned>(*d)}};
  if (!date.ok()) return fail("no such date");
  if (*s == 60) return fail("leap seconds are not supported");
  if (*h > 23 || *mi > 59 || *s > 59) return fail("no such time of day");

  std::size_t i = 19;
  nanoseconds fraction{0};
  if (char_at(text, i, ".")) {
    ++i;
    const std::size_t first = i;
    long long ns = 0;
    while (i < text.size() && is_digit(text[i])) {
      if (i - first < 9) ns = ns * 10 + (text[i] - '0');
      ++i;
    }
    if (i == first) return fail("a fraction of a second needs digits after the '.'");
    for (std::size_t n = i - first; n < 9; ++n) ns *= 10;
    fraction = nanoseconds{ns};
  }

  const std::string_view offset = text.substr(i);
  // "+00:00" arrives as " 00:00" when the '+' was left unencoded in a query; it meant '+'.
  // "-00:00" is RFC 3339's UTC with the local offset unknown: still UTC.
  if (offset != "Z" && offset != "z" && offset != "+00:00" && offset != " 00:00" &&
      offset != "-00:00") {
    if (offset.empty()) return fail("the offset is missing: end with Z for UTC");
    if (offset.size() == 6 && (offset[0] == '+' || offset[0] == '-' || offset[0] == ' ') &&
        digits_at(offset, 1, 2) && offset[3] == ':' && digits_at(offset, 4, 2)) {
      return fail("only UTC is accepted: end with Z (or +00:00), not a local offset");
    }
    return fail("unexpected text after the time");
  }
  // In seconds: years 0000 to 9999 fit many times over.
  return UtcText{sys_seconds{sys_days{date}} + hours{*h} + minutes{*mi} + seconds{*s}, fraction};
}

std::expected<UtcInstant, std::string> read_utc_instant(std::string_view text) {
  using namespace std::chrono;
  const auto read = read_utc_text(text);
  if (!read) return std::unexpected(read.error());
  // Whole seconds inside the instants' range, so that the sum below cannot overflow.
  constexpr auto earliest = ceil<seconds>(UtcInstant::min()) + seconds{1};
  constexpr auto latest = floor<seconds>(UtcInstant::max()) - seconds{1};
  if (read->seconds < earliest || read->seconds > latest)
    return std::unexpected(std::string("outside the years 1678 to 2261"));
  return UtcInstant{read->seconds} + read->fraction;
}

std::string format_utc_hundredths(double jd) {
  using namespace std::chrono;
  const double hundredths = std::round((jd - unix_epoch_jd) * 8640000.0);
  if (!(hundredths >= 0.0 && hundredths < 253402300800.0 * 100.0)) return "invalid";
  const auto total = static_cast<long long>(hundredths);
  const long long seconds = total / 100;
  const year_month_day date(sys_days{} + days{seconds / 86400});
  const long long s = seconds % 86400;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%02lldZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), s / 3600, s / 60 % 60, s % 60, total % 100);
  return text;
}

}  // namespace orvane::core
