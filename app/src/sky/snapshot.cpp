/*
 * Computes a sky snapshot for an observer and turns it into two JSON texts for publishing. The
 * build_sky_state overloads differ in how they collect satellites and share one build routine; the
 * one taking a cache prepares again only the TLEs that changed. publish_form then puts the state
 * under shared ownership and writes both texts together: a stream event with keys in declaration
 * order and a plain document with sorted keys. The key order of both forms is kept by hand, so a
 * new field has to be added to each.
 */
#include "sky/snapshot.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <optional>

#include "orvane/core/time.hpp"

namespace orvane::app {

void write_observer(json::JsonWriter& w, const core::Observer& o) {
  w.begin_object()
      .member("name", o.name)
      .member("latitude_deg", o.latitude_deg)
      .member("longitude_deg", o.longitude_deg)
      .member("elevation_m", o.elevation_m)
      .end_object();
}

// The same fields as write_observer in alphabetical key order; a new field has to be slotted in at
// its sorted place.
void write_observer_sorted(json::JsonWriter& w, const core::Observer& o) {
  w.begin_object()
      .member("elevation_m", o.elevation_m)
      .member("latitude_deg", o.latitude_deg)
      .member("longitude_deg", o.longitude_deg)
      .member("name", o.name)
      .end_object();
}

// Cuts the list in place to `limit` entries and returns its former size, or leaves it alone and
// returns nullopt when it already fits. Altitude decides who stays, but the survivors keep their
// list order: altitudes 30, 10, 50 with a limit of 2 select indices 2 and 0, which are sorted to 0
// and 2, so the list becomes 30, 50 and the result is 3.
std::optional<std::uint64_t> keep_highest_satellites(std::vector<core::SkySatellite>& satellites,
                                                     std::size_t limit) {
  const std::size_t all = satellites.size();
  if (all <= limit) return std::nullopt;
  std::vector<std::size_t> order(all);
  for (std::size_t i = 0; i < all; ++i) order[i] = i;
  // Highest first; equal altitudes by list position, so the choice does not flicker.
  const auto higher = [&](std::size_t a, std::size_t b) {
    if (satellites[a].altitude_deg != satellites[b].altitude_deg)
      return satellites[a].altitude_deg > satellites[b].altitude_deg;
    return a < b;
  };
  // Only membership in the first `limit` places matters here, not their order, so a partial
  // selection does the work of a full sort. The early return above guarantees that `limit` is less
  // than `all`, which keeps the middle iterator inside the range.
  std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(limit), order.end(),
                   higher);
  order.resize(limit);
  std::ranges::sort(order);
  std::vector<core::SkySatellite> kept;
  kept.reserve(limit);
  // Each index occurs once in `order`, so no satellite is moved from twice.
  for (const std::size_t i : order) kept.push_back(std::move(satellites[i]));
  satellites = std::move(kept);
  return all;
}

namespace {

// Common body of the overloads. The callback receives the Julian date taken at the start, so
// celestials, stars and satellites are all computed for the same instant, however long the
// collecting takes. A clock reading without a Julian date returns the error before anything is
// collected.
template <class CollectSatellites>
std::expected<core::SkyState, std::string> build(const core::Observer& observer,
                                                 std::span<const core::Star> stars,
                                                 std::size_t tle_count, const UtcClock& clock,
                                                 CollectSatellites&& collect_satellites) {
  const auto jd = core::julian_date_of(clock());
  if (!jd) return std::unexpected(std::string(clock_error));
  core::SkyState sky;
  sky.celestials = core::collect_celestials(observer, *jd);
  sky.stars = core::collect_stars(stars, observer, *jd);
  sky.satellites = collect_satellites(*jd);
  // Sets the optional count only if the list was cut. tle_count below is independent of this: it
  // is the size of the input list.
  sky.satellites_above_horizon = keep_highest_satellites(sky.satellites, max_map_satellites);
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
  return build(observer, stars, tles.size(), clock,
               [&](double jd) { return core::collect_satellites(tles, observer, jd); });
}

std::expected<core::SkyState, std::string> build_sky_state(
    const core::Observer& observer, std::span<const core::Star> stars,
    std::span<const core::TleEntry> tles, std::span<const core::PreparedSatellite> prepared,
    const UtcClock& clock) {
  return build(observer, stars, tles.size(), clock,
               [&](double jd) { return core::collect_satellites(tles, prepared, observer, jd); });
}

std::expected<core::SkyState, std::string> build_sky_state(const core::Observer& observer,
                                                           std::span<const core::Star> stars,
                                                           std::span<const core::TleEntry> tles,
                                                           PreparedTleCache& cache,
                                                           const UtcClock& clock) {
  // update() has to run before screen(): it marks the screen outdated when the list changed, and
  // the screen is built from the prepared entries. Both results refer into the cache, so it must
  // not be updated again until the build is done.
  const std::span<const core::PreparedSatellite> prepared = cache.update(tles);
  const core::SatelliteScreen& screen = cache.screen();
  return build(observer, stars, tles.size(), clock, [&](double jd) {
    return core::collect_satellites(tles, prepared, screen, observer, jd);
  });
}

// Brings the prepared entries in line with `tles` and returns a view of them that holds until the
// next update. Entries are matched by position: going from A, B to A, C, D keeps index 0, prepares
// index 1 because its elements differ, and prepares index 2 because it is new. An insertion at the
// front therefore shifts the later entries and usually prepares them again.
std::span<const core::PreparedSatellite> PreparedTleCache::update(
    std::span<const core::TleEntry> tles) {
  // Taken before the resize. Keys added by the resize are default values and must not count as a
  // match, since nothing has been prepared for them yet.
  const std::size_t kept = std::min(keys_.size(), tles.size());
  // Covers a list that only lost entries at its end: the loop then finds no difference, yet the
  // old screen still includes the removed satellites.
  if (tles.size() != prepared_.size()) screen_current_ = false;
  keys_.resize(tles.size());
  prepared_.resize(tles.size());
  for (std::size_t i = 0; i < tles.size(); ++i) {
    if (i < kept && keys_[i] == tles[i].elements) continue;
    keys_[i] = tles[i].elements;
    prepared_[i] = core::prepare_satellite(tles[i].elements);
    screen_current_ = false;
  }
  return prepared_;
}

// Builds the screen on demand, so several changes in one update cost a single rebuild. The
// reference stays bound to the cache's own object, which a later rebuild overwrites.
const core::SatelliteScreen& PreparedTleCache::screen() {
  if (!screen_current_) {
    screen_ = core::SatelliteScreen(prepared_);
    screen_current_ = true;
  }
  return screen_;
}

// ---- JSON forms ----

namespace {

// The star list is nearly all of a snapshot's text (60,000 rows in a full catalogue), so its
// rows are put together by hand: each row in a small buffer from pre-escaped key fragments,
// one append per row, and each number formatted once even when both forms are written.
class RowBuffer {
 public:
  // Copies without a bounds check, so the fixed parts of a row have to fit in buf_. Names have no
  // length limit and therefore go around the buffer in put_name.
  void put(std::string_view s) {
    std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
  }
  void put(const json::NumberText& n) { put(n.view()); }
  void put_int(std::int32_t v) { p_ = std::to_chars(p_, end(), v).ptr; }
  // The bytes gathered so far belong in front of the name, so they are flushed before it is
  // appended directly to `out`; the rest of the row then starts in an empty buffer.
  void put_name(std::string& out, const std::optional<std::string>& name) {
    if (!name) return put("null");
    flush(out);
    json::append_string(out, *name);
  }
  void flush(std::string& out) {
    out.append(buf_, static_cast<std::size_t>(p_ - buf_));
    p_ = buf_;
  }

 private:
  char* end() { return buf_ + sizeof buf_; }
  // Longest row without its name: five keys (72 bytes), three doubles (at most 24 each) and a
  // 32-bit integer.
  char buf_[192];
  // Points into this object's own buffer, so a RowBuffer must not be copied: the copy would write
  // into the original.
  char* p_ = buf_;
};

// The rows of the star array, with its closing bracket, into the declaration-order text, the
// sorted text, or both at once. The caller has written `"stars":[` into each.
void write_star_rows(const std::vector<core::SkyStar>& stars, std::string* stream,
                     std::string* sorted) {
  // One buffer serves both texts, because each branch ends with a flush and leaves it empty for
  // the other.
  RowBuffer row;
  bool first = true;
  for (const auto& s : stars) {
    const json::NumberText mag = json::format_double(s.mag);
    const json::NumberText alt = json::format_double(s.altitude_deg);
    const json::NumberText az = json::format_double(s.azimuth_deg);
    if (stream) {
      // The comma leads the row instead of trailing it, so the last star needs no special case and
      // an empty list gives just the brackets.
      row.put(first ? R"({"hip":)" : R"(,{"hip":)");
      row.put_int(s.hip);
      row.put(R"(,"name":)");
      row.put_name(*stream, s.name);
      row.put(R"(,"mag":)");
      row.put(mag);
      row.put(R"(,"altitude_deg":)");
      row.put(alt);
      row.put(R"(,"azimuth_deg":)");
      row.put(az);
      row.put("}");
      row.flush(*stream);
    }
    if (sorted) {
      row.put(first ? R"({"altitude_deg":)" : R"(,{"altitude_deg":)");
      row.put(alt);
      row.put(R"(,"azimuth_deg":)");
      row.put(az);
      row.put(R"(,"hip":)");
      row.put_int(s.hip);
      row.put(R"(,"mag":)");
      row.put(mag);
      row.put(R"(,"name":)");
      row.put_name(*sorted, s.name);
      row.put("}");
      row.flush(*sorted);
    }
    first = false;
  }
  if (stream) *stream += ']';
  if (sorted) *sorted += ']';
}

// `"stars":[`: the rows follow by hand, so the writer is told only that a value began.
void open_star_array(json::JsonWriter& w) { w.key("stars").raw("["); }

// Declaration order: everything before the stars, and everything after.
void stream_head(json::JsonWriter& w, const core::SkyState& sky) {
  // Leaves the outer object open; stream_tail closes it after the star rows.
  w.begin_object();
  w.key("observer");
  write_observer(w, sky.observer);
  w.member("timestamp_utc", sky.timestamp_utc);
  w.key("celestials").begin_array();
  for (const auto& c : sky.celestials) {
    w.begin_object()
        .member("body", c.body)
        .member("altitude_deg", c.altitude_deg)
        .member("azimuth_deg", c.azimuth_deg);
    w.end_object();
  }
  w.end_array();
}

void stream_tail(json::JsonWriter& w, const core::SkyState& sky) {
  w.key("satellites").begin_array();
  for (const auto& s : sky.satellites) {
    w.begin_object()
        .member("name", s.name)
        .member("altitude_deg", s.altitude_deg)
        .member("azimuth_deg", s.azimuth_deg);
    w.end_object();
  }
  w.end_array();
  // Written only when the list was cut, so a missing key means that the array holds every
  // satellite collected.
  if (sky.satellites_above_horizon)
    w.member("satellites_above_horizon", *sky.satellites_above_horizon);
  w.member("tle_count", sky.tle_count);
  w.end_object();
}

// Sorted keys: "celestials", "observer", "satellites", then the stars, then the rest.
void sorted_head(json::JsonWriter& w, const core::SkyState& sky) {
  w.begin_object();
  w.key("celestials").begin_array();
  for (const auto& c : sky.celestials) {
    w.begin_object()
        .member("altitude_deg", c.altitude_deg)
        .member("azimuth_deg", c.azimuth_deg)
        .member("body", c.body);
    w.end_object();
  }
  w.end_array();
  w.key("observer");
  write_observer_sorted(w, sky.observer);
  w.key("satellites").begin_array();
  for (const auto& s : sky.satellites) {
    w.begin_object()
        .member("altitude_deg", s.altitude_deg)
        .member("azimuth_deg", s.azimuth_deg)
        .member("name", s.name);
    w.end_object();
  }
  w.end_array();
  // This key sorts after "satellites" and before "stars", so it belongs to the head here, while
  // the declaration-order form writes it in the tail.
  if (sky.satellites_above_horizon)
    w.member("satellites_above_horizon", *sky.satellites_above_horizon);
}

void sorted_tail(json::JsonWriter& w, const core::SkyState& sky) {
  w.member("timestamp_utc", sky.timestamp_utc);
  w.member("tle_count", sky.tle_count);
  w.end_object();
}

}  // namespace

// The order of the calls is fixed: write_star_rows appends straight to the writer's string and
// closes the bracket that open_star_array opened.
void write_sky_state(json::JsonWriter& w, const core::SkyState& sky) {
  stream_head(w, sky);
  open_star_array(w);
  write_star_rows(sky.stars, &w.out(), nullptr);
  stream_tail(w, sky);
}

void write_sky_state_sorted(json::JsonWriter& w, const core::SkyState& sky) {
  sorted_head(w, sky);
  open_star_array(w);
  write_star_rows(sky.stars, nullptr, &w.out());
  sorted_tail(w, sky);
}

namespace {

// Room for one star in either form, so each text is allocated once.
constexpr std::size_t bytes_per_star_guess = 110;

// `sorted_json` is null when writing the texts failed; `event` then carries the error event
// instead.
struct Forms {
  std::shared_ptr<const std::string> event;
  std::shared_ptr<const std::string> sorted_json;
};

// Both texts in one pass over the stars. Nothing here fails but allocation; should it, the
// stream gets the "err" event and GET a 500, rather than the publisher going down.
Forms write_forms(const core::SkyState& sky) {
  try {
    auto event = std::make_shared<std::string>();
    auto sorted = std::make_shared<std::string>();
    // A catalogue of 60,000 stars reserves 6,604,096 bytes; the added 4096 leave space for the
    // parts outside the star array. A longer text still works, at the price of a reallocation.
    event->reserve(sky.stars.size() * bytes_per_star_guess + 4096);
    sorted->reserve(sky.stars.size() * bytes_per_star_guess + 4096);
    // The prefix has to be in place before the writer adds to the same string, and the suffix
    // follows after the tail. The sorted text gets neither.
    event->append(sky_event_prefix);
    json::JsonWriter ws(*event);
    json::JsonWriter wg(*sorted);
    stream_head(ws, sky);
    sorted_head(wg, sky);
    open_star_array(ws);
    open_star_array(wg);
    write_star_rows(sky.stars, event.get(), sorted.get());
    stream_tail(ws, sky);
    sorted_tail(wg, sky);
    event->append(sky_event_suffix);
    return {std::move(event), std::move(sorted)};
  } catch (const std::exception&) {
    // A partly written text is discarded as a whole, so no reader receives a truncated document.
    return {std::make_shared<const std::string>(err_event), nullptr};
  }
}

}  // namespace

// Takes the state by value so that a caller can move a large snapshot in without copying its
// lists. The texts are written from the same object that is then published, and `state` is moved
// last because write_forms still reads it.
SkyValue publish_form(core::SkyState sky) {
  auto out = std::make_shared<PublishedSky>();
  auto state = std::make_shared<const core::SkyState>(std::move(sky));
  Forms forms = write_forms(*state);
  out->event = std::move(forms.event);
  out->sorted_json = std::move(forms.sorted_json);
  out->state = std::move(state);
  return out;
}

}  // namespace orvane::app
