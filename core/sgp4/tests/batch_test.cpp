#include "orvane/sgp4/batch.hpp"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "orvane/sgp4/propagator.hpp"
#include "verification_set.hpp"

namespace orvane::sgp4 {
namespace {

constexpr double position_tolerance_km = 1e-6;  // a millimetre
constexpr double velocity_tolerance_km_s = 1e-6;

// Runs `body` once for every instruction set this machine can run and the build holds, with
// the batch forced onto it; returns the lane widths seen.
template <class Body>
std::set<std::size_t> on_every_target(Body body) {
  std::set<std::size_t> widths;
  for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    SCOPED_TRACE(std::string("target ") + hwy::TargetName(target) + ", " +
                 std::to_string(batch_lanes()) + " lanes");
    EXPECT_EQ(batch_target_name(), hwy::TargetName(target));
    widths.insert(batch_lanes());
    body();
  }
  hwy::SetSupportedTargetsForTest(0);
  return widths;
}

struct Mismatches {
  int compared = 0;
  int failures_matched = 0;
  double worst_position_km = 0.0;
  double worst_velocity_km_s = 0.0;
  // The margins, in the test's XML output and on the console.
  void report() const {
    char text[64];
    std::snprintf(text, sizeof text, "%.3g mm, %.3g km/s", worst_position_km * 1e6,
                  worst_velocity_km_s);
    testing::Test::RecordProperty("worst_difference_" + std::to_string(batch_lanes()) + "_lanes",
                                  text);
  }
};

// Entry i of `states` against the scalar propagator at t minutes.
void expect_matches(const Propagator& p, double t, const BatchStates& states, std::size_t i,
                    Mismatches& m, const std::string& what) {
  const auto scalar = p.propagate(t);
  ++m.compared;
  if (!scalar) {
    EXPECT_EQ(states.error[i], static_cast<int>(scalar.error().kind)) << what << " t=" << t;
    ++m.failures_matched;
    return;
  }
  ASSERT_EQ(states.error[i], 0) << what << " t=" << t << ": scalar gives a state";
  const double got[] = {states.x_km[i],    states.y_km[i],    states.z_km[i],
                        states.vx_km_s[i], states.vy_km_s[i], states.vz_km_s[i]};
  for (int k = 0; k < 3; ++k) {
    m.worst_position_km = std::max(m.worst_position_km, std::fabs(got[k] - scalar->position_km[k]));
    m.worst_velocity_km_s =
        std::max(m.worst_velocity_km_s, std::fabs(got[3 + k] - scalar->velocity_km_s[k]));
    EXPECT_NEAR(got[k], scalar->position_km[k], position_tolerance_km) << what << " t=" << t;
    EXPECT_NEAR(got[3 + k], scalar->velocity_km_s[k], velocity_tolerance_km_s)
        << what << " t=" << t;
  }
}

TEST(Batch, VerificationSetNearEarthOnEveryTarget) {
  std::vector<Propagator> near;
  std::vector<verification::TestObject> objects;
  for (const auto& o : verification::read_test_objects()) {
    const auto p = Propagator::create(o.elements, wgs72);
    ASSERT_TRUE(p.has_value());
    if (p->is_deep_space()) continue;
    near.push_back(*p);
    objects.push_back(o);
  }
  ASSERT_GE(near.size(), 9u);

  const auto widths = on_every_target([&] {
    Mismatches m;
    // One satellite at every time its reference run asks for.
    for (std::size_t j = 0; j < near.size(); ++j) {
      const auto times = verification::schedule(objects[j]);
      BatchStates states;
      propagate_instants(near[j], times, states);
      for (std::size_t i = 0; i < times.size(); ++i)
        expect_matches(near[j], times[i], states, i, m, std::to_string(objects[j].number));
    }
    // Every satellite at once, each at the k-th time of its own run (its last one once the
    // run is over: beyond it the model's states of decaying objects are not meant to be used).
    const SatelliteBatch batch(near);
    for (std::size_t k = 0;; ++k) {
      std::vector<double> minutes(near.size());
      bool any = false;
      for (std::size_t i = 0; i < near.size(); ++i) {
        const auto times = verification::schedule(objects[i]);
        minutes[i] = times[std::min(k, times.size() - 1)];
        any = any || k < times.size();
      }
      if (!any) break;
      BatchStates states;
      batch.propagate(minutes, states);
      for (std::size_t i = 0; i < near.size(); ++i)
        expect_matches(near[i], minutes[i], states, i, m, std::to_string(objects[i].number));
    }
    EXPECT_GT(m.compared, 500);
    EXPECT_GT(m.failures_matched, 0);  // the set's decaying objects
    m.report();
  });
  EXPECT_GE(widths.size(), 2u);
}

// Element sets like a catalogue's: mostly low, near-circular orbits, some eccentric ones and
// medium orbits up to the deep-space limit, drag from negligible to re-entering.
Elements random_elements(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double deg = std::numbers::pi / 180.0;
  Elements e;
  e.epoch_jd = 2458849.5 + std::floor(2500.0 * unit(rng));
  e.epoch_jd_fraction = unit(rng);
  const double kind = unit(rng);
  double rev_per_day = 0.0;
  if (kind < 0.7) {
    rev_per_day = 11.0 + 5.5 * unit(rng);
    e.eccentricity = 0.02 * unit(rng) * unit(rng);
  } else if (kind < 0.9) {
    rev_per_day = 6.5 + 4.5 * unit(rng);
    e.eccentricity = 0.25 * unit(rng);
  } else {
    rev_per_day = 6.5 + 10.0 * unit(rng);
    e.eccentricity = 0.7 * unit(rng);  // many of these dip into the atmosphere or below
  }
  e.mean_motion_rad_per_min = rev_per_day * 2.0 * std::numbers::pi / 1440.0;
  e.inclination_rad = (unit(rng) < 0.1 ? 180.0 * unit(rng) : 28.0 + 72.0 * unit(rng)) * deg;
  e.right_ascension_rad = 360.0 * unit(rng) * deg;
  e.argument_of_perigee_rad = 360.0 * unit(rng) * deg;
  e.mean_anomaly_rad = 360.0 * unit(rng) * deg;
  // Catalogues carry B* from 1e-6 to some 1e-2 inverse earth radii; the few negative ones are
  // small.
  const double drag = std::pow(10.0, -6.0 + 4.0 * unit(rng));
  e.bstar = unit(rng) < 0.1 ? -0.01 * drag : drag;
  return e;
}

TEST(Batch, RandomCatalogueOnEveryTarget) {
  std::mt19937_64 rng(36);
  std::vector<Propagator> sats;
  while (sats.size() < 10'000) {
    const auto p = Propagator::create(random_elements(rng), wgs84);
    if (p && !p->is_deep_space()) sats.push_back(*p);
  }
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::vector<double>> instants(6, std::vector<double>(sats.size()));
  for (auto& minutes : instants) {
    for (double& t : minutes) t = -4320.0 + 47520.0 * unit(rng);  // 3 days before to 30 after
  }
  std::vector<double> track(97);
  for (std::size_t i = 0; i < track.size(); ++i) track[i] = -100.0 + 455.5 * i;

  on_every_target([&] {
    Mismatches m;
    const SatelliteBatch batch(sats);
    BatchStates states;
    for (const auto& minutes : instants) {
      batch.propagate(minutes, states);
      for (std::size_t i = 0; i < sats.size(); ++i) {
        expect_matches(sats[i], minutes[i], states, i, m, "satellite " + std::to_string(i));
        if (testing::Test::HasFatalFailure()) return;
      }
    }
    for (std::size_t j = 0; j < sats.size(); j += 50) {
      propagate_instants(sats[j], track, states);
      for (std::size_t i = 0; i < track.size(); ++i)
        expect_matches(sats[j], track[i], states, i, m, "satellite " + std::to_string(j));
    }
    EXPECT_GT(m.failures_matched, 100);
    m.report();
  });
}

// Deep-space satellites, times beyond the lanes' reach and times that are not numbers go
// through the scalar propagator: the same answer bit for bit, or the same error.
TEST(Batch, ScalarLanesAreTheScalarPropagator) {
  std::vector<Propagator> mixed;
  for (const auto& o : verification::read_test_objects()) {
    if (auto p = Propagator::create(o.elements, wgs72)) mixed.push_back(*p);
  }
  const SatelliteBatch batch(mixed);
  for (double t : std::vector<double>{0.0, 2000.0, -1.5e7, std::nan(""), HUGE_VAL}) {
    std::vector<double> minutes(mixed.size(), t);
    BatchStates states;
    batch.propagate(minutes, states);
    for (std::size_t i = 0; i < mixed.size(); ++i) {
      if (!mixed[i].is_deep_space() && std::fabs(t) < batch_max_minutes) continue;
      const auto s = mixed[i].propagate(t);
      ASSERT_EQ(states.ok(i), s.has_value()) << i << " t=" << t;
      if (!s) {
        EXPECT_EQ(states.error[i], static_cast<int>(s.error().kind));
        continue;
      }
      EXPECT_EQ(states.x_km[i], s->position_km[0]);
      EXPECT_EQ(states.vz_km_s[i], s->velocity_km_s[2]);
    }
  }
  // Not a number on the lanes: the time's own error.
  BatchStates states;
  propagate_instants(mixed.front(), std::vector<double>{std::nan(""), 10.0}, states);
  EXPECT_EQ(states.error[0], static_cast<int>(ErrorKind::bad_time));
  EXPECT_TRUE(states.ok(1));
}

TEST(Batch, EmptyBatches) {
  const SatelliteBatch batch(std::span<const Propagator>{});
  BatchStates states(3);
  batch.propagate({}, states);
  EXPECT_EQ(states.size(), 0u);
}

}  // namespace
}  // namespace orvane::sgp4
