/*
 * Takes one reading of the sky for an observer and turns it into the JSON texts that get
 * published. Both build_sky_state overloads run through build and differ only in how the
 * satellites are collected; PreparedTleCache::update can supply the prepared list that the second
 * one takes. publish_form then takes over the finished state, renders it in two key orders and
 * bundles both texts with the state behind shared pointers. A clock reading before 1970 comes back
 * as an error value, while an exception during rendering is absorbed in the writer concerned, so
 * the state itself is still handed out.
 */
#include "backend/sky_snapshot.hpp"

#include <algorithm>
#include <exception>

#include "backend/handlers.hpp"
#include "orvane/core/time.hpp"

namespace orvane::app {

std::chrono::sys_time<std::chrono::nanoseconds> system_utc_now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

namespace {

// Passes whole seconds and leftover nanoseconds separately: 1.5 s after 1970 becomes 1 and
// 500000000. The sign is tested first because duration_cast truncates toward zero, so half a
// second before 1970 would otherwise become 0 seconds and a negative remainder. Exactly 1970 is
// accepted.
std::expected<double, std::string> julian_date_at(std::chrono::sys_time<std::chrono::nanoseconds> t) {
  const auto since_1970 = t.time_since_epoch();
  if (since_1970.count() < 0) return std::unexpected(std::string(clock_error));
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_1970);
  return core::julian_date_from_unix(secs.count(), (since_1970 - secs).count());
}

// All three collections use the Julian date from the first clock reading, so their positions
// belong to one instant, which is not the later one in timestamp_utc. A bad first reading returns
// before anything is collected.
template <class CollectSatellites>
std::expected<core::SkyState, std::string> build(const core::Observer& observer, std::span<const core::Star> stars,
                                                 std::size_t tle_count, const UtcClock& clock,
                                                 CollectSatellites&& collect_satellites) {
  const auto jd = julian_date_at(clock());
  if (!jd) return std::unexpected(jd.error());
  core::SkyState sky;
  sky.celestials = core::collect_celestials(observer, *jd);
  sky.stars = core::collect_stars(stars, observer, *jd);
  sky.satellites = collect_satellites(*jd);
  sky.observer = observer;
  // Read again on purpose: the stamp says when the snapshot was finished.
  sky.timestamp_utc = core::format_timestamp_utc(clock());
  sky.tle_count = tle_count;
  return sky;
}

}  // namespace

std::expected<core::SkyState, std::string> build_sky_state(const core::Observer& observer,
                                                           std::span<const core::Star> stars,
                                                           std::span<const core::TleEntry> tles,
                                                           const UtcClock& clock) {
  // Capturing by reference is enough here: build calls the lambda before it returns, while the
  // arguments are still alive.
  return build(observer, stars, tles.size(), clock,
               [&](double jd) { return core::collect_satellites(tles, observer, jd); });
}

std::expected<core::SkyState, std::string> build_sky_state(const core::Observer& observer,
                                                           std::span<const core::Star> stars,
                                                           std::span<const core::TleEntry> tles,
                                                           std::span<const core::PreparedSatellite> prepared,
                                                           const UtcClock& clock) {
  return build(observer, stars, tles.size(), clock,
               [&](double jd) { return core::collect_satellites(tles, prepared, observer, jd); });
}

// Compares by position and prepares an entry again only where its elements changed. Going from
// elements A, B, C to A, C keeps slot 0 but prepares C anew in slot 1, because that slot held B.
// The returned span points into prepared_, so a later update can change or invalidate it.
std::span<const core::PreparedSatellite> PreparedTleCache::update(std::span<const core::TleEntry> tles) {
  // Must be taken before the resize. Slots added by the resize hold default keys, and the i < kept
  // test stops such a key from matching an entry by chance and leaving its slot unprepared.
  const std::size_t kept = std::min(keys_.size(), tles.size());
  keys_.resize(tles.size());
  prepared_.resize(tles.size());
  for (std::size_t i = 0; i < tles.size(); ++i) {
    if (i < kept && keys_[i] == tles[i].elements) continue;
    keys_[i] = tles[i].elements;
    prepared_[i] = core::prepare_satellite(tles[i].elements);
  }
  return prepared_;
}

// ---- JSON forms ----

void write_sky_state(json::JsonWriter& w, const core::SkyState& sky) {
  w.begin_object();
  w.key("observer");
  write_observer(w, sky.observer);
  w.member("timestamp_utc", sky.timestamp_utc);
  w.key("celestials").begin_array();
  for (const auto& c : sky.celestials) {
    w.begin_object().member("body", c.body).member("altitude_deg", c.altitude_deg).member("azimuth_deg", c.azimuth_deg);
    w.end_object();
  }
  w.end_array();
  w.key("stars").begin_array();
  for (const auto& s : sky.stars) {
    w.begin_object()
        .member("hip", s.hip)
        .member("name", s.name)
        .member("mag", s.mag)
        .member("altitude_deg", s.altitude_deg)
        .member("azimuth_deg", s.azimuth_deg)
        .end_object();
  }
  w.end_array();
  w.key("satellites").begin_array();
  for (const auto& s : sky.satellites) {
    w.begin_object().member("name", s.name).member("altitude_deg", s.altitude_deg).member("azimuth_deg", s.azimuth_deg);
    w.end_object();
  }
  w.end_array();
  w.member("tle_count", sky.tle_count);
  w.end_object();
}

// Same content as write_sky_state, with the keys of each object in alphabetical order. The order
// is kept by hand, so a new field has to go into both writers, and here at its sorted place.
void write_sky_state_sorted(json::JsonWriter& w, const core::SkyState& sky) {
  w.begin_object();
  w.key("celestials").begin_array();
  for (const auto& c : sky.celestials) {
    w.begin_object().member("altitude_deg", c.altitude_deg).member("azimuth_deg", c.azimuth_deg).member("body", c.body);
    w.end_object();
  }
  w.end_array();
  w.key("observer");
  write_observer_sorted(w, sky.observer);
  w.key("satellites").begin_array();
  for (const auto& s : sky.satellites) {
    w.begin_object().member("altitude_deg", s.altitude_deg).member("azimuth_deg", s.azimuth_deg).member("name", s.name);
    w.end_object();
  }
  w.end_array();
  w.key("stars").begin_array();
  for (const auto& s : sky.stars) {
    w.begin_object()
        .member("altitude_deg", s.altitude_deg)
        .member("azimuth_deg", s.azimuth_deg)
        .member("hip", s.hip)
        .member("mag", s.mag)
        .member("name", s.name)
        .end_object();
  }
  w.end_array();
  w.member("timestamp_utc", sky.timestamp_utc);
  w.member("tle_count", sky.tle_count);
  w.end_object();
}

namespace {

// Room for one star in either form, so the text is allocated once.
constexpr std::size_t bytes_per_star_guess = 110;

std::shared_ptr<const std::string> write_event(const core::SkyState& sky) {
  try {
    auto text = std::make_shared<std::string>();
    // For 1000 stars this reserves 110000 + 4096 = 114096 bytes; the fixed part is for everything
    // that is not a star.
    text->reserve(sky.stars.size() * bytes_per_star_guess + 4096);
    text->append(sky_event_prefix);
    json::JsonWriter w(*text);
    write_sky_state(w, sky);
    text->append(sky_event_suffix);
    return text;
  } catch (const std::exception&) {
    // The half-written text is dropped and the error event takes its place, so the caller gets a
    // complete event either way.
    return std::make_shared<const std::string>(err_event);
  }
}

std::shared_ptr<const std::string> write_sorted(const core::SkyState& sky) {
  try {
    auto text = std::make_shared<std::string>();
    text->reserve(sky.stars.size() * bytes_per_star_guess + 4096);
    json::JsonWriter w(*text);
    write_sky_state_sorted(w, sky);
    return text;
  } catch (const std::exception&) {
    // Unlike write_event there is no substitute text: a null sorted_json means that rendering
    // failed, and readers have to check for it.
    return nullptr;
  }
}

}  // namespace

// Both texts are rendered from the same const state that is published with them, so the three
// cannot disagree.
SkyValue publish_form(core::SkyState sky) {
  auto out = std::make_shared<PublishedSky>();
  auto state = std::make_shared<const core::SkyState>(std::move(sky));
  out->event = write_event(*state);
  out->sorted_json = write_sorted(*state);
  // Moved last, because both writers above still read through this pointer.
  out->state = std::move(state);
  return out;
}

}  // namespace orvane::app
