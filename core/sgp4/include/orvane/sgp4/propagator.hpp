#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include "orvane/sgp4/gravity.hpp"

namespace orvane::sgp4 {

// Mean elements of one element set, in the units the model works in.
struct Elements {
  // Epoch as a UTC Julian date in two parts (e.g. the day's 0h and the fraction of the day);
  // the model adds them once, so the deep-space terms see the epoch the way the reference
  // model does.
  double epoch_jd = 0.0;
  double epoch_jd_fraction = 0.0;
  double bstar = 0.0;  // inverse earth radii
  double inclination_rad = 0.0;
  double right_ascension_rad = 0.0;  // of the ascending node
  double eccentricity = 0.0;
  double argument_of_perigee_rad = 0.0;
  double mean_anomaly_rad = 0.0;
  double mean_motion_rad_per_min = 0.0;  // Kozai mean motion, as element sets carry it
};

// Why no state could be given. The numbers are the reference model's error codes, so a
// failure can be compared with other implementations of the same model.
enum class ErrorKind : std::uint8_t {
  mean_elements = 1,       // mean eccentricity out of range
  mean_motion = 2,         // mean motion not positive
  perturbed_elements = 3,  // eccentricity after the lunar-solar periodics out of range
  semi_latus_rectum = 4,   // negative semi-latus rectum
  decayed = 6,             // below the earth's surface
  bad_elements = 10,       // refused at creation
  bad_time = 11,           // time not usable (not finite, or too far for the resonance terms)
};

struct Error {
  ErrorKind kind;
  std::string_view message;  // one line, static text
};

// TEME (true equator, mean equinox) state.
struct State {
  std::array<double, 3> position_km;
  std::array<double, 3> velocity_km_s;
};

// Resonant deep-space orbits are propagated by integrating from the epoch in half-day steps.
// Beyond this many minutes from the epoch that integration is refused rather than run for
// unbounded time (about 19 years).
inline constexpr double max_resonance_minutes = 1.0e7;

class ResonanceCache;
struct NearEarthColumns;

// SGP4/SDP4 in the "improved" operation mode of the 2006 revision. Immutable after
// creation as far as results go: a state depends only on the elements and the time asked for.
// Resonant orbits integrate from the epoch in half-day steps; the steps once computed are kept
// (shared by copies, thread-safe), so a later call starts from the nearest stored step, with
// the same bits as integrating afresh.
class Propagator {
 public:
  static std::expected<Propagator, Error> create(const Elements& elements,
                                                 const GravityModel& gravity = wgs84);

  // State at `minutes` after the epoch (negative: before it).
  std::expected<State, Error> propagate(double minutes) const noexcept;

  bool is_deep_space() const { return deep_space_; }
  bool is_resonant() const { return resonance_ != Resonance::none; }

  // Internal, public only so the resonance step table can be shared without friendship.
  struct ResonanceStep {
    double xli;    // mean longitude term at the step
    double xni;    // mean motion at the step
    double xldot;  // and their derivatives there
    double xndt;
    double xnddt;
  };
  ResonanceStep resonance_step_at(double atime, double xli, double xni) const noexcept;

 private:
  friend struct NearEarthColumns;  // the lanes read the near-earth coefficients

  enum class Resonance : std::uint8_t { none, synchronous, half_day };

  // The model's phases, one function each, defined beside create() and propagate().
  struct Phases;

  // Periodic coefficients of one perturbing body, the sun or the moon.
  struct BodyPeriodics {
    double zmo = 0.0;  // the body's mean anomaly at epoch
    double e2 = 0.0, e3 = 0.0, i2 = 0.0, i3 = 0.0, l2 = 0.0, l3 = 0.0, l4 = 0.0;
    double gh2 = 0.0, gh3 = 0.0, gh4 = 0.0, h2 = 0.0, h3 = 0.0;
  };

  Propagator() = default;
  void resonance(double t, double& nm, double& xl) const noexcept;

  GravityModel gravity_{};
  double j3oj2_ = 0.0;

  // Mean elements at epoch.
  double bstar_ = 0.0, ecco_ = 0.0, inclo_ = 0.0, nodeo_ = 0.0, argpo_ = 0.0, mo_ = 0.0;
  double no_unkozai_ = 0.0;
  double ao_ = 0.0;               // semi-major axis at epoch, earth radii
  double epoch_days_1950_ = 0.0;  // days since 1950 January 0.0
  double gsto_ = 0.0;             // sidereal angle at epoch, radians

  // Near-earth secular and drag terms.
  bool simple_drag_ = false;
  double eta_ = 0.0, cc1_ = 0.0, cc4_ = 0.0, cc5_ = 0.0;
  double bstar_cc4_ = 0.0, bstar_cc5_ = 0.0;
  double mdot_ = 0.0, argpdot_ = 0.0, nodedot_ = 0.0, nodecf_ = 0.0;
  double omgcof_ = 0.0, xmcof_ = 0.0, delmo_ = 0.0, sinmao_ = 0.0;
  double t2cof_ = 0.0, t3cof_ = 0.0, t4cof_ = 0.0, t5cof_ = 0.0;
  double d2_ = 0.0, d3_ = 0.0, d4_ = 0.0;
  double xlcof_ = 0.0, aycof_ = 0.0, con41_ = 0.0, x1mth2_ = 0.0, x7thm1_ = 0.0;
  double sinio_ = 0.0, cosio_ = 0.0;  // of the epoch inclination

  // Deep space: lunar-solar secular rates and periodic coefficients.
  bool deep_space_ = false;
  double dedt_ = 0.0, didt_ = 0.0, dmdt_ = 0.0, dnodt_ = 0.0, domdt_ = 0.0;
  BodyPeriodics solar_{}, lunar_{};

  // Deep space: resonance.
  Resonance resonance_ = Resonance::none;
  double xfact_ = 0.0, xlamo_ = 0.0;
  double del1_ = 0.0, del2_ = 0.0, del3_ = 0.0;
  double d2201_ = 0.0, d2211_ = 0.0, d3210_ = 0.0, d3222_ = 0.0, d4410_ = 0.0, d4422_ = 0.0;
  double d5220_ = 0.0, d5232_ = 0.0, d5421_ = 0.0, d5433_ = 0.0;
  std::shared_ptr<ResonanceCache> steps_;  // resonant orbits only
};

}  // namespace orvane::sgp4
