/*
 * Pins down the exact text produced for JSON numbers, strings and containers. Single values go
 * through small helpers that append to an empty string, and the results are compared with tables.
 * Doubles are also tested in bulk, against a second formatter built on std::to_chars and by
 * parsing the text back to the same bits. The container tests chain calls and compare the finished
 * text: JsonWriter keeps the order of the calls, while SortedObject orders by key.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "json/writer.hpp"

namespace orvane::json {
namespace {

std::string number(double v) {
  std::string s;
  append_double(s, v);
  return s;
}

std::string quoted(std::string_view v) {
  std::string s;
  append_string(s, v);
  return s;
}

// Plain notation covers magnitudes from 1e-5 up to, but not including, 1e16, and always shows a
// fraction, so 14 gives 14.0. Outside that range an exponent is used, without plus sign or leading
// zeros. JSON has no NaN or infinity, so those become null.
TEST(JsonNumber, Table) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {320.0, "320.0"},
      {33.749, "33.749"},
      {-84.388, "-84.388"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {14.0, "14.0"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e-5, "0.00001"},  // the lower bound still reads plainly
      {9.999999999999999e-6, "9.999999999999999e-6"},
      {-8.751372895401922e-15, "-8.751372895401922e-15"},
      {1e-7, "1e-7"},
      {5e-324, "5e-324"},
      {9999999999999998.0, "9999999999999998.0"},  // just below 1e16: plain, integral
      {1e16, "1e16"},
      {-1.5e16, "-1.5e16"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {123456789.125, "123456789.125"},
      {std::nan(""), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(number(c.value), c.text) << "value " << c.value;
}

// The same text, laid out from std::to_chars' own shortest digits: an independent algorithm.
std::string reference_number(double v) {
  const double magnitude = std::fabs(v);
  char buf[64];
  // Zero lies below 1e-5 too, but has to take the fixed branch to come out as 0.0.
  if (magnitude != 0.0 && (magnitude < 1e-5 || magnitude >= 1e16)) {
    char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
    std::string s(buf, end);  // 1.5e-07 -> 1.5e-7, 1e+16 -> 1e16
    const auto e = s.find('e');
    std::string exponent = s.substr(e + 1);
    // The sign is read before the next line strips it along with the leading zeros: "-07" becomes
    // "7", and the minus is put back on return.
    const bool negative = exponent[0] == '-';
    exponent.erase(0, exponent.find_first_not_of("+-0"));
    return s.substr(0, e + 1) + (negative ? "-" : "") + exponent;
  }
  std::string s(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr);
  // Fixed notation writes integral values without a point: 320 gives "320", and negative zero
  // "-0".
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// Whatever the value, the text reads back to the same double, shows that it is a float, and
// agrees with the reference layout.
TEST(JsonNumber, RoundTripsAndMatchesTheReference) {
  // The fixed seed gives the same sequence of raw bits on every run.
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> degrees(-360.0, 360.0);
  std::uniform_int_distribution<int> scale(-30, 30);
  for (int i = 0; i < 300000; ++i) {
    double v;
    // Every third value is a random bit pattern, which reaches extreme exponents and subnormals.
    // Non-finite ones are skipped because null does not read back as a number.
    if (i % 3 == 0) {
      const std::uint64_t bits = rng();
      std::memcpy(&v, &bits, sizeof v);
      if (!std::isfinite(v)) continue;
    } else {
      // With i % 3 == 1 the factor is 10^0, leaving plain degrees; otherwise the value is scaled
      // by 10^-30 to 10^30.
      v = degrees(rng) * std::pow(10.0, i % 3 == 1 ? 0 : scale(rng));  // the everyday range
    }
    const std::string text = number(v);
    ASSERT_EQ(text, reference_number(v));
    double back = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(r.ec, std::errc{}) << text;
    ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
    // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
    ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;
    ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
  }
}

TEST(JsonString, EscapesAndUtf8) {
  const struct {
    // A view with its own length lets an input contain a zero byte.
    std::string_view in;
    const char* out;
  } cases[] = {
      {"Atlanta, GA", R"("Atlanta, GA")"},
      {"", R"("")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
      {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"/", R"("/")"},
      {"Zürich — ☉ 𝄞", "\"Zürich — ☉ 𝄞\""},          // 2-, 3- and 4-byte sequences kept
      {"a\xffz", "\"a\xEF\xBF\xBDz\""},              // stray byte
      {"\xC3", "\"\xEF\xBF\xBD\""},                  // truncated at the end
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong: two bad bytes
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
      {"\xE2\x98x", "\"\xEF\xBF\xBDx\""},  // cut 3-byte sequence: one U+FFFD
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // > U+10FFFF
  };
  for (const auto& c : cases)
    EXPECT_EQ(quoted(c.in), c.out) << "input " << testing::PrintToString(std::string(c.in));
}

TEST(JsonWriter, NestedContainersInWrittenOrder) {
  // The writer appends, so text already in the string stays in front of the JSON.
  std::string out = "data: ";
  JsonWriter w(out);
  w.begin_object()
      .member("name", "x")
      .member("zeta", 1)
      .member("alpha", 2.5)
      .key("list")
      .begin_array()
      .value(1u)
      .begin_object()
      .end_object()
      .begin_array()
      .end_array()
      .null()
      .value(true)
      .end_array()
      .member("maybe", std::optional<std::string>{})
      .key("raw")
      .raw(R"({"a":1})")
      .end_object();
  EXPECT_EQ(
      out,
      R"(data: {"name":"x","zeta":1,"alpha":2.5,"list":[1,{},[],null,true],"maybe":null,"raw":{"a":1}})");
}

TEST(SortedObject, KeysComeOutInByteOrder) {
  SortedObject inner;
  inner.set("b", 1).set("a", "x");
  SortedObject o;
  o.set("version", "0.1.0").set("status", "ok").set("service", "orvane-app");
  EXPECT_EQ(o.to_string(), R"({"service":"orvane-app","status":"ok","version":"0.1.0"})");
  // Setting "status" again replaces its value instead of adding a second key. Byte order puts Z
  // (0x5A) before _ (0x5F) and both before the lowercase letters.
  o.set("Z", 14.0).set_null("_").set("inner", inner).set("status", "again");
  EXPECT_EQ(
      o.to_string(),
      R"({"Z":14.0,"_":null,"inner":{"a":"x","b":1},"service":"orvane-app","status":"again","version":"0.1.0"})");
}

}  // namespace
}  // namespace orvane::json
