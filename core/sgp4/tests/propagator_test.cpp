/*
 * Checks which element sets and times the propagator refuses, and that its answers do not depend
 * on earlier calls. Two fixed orbits feed the tests: a low one without resonance and a resonant
 * 12-hour one, because the time limit applies only to the second. Each test builds its propagators
 * through create, so a refusal shows up as an error value to inspect.
 */
#include "orvane/sgp4/propagator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane::sgp4 {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double rev_per_day = 3.141592653589793 / 720.0;  // to rad/min
constexpr double deg = 3.141592653589793 / 180.0;

Elements low_orbit() {
  // Values are positional: epoch day and fraction, drag term, inclination, right ascension,
  // eccentricity, argument of perigee, mean anomaly, mean motion. Nearly all are plain doubles, so
  // a swapped pair would still compile.
  return Elements{2454729.5,      0.51782528,     -0.11606e-4,
                  51.6416 * deg,  247.4627 * deg, 0.0006703,
                  130.5360 * deg, 325.0288 * deg, 15.72125391 * rev_per_day};
}

// A 12-hour, e = 0.69 orbit: resonant, so it is integrated from the epoch.
Elements molniya() {
  return Elements{2453911.5, 0.33215444,     0.11873e-3,    64.1586 * deg,           279.0717 * deg,
                  0.6877146, 264.7651 * deg, 20.2257 * deg, 2.00491383 * rev_per_day};
}

TEST(PropagatorCreate, RefusesUnusableElements) {
  struct Case {
    const char* what;
    void (*change)(Elements&);
  };
  const Case cases[] = {
      {"eccentricity 1", [](Elements& e) { e.eccentricity = 1.0; }},
      {"negative eccentricity", [](Elements& e) { e.eccentricity = -1e-9; }},
      {"eccentricity NaN", [](Elements& e) { e.eccentricity = nan; }},
      {"mean motion 0", [](Elements& e) { e.mean_motion_rad_per_min = 0.0; }},
      {"mean motion negative", [](Elements& e) { e.mean_motion_rad_per_min = -0.06; }},
      {"mean motion infinite", [](Elements& e) { e.mean_motion_rad_per_min = inf; }},
      {"inclination NaN", [](Elements& e) { e.inclination_rad = nan; }},
      {"epoch infinite", [](Elements& e) { e.epoch_jd = inf; }},
  };
  for (const Case& c : cases) {
    // Starts from a good set each time, so only the one changed field can cause the refusal.
    Elements e = low_orbit();
    c.change(e);
    const auto p = Propagator::create(e, wgs84);
    ASSERT_FALSE(p.has_value()) << c.what;
    EXPECT_EQ(p.error().kind, ErrorKind::bad_elements) << c.what;
    EXPECT_FALSE(p.error().message.empty()) << c.what;
  }
  // The unchanged orbits must be accepted, or the refusals above would prove nothing.
  EXPECT_TRUE(Propagator::create(low_orbit(), wgs84).has_value());
  EXPECT_TRUE(Propagator::create(molniya(), wgs84)->is_resonant());
  EXPECT_FALSE(Propagator::create(low_orbit(), wgs84)->is_deep_space());
}

TEST(PropagatorPropagate, RefusesTimesItCannotAnswerInsteadOfHanging) {
  const auto low = Propagator::create(low_orbit(), wgs84);
  const auto resonant = Propagator::create(molniya(), wgs84);
  ASSERT_TRUE(low && resonant);
  for (double t : {nan, inf, -inf}) {
    for (const Propagator* p : {&*low, &*resonant}) {
      const auto s = p->propagate(t);
      ASSERT_FALSE(s.has_value()) << t;
      EXPECT_EQ(s.error().kind, ErrorKind::bad_time);
    }
  }
  // The resonance integration is bounded; without resonance nothing is integrated.
  EXPECT_EQ(resonant->propagate(max_resonance_minutes * 2).error().kind, ErrorKind::bad_time);
  EXPECT_TRUE(resonant->propagate(-max_resonance_minutes / 2).has_value());
  const auto far = low->propagate(max_resonance_minutes * 2);
  // A state passes, and so does a failure of another kind; only a refusal of the time itself is
  // wrong here.
  EXPECT_TRUE(far.has_value() || far.error().kind != ErrorKind::bad_time);
}

TEST(PropagatorPropagate, CarriesNoStateBetweenCalls) {
  // A resonant orbit keeps the steps it integrates: calls far apart must not disturb each other.
  const Propagator kept = *Propagator::create(molniya(), wgs84);
  // Created separately, since a copy would share the stored steps and be no independent reference.
  const Propagator fresh = *Propagator::create(molniya(), wgs84);
  const auto first = kept.propagate(3000.0);
  (void)kept.propagate(-9000.0);
  (void)kept.propagate(20000.0);
  const auto again = kept.propagate(3000.0);
  ASSERT_TRUE(first && again);
  // Exact equality, without a tolerance: reused steps must reproduce the same bits.
  EXPECT_EQ(first->position_km, again->position_km);
  EXPECT_EQ(first->position_km, fresh.propagate(3000.0)->position_km);
}

}  // namespace
}  // namespace orvane::sgp4
