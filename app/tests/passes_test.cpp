/*
 * Tests the pass search from the inside out, without a server: reading numbers and the query
 * string, choosing the satellite by name or number, writing the JSON, then passes_response, which
 * joins these steps and is given its clock and runner by the test. Most checks are tables of
 * inputs with exact expected results, so a changed limit, rounding rule or error text shows up as
 * a failing row. The last test calls the predictor directly and compares it, within tolerances,
 * with passes stored in a JSON fixture.
 */
#include "api/passes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "concurrency/compute_pool.hpp"
#include "element_fixtures.hpp"
#include "orvane/core/sat/position.hpp"

namespace orvane::app {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A refused element set is recorded as a failure but does not stop the test: the entry then
// carries default elements. The name is moved only after read_element_set has used it.
core::TleEntry entry(std::string name, const char* line1, const char* line2) {
  auto e = core::read_element_set(name, line1, line2);
  EXPECT_TRUE(e.has_value());
  return core::TleEntry{std::move(name), e.value_or(core::ElementSet{})};
}

using core::fixtures::iss_entry;

// Works only for a response whose body holds a string; for another alternative std::get throws and
// the test fails.
std::string body_text(const Response& r) { return std::get<std::string>(r.body); }

// The reader separates "not a number" (nullopt) from "a number out of range": 1e999 gives infinity
// and 1e-999 gives 0. Refusing infinities and NaN is left to read_pass_query. Spaces, hexadecimal,
// a second sign and an exponent without digits make the whole text unreadable; no leading part is
// accepted.
TEST(ReadQueryNumber, DecimalTextOnly) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"14", 14.0},
      {"0.2", 0.2},
      {"-5", -5.0},
      {"+3", 3.0},
      {".5", 0.5},
      {"7.", 7.0},
      {"1e1", 10.0},
      {"2.5E-1", 0.25},
      {"1e+2", 100.0},
      {"1e999", inf},
      {"-1e999", -inf},
      {"1e-999", 0.0},
      {"0.000e999", 0.0},
      {"inf", inf},
      {"-Infinity", -inf},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"1,5", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1e", std::nullopt},
      {".", std::nullopt},
      {"--1", std::nullopt},
      {"+-1", std::nullopt},
      {"nan(1)", std::nullopt},
      {"infinit", std::nullopt},
      {"1.2.3", std::nullopt},
      {"e5", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = read_query_number(c.text);
    // The fatal check comes first, so that below both optionals are known to hold a value whenever
    // one does.
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.value);
    }
  }
  // NaN is unequal even to itself, so it cannot be a row of the table above. The fallback 0.0
  // makes a refused text fail here too.
  EXPECT_TRUE(std::isnan(read_query_number("NaN").value_or(0.0)));
  EXPECT_TRUE(std::isnan(read_query_number("-nan").value_or(0.0)));
}

// Days are held between 1 and 30, so 0.2 becomes 1 and 45 becomes 30, while 7.5 stays fractional.
// The altitude has only a lower limit: -5 becomes 0 but 95 is kept. Unknown keys may repeat and
// empty parts between ampersands are skipped; values are percent-decoded before they are read, so
// %33 is 3.
TEST(ReadPassQuery, DefaultsClampsAndRefusals) {
  const struct {
    const char* query;
    double days;  // NaN: expect NaN
    double min_alt;
  } accepted[] = {
      {"", 14.0, 10.0},
      {"days=30&min_alt=10", 30.0, 10.0},
      {"days=0.2", 1.0, 10.0},
      {"days=45", 30.0, 10.0},
      {"days=1e-999", 1.0, 10.0},
      {"days=7.5", 7.5, 10.0},
      {"min_alt=-5", 14.0, 0.0},
      {"min_alt=95", 14.0, 95.0},
      {"min_alt=1e-999", 14.0, 0.0},
      {"other=x&other=y&days=3", 3.0, 10.0},
      {"days=%33", 3.0, 10.0},
      {"&&days=2&", 2.0, 10.0},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.query);
    const auto q = read_pass_query(c.query);
    ASSERT_TRUE(q.has_value()) << q.error().reason;
    if (std::isnan(c.days)) {
      EXPECT_TRUE(std::isnan(q->days));
    } else {
      EXPECT_EQ(q->days, c.days);
    }
    EXPECT_EQ(q->min_peak_alt_deg, c.min_alt);
  }

  // Out-of-range finite numbers are clamped, but these are refused. A key without "=" counts as an
  // empty value, and a repeated known key is an error even if both values agree or another key
  // stands between them.
  const struct {
    const char* query;
    const char* reason_has;
  } refused[] = {
      {"days=1&days=2", "duplicate field `days`"},
      {"min_alt=1&days=2&min_alt=1", "duplicate field `min_alt`"},
      {"days=abc", "`days` must be a number"},
      {"min_alt=", "`min_alt` must be a number"},
      {"days", "`days` must be a number"},
      {"days=%zz", "percent-encoding"},
      // Infinities and NaN (and values too large for a double) are not days or degrees.
      {"days=nan", "`days` must be a finite number"},
      {"days=-inf", "`days` must be a finite number"},
      {"days=1e999", "`days` must be a finite number"},
      {"min_alt=inf", "`min_alt` must be a finite number"},
      {"min_alt=-1e999", "`min_alt` must be a finite number"},
      {"min_alt=NaN", "`min_alt` must be a finite number"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.query);
    const auto q = read_pass_query(c.query);
    ASSERT_FALSE(q.has_value());
    EXPECT_EQ(q.error().status, http::status::bad_request);
    // Only a part of the reason is compared, so the text around it may change without breaking the
    // table.
    EXPECT_NE(q.error().reason.find(c.reason_has), std::string::npos) << q.error().reason;
  }
}

// List order decides: "iss" also occurs in MISSION 2, but ISS (ZARYA) stands earlier. Lower-casing
// must go beyond ASCII and single characters: İ becomes i with a combining dot, and a capital
// sigma at the end of a word has to match ς. The request is not trimmed, so "iss" with two
// trailing spaces finds nothing.
TEST(FindSatellite, FirstEntryContainingTheLowerCasedRequest) {
  const std::vector<core::TleEntry> entries = {
      iss_entry("NOAA 19"),    iss_entry("ISS (ZARYA)"), iss_entry("MISSION 2"),
      iss_entry("ΣΑΤΕΛΛΙΤΗΣ"), iss_entry("İSTANBUL"),    iss_entry("STRAẞE 1"),
  };
  const struct {
    const char* request;
    const char* found;  // nullptr: none
  } cases[] = {
      {"iss", "ISS (ZARYA)"},       {"ISS", "ISS (ZARYA)"}, {"(zarya)", "ISS (ZARYA)"},
      {"mission", "MISSION 2"},     {"noaa 19", "NOAA 19"}, {"o", "NOAA 19"},
      {"σατελλιτης", "ΣΑΤΕΛΛΙΤΗΣ"}, {"ΤΗΣ", "ΣΑΤΕΛΛΙΤΗΣ"},  {"i̇stanbul", "İSTANBUL"},
      {"straße", "STRAẞE 1"},       {"hubble", nullptr},    {"iss  ", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const core::TleEntry* e = find_satellite(entries, c.request);
    if (c.found == nullptr) {
      EXPECT_EQ(e, nullptr);
    } else {
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->name, c.found);
    }
  }
  EXPECT_EQ(find_satellite({}, "iss"), nullptr);
}

// The values sit on the edges of the rules. Halves round up: 45.25 is written 45.3 and 312.5 as
// 313.0, where rounding to even would give 45.2 and 312.0. Directions change at whole degrees:
// 22.9 is still N and 23.0 is NE, 337.9 is NW and 338.0 is N.
TEST(PassesJson, SortedKeysRoundingAndDirections) {
  const std::vector<core::Pass> passes = {
      {"2025-03-01T04:05:06Z", "2025-03-01T04:09:00Z", "2025-03-01T04:10:18Z", 22.9, 45.25, 23.0,
       337.9, 312.5},
      {"2025-03-01T05:00:00Z", "2025-03-01T05:03:00Z", "2025-03-01T05:06:00Z", 338.0, 10.04, 180.0,
       90.0, 359.4999},
  };
  // The whole text is compared, not parsed JSON, because parsing would hide a change in key order
  // or in the ".0" of whole numbers.
  EXPECT_EQ(
      passes_json(PassQuery{14.0, 10.0}, "Atlanta, GA", "ISS (ZARYA)", passes),
      R"j({"days":14.0,"min_peak_alt_deg":10.0,"observer":"Atlanta, GA","passes":[)j"
      R"j({"duration_s":313.0,"peak_alt_deg":45.3,"peak_dir":"NE","peak_utc":"2025-03-01T04:09:00Z",)j"
      R"j("rise_dir":"N","rise_utc":"2025-03-01T04:05:06Z","set_dir":"NW","set_utc":"2025-03-01T04:10:18Z"},)j"
      R"j({"duration_s":359.0,"peak_alt_deg":10.0,"peak_dir":"S","peak_utc":"2025-03-01T05:03:00Z",)j"
      R"j("rise_dir":"N","rise_utc":"2025-03-01T05:00:00Z","set_dir":"E","set_utc":"2025-03-01T05:06:00Z"}],)j"
      R"j("satellite":"ISS (ZARYA)"})j");
  // The empty list keeps every key; a NaN window is written null.
  EXPECT_EQ(
      passes_json(PassQuery{nan, 0.0}, "Home \"1\"", "X", {}),
      R"j({"days":null,"min_peak_alt_deg":0.0,"observer":"Home \"1\"","passes":[],"satellite":"X"})j");
}

// Gives the same instant on every call, so the search window does not depend on when the test
// runs.
class FixedClock {
 public:
  explicit FixedClock(double jd) : at_(core::fixtures::instant_of_jd(jd)) {}
  UtcInstant operator()() const { return at_; }

 private:
  UtcInstant at_;
};

TEST(PassesResponse, NotFoundClockFailureAndRefusedElements) {
  core::InlineRunner runner;
  const core::Observer observer = core::default_observer();
  const std::vector<core::TleEntry> entries = {iss_entry()};
  const UtcClock clock = FixedClock(2454730.5);

  const Response missing =
      passes_response(R"j(Hub"ble/é)j", PassQuery{}, entries, observer, clock, runner);
  EXPECT_EQ(missing.status, http::status::not_found);
  EXPECT_EQ(missing.headers[http::field::content_type], "application/json");
  EXPECT_EQ(body_text(missing), R"j({"error":"'Hub\"ble/é' not found"})j");
  // An empty list is answered like an unknown name.
  EXPECT_EQ(passes_response("iss", PassQuery{}, {}, observer, clock, runner).status,
            http::status::not_found);

  // A catalogue number names the satellite as its name does.
  const Response by_number =
      passes_response("25544", PassQuery{1.0, 10.0}, entries, observer, clock, runner);
  EXPECT_EQ(by_number.status, http::status::ok);
  EXPECT_NE(body_text(by_number).find(R"j("satellite":"ISS (ZARYA)")j"), std::string::npos);

  // One second before the Unix epoch. The name is in the list, so the 500 can only come from the
  // clock and not from a failed lookup.
  const UtcClock before_1970 = [] { return UtcInstant{std::chrono::seconds{-1}}; };
  const Response no_clock =
      passes_response("iss", PassQuery{}, entries, observer, before_1970, runner);
  EXPECT_EQ(no_clock.status, http::status::internal_server_error);
  EXPECT_NE(body_text(no_clock).find("before 1970"), std::string::npos);

  // An element set the orbit model refuses still answers, with no passes.
  std::vector<core::TleEntry> refused = entries;
  // An elliptical orbit needs an eccentricity below 1. Only the copy is changed; the name still
  // matches, which is why the answer is 200 with an empty list and not 404.
  refused[0].elements.eccentricity = 1.5;
  const Response none =
      passes_response("ZARYA", PassQuery{14.0, 10.0}, refused, observer, clock, runner);
  EXPECT_EQ(none.status, http::status::ok);
  EXPECT_EQ(
      body_text(none),
      R"j({"days":14.0,"min_peak_alt_deg":10.0,"observer":"Atlanta, GA","passes":[],"satellite":"ISS (ZARYA)"})j");
}

// Passes from tools/pass_oracle.py: the same search in Python on python3-sgp4. The propagators
// differ in the last bits, so rise and set may differ by a bisection step's rounding (well
// within a second) and the peak by one 10-second scan step.
TEST(PassesOracle, MatchesTheIndependentSearch) {
  std::ifstream file(std::string(ORVANE_SOURCE_DIR) + "/app/tests/fixtures/passes_oracle.json");
  ASSERT_TRUE(file.good());
  const auto fixture = nlohmann::json::parse(file);
  // The temporary strings behind c_str() live until the end of this full expression, long enough
  // for entry() to read them.
  const core::TleEntry e = entry(fixture["name"], fixture["line1"].get<std::string>().c_str(),
                                 fixture["line2"].get<std::string>().c_str());
  const core::Observer observer{"oracle", fixture["observer"]["latitude_deg"],
                                fixture["observer"]["longitude_deg"],
                                fixture["observer"]["elevation_m"]};
  // Start, window and minimum altitude come from the fixture too, so both searches cover the same
  // span and a regenerated fixture needs no change here.
  const auto passes =
      core::predict_passes(e.elements, observer, fixture["start_jd"], fixture["days"],
                           fixture["min_alt"], ComputePool::shared());
  const auto& want = fixture["passes"];
  ASSERT_EQ(passes.size(), want.size());
  // Without this, a fixture with no passes would match an empty result and the loop below would
  // check nothing.
  ASSERT_GT(passes.size(), 3u);

  constexpr double one_second_s = 1.0;
  constexpr double peak_step_s = 10.0;
  constexpr double hundredth_deg = 0.01;
  // timegm reads the broken-down time as UTC; mktime would apply the machine's time zone, and its
  // daylight saving changes could distort differences.
  const auto seconds_of = [](const std::string& utc) {
    std::tm tm{};
    std::istringstream in(utc);
    in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%SZ");
    return static_cast<double>(timegm(&tm));
  };
  for (std::size_t i = 0; i < passes.size(); ++i) {
    SCOPED_TRACE("pass " + std::to_string(i));
    const auto& w = want[i];
    // The texts hold whole seconds, so two instants a tiny fraction apart can fall on either side
    // of a second and read as 1 apart; a tighter limit would fail on that alone.
    EXPECT_LE(std::abs(seconds_of(passes[i].rise_utc) - seconds_of(w["rise_utc"])), one_second_s);
    EXPECT_LE(std::abs(seconds_of(passes[i].set_utc) - seconds_of(w["set_utc"])), one_second_s);
    EXPECT_LE(std::abs(seconds_of(passes[i].peak_utc) - seconds_of(w["peak_utc"])), peak_step_s);
    EXPECT_NEAR(passes[i].duration_s, w["duration_s"].get<double>(), one_second_s);
    EXPECT_NEAR(passes[i].rise_az_deg, w["rise_az_deg"].get<double>(), hundredth_deg);
    EXPECT_NEAR(passes[i].set_az_deg, w["set_az_deg"].get<double>(), hundredth_deg);
    // Near the top the altitude hardly changes within a scan step, but the azimuth of a high
    // pass may swing widely: it is compared only where both chose the same instant.
    EXPECT_NEAR(passes[i].peak_alt_deg, w["peak_alt_deg"].get<double>(), 0.1);
    // Equal texts mean the same second, far closer than the 10-second scan step, so here the
    // altitude must also meet the tighter limit of 0.01 instead of 0.1 degrees.
    if (passes[i].peak_utc == w["peak_utc"]) {
      EXPECT_NEAR(passes[i].peak_alt_deg, w["peak_alt_deg"].get<double>(), hundredth_deg);
      EXPECT_NEAR(passes[i].peak_az_deg, w["peak_az_deg"].get<double>(), hundredth_deg);
    }
  }
}

}  // namespace
}  // namespace orvane::app
