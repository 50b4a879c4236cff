#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "orvane/core/geodesy.hpp"
#include "orvane/core/observer.hpp"
#include "orvane/core/sat/element_set.hpp"
#include "orvane/core/time.hpp"
#include "orvane/sgp4/batch.hpp"
#include "orvane/sgp4/propagator.hpp"

namespace orvane::core {

struct SatPositionError {
  enum class Kind { ElementsRejected, PropagationFailed };
  Kind kind;
  std::string_view message;  // the propagator's one-line text (static storage)
};

// Where in the observer's sky the satellite stands at `jd` (UTC Julian date): SGP4 with
// WGS-84, TEME rotated by the mean sidereal time, seen from the observer on the WGS-84
// ellipsoid. Geometric; azimuth in [0, 360). Creates the propagator on every call.
std::expected<AltAz, SatPositionError> satellite_alt_az(const ElementSet& elements,
                                                        const Observer& observer, double jd);

// ---- the same computation, split so that repeated evaluation pays only for the changing part ----

// Propagator inputs of an element set: epoch at full precision, angles in radians, mean
// motion in radians per minute.
sgp4::Elements sgp4_elements(const ElementSet& elements);

// The epoch the time since epoch is counted from: whole seconds since 2000-01-01T00:00:00Z
// (fraction dropped toward zero), as a Julian date.
double whole_second_epoch_jd(const ElementSet& elements);

// The observer's Earth-fixed position (km) and horizon directions, computed once.
struct ObserverFrame {
  double sin_lat, cos_lat, sin_lon, cos_lon;
  double x_km, y_km, z_km;
  // Products of the horizon rotation, in the order the formulas multiply them.
  double north_x, north_y, up_x, up_y;
};
ObserverFrame observer_frame(const Observer& observer);

// An Earth-fixed position (km) relative to the observer, in the local horizon directions.
struct Topocentric {
  double east_km, north_km, up_km;
};
Topocentric topocentric(const ObserverFrame& frame, double x_km, double y_km, double z_km);

// The two angles of a topocentric position, apart, for callers that need only one of them;
// alt_az_of computes both the same way.
double altitude_deg(const Topocentric& t);
double azimuth_deg(const Topocentric& t);
inline AltAz alt_az_of(const Topocentric& t) { return AltAz{altitude_deg(t), azimuth_deg(t)}; }

// Altitude and azimuth of an Earth-fixed position (km) seen from the observer.
AltAz horizon_alt_az(const ObserverFrame& frame, double x_km, double y_km, double z_km);

// The satellite's Earth-fixed position (km) at `jd`, from a created propagator: the first
// half of satellite_alt_az.
std::expected<EarthFixed, SatPositionError> satellite_earth_fixed(
    const sgp4::Propagator& propagator, double epoch_jd, double jd);

// Altitude and azimuth from a created propagator: same result, bit for bit, as
// satellite_alt_az for the element set the propagator was made from. No allocation.
std::expected<AltAz, SatPositionError> satellite_alt_az(const sgp4::Propagator& propagator,
                                                        double epoch_jd, const ObserverFrame& frame,
                                                        double jd);

// One satellite seen by one observer, for many instants (pass search, snapshots): the
// propagator and the observer terms are made once. Safe to share between threads.
class SatelliteTrack {
 public:
  static std::expected<SatelliteTrack, SatPositionError> create(const ElementSet& elements,
                                                                const Observer& observer);
  std::expected<AltAz, SatPositionError> alt_az(double jd) const {
    return satellite_alt_az(propagator_, epoch_jd_, frame_, jd);
  }
  std::expected<EarthFixed, SatPositionError> earth_fixed(double jd) const {
    return satellite_earth_fixed(propagator_, epoch_jd_, jd);
  }
  const ObserverFrame& frame() const { return frame_; }
  const sgp4::Propagator& propagator() const { return propagator_; }
  double epoch_jd() const { return epoch_jd_; }  // UTC Julian date the minutes count from

 private:
  SatelliteTrack(sgp4::Propagator p, double epoch_jd, ObserverFrame frame)
      : propagator_(std::move(p)), epoch_jd_(epoch_jd), frame_(frame) {}
  sgp4::Propagator propagator_;
  double epoch_jd_;
  ObserverFrame frame_;
};

// ---- screening: many instants at once on the batch propagator's lanes ----

// Earth-fixed positions (km) of a track at a run of instants in time order, from the batch
// propagator and the Earth's angle carried along the run (a minute or less in one step, longer
// gaps in quarter hours). For screening only: within a few millimetres of satellite_earth_fixed,
// not bit for bit, so a search decides anything close on the scalar path. ok[i] is false where the
// model gives no position, exactly where satellite_earth_fixed fails. Buffers are kept between
// calls.
struct ScreenedPositions {
  std::vector<double> x_km, y_km, z_km;
  std::vector<std::uint8_t> ok;
  // Scratch.
  std::vector<double> minutes;
  sgp4::BatchStates states;
};
void screen_earth_fixed(const SatelliteTrack& track, std::span<const double> jds,
                        ScreenedPositions& out);

// The Earth's rotation angle (the mean sidereal time that turns TEME into the Earth-fixed
// frame) at a run of instants in time order, as its cosine and sine, carried along the run as
// screen_earth_fixed carries it (a minute or less in one step, longer gaps in quarter hours):
// within screen_rotation_error_rad of evaluating it at each (the walk itself is good to parts in
// 1e11; the bound leaves room). For screening only. The outputs are resized to the run.
inline constexpr double screen_rotation_error_rad = 1e-9;
void screen_earth_rotation(std::span<const double> jds, std::vector<double>& cos_theta,
                           std::vector<double>& sin_theta);

}  // namespace orvane::core
