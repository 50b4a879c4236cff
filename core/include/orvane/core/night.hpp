#pragma once

// The almanac of one night for one observer: sunset, the ends of the three twilights and
// their mirror at dawn, the Moon's rising, setting and phase, and the naked-eye planets, to
// the minute as printed almanacs give them. Events are instants at which a body's centre
// crosses a fixed altitude: the standard refraction at the horizon (34') is folded into that
// altitude, so the positions themselves stay geometric.
//
// A night runs from one upper culmination of the Sun (solar noon) to the next: its dusk events
// lie between the first noon and the Sun's lowest point, its dawn events between that point
// and the second noon. This frame holds everywhere, so a white night, a polar night or the
// midnight sun comes out as the events that do not happen rather than as a special case.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "orvane/core/bodies.hpp"
#include "orvane/core/ephemeris.hpp"
#include "orvane/core/observer.hpp"

namespace orvane::core {

// The Sun's centre when its upper limb touches the refracted horizon: 34' of refraction and
// 16' of semi-diameter below the true horizon.
inline constexpr double sunrise_altitude_deg = -0.833;
inline constexpr double civil_twilight_altitude_deg = -6.0;
inline constexpr double nautical_twilight_altitude_deg = -12.0;
inline constexpr double astronomical_twilight_altitude_deg = -18.0;
// Refraction at the horizon: a planet's centre rises at this altitude; the Moon's upper limb
// does, its own (topocentric) semi-diameter further down.
inline constexpr double horizon_refraction_deg = 0.5667;

// Whether the Sun sets and rises in this night, and if not, why not.
enum class NightKind {
  normal,        // both a sunset and a sunrise
  midnight_sun,  // the Sun stays up through its lowest point: no sunset, no sunrise
  polar_night,   // the Sun is down and does not rise, or did not set, within the night
};
std::string_view night_kind_name(NightKind kind);  // "normal", "midnight_sun", "polar_night"

// How dark the night gets: where the Sun stands at its lowest point.
enum class Darkness {
  day,                    // above the sunrise altitude
  civil_twilight,         // between that and -6
  nautical_twilight,      // -6 to -12
  astronomical_twilight,  // -12 to -18
  night,                  // below -18: the sky is fully dark for a while
};
// "day", "civil_twilight", "nautical_twilight", "astronomical_twilight", "night"
std::string_view darkness_name(Darkness darkness);

enum class MoonPhase {
  new_moon,
  waxing_crescent,
  first_quarter,
  waxing_gibbous,
  full,
  waning_gibbous,
  last_quarter,
  waning_crescent,
};
// "new", "waxing crescent", "first quarter", "waxing gibbous", "full", "waning gibbous",
// "last quarter", "waning crescent".
std::string_view moon_phase_name(MoonPhase phase);

// The phase named by the Moon's elongation east of the Sun along the ecliptic, degrees. The
// four principal phases name the day around their instant (within 6.1 degrees, some twelve
// hours at the Moon's mean pace), as calendars print them; the rest of each quarter is a
// crescent or a gibbous Moon, waxing before full and waning after.
MoonPhase moon_phase_of(double elongation_deg);

inline constexpr std::array<Body, 5> naked_eye_planets{Body::mercury, Body::venus, Body::mars,
                                                       Body::jupiter, Body::saturn};

struct NightPlanet {
  Body body = Body::mercury;
  // Above the horizon at dusk: the end of civil twilight, or the Sun's lowest point when
  // civil twilight does not end.
  bool up_at_dusk = false;
  // The planet's time above the horizon that is under way at dusk, or else the first that
  // begins before dawn (the start of civil twilight, or the Sun's lowest point): when it rose
  // (within a day before dusk) and when it sets (within a day after it rose or after dusk).
  // Both nothing when the planet stays below the horizon all night; either nothing when the
  // planet did not rise or does not set within that day.
  std::optional<double> rise_jd;
  std::optional<double> set_jd;
};

// Instants are UTC Julian dates.
struct Night {
  NightKind kind = NightKind::normal;
  Darkness darkest = Darkness::night;
  double sun_lowest_jd = 0.0;  // the Sun's lower culmination (solar midnight)
  double sun_lowest_altitude_deg = 0.0;
  std::optional<double> sunset_jd;
  std::optional<double> civil_dusk_jd;
  std::optional<double> nautical_dusk_jd;
  std::optional<double> astronomical_dusk_jd;
  std::optional<double> astronomical_dawn_jd;
  std::optional<double> nautical_dawn_jd;
  std::optional<double> civil_dawn_jd;
  std::optional<double> sunrise_jd;
  // The next rising and setting of the Moon's upper limb after the asked instant, within 48 h.
  std::optional<double> moonrise_jd;
  std::optional<double> moonset_jd;
  // At the asked instant, seen from the Earth's centre.
  double moon_illuminated_fraction = 0.0;  // 0 to 1
  MoonPhase moon_phase = MoonPhase::new_moon;
  std::array<NightPlanet, naked_eye_planets.size()> planets{};
};

// Events are found to a second.
inline constexpr double night_event_tolerance_s = 1.0;
inline constexpr double moon_search_hours = 48.0;

// The night under way at `jd_utc` when the Sun is down then (below the sunrise altitude),
// else the coming one. Fails only for an instant outside the leap-second table's reach.
std::expected<Night, EphemerisError> night_almanac(const Observer& observer, double jd_utc);

// The stretch of dark sky that `from_jd` lies in, or else the next one, for a sky dark enough
// once the Sun's centre is at or below `sun_alt_deg` (geometric, no refraction): where it
// begins (`from_jd` itself when the Sun is down there then, else where it next sinks through
// that altitude) and where the Sun next climbs back through it, both looked for up to
// `until_jd`, on the Sun of night_almanac, to a second.
struct DarkStretch {
  std::optional<double> begin_jd;  // nothing: the Sun stays above the altitude until `until_jd`
  std::optional<double> end_jd;    // nothing: never dark, or still dark at `until_jd`
};

// The Sun is looked at every five minutes: it moves at most a degree and a quarter meanwhile,
// so a night that gets dark for less than that could be missed, and no more.
inline constexpr double dark_stretch_step_s = 300.0;

// Fails only for an instant outside the leap-second table's reach. Meant for some days; over
// ten the Sun is still right to an arcsecond or two.
std::expected<DarkStretch, EphemerisError> dark_stretch(const Observer& observer, double from_jd,
                                                        double until_jd, double sun_alt_deg);

}  // namespace orvane::core
