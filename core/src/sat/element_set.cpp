/*
 * Turns the two lines of a TLE and a separately given name into an ElementSet, or into a message
 * saying why they were refused. The frame is checked first (length, line numbers, blank columns),
 * then the catalogue numbers and checksums, and only then are the remaining fields read, stopping
 * at the first failure. The length check has to lead, because every later step picks characters by
 * fixed column. The small readers signal unreadable text with an empty optional, and
 * read_element_set alone chooses the message. The epoch is read in integers where its text allows,
 * otherwise through a double.
 */
#include "orvane/core/sat/element_set.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "decimal_text.hpp"

namespace orvane::core {
namespace {

using namespace std::string_view_literals;

// Counts the checksum digit but no line ending, so a line that still carries its carriage return
// or newline is refused.
inline constexpr std::size_t line_length = 69;

// A field by its 1-based first and last column, as element-line layouts are always quoted.
struct Columns {
  std::size_t first;
  std::size_t last;
  // Both columns are included: {3, 7} becomes substr(2, 5). A short line would give a clipped
  // field or throw, so the length must be checked beforehand.
  std::string_view of(std::string_view line) const {
    return line.substr(first - 1, last - first + 1);
  }
};

// Line 1.
inline constexpr Columns l1_catalog{3, 7};
inline constexpr Columns l1_classification{8, 8};
// The whole field serves only to tell whether a designator is present; its year and piece are read
// through the two narrower ranges that follow.
inline constexpr Columns l1_designator{10, 17};
inline constexpr Columns l1_designator_year{10, 11};
inline constexpr Columns l1_designator_piece{12, 17};
inline constexpr Columns l1_epoch_year{19, 20};
inline constexpr Columns l1_epoch_day{21, 32};
inline constexpr Columns l1_mean_motion_dot{34, 43};
inline constexpr Columns l1_mean_motion_ddot{45, 50};
inline constexpr Columns l1_mean_motion_ddot_exp{51, 52};
inline constexpr Columns l1_bstar{54, 59};
inline constexpr Columns l1_bstar_exp{60, 61};
inline constexpr Columns l1_ephemeris_type{63, 63};
inline constexpr Columns l1_element_set_number{65, 68};
inline constexpr std::array<std::size_t, 8> l1_blank_columns{2, 9, 18, 33, 44, 53, 62, 64};

// Line 2.
inline constexpr Columns l2_catalog{3, 7};
inline constexpr Columns l2_inclination{9, 16};
inline constexpr Columns l2_right_ascension{18, 25};
inline constexpr Columns l2_eccentricity{27, 33};
inline constexpr Columns l2_argument_of_perigee{35, 42};
inline constexpr Columns l2_mean_anomaly{44, 51};
inline constexpr Columns l2_mean_motion{53, 63};
inline constexpr Columns l2_revolution_number{64, 68};
// No blank is listed after column 52, because the mean motion runs up to column 63 and the
// revolution number starts right at 64.
inline constexpr std::array<std::size_t, 7> l2_blank_columns{2, 8, 17, 26, 34, 43, 52};

inline constexpr std::size_t checksum_column = 69;

using detail::all_digits;
using detail::is_digit;
using detail::parse_decimal_text;

// Fields are right-aligned: leading white space is padding, trailing characters are not.
std::string_view skip_leading_space(std::string_view s) {
  // A field made only of padding ends up empty, which the number readers then refuse instead of
  // reading as zero.
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' ||
                        s.front() == '\f' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  return s;
}

std::optional<double> read_decimal(std::string_view field) {
  return parse_decimal_text(skip_leading_space(field));
}

// Digits only: a sign, an inner or trailing blank, or a value beyond 64 bits gives nothing, while
// "  999" reads as 999.
std::optional<std::uint64_t> read_integer(std::string_view field) {
  const std::string_view s = skip_leading_space(field);
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Assumed-point field: "-11606" reads -0.11606; with exponent "-4" it is -0.11606e-4.
// The decimal text is rebuilt and read once, so the value is the correctly rounded one.
std::optional<double> read_assumed_point(std::string_view field,
                                         std::optional<std::string_view> exponent) {
  std::string_view s = skip_leading_space(field);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (!all_digits(s)) return std::nullopt;
  char exp_sign = '+';
  char exp_digit = '0';
  if (exponent) {
    // The exponent must be exactly a sign and one digit; a blank in place of the sign is refused.
    if (exponent->size() != 2 || ((*exponent)[0] != '+' && (*exponent)[0] != '-') ||
        !is_digit((*exponent)[1])) {
      return std::nullopt;
    }
    exp_sign = (*exponent)[0];
    exp_digit = (*exponent)[1];
  }
  // An all-zero field returns plain 0.0 whatever its sign, so "-00000" never becomes negative
  // zero. The exponent has already been checked by this point.
  if (s.find_first_not_of('0') == std::string_view::npos) return 0.0;
  std::array<char, 32> text{};
  std::size_t n = 0;
  text[n++] = '.';
  for (char c : s) {
    // Keeps room for the three exponent characters: at most 27 digits are accepted, filling 31 of
    // the 32 bytes at the end.
    if (n + 4 >= text.size()) return std::nullopt;
    text[n++] = c;
  }
  text[n++] = 'e';
  text[n++] = exp_sign;
  text[n++] = exp_digit;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + n, value);
  if (ec != std::errc{} || end != text.data() + n) return std::nullopt;
  return negative ? -value : value;
}

// Alpha-5: a leading letter stands for 10..33, skipping I and O.
std::optional<std::uint64_t> alpha5_value(char c) {
  // Each range continues where the previous one stopped: H is 17, J is 18, N is 22, P is 23 and Z
  // is 33.
  if (c >= 'A' && c <= 'H') return 10 + (c - 'A');
  if (c >= 'J' && c <= 'N') return 18 + (c - 'J');
  if (c >= 'P' && c <= 'Z') return 23 + (c - 'P');
  return std::nullopt;
}

// Five characters with a non-digit in front are read as Alpha-5, so "A0001" gives 10 * 10000 + 1 =
// 100001. Anything else has to be a plain integer, with leading blanks allowed.
std::optional<std::uint64_t> read_catalog_number(std::string_view field) {
  const std::string_view s = skip_leading_space(field);
  if (s.size() == 5 && !is_digit(s[0])) {
    const auto lead = alpha5_value(s[0]);
    const auto rest = read_integer(s.substr(1));
    // read_integer skips leading blanks, so the separate digit test is what refuses a gap after
    // the letter, as in "A 123".
    if (!lead || !all_digits(s.substr(1)) || !rest) return std::nullopt;
    return *lead * 10000 + *rest;
  }
  return read_integer(s);
}

std::optional<int> read_two_digit_year(std::string_view field) {
  if (field.size() != 2 || !is_digit(field[0]) || !is_digit(field[1])) return std::nullopt;
  const int yy = (field[0] - '0') * 10 + (field[1] - '0');
  // The century turns at 57: 57 to 99 mean 1957 to 1999, and 00 to 56 mean 2000 to 2056.
  return yy < 57 ? 2000 + yy : 1900 + yy;
}

// Sums the first 68 columns, digits at face value and each minus sign as 1; letters, points, plus
// signs and blanks add nothing. The last digit of the sum must equal column 69, so a sum of 47
// needs a 7.
bool checksum_holds(std::string_view line) {
  int sum = 0;
  for (char c : line.substr(0, checksum_column - 1)) {
    if (is_digit(c))
      sum += c - '0';
    else if (c == '-')
      sum += 1;
  }
  const char expected = line[checksum_column - 1];
  return is_digit(expected) && sum % 10 == expected - '0';
}

bool blanks_hold(std::string_view line, const auto& columns) {
  for (std::size_t c : columns) {
    if (line[c - 1] != ' ') return false;
  }
  return true;
}

// The day field: whole day of the year (1 = 1 January) plus its fraction, to the nanosecond.
std::optional<UtcInstant> epoch_from(int year, double day_of_year) {
  using namespace std::chrono;
  const double whole_day = std::trunc(day_of_year);
  const std::chrono::year y{year};
  const double days_in_year = y.is_leap() ? 366.0 : 365.0;
  // Written as a negated range so that a NaN would fail it too. Day 366 passes only in a leap
  // year.
  if (!(whole_day >= 1.0 && whole_day <= days_in_year)) return std::nullopt;
  const double seconds_of_day = (day_of_year - whole_day) * 86400.0;
  const double whole_seconds = std::trunc(seconds_of_day);
  // std::round goes half away from zero, the rounding this format's epochs are read with.
  const auto nanos = static_cast<std::int64_t>(std::round((seconds_of_day - whole_seconds) * 1e9));
  const std::int64_t total_nanos = static_cast<std::int64_t>(whole_seconds) * 1'000'000'000 + nanos;
  // A fraction that rounds up to a full 86400 seconds is refused, not carried into the next day.
  if (total_nanos >= std::int64_t{86400} * 1'000'000'000) return std::nullopt;
  const sys_days first_of_year{y / January / 1};
  return UtcInstant{first_of_year} + days{static_cast<int>(whole_day) - 1} +
         nanoseconds{total_nanos};
}

// The day field as it is written, digits and a point, read without a double in between: the
// fraction times 86400 s is then exact before its rounding to the nanosecond. Eight decimals
// of a day are whole multiples of 864 microseconds, so an epoch read this way lands on the
// same instant as the microsecond text of the same element set in other formats. Fields with
// a sign or an exponent are left to the double reading (nothing for this one to do).
std::optional<std::optional<UtcInstant>> exact_epoch_from(int year, std::string_view field) {
  using namespace std::chrono;
  // The two optionals say different things: an empty outer one means the text is not plain digits
  // and the caller should use the double reading, while an empty inner one means the text was read
  // but names no day of that year.
  const std::string_view s = skip_leading_space(field);
  const std::size_t point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : s.substr(point + 1);
  if (!all_digits(whole) || (!fraction.empty() && !all_digits(fraction))) return std::nullopt;
  // At most 12 columns, so the whole day has at most 12 digits and the fraction at most 11.
  if (whole.size() > 12 || fraction.size() > 11) return std::nullopt;
  std::int64_t day = 0;
  for (char c : whole) day = day * 10 + (c - '0');
  const std::chrono::year y{year};
  if (day < 1 || day > (y.is_leap() ? 366 : 365)) return std::optional<UtcInstant>{};
  std::int64_t digits = 0;
  for (char c : fraction) digits = digits * 10 + (c - '0');
  // digits / 10^k of a day in nanoseconds is digits * 86400 * 10^(9-k): exact for k <= 9, one
  // division with rounding half away from zero (all values positive) beyond.
  const std::int64_t scaled = digits * 86400;  // < 10^11 * 86400, far inside 64 bits
  std::int64_t nanos = 0;
  if (fraction.size() <= 9) {
    nanos = scaled;
    // Scales up to nanoseconds: for ".5", digits is 5 and scaled is 432000, and eight more factors
    // of ten give 43,200,000,000,000 ns, which is noon.
    for (std::size_t k = fraction.size(); k < 9; ++k) nanos *= 10;
  } else {
    std::int64_t divisor = 1;
    for (std::size_t k = 9; k < fraction.size(); ++k) divisor *= 10;
    // Adding half the divisor first makes the truncating division round to nearest, with halves
    // going up.
    nanos = (scaled + divisor / 2) / divisor;
  }
  if (nanos >= std::int64_t{86400} * 1'000'000'000) return std::optional<UtcInstant>{};
  const sys_days first_of_year{y / January / 1};
  return std::optional<UtcInstant>{UtcInstant{first_of_year} + days{day - 1} + nanoseconds{nanos}};
}

std::unexpected<std::string> refuse(std::string_view reason) {
  return std::unexpected(std::string(reason));
}

}  // namespace

std::expected<ElementSet, std::string> read_element_set(std::string_view name,
                                                        std::string_view line1,
                                                        std::string_view line2) {
  // Must stay ahead of everything else, since the indexing and column ranges below assume 69
  // bytes.
  if (line1.size() != line_length || line2.size() != line_length)
    return refuse("element line is not 69 bytes long");
  if (line1[0] != '1' || line2[0] != '2') return refuse("element lines do not start with 1 and 2");
  if (!blanks_hold(line1, l1_blank_columns) || !blanks_hold(line2, l2_blank_columns)) {
    return refuse("a separator column is not blank");
  }
  const auto catalog1 = read_catalog_number(l1_catalog.of(line1));
  const auto catalog2 = read_catalog_number(l2_catalog.of(line2));
  if (!catalog1 || !catalog2) return refuse("unreadable catalogue number");
  if (*catalog1 != *catalog2) return refuse("catalogue numbers of the two lines differ");
  // Tested after the catalogue numbers, so damage to those digits may be reported as a catalogue
  // error before the checksum is looked at.
  if (!checksum_holds(line1) || !checksum_holds(line2)) return refuse("checksum mismatch");

  ElementSet e;
  e.object_name = std::string(name);
  e.catalog_number = *catalog1;

  switch (l1_classification.of(line1)[0]) {
    case 'U':
      e.classification = Classification::unclassified;
      break;
    case 'C':
      e.classification = Classification::classified;
      break;
    case 'S':
      e.classification = Classification::secret;
      break;
    default:
      return refuse("unknown classification");
  }

  // An entirely blank designator is allowed and leaves the member as it was constructed.
  if (l1_designator.of(line1) != "        "sv) {
    const auto launch_year = read_two_digit_year(l1_designator_year.of(line1));
    if (!launch_year) return refuse("unreadable launch year");
    std::string_view piece = l1_designator_piece.of(line1);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    // The two-digit year is expanded and the padding around the piece dropped: "98067A  " becomes
    // "1998-067A".
    e.international_designator = std::to_string(*launch_year) + "-" + std::string(piece);
  }

  const auto epoch_year = read_two_digit_year(l1_epoch_year.of(line1));
  // This reading has to succeed even when the integer one supplies the epoch, and it provides the
  // value for fields with a sign or an exponent.
  const auto epoch_day = read_decimal(l1_epoch_day.of(line1));
  if (!epoch_year || !epoch_day) return refuse("unreadable epoch");
  const auto exact = exact_epoch_from(*epoch_year, l1_epoch_day.of(line1));
  // If the integer reading finds that the day does not exist, that empty result is kept and
  // refused below; the double reading is not tried.
  const auto epoch = exact ? *exact : epoch_from(*epoch_year, *epoch_day);
  if (!epoch) return refuse("epoch day does not exist in its year");
  e.epoch_utc = *epoch;

  const auto ndot = read_decimal(l1_mean_motion_dot.of(line1));
  const auto nddot =
      read_assumed_point(l1_mean_motion_ddot.of(line1), l1_mean_motion_ddot_exp.of(line1));
  const auto bstar = read_assumed_point(l1_bstar.of(line1), l1_bstar_exp.of(line1));
  if (!ndot || !nddot || !bstar) return refuse("unreadable mean motion derivative or drag term");
  // The TLE format gives the first derivative already divided by 2 and the second divided by 6.
  // Both are stored as written, without undoing the division.
  e.mean_motion_dot = *ndot;
  e.mean_motion_ddot = *nddot;
  e.bstar = *bstar;

  const char ephemeris = l1_ephemeris_type.of(line1)[0];
  if (!is_digit(ephemeris)) return refuse("ephemeris type is not a digit");
  e.ephemeris_type = static_cast<std::uint8_t>(ephemeris - '0');
  const auto set_number = read_integer(l1_element_set_number.of(line1));
  if (!set_number) return refuse("unreadable element set number");
  e.element_set_number = *set_number;

  const auto inclination = read_decimal(l2_inclination.of(line2));
  const auto right_ascension = read_decimal(l2_right_ascension.of(line2));
  // The column has an implied leading point and no exponent: "0006703" reads as 0.0006703.
  const auto eccentricity = read_assumed_point(l2_eccentricity.of(line2), std::nullopt);
  const auto perigee = read_decimal(l2_argument_of_perigee.of(line2));
  const auto anomaly = read_decimal(l2_mean_anomaly.of(line2));
  const auto motion = read_decimal(l2_mean_motion.of(line2));
  const auto revolutions = read_integer(l2_revolution_number.of(line2));
  if (!inclination || !right_ascension || !eccentricity || !perigee || !anomaly || !motion ||
      !revolutions) {
    return refuse("unreadable orbital element");
  }
  e.inclination_deg = *inclination;
  e.right_ascension_deg = *right_ascension;
  e.eccentricity = *eccentricity;
  e.argument_of_perigee_deg = *perigee;
  e.mean_anomaly_deg = *anomaly;
  e.mean_motion_rev_per_day = *motion;
  e.revolution_number = *revolutions;
  return e;
}

}  // namespace orvane::core
