#pragma once

// The generic steps of searching a function of time: look at it on a grid of instants
// (skipping the points it can prove unchanged), find where its sign changes, narrow a change
// down by halving, and find its highest point on a grid. Instants are UTC Julian dates; steps
// and tolerances are in seconds. The domain (a pass, a sighting, a rise or a transit) says
// what the function is and how far it can move; these steps know nothing of satellites.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "orvane/core/units.hpp"

namespace orvane::core::search {

// Grid point i: `start_jd` plus i steps, as one product so that late points do not drift.
inline double grid_time(double start_jd, std::uint64_t i, double step_s) {
  return start_jd + (static_cast<double>(i) * step_s) / seconds_per_day;
}

// ---- Bracketing sign changes ----

// The sign at a grid point. `failed` and `unchanged` both leave a walk's state as it is: a
// failed evaluation is skipped, and an unchanged point is one proved to have the sign of the
// point evaluated before it (or to fail), which changes nothing either.
enum class Sign : std::uint8_t { failed, unchanged, negative, positive };

// What one evaluation tells: the sign (nothing when the function failed there) and how many of
// the following grid points are certain to keep that sign.
struct SignSample {
  std::optional<bool> positive;
  std::uint64_t same_for = 0;
};

// Signs of grid points first + begin .. first + end - 1 into out[begin, end), evaluating
// (`evaluate(jd)` giving a SignSample) only the points whose sign is not already certain.
// Pieces of one block may run on different threads: each writes only its own range.
template <class Evaluate>
void sample_signs(Evaluate&& evaluate, double start_jd, double step_s, std::uint64_t first,
                  std::size_t begin, std::size_t end, Sign* out) {
  for (std::size_t j = begin; j < end;) {
    const SignSample s = evaluate(grid_time(start_jd, first + j, step_s));
    if (!s.positive) {
      out[j++] = Sign::failed;
      continue;
    }
    out[j] = *s.positive ? Sign::positive : Sign::negative;
    const std::size_t last =
        j + static_cast<std::size_t>(std::min<std::uint64_t>(s.same_for, end - j - 1));
    for (std::size_t m = j + 1; m <= last; ++m) out[m] = Sign::unchanged;
    j = last + 1;
  }
}

// Walks signs in time order, block after block, and reports each change with the index of
// the first grid point of the new sign: `on_rise` from negative to positive, `on_fall` back.
// The walk starts as if negative, so a first positive point is a rise.
class SignChanges {
 public:
  template <class OnRise, class OnFall>
  void walk(const Sign* signs, std::size_t count, std::uint64_t first, OnRise&& on_rise,
            OnFall&& on_fall) {
    for (std::size_t j = 0; j < count; ++j) {
      const Sign s = signs[j];
      if (s == Sign::failed || s == Sign::unchanged) continue;
      const bool up = s == Sign::positive;
      if (up && !positive_) {
        positive_ = true;
        on_rise(first + j);
      } else if (!up && positive_) {
        positive_ = false;
        on_fall(first + j);
      }
    }
  }

 private:
  bool positive_ = false;
};

// ---- Refining a change ----

// The ends of a bracket: the condition fails at one and holds at the other.
struct Bracket {
  double fails_jd;
  double holds_jd;
  double middle() const { return (fails_jd + holds_jd) * 0.5; }
};

// Halves the bracket, keeping the condition failing at one end and holding at the other,
// until it is narrower than `tolerance_s` or after `max_steps` halvings. `holds(jd)` gives
// whether the condition holds, or nothing when it cannot be evaluated, which ends the search
// with nothing.
template <class Holds>
std::optional<Bracket> refine_change(Holds&& holds, Bracket b, double tolerance_s, int max_steps) {
  for (int steps = 0;
       !(std::fabs(b.holds_jd - b.fails_jd) * seconds_per_day < tolerance_s) && steps < max_steps;
       ++steps) {
    const double mid = b.middle();
    const std::optional<bool> h = holds(mid);
    if (!h) return std::nullopt;
    (*h ? b.holds_jd : b.fails_jd) = mid;
  }
  return b;
}

// ---- The first crossing of a continuous function ----

// Which way a function crosses zero, in time order.
enum class Crossing : std::uint8_t { upward, downward };

// The first crossing of zero in the sense `sense` that a walk from `from_jd` towards `to_jd`
// (either way round: walking back finds the latest one before `from_jd`) meets, looking at
// `value(jd)` every `step_s` and at `to_jd` itself, then halving the step that holds it to
// `tolerance_s` (refine_change). Nothing when the walk meets none. A continuous function
// that dips across zero and back within one step is not seen: the domain chooses a step
// shorter than anything it must not miss. Zero counts as negative.
template <class Value>
std::optional<double> first_crossing(Value&& value, double from_jd, double to_jd, double step_s,
                                     Crossing sense, double tolerance_s) {
  const bool forward = to_jd >= from_jd;
  const double span_s = std::fabs(to_jd - from_jd) * seconds_per_day;
  const auto steps = static_cast<std::uint64_t>(std::max(1.0, std::ceil(span_s / step_s)));
  const double signed_step_s = forward ? step_s : -step_s;
  double previous_jd = from_jd;
  bool previous_positive = value(from_jd) > 0.0;
  for (std::uint64_t i = 1; i <= steps; ++i) {
    const double jd = i == steps ? to_jd : grid_time(from_jd, i, signed_step_s);
    const bool positive = value(jd) > 0.0;
    const bool earlier_positive = forward ? previous_positive : positive;
    const bool later_positive = forward ? positive : previous_positive;
    const bool wanted = sense == Crossing::upward ? (!earlier_positive && later_positive)
                                                  : (earlier_positive && !later_positive);
    if (wanted) {
      const double earlier_jd = forward ? previous_jd : jd;
      const double later_jd = forward ? jd : previous_jd;
      const auto holds = [&](double t) -> std::optional<bool> {
        return (value(t) > 0.0) == (sense == Crossing::upward);
      };
      // Each halving at least halves the bracket: 64 reach any tolerance a double can show.
      const auto b = refine_change(holds, Bracket{earlier_jd, later_jd}, tolerance_s, 64);
      return b ? std::optional<double>(b->middle()) : std::nullopt;
    }
    previous_jd = jd;
    previous_positive = positive;
  }
  return std::nullopt;
}

// ---- The maximum on a grid ----

// The highest of the points from, from + step, ... (by repeated addition, as a walk would
// visit them) up to `to_jd`, the earliest on ties, as evaluating every point would find it.
// Points are evaluated coarsely first; a stretch between evaluated points is left out when
// neither end can climb, within the stretch, to the best value already seen, since no point
// of it can then be the highest or tie with it.
//
// `Sample` is what one evaluation keeps, with its value in `.value`. `evaluate(jd)` gives an
// optional Sample (nothing where the function fails; such points never win), and
// `ceiling(sample, dt_s)` bounds the value anywhere within dt_s of the sample's instant
// (+infinity when nothing can be said). Values at or below `floor` never win. Kept buffers
// make a reused scan allocate nothing once warm. `coarse` is the spacing, in points, of the
// first evaluations: wider suits a function whose ceiling stays close over long stretches.
template <class Sample>
class GridMaximum {
 public:
  explicit GridMaximum(std::size_t coarse = 16) : coarse_(std::max<std::size_t>(coarse, 1)) {}

  struct Found {
    double jd;
    const Sample* sample;
  };

  template <class Evaluate, class Ceiling>
  std::optional<Found> scan(double from_jd, double to_jd, double step_s, double floor,
                            Evaluate&& evaluate, Ceiling&& ceiling) {
    const auto nothing_between = [](const Sample&, const Sample&, double) {
      return std::numeric_limits<double>::infinity();
    };
    return scan(from_jd, to_jd, step_s, floor, evaluate, ceiling, nothing_between);
  }

  // The same, with `between(a, b, dt_s)` bounding the value at every point strictly between
  // two evaluated points dt_s apart (+infinity when nothing can be said): a stretch is also
  // left out when that bound is below the best value already seen.
  template <class Evaluate, class Ceiling, class Between>
  std::optional<Found> scan(double from_jd, double to_jd, double step_s, double floor,
                            Evaluate&& evaluate, Ceiling&& ceiling, Between&& between) {
    const double step_days = step_s / seconds_per_day;
    points_.clear();
    for (double k = from_jd; k <= to_jd; k += step_days) points_.push_back(k);
    const std::size_t n = points_.size();
    if (n == 0) return std::nullopt;
    slots_.assign(n, Slot{});

    double best = floor;
    const auto look = [&](std::size_t i) {
      Slot& s = slots_[i];
      if (s.state != State::pending) return;
      auto seen = evaluate(points_[i]);
      if (!seen) {
        s.state = State::failed;
        return;
      }
      s.state = State::valid;
      s.sample = std::move(*seen);
      best = std::max(best, s.sample.value);
    };
    const auto bound = [&](std::size_t i, double dt_days) {
      const Slot& s = slots_[i];
      if (s.state != State::valid) return std::numeric_limits<double>::infinity();
      return static_cast<double>(ceiling(s.sample, dt_days * seconds_per_day));
    };

    for (std::size_t i = 0; i < n; i += coarse_) look(i);
    look(n - 1);
    stack_.clear();
    for (std::size_t a = 0; a + 1 < n; a += coarse_)
      stack_.push_back({a, std::min(a + coarse_, n - 1)});
    while (!stack_.empty()) {
      const auto [a, b] = stack_.back();
      stack_.pop_back();
      if (b - a < 2) continue;
      const std::size_t mid = a + (b - a) / 2;
      if (slots_[a].state == State::valid && slots_[b].state == State::valid &&
          static_cast<double>(between(slots_[a].sample, slots_[b].sample,
                                      (points_[b] - points_[a]) * seconds_per_day)) < best)
        continue;
      // Points in (a, mid] are no further from a than mid is, points in [mid, b) no further
      // from b.
      if (bound(a, points_[mid] - points_[a]) < best && bound(b, points_[b] - points_[mid]) < best)
        continue;
      look(mid);
      stack_.push_back({a, mid});
      stack_.push_back({mid, b});
    }

    std::optional<Found> found;
    double highest = floor;
    for (std::size_t i = 0; i < n; ++i) {
      const Slot& s = slots_[i];
      if (s.state == State::valid && s.sample.value > highest) {
        highest = s.sample.value;
        found = Found{points_[i], &s.sample};
      }
    }
    return found;
  }

 private:
  std::size_t coarse_;
  enum class State : std::uint8_t { pending, failed, valid };
  struct Slot {
    State state = State::pending;
    Sample sample{};
  };

  std::vector<double> points_;
  std::vector<Slot> slots_;
  std::vector<std::pair<std::size_t, std::size_t>> stack_;
};

}  // namespace orvane::core::search
