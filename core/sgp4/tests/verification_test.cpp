#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "orvane/sgp4/propagator.hpp"

namespace orvane::sgp4 {
namespace {

constexpr double tolerance_km = 2e-7;  // and km/s for velocities
constexpr double same_minute = 1e-6;   // matching a printed time to the schedule

const std::string fixtures = ORVANE_SOURCE_DIR "/core/sgp4/tests/fixtures/";

struct TestObject {
  int number = 0;
  Elements elements;
  double start = 0, stop = 0, step = 0;
};

struct Row {
  double t;
  double state[6];
};

double field(const std::string& line, int first, int last) {
  return std::stod(line.substr(first - 1, last - first + 1));
}

// "-11606-4" style: signed mantissa with an assumed leading point, then the exponent.
double assumed_point(const std::string& mantissa, const std::string& exponent) {
  std::string m = mantissa;
  std::string sign;
  m.erase(0, m.find_first_not_of(' '));
  if (!m.empty() && (m[0] == '-' || m[0] == '+')) sign = m.substr(0, 1), m.erase(0, 1);
  return std::stod(sign + "0." + m + "e" + exponent);
}

// Julian date of 0h on 1 January minus one day ("January 0") of a Gregorian year.
double jd_january_0(int year) {
  const int y = year - 1;
  return 1721424.5 + 365.0 * y + y / 4 - y / 100 + y / 400;
}

// The element fields are read the way the reference harness reads them, so that its
// conversions (not ours) decide the inputs: the comparison is of the model alone.
std::vector<TestObject> read_test_objects() {
  std::ifstream in(fixtures + "SGP4-VER.TLE");
  std::vector<TestObject> objects;
  std::string line, line1;
  while (std::getline(in, line)) {
    if (line.starts_with("1 ")) line1 = line;
    if (!line.starts_with("2 ")) continue;
    TestObject o;
    o.number = std::stoi(line.substr(2, 5));
    const int yy = std::stoi(line1.substr(18, 2));
    const double day = field(line1, 21, 32);
    const double whole_day = std::floor(day);
    Elements& e = o.elements;
    e.epoch_jd = jd_january_0(yy < 57 ? 2000 + yy : 1900 + yy) + whole_day;
    e.epoch_jd_fraction = day - whole_day;
    e.bstar = assumed_point(line1.substr(53, 6), line1.substr(59, 2));
    const double deg2rad = std::numbers::pi / 180.0;
    e.inclination_rad = field(line, 9, 16) * deg2rad;
    e.right_ascension_rad = field(line, 18, 25) * deg2rad;
    e.eccentricity = std::stod("0." + line.substr(26, 7));
    e.argument_of_perigee_rad = field(line, 35, 42) * deg2rad;
    e.mean_anomaly_rad = field(line, 44, 51) * deg2rad;
    e.mean_motion_rad_per_min = field(line, 53, 63) / (1440.0 / (2.0 * std::numbers::pi));
    std::istringstream rest(line.substr(69));
    rest >> o.start >> o.stop >> o.step;
    objects.push_back(o);
  }
  return objects;
}

std::vector<std::pair<int, std::vector<Row>>> read_expected() {
  std::ifstream in(fixtures + "tcppver.out");
  std::vector<std::pair<int, std::vector<Row>>> blocks;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("xx") != std::string::npos) {
      blocks.push_back({std::stoi(line), {}});
      continue;
    }
    std::istringstream row(line);
    Row r{};
    if (!(row >> r.t)) continue;
    for (double& v : r.state) row >> v;
    blocks.back().second.push_back(r);
  }
  return blocks;
}

// The times the reference harness asks for: the epoch, then start, start + step, ... and
// the stop time itself when the steps miss it.
std::vector<double> schedule(const TestObject& o) {
  std::vector<double> times{0.0};
  double t = o.start;
  if (std::fabs(t) > 1e-8) t -= o.step;
  while (t < o.stop) {
    t += o.step;
    if (t > o.stop) t = o.stop;
    times.push_back(t);
  }
  return times;
}

bool listed(const std::vector<Row>& rows, double t) {
  for (const Row& r : rows) {
    if (std::fabs(r.t - t) < same_minute) return true;
  }
  return false;
}

TEST(Verification, EveryObjectEveryTimeWgs72) {
  const auto objects = read_test_objects();
  const auto expected = read_expected();
  ASSERT_EQ(objects.size(), 33u);
  ASSERT_EQ(expected.size(), objects.size());

  int compared = 0;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const TestObject& o = objects[i];
    const std::vector<Row>& rows = expected[i].second;
    ASSERT_EQ(expected[i].first, o.number);
    SCOPED_TRACE("object " + std::to_string(o.number));
    const auto p = Propagator::create(o.elements, wgs72);
    ASSERT_TRUE(p.has_value()) << p.error().message;

    // 33334 fails from the start; its one row is the previous object's state, reprinted.
    const bool stale_first_row = o.number == 33334;
    for (const Row& r : rows) {
      const auto s = p->propagate(r.t);
      if (stale_first_row) {
        EXPECT_FALSE(s.has_value()) << "t=" << r.t;
        continue;
      }
      ASSERT_TRUE(s.has_value()) << "t=" << r.t << ": " << s.error().message;
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(s->position_km[k], r.state[k], tolerance_km) << "t=" << r.t << " r" << k;
        EXPECT_NEAR(s->velocity_km_s[k], r.state[3 + k], tolerance_km) << "t=" << r.t << " v" << k;
      }
      ++compared;
    }

    // Where the expected output stops before the stop time, the next time must fail.
    const auto times = schedule(o);
    const double last_listed = rows.empty() || stale_first_row ? -1e300 : rows.back().t;
    for (double t : times) {
      if (listed(rows, t) && !stale_first_row) continue;
      if (t < last_listed && o.step > 0) {
        // A gap inside the output (33335 only: e ~ 4e-7 dips below zero in the reference's
        // arithmetic). Nothing to compare against.
        EXPECT_EQ(o.number, 33335) << "unexpected gap at t=" << t;
        continue;
      }
      const auto s = p->propagate(t);
      EXPECT_FALSE(s.has_value()) << "expected output stops before t=" << t;
      break;
    }
  }
  EXPECT_GT(compared, 600);
}

TEST(Verification, KeptResonanceStepsGiveBitIdenticalStates) {
  int resonant = 0;
  for (const TestObject& o : read_test_objects()) {
    auto fresh = Propagator::create(o.elements, wgs72);
    ASSERT_TRUE(fresh.has_value());
    if (!fresh->is_resonant()) continue;
    ++resonant;
    Propagator kept = *fresh;
    kept.keep_resonance_steps();
    // Out and back, so later calls start from stored steps on both sides of the epoch.
    for (double t :
         {5000.0, 100.0, -3000.0, 7300.5, -10.0, 0.0, 2880.0, -2880.0, 719.9, 720.0, 1440.0}) {
      const auto a = fresh->propagate(t);
      const auto b = kept.propagate(t);
      ASSERT_EQ(a.has_value(), b.has_value());
      if (!a) continue;
      EXPECT_EQ(a->position_km, b->position_km) << o.number << " t=" << t;
      EXPECT_EQ(a->velocity_km_s, b->velocity_km_s) << o.number << " t=" << t;
    }
  }
  EXPECT_GE(resonant, 10);
}

}  // namespace
}  // namespace orvane::sgp4
