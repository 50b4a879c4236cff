/*
 * Turns a satellite's orbital elements and an observer's place into Earth-fixed positions and
 * altitude and azimuth at given Julian dates. Elements become an SGP4 propagator. It is run for
 * the minutes since the epoch, the result is rotated by the Earth's angle, and the observer's
 * offset is projected on east, north and up. Single instants report failure as a SatPositionError.
 * The screening functions take a run of instants in time order, carry the rotation angle from one
 * to the next and flag failures per entry. SatelliteTrack builds the propagator and observer frame
 * once, so repeated queries need not redo it.
 */
#include "orvane/core/sat/position.hpp"

#include <chrono>
#include <cmath>

#include "orvane/core/sat/ground.hpp"
#include "orvane/core/units.hpp"

namespace orvane::core {
namespace {

constexpr double jd_2000 = 2451544.5;  // 2000-01-01T00:00:00Z
// One revolution is 2 pi radians and a day is 1440 minutes, hence pi / 720.
constexpr double rev_per_day_to_rad_per_min = 3.141592653589793 / 720.0;

// Used when no propagator can be built from the elements; failed() is for a built propagator that
// gives no state at one instant.
SatPositionError rejected(const sgp4::Error& e) {
  return {SatPositionError::Kind::ElementsRejected, e.message};
}
SatPositionError failed(const sgp4::Error& e) {
  return {SatPositionError::Kind::PropagationFailed, e.message};
}

}  // namespace

sgp4::Elements sgp4_elements(const ElementSet& e) {
  using namespace std::chrono;
  // Whole days and the fraction kept apart, so no nanosecond is lost before the model sums them.
  const auto since_1970 = e.epoch_utc.time_since_epoch();
  // floor rounds towards the past, so the remainder lies in [0, 1 day) even for epochs before
  // 1970. Six hours before 1970 gives day -1 and a fraction of 0.75.
  const auto whole_days = floor<days>(since_1970);
  const auto rest = since_1970 - whole_days;
  sgp4::Elements s;
  s.epoch_jd = unix_epoch_jd + static_cast<double>(whole_days.count());
  s.epoch_jd_fraction = static_cast<double>(rest.count()) / nanoseconds_per_day;
  s.bstar = e.bstar;
  s.inclination_rad = e.inclination_deg * deg_to_rad;
  s.right_ascension_rad = e.right_ascension_deg * deg_to_rad;
  s.eccentricity = e.eccentricity;
  s.argument_of_perigee_rad = e.argument_of_perigee_deg * deg_to_rad;
  s.mean_anomaly_rad = e.mean_anomaly_deg * deg_to_rad;
  s.mean_motion_rad_per_min = e.mean_motion_rev_per_day * rev_per_day_to_rad_per_min;
  return s;
}

// Drops the fraction of a second that sgp4_elements keeps. The propagation functions here count
// their minutes from this epoch, so an epoch at 12:00:00.9 counts from 12:00:00.
double whole_second_epoch_jd(const ElementSet& e) {
  using namespace std::chrono;
  // duration_cast truncates toward zero, also for epochs before 2000.
  const auto s = duration_cast<seconds>(e.epoch_utc - sys_days{year{2000} / January / 1});
  return jd_2000 + static_cast<double>(s.count()) / seconds_per_day;
}

ObserverFrame observer_frame(const Observer& observer) {
  const double phi = observer.latitude_deg * deg_to_rad;
  const double lambda = observer.longitude_deg * deg_to_rad;
  ObserverFrame f{};
  f.sin_lat = std::sin(phi);
  f.cos_lat = std::cos(phi);
  f.sin_lon = std::sin(lambda);
  f.cos_lon = std::cos(lambda);
  const EarthFixed place =
      earth_fixed_of({observer.latitude_deg, observer.longitude_deg, observer.elevation_m});
  f.x_km = place.x_km;
  f.y_km = place.y_km;
  f.z_km = place.z_km;
  f.north_x = -f.sin_lat * f.cos_lon;
  // Kept without the minus sign that the north vector's y component has; topocentric subtracts it
  // instead. Change the sign in both places or in neither.
  f.north_y = f.sin_lat * f.sin_lon;
  f.up_x = f.cos_lat * f.cos_lon;
  f.up_y = f.cos_lat * f.sin_lon;
  return f;
}

Topocentric topocentric(const ObserverFrame& f, double x_km, double y_km, double z_km) {
  const double dx = x_km - f.x_km;
  const double dy = y_km - f.y_km;
  const double dz = z_km - f.z_km;
  const double east = -f.sin_lon * dx + f.cos_lon * dy;
  // The z components of north and up are cos_lat and sin_lat, so the frame has no separate fields
  // for them. East has no z component.
  const double north = f.north_x * dx - f.north_y * dy + f.cos_lat * dz;
  const double up = f.up_x * dx + f.up_y * dy + f.sin_lat * dz;
  return Topocentric{east, north, up};
}

double altitude_deg(const Topocentric& t) {
  return std::asin(t.up_km /
                   std::sqrt(t.east_km * t.east_km + t.north_km * t.north_km + t.up_km * t.up_km)) *
         rad_to_deg;
}

double azimuth_deg(const Topocentric& t) {
  // East comes first in atan2, so the angle runs clockwise from north: due east gives 90, and due
  // west gives -90, which becomes 270 below.
  double azimuth = std::fmod(std::atan2(t.east_km, t.north_km) * rad_to_deg, 360.0);
  if (azimuth < 0.0) azimuth += 360.0;
  // A hair west of north rounds up to 360 above; the sky is in [0, 360).
  if (azimuth >= 360.0) azimuth = 0.0;
  return azimuth;
}

AltAz horizon_alt_az(const ObserverFrame& f, double x_km, double y_km, double z_km) {
  return alt_az_of(topocentric(f, x_km, y_km, z_km));
}

std::expected<EarthFixed, SatPositionError> satellite_earth_fixed(
    const sgp4::Propagator& propagator, double epoch_jd, double jd) {
  // Negative for instants before the epoch. Half a day after it gives 720.
  const double minutes = (jd - epoch_jd) * minutes_per_day;
  const auto state = propagator.propagate(minutes);
  if (!state) return std::unexpected(failed(state.error()));
  const auto& [x, y, z] = state->position_km;
  return earth_fixed_of_teme(earth_rotation(jd), x, y, z);
}

std::expected<AltAz, SatPositionError> satellite_alt_az(const sgp4::Propagator& propagator,
                                                        double epoch_jd, const ObserverFrame& frame,
                                                        double jd) {
  const auto p = satellite_earth_fixed(propagator, epoch_jd, jd);
  if (!p) return std::unexpected(p.error());
  return horizon_alt_az(frame, p->x_km, p->y_km, p->z_km);
}

std::expected<AltAz, SatPositionError> satellite_alt_az(const ElementSet& elements,
                                                        const Observer& observer, double jd) {
  // Builds the propagator and the observer frame anew on each call; for many instants of one
  // satellite, SatelliteTrack keeps both.
  const auto propagator = sgp4::Propagator::create(sgp4_elements(elements), sgp4::wgs84);
  if (!propagator) return std::unexpected(rejected(propagator.error()));
  return satellite_alt_az(*propagator, whole_second_epoch_jd(elements), observer_frame(observer),
                          jd);
}

std::expected<SatelliteTrack, SatPositionError> SatelliteTrack::create(const ElementSet& elements,
                                                                       const Observer& observer) {
  auto propagator = sgp4::Propagator::create(sgp4_elements(elements), sgp4::wgs84);
  if (!propagator) return std::unexpected(rejected(propagator.error()));
  return SatelliteTrack(std::move(*propagator), whole_second_epoch_jd(elements),
                        observer_frame(observer));
}

namespace {

// The Earth's rotation angle (gmst_deg's) along a run of nearby instants, carried from the
// first by rotating through each small step: within parts in 1e11 of evaluating it at each.
class EarthAngleWalk {
 public:
  explicit EarthAngleWalk(double jd) : jd_(jd) {
    const double theta = gmst_deg(jd) * deg_to_rad;
    cos_ = std::cos(theta);
    sin_ = std::sin(theta);
  }
  double cos_theta() const { return cos_; }
  double sin_theta() const { return sin_; }
  // The angle at `jd`, later than the previous instant. A minute or less: one step of the
  // series below, exact to the last bit for such steps. Further: steps of up to a quarter of an
  // hour of the series taken two terms further, whose first neglected term is under 2e-14.
  void advance_to(double jd) {
    constexpr double one_minute_days = 1.0 / minutes_per_day;
    // A 40-minute gap is walked as 16, 16 and 8 minutes.
    constexpr double long_step_days = 16.0 / minutes_per_day;
    // Instants must not go backwards: an earlier one gives a negative difference and takes the
    // short series however far back it lies. A repeated instant gives a zero step and leaves the
    // angle unchanged.
    if (jd - jd_ <= one_minute_days) {
      rotate(jd, false);
      return;
    }
    while (jd - jd_ > long_step_days) rotate(jd_ + long_step_days, true);
    rotate(jd, true);
  }

 private:
  void rotate(double jd, bool long_step) {
    constexpr double rate_rad_per_day = 360.98564736629 * deg_to_rad;  // gmst_deg's leading rate
    const double x = (jd - jd_) * rate_rad_per_day;
    const double x2 = x * x;
    double c, s;
    if (long_step) {
      c = 1.0 - x2 * (0.5 - x2 * (1.0 / 24.0 - x2 * (1.0 / 720.0 - x2 / 40320.0)));
      s = x * (1.0 - x2 * (1.0 / 6.0 - x2 * (1.0 / 120.0 - x2 * (1.0 / 5040.0 - x2 / 362880.0))));
    } else {
      // A one-minute step is about 0.0044 rad, so the first dropped term, x^6 / 720, is near
      // 1e-17, below the last bit of a double close to 1.
      c = 1.0 - x2 * (0.5 - x2 / 24.0);
      s = x * (1.0 - x2 * (1.0 / 6.0 - x2 / 120.0));
    }
    // Angle addition formulas. The new cosine waits in a local because the sine on the next line
    // still needs the old one.
    const double next_cos = cos_ * c - sin_ * s;
    sin_ = sin_ * c + cos_ * s;
    cos_ = next_cos;
    // Takes the given instant itself rather than a sum of steps, so rounding in the dates does not
    // build up.
    jd_ = jd;
  }

  // cos_ and sin_ belong to the instant jd_; rotate must change the three together.
  double jd_, cos_ = 1.0, sin_ = 0.0;
};

}  // namespace

// The dates must ascend, as the angle walk requires. The vectors in out are resized to match jds,
// so one object can serve many calls and reuse its storage.
void screen_earth_fixed(const SatelliteTrack& track, std::span<const double> jds,
                        ScreenedPositions& out) {
  const std::size_t n = jds.size();
  out.minutes.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    out.minutes[i] = (jds[i] - track.epoch_jd()) * minutes_per_day;
  sgp4::propagate_instants(track.propagator(), out.minutes, out.states);
  out.x_km.resize(n);
  out.y_km.resize(n);
  out.z_km.resize(n);
  out.ok.resize(n);
  // Returns after the resizes, so an empty run leaves empty results and jds[0] is not read.
  if (n == 0) return;
  EarthAngleWalk angle(jds[0]);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) angle.advance_to(jds[i]);
    const double c = angle.cos_theta();
    const double s = angle.sin_theta();
    const double x = out.states.x_km[i];
    const double y = out.states.y_km[i];
    // Rotation about the z axis from the inertial to the Earth-fixed frame. At an angle of 90
    // degrees, (0, 7000) becomes (7000, 0).
    out.x_km[i] = c * x + s * y;
    out.y_km[i] = -s * x + c * y;
    out.z_km[i] = out.states.z_km[i];
    // Coordinates are written for failed instants too, so check this flag before using them.
    out.ok[i] = out.states.ok(i) ? 1 : 0;
  }
}

// Walks the angle just as screen_earth_fixed does, for callers that need only the rotation. It has
// the same need for ascending dates.
void screen_earth_rotation(std::span<const double> jds, std::vector<double>& cos_theta,
                           std::vector<double>& sin_theta) {
  const std::size_t n = jds.size();
  cos_theta.resize(n);
  sin_theta.resize(n);
  if (n == 0) return;
  EarthAngleWalk angle(jds[0]);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) angle.advance_to(jds[i]);
    cos_theta[i] = angle.cos_theta();
    sin_theta[i] = angle.sin_theta();
  }
}

}  // namespace orvane::core
