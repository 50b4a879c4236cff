#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "element_fixtures.hpp"
#include "orvane/core/sat/passes.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/sat/sightings.hpp"
#include "orvane/core/units.hpp"
#include "runners.hpp"
#include "shadow_fixture.hpp"

namespace orvane::core {
namespace {

constexpr double one_second_days = 1.0 / 86400.0;
constexpr double iss_standard_magnitude = -1.8;

SightingRules iss_rules(double min_alt = 10.0, double sun_alt = -6.0) {
  return SightingRules{min_alt, sun_alt, iss_standard_magnitude};
}

// The window of the shadow fixture: three days from half a day after the ISS-like epoch, late
// September over Atlanta, with evening passes in sunlight, passes through the night inside
// the shadow and passes in daylight.
double iss_start() { return fixtures::read_shadow_crossings().at(0).start_jd; }

std::vector<Sighting> iss_sightings(const SightingRules& rules) {
  return predict_sightings(fixtures::iss(), default_observer(), iss_start(), 3.0, rules);
}

// ---- The passes are those of the pass search, and the track is their path ----

TEST(Sightings, PassesAreThoseOfThePassSearch) {
  for (const double min_alt : {0.0, 10.0, 40.0}) {
    const auto sightings = iss_sightings(iss_rules(min_alt));
    const auto passes =
        predict_passes(fixtures::iss(), default_observer(), iss_start(), 3.0, min_alt);
    ASSERT_EQ(sightings.size(), passes.size()) << min_alt;
    for (std::size_t i = 0; i < passes.size(); ++i) EXPECT_EQ(sightings[i].pass.pass, passes[i]);
  }
}

TEST(Sightings, TrackEveryTenSecondsFromRiseAndTheSet) {
  const auto sightings = iss_sightings(iss_rules());
  ASSERT_FALSE(sightings.empty());
  for (const Sighting& s : sightings) {
    const double duration_s = s.pass.pass.duration_s;
    ASSERT_EQ(s.track.size(), static_cast<std::size_t>(std::ceil(duration_s / 10.0)) + 1);
    for (std::size_t k = 0; k < s.track.size(); ++k) {
      const TrackPoint& p = s.track[k];
      const bool last = k + 1 == s.track.size();
      EXPECT_EQ(p.offset_s, last ? duration_s : 10.0 * static_cast<double>(k));
      const double jd = last ? s.pass.set_jd : s.pass.rise_jd + p.offset_s / 86400.0;
      const auto want = satellite_alt_az(fixtures::iss(), default_observer(), jd);
      ASSERT_TRUE(want.has_value());
      EXPECT_DOUBLE_EQ(p.altitude_deg, want->altitude_deg);
      EXPECT_DOUBLE_EQ(p.azimuth_deg, want->azimuth_deg);
    }
  }
}

// The lit flags of the track agree with the independent shadow computation, away from the
// crossings themselves.
TEST(Sightings, TrackSunlitAgreesWithTheShadowOracle) {
  const auto oracle = fixtures::read_shadow_crossings().at(0);
  ASSERT_EQ(oracle.name, "iss");
  const auto in_shadow = [&](double jd) -> std::optional<bool> {
    bool shadowed = !oracle.crossings.front().entry;  // the state before the first crossing
    for (const auto& c : oracle.crossings) {
      if (std::fabs(c.jd - jd) < one_second_days) return std::nullopt;
      if (c.jd < jd) shadowed = c.entry;
    }
    return shadowed;
  };
  int checked = 0, lit = 0;
  for (const Sighting& s : iss_sightings(iss_rules(0.0))) {
    for (const TrackPoint& p : s.track) {
      const double jd = s.pass.rise_jd + p.offset_s / 86400.0;
      if (jd > oracle.start_jd + oracle.days) continue;
      const auto shadowed = in_shadow(jd);
      if (!shadowed) continue;
      EXPECT_EQ(p.sunlit, !*shadowed) << format_utc_seconds(jd);
      ++checked;
      lit += p.sunlit;
    }
  }
  EXPECT_GT(checked, 500);
  EXPECT_GT(lit, 100);
  EXPECT_GT(checked - lit, 100);
}

// ---- The visible span ----

// Runs of visible instants one second apart over the whole pass: the longest is the span the
// search must find, to within that second and its own bisection.
struct Brute {
  bool visible = false;
  double start = 0.0, end = 0.0;
  double peak_alt = -90.0;
  std::optional<double> brightest;
};

Brute brute_span(const SightingLook& look, const Sighting& s) {
  Brute best;
  bool in_run = false;
  double run_start = 0.0, run_end = 0.0;
  const auto close = [&] {
    if (in_run && (!best.visible || run_end - run_start > best.end - best.start)) {
      best.visible = true;
      best.start = run_start;
      best.end = run_end;
    }
    in_run = false;
  };
  for (double t = s.pass.rise_jd; t <= s.pass.set_jd; t += one_second_days) {
    const auto v = look.at(t);
    if (v && v->visible) {
      if (!in_run) run_start = t;
      in_run = true;
      run_end = t;
    } else {
      close();
    }
  }
  close();
  if (best.visible) {
    for (double t = best.start; t <= best.end; t += one_second_days) {
      const auto v = look.at(t);
      best.peak_alt = std::max(best.peak_alt, v->where.altitude_deg);
      if (v->magnitude && (!best.brightest || *v->magnitude < *best.brightest))
        best.brightest = v->magnitude;
    }
  }
  return best;
}

TEST(Sightings, SpanIsTheLongestVisibleRunToUnderASecond) {
  struct Case {
    const char* what;
    SightingRules rules;
    int at_least_visible;
  };
  const Case cases[] = {
      {"10 deg, civil dusk", iss_rules(), 2},
      {"from the horizon, civil dusk", iss_rules(0.0), 2},
      {"10 deg, Sun just below the horizon", iss_rules(10.0, 0.0), 2},
      // Sunlit at that height and the Sun 18 degrees down never meet here.
      {"10 deg, astronomical night", iss_rules(10.0, -18.0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto track = SatelliteTrack::create(fixtures::iss(), default_observer());
    ASSERT_TRUE(track.has_value());
    const SightingLook look(*track, default_observer(), c.rules);
    int visible = 0;
    for (const Sighting& s : iss_sightings(c.rules)) {
      SCOPED_TRACE(s.pass.pass.rise_utc);
      const Brute want = brute_span(look, s);
      ASSERT_EQ(s.visible, want.visible);
      if (!s.visible) {
        EXPECT_FALSE(s.brightest_magnitude.has_value());
        continue;
      }
      ++visible;
      EXPECT_LE(s.pass.rise_jd, s.visible_start_jd);
      EXPECT_LT(s.visible_start_jd, s.visible_end_jd);
      EXPECT_LE(s.visible_end_jd, s.pass.set_jd);
      EXPECT_TRUE(look.at(s.visible_start_jd)->visible);
      EXPECT_TRUE(look.at(s.visible_end_jd)->visible);
      EXPECT_NEAR(s.visible_start_jd, want.start, one_second_days);
      EXPECT_NEAR(s.visible_end_jd, want.end, one_second_days);
      // 10-second points find the highest and brightest nearly as well as 1-second ones.
      EXPECT_GE(s.visible_peak_alt_deg, c.rules.min_alt_deg);
      EXPECT_NEAR(s.visible_peak_alt_deg, want.peak_alt, 0.05);
      ASSERT_TRUE(s.brightest_magnitude.has_value());
      EXPECT_NEAR(*s.brightest_magnitude, *want.brightest, 0.02);
    }
    EXPECT_GE(visible, c.at_least_visible);
  }
}

TEST(Sightings, DarkerSkyRuleNeverAddsSightings) {
  const auto civil = iss_sightings(iss_rules(10.0, -6.0));
  const auto astronomical = iss_sightings(iss_rules(10.0, -18.0));
  ASSERT_EQ(civil.size(), astronomical.size());
  for (std::size_t i = 0; i < civil.size(); ++i) {
    if (astronomical[i].visible) {
      EXPECT_TRUE(civil[i].visible) << i;
    }
  }
}

// A pass through the night, inside the shadow from rise to set: nothing to see.
TEST(Sightings, EclipsedWholePassIsNotVisible) {
  int eclipsed = 0;
  for (const Sighting& s : iss_sightings(iss_rules(0.0))) {
    bool any_lit = false;
    for (const TrackPoint& p : s.track) any_lit = any_lit || p.sunlit;
    if (any_lit) continue;
    ++eclipsed;
    EXPECT_LT(s.sun_alt_at_peak_deg, -18.0);  // deep night: only the shadow hides it
    EXPECT_FALSE(s.visible);
    EXPECT_FALSE(s.brightest_magnitude.has_value());
  }
  EXPECT_GE(eclipsed, 3);
}

TEST(Sightings, UnknownStandardMagnitudeGivesNoBrightness) {
  SightingRules unknown = iss_rules();
  unknown.standard_magnitude.reset();
  const auto known = iss_sightings(iss_rules());
  const auto without = iss_sightings(unknown);
  ASSERT_EQ(known.size(), without.size());
  bool some_visible = false;
  for (std::size_t i = 0; i < known.size(); ++i) {
    EXPECT_EQ(without[i].visible, known[i].visible);
    EXPECT_EQ(without[i].visible_start_jd, known[i].visible_start_jd);
    EXPECT_EQ(without[i].visible_end_jd, known[i].visible_end_jd);
    EXPECT_FALSE(without[i].brightest_magnitude.has_value());
    some_visible = some_visible || known[i].visible;
  }
  EXPECT_TRUE(some_visible);
}

// ---- Where and when nothing can be seen ----

// Near 65 N around the June solstice the Sun stays within 2 degrees of the horizon all night:
// the ISS passes low in the south, sunlit, but the sky never gets dark enough.
TEST(Sightings, HighLatitudeSummerNightIsNeverDark) {
  using namespace std::chrono;
  ElementSet e = fixtures::iss();
  e.epoch_utc = sys_days{year{2008} / June / 20} + hours{12};
  const Observer fairbanks{"Fairbanks", 64.84, -147.72, 130.0};
  const double start = whole_second_epoch_jd(e) + 0.25;
  const auto sightings = predict_sightings(e, fairbanks, start, 3.0, iss_rules(0.0));
  ASSERT_GE(sightings.size(), 5u);
  bool any_lit = false;
  for (const Sighting& s : sightings) {
    EXPECT_FALSE(s.visible) << s.pass.pass.rise_utc;
    EXPECT_GT(s.sun_alt_at_peak_deg, -6.0);
    for (const TrackPoint& p : s.track) any_lit = any_lit || p.sunlit;
  }
  EXPECT_TRUE(any_lit);
  // A lighter rule finds them.
  bool any_visible = false;
  for (const Sighting& s : predict_sightings(e, fairbanks, start, 3.0, iss_rules(0.0, 0.0)))
    any_visible = any_visible || s.visible;
  EXPECT_TRUE(any_visible);
}

TEST(Sightings, GeostationaryOverheadHasNone) {
  const Observer under{"equator 160E", 0.0, 160.0, 0.0};
  EXPECT_TRUE(predict_sightings(fixtures::geosync(), under,
                                whole_second_epoch_jd(fixtures::geosync()), 3.0, iss_rules())
                  .empty());
}

TEST(Sightings, ParallelRunIsIdentical) {
  fixtures::TwoThreadRunner two;
  const auto parallel =
      predict_sightings(fixtures::iss(), default_observer(), iss_start(), 3.0, iss_rules(), two);
  const auto inline_run = iss_sightings(iss_rules());
  ASSERT_EQ(parallel.size(), inline_run.size());
  for (std::size_t i = 0; i < parallel.size(); ++i) {
    EXPECT_EQ(parallel[i].pass.pass, inline_run[i].pass.pass);
    EXPECT_EQ(parallel[i].visible_start_jd, inline_run[i].visible_start_jd);
    EXPECT_EQ(parallel[i].brightest_magnitude, inline_run[i].brightest_magnitude);
    EXPECT_EQ(parallel[i].track, inline_run[i].track);
  }
}

// ---- The list search: only the visible ones, and exactly as the full search gives them ----

bool same(const Sighting& a, const Sighting& b) {
  return a.pass.pass == b.pass.pass && a.pass.rise_jd == b.pass.rise_jd &&
         a.pass.peak_jd == b.pass.peak_jd && a.pass.set_jd == b.pass.set_jd &&
         a.visible == b.visible && a.visible_start_jd == b.visible_start_jd &&
         a.visible_end_jd == b.visible_end_jd && a.visible_peak_alt_deg == b.visible_peak_alt_deg &&
         a.brightest_magnitude == b.brightest_magnitude &&
         a.sun_alt_at_peak_deg == b.sun_alt_at_peak_deg && a.ends_in_shadow == b.ends_in_shadow &&
         a.track == b.track;
}

// Orbits of every kind the list holds, over days with evening, night, morning and daylight
// passes, under several sky rules: what the pruned search skips must never be visible.
std::vector<TleEntry> orbits_of_every_kind() {
  std::vector<TleEntry> entries;
  for (int i = 0; i < 24; ++i) {
    ElementSet e = fixtures::iss();
    e.catalog_number = 50'000 + static_cast<std::uint64_t>(i);
    e.inclination_deg = 30.0 + 3.0 * i;
    e.right_ascension_deg = std::fmod(47.0 * i, 360.0);
    e.mean_anomaly_deg = std::fmod(113.0 * i, 360.0);
    e.mean_motion_rev_per_day = 12.5 + 0.15 * i;  // from about 1,700 km down to the ISS's height
    entries.push_back({"SAT", e});
  }
  entries.push_back({"MOLNIYA", fixtures::molniya()});
  entries.push_back({"GEO", fixtures::geosync()});
  ElementSet broken = fixtures::iss();
  broken.eccentricity = 1.5;
  entries.push_back({"BROKEN", broken});
  return entries;
}

TEST(VisibleSightings, SameAsTheFullSearchKeepingTheVisibleOnes) {
  const std::vector<TleEntry> entries = orbits_of_every_kind();

  struct Rules {
    double min_alt, sun_alt;
  };
  for (const Rules r : {Rules{10.0, -6.0}, Rules{0.0, 0.0}, Rules{30.0, -18.0}}) {
    SCOPED_TRACE(r.sun_alt);
    std::vector<std::optional<double>> magnitudes(entries.size(), 4.0);
    magnitudes[1] = std::nullopt;
    InlineRunner runner;
    const auto found = predict_visible_sightings_each(
        entries, magnitudes, default_observer(), iss_start(), 3.0, r.min_alt, r.sun_alt, runner);
    ASSERT_EQ(found.size(), entries.size());
    std::size_t visible = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(i);
      const SightingRules rules{r.min_alt, r.sun_alt, magnitudes[i]};
      std::vector<Sighting> want;
      for (auto& s :
           predict_sightings(entries[i].elements, default_observer(), iss_start(), 3.0, rules))
        if (s.visible) want.push_back(std::move(s));
      ASSERT_EQ(found[i].size(), want.size());
      for (std::size_t k = 0; k < want.size(); ++k) EXPECT_TRUE(same(found[i][k], want[k])) << k;
      visible += want.size();
    }
    EXPECT_GT(visible, 20u);
    EXPECT_TRUE(found.back().empty());
  }
}

// The list search drops passes on the lanes before refining them, and decides the track
// points' visibility there after: it must keep every visible sighting of the full scalar
// search, the same to the bit, and its outlines must hold the same stretches and complete to
// the same sightings. Returns the full search's sightings.
std::vector<Sighting> expect_list_keeps_every_visible(const ElementSet& e, const Observer& o,
                                                      double start, double days,
                                                      const SightingRules& rules) {
  auto all = predict_sightings(e, o, start, days, rules);
  std::vector<const Sighting*> want;
  for (const Sighting& s : all)
    if (s.visible) want.push_back(&s);
  const auto found = predict_visible_sightings(e, o, start, days, rules);
  auto outlines = predict_visible_sightings(e, o, start, days, rules, SightingDetail::outline);
  EXPECT_EQ(found.size(), want.size());
  EXPECT_EQ(outlines.size(), want.size());
  for (std::size_t k = 0; k < want.size() && k < found.size() && k < outlines.size(); ++k) {
    EXPECT_TRUE(same(found[k], *want[k])) << k;
    Sighting& outline = outlines[k];
    EXPECT_EQ(outline.pass.pass, want[k]->pass.pass) << k;
    EXPECT_TRUE(outline.visible);
    EXPECT_EQ(outline.visible_start_jd, want[k]->visible_start_jd) << k;
    EXPECT_EQ(outline.visible_end_jd, want[k]->visible_end_jd) << k;
    complete_sighting(e, o, rules, outline);
    EXPECT_TRUE(same(outline, *want[k])) << k;
  }
  return all;
}

// Random low orbiters over random places, seasons and nights, under several sky rules, then
// each visible pass again under rules tuned to leave it barely visible: seen only for seconds
// at the top of its path, or just before it goes into the shadow, or in the last seconds of
// a dark enough sky (its Sun then within a hair of the limit). The list search must keep
// every one of them.
TEST(VisibleSightings, ScreeningKeepsEveryVisiblePassOfRandomOrbits) {
  struct Rules {
    double min_alt, sun_alt;
  };
  const Rules table[] = {{10.0, -6.0}, {0.0, -6.0}, {25.0, -12.0}, {10.0, 0.0}, {5.0, -18.0}};
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int visible = 0, near_misses = 0;
  int grazing_top = 0, grazing_shadow = 0, grazing_dusk = 0;
  for (int i = 0; i < 600; ++i) {
    SCOPED_TRACE(i);
    ElementSet e = fixtures::iss();
    e.catalog_number = 60'000 + static_cast<std::uint64_t>(i);
    e.epoch_utc += std::chrono::hours(static_cast<int>(24.0 * 365.0 * u(rng)));
    e.inclination_deg = 180.0 * u(rng);
    e.right_ascension_deg = 360.0 * u(rng);
    e.mean_anomaly_deg = 360.0 * u(rng);
    e.argument_of_perigee_deg = 360.0 * u(rng);
    e.mean_motion_rev_per_day = 11.0 + 5.0 * u(rng);  // from about 2,500 km down to 250 km
    e.eccentricity = 0.02 * u(rng) * u(rng);
    const Observer o{"random", std::asin(2.0 * u(rng) - 1.0) * rad_to_deg * 0.85,
                     360.0 * u(rng) - 180.0, 2000.0 * u(rng)};
    const double start = whole_second_epoch_jd(e) + u(rng);
    const Rules r = table[i % std::size(table)];
    const SightingRules rules{r.min_alt, r.sun_alt,
                              u(rng) < 0.3 ? std::nullopt : std::optional(4.0 * u(rng))};
    const auto all = expect_list_keeps_every_visible(e, o, start, 1.0, rules);

    const auto track = SatelliteTrack::create(e, o);
    ASSERT_TRUE(track.has_value());
    const SightingLook look(*track, o, rules);
    for (const Sighting& s : all) {
      if (!s.visible) {
        // Lit and high enough under a sky a little too bright, or lit under a dark sky a
        // little too low.
        bool near_miss = false;
        for (const TrackPoint& p : s.track) {
          const double sun_alt = look.sun_alt_deg(s.pass.rise_jd + p.offset_s / 86400.0);
          near_miss = near_miss ||
                      (p.sunlit && p.altitude_deg >= r.min_alt && sun_alt < r.sun_alt + 1.0) ||
                      (p.sunlit && p.altitude_deg > r.min_alt - 2.0 && sun_alt <= r.sun_alt);
        }
        near_misses += near_miss;
        continue;
      }
      ++visible;
      // The search again up to ten minutes after the pass, under the tuned rules.
      const auto alone = [&](SightingRules tuned) {
        const double days = s.pass.set_jd + 600.0 / 86400.0 - start;
        for (const Sighting& t : expect_list_keeps_every_visible(e, o, start, days, tuned))
          if (t.pass.rise_jd == s.pass.rise_jd) return t.visible;
        return false;
      };
      SightingRules tuned = rules;
      tuned.min_alt_deg = s.visible_peak_alt_deg - 0.01;
      grazing_top += alone(tuned);
      const auto before_end = look.at(s.visible_end_jd - 4.0 / 86400.0);
      const auto at_end = look.at(s.visible_end_jd);
      if (s.ends_in_shadow && before_end && at_end &&
          at_end->where.altitude_deg > before_end->where.altitude_deg) {
        tuned = rules;
        tuned.min_alt_deg = before_end->where.altitude_deg;
        grazing_shadow += alone(tuned);
      }
      const double sun_before_end = look.sun_alt_deg(s.visible_end_jd - 15.0 / 86400.0);
      if (sun_before_end > look.sun_alt_deg(s.visible_end_jd)) {
        tuned = rules;
        tuned.sun_alt_deg = sun_before_end;
        grazing_dusk += alone(tuned);
      }
    }
  }
  EXPECT_GT(visible, 600);
  EXPECT_GT(near_misses, 25);
  EXPECT_GT(grazing_top, 300);
  EXPECT_GT(grazing_shadow, 30);
  EXPECT_GT(grazing_dusk, 250);
}

// The span ends in the shadow when the satellite fades out high up, not when it sets.
TEST(VisibleSightings, EndsInShadowWhereTheTrackGoesDark) {
  std::vector<Sighting> sightings;
  for (const TleEntry& e : orbits_of_every_kind()) {
    auto found = predict_sightings(e.elements, default_observer(), iss_start(), 3.0, iss_rules());
    sightings.insert(sightings.end(), found.begin(), found.end());
  }
  int in_shadow = 0, not_in_shadow = 0;
  for (const Sighting& s : sightings) {
    if (!s.visible) {
      EXPECT_FALSE(s.ends_in_shadow);
      continue;
    }
    // The first track point after the span.
    const double end_offset_s = (s.visible_end_jd - s.pass.rise_jd) * 86400.0;
    const TrackPoint* after = nullptr;
    for (const TrackPoint& p : s.track)
      if (p.offset_s > end_offset_s) {
        after = &p;
        break;
      }
    if (s.ends_in_shadow) {
      ++in_shadow;
      ASSERT_NE(after, nullptr);
      EXPECT_FALSE(after->sunlit);
    } else {
      ++not_in_shadow;
      if (after != nullptr && after->altitude_deg >= 10.0) {
        EXPECT_TRUE(after->sunlit);
      }
    }
  }
  EXPECT_GT(in_shadow, 0);
  EXPECT_GT(not_in_shadow, 0);
}

}  // namespace
}  // namespace orvane::core
