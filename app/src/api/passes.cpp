#include "api/passes.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "api/sightings.hpp"
#include "http/url.hpp"
#include "json/writer.hpp"
#include "orvane/core/time.hpp"

namespace orvane::app {
namespace {

constexpr double min_days = 1.0;
constexpr double max_days = 30.0;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  return std::ranges::equal(
      text, lower, [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
}

// For a value from_chars finds out of range: whether it lies beyond the largest double
// (rather than below the smallest), from the place of its first significant digit.
bool overflows(std::string_view digits_and_exponent) {
  long long exponent = 0;
  const auto e = digits_and_exponent.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::string_view x = digits_and_exponent.substr(e + 1);
    const bool negative = !x.empty() && x[0] == '-';
    if (!x.empty() && (x[0] == '-' || x[0] == '+')) x.remove_prefix(1);
    for (char c : x) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
    if (negative) exponent = -exponent;
    digits_and_exponent = digits_and_exponent.substr(0, e);
  }
  const auto point = digits_and_exponent.find('.');
  const long long integer_digits =
      static_cast<long long>(point == std::string_view::npos ? digits_and_exponent.size() : point);
  long long position = 0;  // of the first non-zero digit, counting digits only
  for (char c : digits_and_exponent) {
    if (c == '.') continue;
    if (c != '0') break;
    ++position;
  }
  return integer_digits - position - 1 + exponent > 0;
}

}  // namespace

std::optional<double> read_query_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // digits [. digits] | . digits, then an optional exponent: checked here, since from_chars
  // alone would also take "nan(...)" and stop early on trailing text.
  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == exponent_start) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0.0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    return sign * (overflows(text) ? std::numeric_limits<double>::infinity() : 0.0);
  }
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return sign * value;
}

std::expected<PassQuery, HttpError> read_pass_query(std::string_view raw_query) {
  const auto bad = [](std::string reason) {
    return std::unexpected(HttpError{http::status::bad_request, std::move(reason)});
  };
  const auto pairs = parse_query(raw_query);
  if (!pairs) return bad(pairs.error());

  std::optional<double> days;
  std::optional<double> min_alt;
  for (const auto& [key, value] : *pairs) {
    std::optional<double>* slot = key == "days" ? &days : key == "min_alt" ? &min_alt : nullptr;
    if (slot == nullptr) continue;
    if (slot->has_value())
      return bad(fmt::format("invalid query string: duplicate field `{}`", key));
    *slot = read_query_number(value);
    if (!slot->has_value())
      return bad(fmt::format("invalid query string: `{}` must be a number", key));
  }

  PassQuery q;
  if (days) {
    // NaN passes both comparisons and is kept: the search then takes one sample.
    q.days = *days < min_days ? min_days : *days > max_days ? max_days : *days;
  }
  if (min_alt) q.min_peak_alt_deg = std::isnan(*min_alt) || *min_alt < 0.0 ? 0.0 : *min_alt;
  return q;
}

const core::TleEntry* find_satellite(std::span<const core::TleEntry> entries,
                                     std::string_view name) {
  const icu::Locale& root = icu::Locale::getRoot();
  icu::UnicodeString wanted = icu::UnicodeString::fromUTF8(
      icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  wanted.toLower(root);
  icu::UnicodeString candidate;
  for (const core::TleEntry& entry : entries) {
    candidate = icu::UnicodeString::fromUTF8(
        icu::StringPiece(entry.name.data(), static_cast<int32_t>(entry.name.size())));
    candidate.toLower(root);
    if (candidate.indexOf(wanted) >= 0) return &entry;
  }
  return nullptr;
}

void write_pass_members(json::JsonWriter& w, const core::Pass& p) {
  w.member("duration_s", std::round(p.duration_s));
  w.member("peak_alt_deg", std::round(p.peak_alt_deg * 10.0) / 10.0);
  w.member("peak_dir", core::compass_point(p.peak_az_deg));
  w.member("peak_utc", p.peak_utc);
  w.member("rise_dir", core::compass_point(p.rise_az_deg));
  w.member("rise_utc", p.rise_utc);
  w.member("set_dir", core::compass_point(p.set_az_deg));
  w.member("set_utc", p.set_utc);
}

std::string passes_json(const PassQuery& query, std::string_view observer_name,
                        std::string_view satellite, const std::vector<core::Pass>& passes) {
  std::string out;
  out.reserve(160 + passes.size() * 200);
  json::JsonWriter w(out);
  w.begin_object();
  w.member("days", query.days);
  w.member("min_peak_alt_deg", query.min_peak_alt_deg);
  w.member("observer", observer_name);
  w.key("passes").begin_array();
  for (const core::Pass& p : passes) {
    w.begin_object();
    write_pass_members(w, p);
    w.end_object();
  }
  w.end_array();
  w.member("satellite", satellite);
  w.end_object();
  return out;
}

const JulianClock& system_julian_clock() {
  static const JulianClock clock = core::julian_date_now;
  return clock;
}

Response passes_response(std::string_view name, const PassQuery& query,
                         std::span<const core::TleEntry> entries, const core::Observer& observer,
                         const JulianClock& clock, core::IndexRunner& runner) {
  const core::TleEntry* entry = find_satellite_or_number(entries, name);
  if (entry == nullptr) {
    std::string body;
    json::JsonWriter w(body);
    w.begin_object().member("error", fmt::format("'{}' not found", name)).end_object();
    return json_response(std::move(body), http::status::not_found);
  }
  const auto now = clock();
  if (!now)
    return text_response(http::status::internal_server_error,
                         "cannot read the clock: " + now.error());
  const auto passes = core::predict_passes(entry->elements, observer, *now, query.days,
                                           query.min_peak_alt_deg, runner);
  return json_response(passes_json(query, observer.name, entry->name, passes));
}

}  // namespace orvane::app
