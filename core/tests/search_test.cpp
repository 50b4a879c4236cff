/*
 * Checks the building blocks of a search over time with synthetic functions whose answers are
 * known in advance: narrowing a bracket, walking to a crossing, sampling signs on a grid and
 * finding a grid's highest point. Times go in as Julian dates, while the cases are written in
 * seconds after a common start and converted both ways with the one-second constant and
 * seconds_per_day. The functions under test see their subject only through callbacks, so the tests
 * can count calls, make evaluations fail or claim points that may be skipped. Each test builds its
 * own data and needs no fixture.
 */
#include "orvane/core/search.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "orvane/core/units.hpp"

namespace orvane::core::search {
namespace {

constexpr double one_second_days = 1.0 / seconds_per_day;
// A double of this size resolves 2^-31 day, about 40 microseconds, so times in seconds recovered
// from a Julian date are compared with a tolerance or rounded.
constexpr double t0 = 2461000.5;

TEST(RefineChange, NarrowsToTheToleranceAroundTheChange) {
  struct Case {
    const char* what;
    double change_s;  // where the condition starts to hold, from t0
    double tolerance_s;
  };
  const Case cases[] = {{"mid bracket", 37.3, 0.5},
                        {"near the start", 0.2, 0.5},
                        {"near the end", 119.9, 0.5},
                        {"millisecond", 61.0, 0.001}};
  for (const Case& c : cases) {
    const double change = t0 + c.change_s * one_second_days;
    const auto holds = [&](double jd) -> std::optional<bool> { return jd >= change; };
    // The first bracket end is where the condition fails, the second where it holds. Halving 120 s
    // eight times gives 0.47 s, under the 0.5 s tolerance; the millisecond case takes 17 halvings,
    // so the limit of 64 is not what stops either.
    const auto b = refine_change(holds, Bracket{t0, t0 + 120 * one_second_days}, c.tolerance_s, 64);
    ASSERT_TRUE(b) << c.what;
    EXPECT_LT(b->fails_jd, change) << c.what;
    EXPECT_GE(b->holds_jd, change) << c.what;
    EXPECT_LT((b->holds_jd - b->fails_jd) * seconds_per_day, c.tolerance_s) << c.what;
  }
}

TEST(RefineChange, WorksWithTheEndsInEitherOrderStopsAtTheStepLimitAndFailsWithTheFunction) {
  const double change = t0 + 30 * one_second_days;
  const auto before = [&](double jd) -> std::optional<bool> { return jd < change; };
  // Here the condition holds early and fails late, so the failing end is the later date and the
  // bracket runs backwards in time.
  const auto falling = refine_change(before, Bracket{t0 + 120 * one_second_days, t0}, 0.5, 64);
  ASSERT_TRUE(falling);
  EXPECT_LT(falling->holds_jd, change);
  EXPECT_GE(falling->fails_jd, change);

  int calls = 0;
  const auto counted = [&](double jd) -> std::optional<bool> {
    ++calls;
    return jd >= change;
  };
  // Three halvings take 120 s to 60, 30 and then 15 s, still wider than the tolerance, so the step
  // limit ends the search and the bracket reached so far is returned. Exactly three calls also
  // means that the two given ends are not evaluated again.
  const auto capped = refine_change(counted, Bracket{t0, t0 + 120 * one_second_days}, 0.5, 3);
  ASSERT_TRUE(capped);
  EXPECT_EQ(calls, 3);
  EXPECT_NEAR((capped->holds_jd - capped->fails_jd) * seconds_per_day, 15.0, 1e-6);

  const auto failing = [](double) -> std::optional<bool> { return std::nullopt; };
  EXPECT_FALSE(refine_change(failing, Bracket{t0, t0 + 1.0}, 0.5, 64));
}

// A function positive on [100 s, 400 s) and [700 s, 760 s) after t0: walks either way, both
// senses, a crossing at the last step, none at all, and a bump narrower than the step.
TEST(FirstCrossing, FindsTheFirstCrossingTheWalkMeetsInTheAskedSense) {
  const auto value = [](double jd) {
    const double s = (jd - t0) * seconds_per_day;
    return (s >= 100.0 && s < 400.0) || (s >= 700.0 && s < 760.0) ? 1.0 : -1.0;
  };
  const auto at = [](double s) { return t0 + s * one_second_days; };
  struct Case {
    const char* what;
    double from_s, to_s, step_s;
    Crossing sense;
    std::optional<double> expected_s;
  };
  // The sense is judged in forward time even when the walk runs backwards: from 1000 s down to 0,
  // the upward crossing is the rise at 700 s. In the narrow bump case the samples fall at 410, 810
  // and 1000 s, all negative, so the span from 700 to 760 s goes unnoticed.
  const Case cases[] = {
      {"forward, up", 0, 1000, 30, Crossing::upward, 100},
      {"forward, down", 0, 1000, 30, Crossing::downward, 400},
      {"forward from inside the span, up", 200, 1000, 30, Crossing::upward, 700},
      {"backward, up: the latest rise before the start", 1000, 0, 30, Crossing::upward, 700},
      {"backward, down", 650, 0, 30, Crossing::downward, 400},
      {"the crossing in the last, shorter step", 0, 105, 30, Crossing::upward, 100},
      {"none within the walk", 0, 90, 30, Crossing::upward, std::nullopt},
      {"a bump within one step is not seen", 410, 1000, 400, Crossing::upward, std::nullopt},
      {"one step over the whole span", 150, 600, 450, Crossing::downward, 400},
  };
  for (const Case& c : cases) {
    const auto found = first_crossing(value, at(c.from_s), at(c.to_s), c.step_s, c.sense, 0.5);
    ASSERT_EQ(found.has_value(), c.expected_s.has_value()) << c.what;
    if (found) {
      EXPECT_NEAR((*found - t0) * seconds_per_day, *c.expected_s, 0.5) << c.what;
    }
  }
}

TEST(SignSearch, SkippedPointsChangeNothingAndEveryChangeIsReported) {
  // Positive on [100 s, 400 s) and [700 s, 760 s); the evaluator may claim the sign holds for
  // as many points as it truly does, and the search must then see the same changes.
  const auto sign_at = [](double s) { return (s >= 100 && s < 400) || (s >= 700 && s < 760); };
  for (const bool skip : {false, true}) {
    const auto evaluate = [&](double jd) {
      // Rounding to whole seconds keeps a grid point such as 100 s from landing just below the
      // edge through Julian date rounding.
      const double s = std::round((jd - t0) * seconds_per_day);
      std::uint64_t same = 0;
      // At 0 s this counts the nine points from 10 to 90 s. The cap of 50 ends the loop after 760
      // s, where the sign never changes again.
      while (skip && sign_at(s + 10.0 * static_cast<double>(same + 1)) == sign_at(s) && same < 50)
        ++same;
      return SignSample{sign_at(s), same};
    };
    std::vector<Sign> signs(100);
    sample_signs(evaluate, t0, 10.0, 0, 0, signs.size(), signs.data());
    std::vector<std::uint64_t> rises, falls;
    SignChanges changes;
    changes.walk(
        signs.data(), signs.size(), 0, [&](std::uint64_t i) { rises.push_back(i); },
        [&](std::uint64_t i) { falls.push_back(i); });
    // An index names the first point with the new sign: 10 is 100 s on the 10 s grid, and 76 is
    // 760 s.
    EXPECT_EQ(rises, (std::vector<std::uint64_t>{10, 70})) << "skip " << skip;
    EXPECT_EQ(falls, (std::vector<std::uint64_t>{40, 76})) << "skip " << skip;
  }
}

struct Height {
  double value;
};

TEST(GridMaximum, FindsTheEarliestHighestPointAndSkipsWhatCannotClimb) {
  // A peak at 300 s on a 10 s grid over 600 s; the bound is the true slope limit, 1 per second.
  const auto height = [](double jd) { return -std::fabs((jd - t0) * seconds_per_day - 300.0); };
  int evaluations = 0;
  const auto evaluate = [&](double jd) -> std::optional<Height> {
    ++evaluations;
    return Height{height(jd)};
  };
  // With a slope of at most 1 per second, a height of -20 at 320 s cannot get back to the peak's 0
  // before 340 s, so the point between can be skipped.
  const auto ceiling = [](const Height& h, double dt_s) { return h.value + dt_s + 1e-9; };
  GridMaximum<Height> scan;
  const auto found = scan.scan(t0, t0 + 600 * one_second_days, 10.0, -1e9, evaluate, ceiling);
  ASSERT_TRUE(found);
  EXPECT_NEAR((found->jd - t0) * seconds_per_day, 300.0,
              1e-3);  // repeated addition drifts by Julian-date ulps
  // The grid has 61 points counting both ends, so fewer evaluations prove that some were skipped.
  EXPECT_LT(evaluations, 61);

  // A plateau: the first of the equal points wins; failing points never do.
  const auto flat = [&](double jd) -> std::optional<Height> {
    const double s = (jd - t0) * seconds_per_day;
    if (s < 45.0) return std::nullopt;
    return Height{s < 200.0 ? 0.0 : -1.0};
  };
  // A ceiling this high rules out no point, so the plateau result depends on the comparison alone:
  // points up to 40 s fail, and 50 s is the first with height 0.
  const auto unbounded = [](const Height&, double) { return 1e9; };
  const auto first = scan.scan(t0, t0 + 600 * one_second_days, 10.0, -1e9, flat, unbounded);
  ASSERT_TRUE(first);
  EXPECT_NEAR((first->jd - t0) * seconds_per_day, 50.0, 1e-3);

  const auto none = [](double) -> std::optional<Height> { return std::nullopt; };
  EXPECT_FALSE(scan.scan(t0, t0 + 60 * one_second_days, 10.0, -1e9, none, unbounded));
  // An end before the start is an empty span and gives no result, even with an evaluator that
  // succeeds.
  EXPECT_FALSE(scan.scan(t0 + 1.0, t0, 10.0, -1e9, evaluate, ceiling));
}

}  // namespace
}  // namespace orvane::core::search
