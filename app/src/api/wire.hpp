#pragma once

// How numbers and shared objects are written on the wire, so every answer that carries them
// writes them alike: rounding to a fixed number of decimals, azimuths, an element set's age
// and epoch, the members of a pass.

#include <string>

#include "json/writer.hpp"
#include "orvane/core/sat/passes.hpp"
#include "orvane/core/sat/tle_text.hpp"
#include "orvane/core/time.hpp"

namespace orvane::app {

// `value` to the nearest multiple of 1/scale (halves away from zero): scale 10 is a tenth.
double round_to(double value, double scale);

// An azimuth rounded as round_to, with 360 (rounding can carry an azimuth just short of north
// up to it) written as 0.
double round_azimuth(double azimuth_deg, double scale);

// "2008-09-20T12:25:40Z": an element set's epoch cut to the whole second.
std::string format_epoch_utc(const core::ElementSet& elements);

// Days from the element set's epoch to `now_jd`.
double element_age_days(const core::ElementSet& elements, double now_jd);
double element_age_days(core::UtcInstant epoch_utc, double now_jd);

// The eight members of one pass, in byte order: durations to the second, peaks to a tenth of a
// degree, directions as compass points. `between` writes the members whose keys sort between
// "duration_s" and "peak_alt_deg" (a list's labels of the satellite) at their place.
template <class Between>
void write_pass_members(json::JsonWriter& w, const core::Pass& p, Between between) {
  w.member("duration_s", round_to(p.duration_s, 1.0));
  between();
  w.member("peak_alt_deg", round_to(p.peak_alt_deg, 10.0));
  w.member("peak_dir", core::compass_point(p.peak_az_deg));
  w.member("peak_utc", p.peak_utc);
  w.member("rise_dir", core::compass_point(p.rise_az_deg));
  w.member("rise_utc", p.rise_utc);
  w.member("set_dir", core::compass_point(p.set_az_deg));
  w.member("set_utc", p.set_utc);
}

inline void write_pass_members(json::JsonWriter& w, const core::Pass& p) {
  write_pass_members(w, p, [] {});
}

}  // namespace orvane::app
