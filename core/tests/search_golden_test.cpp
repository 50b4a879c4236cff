#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "element_fixtures.hpp"
#include "orvane/core/sat/passes.hpp"
#include "orvane/core/sat/sightings.hpp"
#include "orvane/core/time.hpp"
#include "orvane/sgp4/batch.hpp"
#include "random_orbit_answers.hpp"

// The pass search and the sightings, 30 days for several orbits and observers, every number
// written in hexadecimal so that a change in the last bit shows. The fixture was written by
// the search as it stood before its steps moved into the shared search primitive; rewrite it
// (ORVANE_WRITE_SEARCH_GOLDEN=1) only for a change that is meant to move an answer.

namespace orvane::core {
namespace {

constexpr const char* golden_path = ORVANE_SOURCE_DIR "/core/tests/fixtures/search_golden.txt";

double start_after_epoch(const ElementSet& e) {
  const auto since_1970 = e.epoch_utc.time_since_epoch();
  const auto secs = std::chrono::floor<std::chrono::seconds>(since_1970);
  return julian_date_from_unix(secs.count(), (since_1970 - secs).count()) + 0.5;
}

void put(std::string& out, const char* key, double v) {
  char text[64];
  std::snprintf(text, sizeof text, " %s=%a", key, v);
  out += text;
}

std::string describe(const Sighting& s) {
  std::string out =
      "pass " + s.pass.pass.rise_utc + " " + s.pass.pass.peak_utc + " " + s.pass.pass.set_utc;
  const Pass& p = s.pass.pass;
  put(out, "rise_az", p.rise_az_deg);
  put(out, "peak_alt", p.peak_alt_deg);
  put(out, "peak_az", p.peak_az_deg);
  put(out, "set_az", p.set_az_deg);
  put(out, "duration", p.duration_s);
  put(out, "rise_jd", s.pass.rise_jd);
  put(out, "peak_jd", s.pass.peak_jd);
  put(out, "set_jd", s.pass.set_jd);
  out += s.visible ? " visible" : " hidden";
  if (s.visible) {
    put(out, "start", s.visible_start_jd);
    put(out, "end", s.visible_end_jd);
    put(out, "vpeak", s.visible_peak_alt_deg);
  }
  if (s.brightest_magnitude) put(out, "mag", *s.brightest_magnitude);
  put(out, "sun_at_peak", s.sun_alt_at_peak_deg);
  // The track, ten-second points over the whole pass, as a digest of the same hexadecimal
  // text: a long pass would otherwise make the fixture megabytes long.
  std::uint64_t digest = 14695981039346656037ull;  // FNV-1a
  for (const TrackPoint& t : s.track) {
    char text[128];
    const int n = std::snprintf(text, sizeof text, "%a,%a,%a,%d;", t.offset_s, t.altitude_deg,
                                t.azimuth_deg, t.sunlit ? 1 : 0);
    for (int i = 0; i < n; ++i) {
      digest ^= static_cast<unsigned char>(text[i]);
      digest *= 1099511628211ull;
    }
  }
  char text[64];
  std::snprintf(text, sizeof text, " track=%zu:%016llx\n", s.track.size(),
                static_cast<unsigned long long>(digest));
  out += text;
  return out;
}

std::string search_answers() {
  struct Orbit {
    const char* name;
    ElementSet elements;
  };
  const Orbit orbits[] = {
      {"iss", fixtures::iss()}, {"molniya", fixtures::molniya()}, {"geosync", fixtures::geosync()}};
  const Observer observers[] = {default_observer(), Observer{"Tromso", 69.6496, 18.956, 10.0},
                                Observer{"Sydney", -33.8688, 151.2093, 58.0}};
  std::string out;
  for (const Orbit& orbit : orbits) {
    for (const Observer& observer : observers) {
      const double start = start_after_epoch(orbit.elements);
      out += "# " + std::string(orbit.name) + " over " + observer.name + "\n";
      // The passes of every height, then the sightings of the passes 10 degrees up.
      for (const Pass& p : predict_passes(orbit.elements, observer, start, 30.0, 0.0)) {
        out += "p " + p.rise_utc + " " + p.peak_utc + " " + p.set_utc;
        put(out, "rise_az", p.rise_az_deg);
        put(out, "peak_alt", p.peak_alt_deg);
        put(out, "peak_az", p.peak_az_deg);
        put(out, "set_az", p.set_az_deg);
        put(out, "duration", p.duration_s);
        out += "\n";
      }
      const SightingRules rules{10.0, -6.0, -1.8};
      for (const Sighting& s : predict_sightings(orbit.elements, observer, start, 30.0, rules))
        out += describe(s);
    }
  }
  return out;
}

TEST(SearchGolden, ThirtyDaysOfPassesAndSightingsAreUnchangedToTheBit) {
  const std::string now = search_answers();
  if (std::getenv("ORVANE_WRITE_SEARCH_GOLDEN") != nullptr) {
    std::ofstream(golden_path, std::ios::binary) << now;
    GTEST_SKIP() << "fixture written";
  }
  std::ifstream in(golden_path, std::ios::binary);
  ASSERT_TRUE(in) << "fixture missing: " << golden_path;
  std::stringstream golden;
  golden << in.rdbuf();
  if (golden.str() == now) return;

  std::istringstream want(golden.str());
  std::istringstream got(now);
  std::string w, g;
  for (int line = 1;; ++line) {
    const bool more_w = static_cast<bool>(std::getline(want, w));
    const bool more_g = static_cast<bool>(std::getline(got, g));
    if (!more_w && !more_g) break;
    if (w != g || more_w != more_g) {
      FAIL() << "line " << line << " differs\nwant: " << (more_w ? w : "(end)")
             << "\n got: " << (more_g ? g : "(end)");
    }
  }
  FAIL() << "answers differ";
}

std::string first_difference(const std::string& want_text, const std::string& got_text) {
  std::istringstream want(want_text);
  std::istringstream got(got_text);
  std::string w, g;
  for (int line = 1;; ++line) {
    const bool more_w = static_cast<bool>(std::getline(want, w));
    const bool more_g = static_cast<bool>(std::getline(got, g));
    if (!more_w && !more_g) return "";
    if (w != g || more_w != more_g) {
      return "line " + std::to_string(line) + "\nwant: " + (more_w ? w : "(end)") +
             "\n got: " + (more_g ? g : "(end)");
    }
  }
}

// Sixty random low and medium orbits, some eccentric, some decaying within the days searched,
// over three observers. The fixture was written by the scalar search before the screens on
// lanes came in; rewrite it (ORVANE_WRITE_SEARCH_GOLDEN=1) only for a change meant to move an
// answer.
constexpr const char* random_orbits_path =
    ORVANE_SOURCE_DIR "/core/tests/fixtures/random_orbit_answers.txt";
constexpr int random_orbit_count = 60;

TEST(SearchGolden, RandomOrbitsAsTheScalarSearchFoundThemOnEveryLaneWidth) {
  if (std::getenv("ORVANE_WRITE_SEARCH_GOLDEN") != nullptr) {
    std::ofstream(random_orbits_path, std::ios::binary)
        << random_orbits::answers(random_orbit_count);
    GTEST_SKIP() << "fixture written";
  }
  std::ifstream in(random_orbits_path, std::ios::binary);
  ASSERT_TRUE(in) << "fixture missing: " << random_orbits_path;
  std::stringstream golden;
  golden << in.rdbuf();
  for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    const std::string now = random_orbits::answers(random_orbit_count);
    EXPECT_EQ(first_difference(golden.str(), now), "")
        << hwy::TargetName(target) << ", " << sgp4::batch_lanes() << " lanes";
  }
  hwy::SetSupportedTargetsForTest(0);
}

// The searches screen on the batch propagator's lanes: the answers stay the same to the bit
// whatever the lane width, since the lanes only screen and the scalar path decides.
TEST(SearchGolden, TheSameOnEveryLaneWidth) {
  std::ifstream in(golden_path, std::ios::binary);
  ASSERT_TRUE(in) << "fixture missing: " << golden_path;
  std::stringstream golden;
  golden << in.rdbuf();
  for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    EXPECT_TRUE(search_answers() == golden.str())
        << hwy::TargetName(target) << ", " << sgp4::batch_lanes() << " lanes";
  }
  hwy::SetSupportedTargetsForTest(0);
}

}  // namespace
}  // namespace orvane::core
