// The "utc" query parameter: the instant's text forms and the query around it.
#include "api/utc_query.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "orvane/core/sky.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono;

// The base from which the expected instants below are counted.
const UtcInstant midnight = sys_days{year{2026} / December / 16};

// Lower-case t and z and a zero offset of either sign are accepted. A space before 00:00 counts as
// a plus, because form decoding turns a raw plus into a space. Of the twelve fraction digits in
// one row, the first nine are kept and the rest cut off, not rounded.
TEST(ReadUtcInstant, AcceptsUtcForms) {
  const struct {
    const char* text;
    UtcInstant want;
  } cases[] = {
      {"2026-12-16T21:04:12Z", midnight + 21h + 4min + 12s},
      {"2026-12-16t21:04:12z", midnight + 21h + 4min + 12s},
      {"2026-12-16T21:04:12+00:00", midnight + 21h + 4min + 12s},
      {"2026-12-16T21:04:12 00:00", midnight + 21h + 4min + 12s},  // '+' form-decoded
      {"2026-12-16T21:04:12-00:00", midnight + 21h + 4min + 12s},
      {"2026-12-16T00:00:00.5Z", midnight + 500ms},
      {"2026-12-16T00:00:00.123456789999Z", midnight + 123456789ns},  // beyond ns: dropped
      {"2028-02-29T23:59:59Z", sys_days{year{2028} / February / 29} + 23h + 59min + 59s},
  };
  for (const auto& c : cases) {
    const auto got = core::read_utc_instant(c.text);
    // The streamed error is evaluated only when the assertion fails, so it is not read from a
    // result that holds a value.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

// Text of the wrong shape, such as a one-digit month or a leading space, is answered with the
// expected pattern. Text of the right shape gets a reason of its own: 2026 is no leap year, so its
// 29 February is no such date, and second 60 is refused as a leap second.
TEST(ReadUtcInstant, RefusesWithAReason) {
  const struct {
    const char* text;
    const char* reason_contains;
  } cases[] = {
      {"", "YYYY-MM-DDTHH:MM:SSZ"},
      {"2026-12-16", "YYYY-MM-DDTHH:MM:SSZ"},
      {"2026-12-16 21:04:12Z", "YYYY-MM-DDTHH:MM:SSZ"},
      {" 2026-12-16T21:04:12Z", "YYYY-MM-DDTHH:MM:SSZ"},
      {"2026-1-16T21:04:12Z", "YYYY-MM-DDTHH:MM:SSZ"},
      {"2026-12-16T21:04:12", "offset is missing"},
      {"2026-12-16T21:04:12+02:00", "only UTC"},
      {"2026-12-16T21:04:12-05:00", "only UTC"},
      {"2026-12-16T21:04:12Zjunk", "unexpected text"},
      {"2026-12-16T21:04:12.Z", "digits after"},
      {"2026-02-29T00:00:00Z", "no such date"},
      {"2026-13-01T00:00:00Z", "no such date"},
      {"2026-12-00T00:00:00Z", "no such date"},
      {"2026-12-16T24:00:00Z", "no such time"},
      {"2026-12-16T23:60:00Z", "no such time"},
      {"2026-12-31T23:59:60Z", "leap seconds"},
  };
  for (const auto& c : cases) {
    const auto got = core::read_utc_instant(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    // Only part of the reason is compared, so the wording around it may change.
    EXPECT_NE(got.error().find(c.reason_contains), std::string::npos)
        << c.text << ": " << got.error();
  }
}

// One table for both uses of the parameter: the sky at an instant needs it, the figures and
// the Sun take the present without it.
TEST(ReadUtcQuery, OneUtcWithinAMonthOfNow) {
  // The limit is counted from this noon, so it falls on 2027-01-15T12:00Z and 2026-11-16T12:00Z.
  // Both ends are allowed; one nanosecond past the later one is refused.
  const UtcInstant now = midnight + 12h;
  constexpr UtcParam optional = UtcParam::optional;
  constexpr UtcParam required = UtcParam::required;
  // An absent utc gives the present or a missing-field refusal, depending on the mode. A utc that
  // is present but empty is judged as text, so it is refused in its shape even when optional. A
  // repeated field is refused although both values agree, and a broken percent escape in either
  // mode.
  const struct {
    const char* query;
    UtcParam param;
    const char* expected;  // nullptr: a 400, whose reason contains `reason`
    const char* reason;
  } cases[] = {
      {"", optional, "2026-12-16T12:00:00+00:00", nullptr},
      {"days=3", optional, "2026-12-16T12:00:00+00:00", nullptr},
      {"", required, nullptr, "missing field `utc`"},
      {"days=3", required, nullptr, "missing field `utc`"},
      {"utc=2026-12-20T21:04:12Z", optional, "2026-12-20T21:04:12+00:00", nullptr},
      {"utc=2026-12-20t21:04:12.5z", optional, "2026-12-20T21:04:12.500+00:00", nullptr},
      {"utc=2026-12-20T21:04:12.1234567891%2B00:00", optional,
       "2026-12-20T21:04:12.123456789+00:00", nullptr},
      {"utc=2026-12-20T21:04:12+00:00", optional, "2026-12-20T21:04:12+00:00",
       nullptr},  // '+' as space
      {"x=1&utc=2027-01-15T12:00:00Z", required, "2027-01-15T12:00:00+00:00",
       nullptr},  // exactly +30 days
      {"utc=2026-11-16T12:00:00Z", required, "2026-11-16T12:00:00+00:00",
       nullptr},  // exactly -30 days
      {"utc=2027-01-15T12:00:00.000000001Z", optional, nullptr, "within 30 days"},
      {"utc=2027-01-15T12:00:00.001Z", required, nullptr,
       "within 30 days of now (2026-12-16T12:00:00Z)"},
      {"utc=2026-11-16T11:59:59Z", optional, nullptr, "within 30 days"},
      {"utc=2026-11-16T11:59:59Z", required, nullptr, "2026-11-16T11:59:59Z does not"},
      {"utc=tomorrow", optional, nullptr, "YYYY-MM-DDTHH:MM:SSZ"},
      {"utc=tomorrow", required, nullptr, "RFC 3339"},
      {"utc=", optional, nullptr, "YYYY-MM-DDTHH:MM:SSZ"},
      {"utc=2026-12-20", optional, nullptr, "YYYY-MM-DDTHH:MM:SSZ"},
      {"utc=2026-12-20T21:04:12", optional, nullptr, "offset is missing"},
      {"utc=2026-12-20T21:04:12%2B01:00", optional, nullptr, "only UTC"},
      {"utc=2026-12-20T21:04:12Z%20", optional, nullptr, "unexpected text"},
      {"utc=2026-12-20T21:04:12.Z", optional, nullptr, "digits after"},
      {"utc=2026-02-29T00:00:00Z", optional, nullptr, "no such date"},
      {"utc=2026-12-31T23:59:60Z", optional, nullptr, "leap seconds"},
      {"utc=2026-12-20T24:00:00Z", optional, nullptr, "no such time"},
      {"utc=2026-12-20T21:04:12Z&utc=2026-12-20T21:04:12Z", optional, nullptr, "duplicate"},
      {"utc=2026-12-16T00:00:00Z&utc=2026-12-16T00:00:00Z", required, nullptr,
       "duplicate field `utc`"},
      {"utc=%zz", optional, nullptr, "invalid"},
      {"utc=%zz", required, nullptr, "invalid"},
  };
  for (const auto& c : cases) {
    // Some queries appear in both modes, so the mode is part of the failure message.
    const std::string what =
        std::string(c.query) + (c.param == required ? " (required)" : " (optional)");
    const auto got = read_utc_query(c.query, now, c.param);
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << what << ": " << got.error().reason;
      // Comparing the text also shows that the fraction survives: .5 comes back as .500, and ten
      // digits come back as nine.
      EXPECT_EQ(core::format_timestamp_utc(*got), c.expected) << what;
    } else {
      ASSERT_FALSE(got.has_value()) << what;
      EXPECT_EQ(got.error().status, http::status::bad_request) << what;
      EXPECT_NE(got.error().reason.find(c.reason), std::string::npos)
          << what << ": " << got.error().reason;
    }
  }
}

}  // namespace
// A signed 64-bit count of nanoseconds spans roughly the years 1677 to 2262, so 2611 does not fit.
// 2^64 ns is 18446744073 s and 709551616 ns; the whole seconds are taken off first, in second
// precision, so that the value is back in range before it becomes nanoseconds. The result lies in
// December 2026.
TEST(ReadUtcQuery, FarInstantsAreRefusedAndNamedAsSent) {
  // 2611-07-07T20:38:17Z less 2^64 ns: the present for which that text used to wrap to now.
  const UtcInstant wraps_to_now =
      UtcInstant{sys_seconds{sys_days{year{2611} / July / 7} + 20h + 38min + 17s} -
                 seconds{18446744073}} -
      nanoseconds{709551616};
  // For the other rows the present is an ordinary one.
  const UtcInstant noon = midnight + 12h;
  const struct {
    UtcInstant now;
    const char* utc;
    // The refusal has to name the year that was sent, not a wrapped one. A fraction is left out of
    // the name, so 23:59:59.999999999Z is named as 23:59:59Z.
    const char* named;
  } cases[] = {
      {wraps_to_now, "2611-07-07T20:38:17Z", "2611-07-07T20:38:17Z does not"},
      {noon, "2611-07-07T20:38:17Z", "2611-07-07T20:38:17Z does not"},
      {noon, "0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z does not"},
      {noon, "9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59Z does not"},
      {noon, "1677-09-21T00:12:43Z", "1677-09-21T00:12:43Z does not"},
      {noon, "2262-04-11T23:47:17Z", "2262-04-11T23:47:17Z does not"},
      {noon, "2027-01-15T12:00:01Z", "2027-01-15T12:00:01Z does not"},
  };
  // The texts of 1677 and 2262 lie less than a second outside the nanosecond range, one at each
  // end, where a check made after the conversion would come too late.
  for (const auto& c : cases) {
    const auto got = read_utc_query(std::string("utc=") + c.utc, c.now, UtcParam::required);
    ASSERT_FALSE(got.has_value()) << c.utc << " answered " << core::format_utc_z(*got);
    EXPECT_EQ(got.error().status, http::status::bad_request) << c.utc;
    EXPECT_NE(got.error().reason.find(c.named), std::string::npos)
        << c.utc << ": " << got.error().reason;
  }
  // Just inside the month, the fraction still counts.
  EXPECT_EQ(read_utc_query("utc=2027-01-15T12:00:00Z", noon, UtcParam::required),
            noon + utc_query_max_offset);
  // Half a second inside the earlier end, and the answer keeps that half second instead of being
  // cut to whole seconds.
  EXPECT_EQ(read_utc_query("utc=2026-11-16T12:00:00.5Z", noon, UtcParam::required),
            noon - utc_query_max_offset + 500ms);
}

}  // namespace orvane::app
