#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "orvane/sgp4/propagator.hpp"
#include "verification_set.hpp"

namespace orvane::sgp4 {
namespace {

using verification::fixtures;
using verification::read_test_objects;
using verification::schedule;
using verification::TestObject;

constexpr double tolerance_km = 2e-7;  // and km/s for velocities
constexpr double same_minute = 1e-6;   // matching a printed time to the schedule

struct Row {
  double t;
  double state[6];
};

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

// A resonant propagator keeps the half-day steps it integrates; one asked many times, out and
// back on both sides of the epoch, gives the states of one created for each call, which
// integrates from the epoch to that instant.
TEST(Verification, ReusedPropagatorGivesTheStatesOfFreshOnes) {
  int resonant = 0;
  for (const TestObject& o : read_test_objects()) {
    const auto reused = Propagator::create(o.elements, wgs72);
    ASSERT_TRUE(reused.has_value());
    if (!reused->is_resonant()) continue;
    ++resonant;
    for (double t :
         {5000.0, 100.0, -3000.0, 7300.5, -10.0, 0.0, 2880.0, -2880.0, 719.9, 720.0, 1440.0}) {
      const auto fresh = Propagator::create(o.elements, wgs72);
      const auto a = fresh->propagate(t);
      const auto b = reused->propagate(t);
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
