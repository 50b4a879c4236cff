/*
 * Reads query strings into typed values and finds the satellite a request names. read_query splits
 * the raw text into pairs; read_query_fields then walks them and gives each value to the
 * QueryField with the same key, whose closure writes into a variable of the caller. Numbers pass
 * through read_query_number, which checks the whole syntax before converting. The satellite lookup
 * chooses between catalogue number and name by whether the text is all digits.
 */
#include "api/query.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "api/answers.hpp"

namespace orvane::app {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) {
  // The emptiness test is needed because all_of is true for an empty range.
  return !text.empty() && std::ranges::all_of(text, is_digit);
}

// Empty, or white space only.
bool is_blank(std::string_view text) {
  // The range from \t to \r covers tab, line feed, vertical tab, form feed and carriage return.
  return std::ranges::all_of(text, [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// Only `text` is folded, and only for ASCII letters, so `lower` must be given in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  return std::ranges::equal(
      text, lower, [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
}

// For a value from_chars finds out of range: whether it lies beyond the largest double
// (rather than below the smallest), from the place of its first significant digit.
bool overflows(std::string_view digits_and_exponent) {
  // Relies on the syntax check in read_query_number: after the optional sign, the exponent holds
  // digits only.
  long long exponent = 0;
  const auto e = digits_and_exponent.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::string_view x = digits_and_exponent.substr(e + 1);
    const bool negative = !x.empty() && x[0] == '-';
    if (!x.empty() && (x[0] == '-' || x[0] == '+')) x.remove_prefix(1);
    // Capped at each digit, so an exponent of any length cannot overflow the integer; a thousand
    // million is already far beyond the range of a double.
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
  // This is the power of ten of the first significant digit. For "1e400" it is 1 - 0 - 1 + 400 =
  // 400, so too large; for "0.001e-400" it is 1 - 3 - 1 - 400 = -403, so too small. Comparing with
  // 0 is enough, since values out of range lie hundreds of powers away from it.
  return integer_digits - position - 1 + exponent > 0;
}

}  // namespace

HttpError bad_query(std::string reason) {
  return HttpError{http::status::bad_request, std::move(reason)};
}

std::expected<QueryPairs, HttpError> read_query(std::string_view raw_query) {
  auto pairs = parse_query(raw_query);
  if (!pairs) return std::unexpected(bad_query(std::move(pairs.error())));
  return std::move(*pairs);
}

// Goes through the pairs in the order of the query, and the first fault ends the reading. Outputs
// of earlier fields may be written by then, so a caller must drop them on an error.
std::expected<void, HttpError> read_query_fields(const QueryPairs& pairs,
                                                 std::initializer_list<QueryField> fields) {
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, value] : pairs) {
    const auto field = std::ranges::find(fields, key, &QueryField::key);
    // Skipped before the duplicate test, so a key nobody asked for may appear any number of times.
    if (field == fields.end()) continue;
    const auto at = static_cast<std::size_t>(field - fields.begin());
    if (seen[at])
      return std::unexpected(
          bad_query(fmt::format("invalid query string: duplicate field `{}`", key)));
    seen[at] = true;
    if (auto refused = field->read(value))
      return std::unexpected(
          bad_query(fmt::format("invalid query string: `{}` {}", key, *refused)));
  }
  return {};
}

// The closure keeps a reference to `out`, which must outlive the QueryField. "abc" and "inf" get
// different reasons because read_query_number accepts the second as a number.
QueryField number_field(std::string_view key, std::optional<double>& out) {
  return {key, [&out](std::string_view value) -> std::optional<std::string> {
            out = read_query_number(value);
            if (!out) return "must be a number";
            if (!std::isfinite(*out)) return "must be a finite number";
            return std::nullopt;
          }};
}

// Matches the exact spelling, so "True" is refused. `out` changes only on a match, which lets the
// caller's initial value serve as the default.
QueryField flag_field(std::string_view key, bool& out) {
  return {key, [&out](std::string_view value) -> std::optional<std::string> {
            if (value == "true" || value == "1") {
              out = true;
            } else if (value == "false" || value == "0") {
              out = false;
            } else {
              return "must be true, false, 1 or 0";
            }
            return std::nullopt;
          }};
}

// Decides only that the number is whole: "10.0" and "1e1" both pass as 10, and so does -3.
// Bringing it into range is left to list_limit.
QueryField limit_field(std::optional<double>& out) {
  return {"limit", [&out](std::string_view value) -> std::optional<std::string> {
            const auto n = read_query_number(value);
            if (!n || !std::isfinite(*n) || *n != std::trunc(*n))
              return std::string("must be a whole number");
            out = *n;
            return std::nullopt;
          }};
}

std::size_t list_limit(std::optional<double> asked, std::size_t fallback, std::size_t max) {
  if (!asked) return fallback;
  // Clamped while still a double, because converting a negative or huge double to size_t is
  // undefined. With a max of 50, 0 gives 1 and 900 gives 50. `max` must be at least 1, as
  // std::clamp needs ordered bounds.
  return static_cast<std::size_t>(std::clamp(*asked, 1.0, static_cast<double>(max)));
}

QueryField text_field(std::string_view key, std::optional<std::string_view>& out) {
  return {key, [&out](std::string_view value) -> std::optional<std::string> {
            out = value;
            return std::nullopt;
          }};
}

// Takes the whole text or nothing: "+5", "-.5", "5." and "1e3" are numbers, while "", ".", "1e", "
// 1" and "0x10" are not. Infinity and NaN are returned as such, leaving the caller to refuse them.
std::optional<double> read_query_number(std::string_view text) {
  bool negative = false;
  // The sign is taken off here because from_chars does not accept a leading plus. A second sign,
  // as in "+-5", then fails for want of digits.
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
  // Counts digits on both sides of the point, so either side may be empty but not both.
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
    // Without this, from_chars would read "1e+" as 1 and stop at the e.
    if (i == exponent_start) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0.0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports both extremes with the same error and leaves `value` untouched, so the
    // result is chosen here: "1e400" becomes infinity and "1e-400" zero.
    return sign * (overflows(text) ? std::numeric_limits<double>::infinity() : 0.0);
  }
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return sign * value;
}

namespace {

const core::TleEntry* find_satellite_by_name(std::span<const core::TleEntry> entries,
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
    // The first entry in list order wins, even when a later name would match exactly.
    if (candidate.indexOf(wanted) >= 0) return &entry;
  }
  return nullptr;
}

}  // namespace

const core::TleEntry* find_satellite(std::span<const core::TleEntry> entries,
                                     std::string_view name) {
  // A lone space would otherwise match the first name that contains one.
  if (is_blank(name)) return nullptr;
  // Text of digits alone is compared with catalogue numbers only, so it does not find a name that
  // contains those digits.
  if (!all_digits(name)) return find_satellite_by_name(entries, name);
  // Nineteen digits stay below 2^64, so the sum built below cannot wrap. Leading zeros do no harm:
  // "00005" finds number 5.
  if (name.size() > 19) return nullptr;  // more than any catalogue number
  std::uint64_t number = 0;
  for (char c : name) number = number * 10 + static_cast<std::uint64_t>(c - '0');
  for (const core::TleEntry& entry : entries) {
    if (entry.elements.catalog_number == number) return &entry;
  }
  return nullptr;
}

// Turns the lookup into a pointer or a ready error answer. The pointer leads into `entries` and is
// valid only as long as the list behind the span is.
std::expected<const core::TleEntry*, Response> named_satellite(
    std::span<const core::TleEntry> entries, std::string_view name) {
  // find_satellite returns null for blank text too, so without this test a blank name would be
  // answered as not found instead of as a bad request.
  if (is_blank(name)) {
    return std::unexpected(
        error_response({http::status::bad_request, "the satellite name must not be blank"}));
  }
  const core::TleEntry* entry = find_satellite(entries, name);
  if (entry == nullptr) return std::unexpected(not_found_response(name));
  return entry;
}

}  // namespace orvane::app
