/*
 * Answers the radio and tracking requests: it resolves a satellite's name to a copied entry, then
 * either computes Doppler-corrected frequencies for it or hands a chosen target to the tracker,
 * which the three tracking handlers reach through the state. Input is checked in stages, and the
 * first failure becomes the answer. The JSON functions work from plain values alone; the handlers
 * do the loading and locking before calling them.
 */
#include "api/radio.hpp"

#include <fmt/format.h>

#include "api/answers.hpp"
#include "api/query.hpp"
#include "api/utc_query.hpp"
#include "api/wire.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "orvane/core/sat/position.hpp"
#include "station/transmitter_list.hpp"

namespace orvane::app {
namespace {

using Json = nlohmann::json;

// Draws on two sources: the tuning frequencies come from `tune`, worked out for one range rate,
// while the passband edges come straight from the link and carry no Doppler correction. `tune`
// must therefore have been made from this transmitter's own link.
void write_transmitter(json::JsonWriter& w, const Transmitter& t, const core::Tuning& tune) {
  w.begin_object()
      .member("uuid", t.uuid)
      .member("description", t.description)
      .member("mode", t.mode)
      .member("downlink_hz", tune.downlink_hz)
      .member("downlink_doppler_hz", tune.downlink_doppler_hz)
      .member("downlink_tune_hz", tune.downlink_tune_hz)
      .member("uplink_hz", tune.uplink_hz)
      .member("uplink_tune_hz", tune.uplink_tune_hz)
      .member("alive", t.alive)
      .member("status", t.status)
      .member("type", t.type)
      .member("downlink_low_hz", t.link.downlink_low_hz)
      .member("downlink_high_hz", t.link.downlink_high_hz)
      .member("invert", t.link.invert)
      .end_object();
}

// Without a transmitter list the result is a fresh empty table, so callers need no case of their
// own for that. The returned pointer shares ownership and has to be held for as long as the table
// is read.
std::shared_ptr<const TransmitterTable> transmitter_table(const AppState& state) {
  if (!state.transmitters) return std::make_shared<const TransmitterTable>();
  return state.transmitters->table();
}

// The entry a request names, copied under the read lock: the answers compute for one satellite
// (microseconds) and hold nothing of the list while they do.
net::awaitable<std::expected<core::TleEntry, Response>> copy_satellite(const AppState& state,
                                                                       std::string name) {
  // Held until the coroutine ends, because `found` leads to an entry inside the list: the copy
  // into `out` has to be made before the lock goes.
  [[maybe_unused]] const auto read_lock = co_await state.tles->lock.async_lock_shared();
  const auto found = named_satellite(state.tles->entries, name);
  // Starts as a placeholder error, which one of the two branches below replaces.
  std::expected<core::TleEntry, Response> out = std::unexpected(Response{});
  if (found)
    out = **found;
  else
    out = std::unexpected(found.error());
  co_return out;
}

// Writes the object that belongs to the key the caller has just written. A rotator adds its two
// angles, a rig its frequency; a missing reading becomes null, so the keys of each kind of device
// stay the same.
void write_device(json::JsonWriter& w, const DeviceStatus& d, bool rotator) {
  w.begin_object()
      .member("enabled", d.enabled)
      .member("connected", d.connected)
      .member("last_command", d.last_command)
      .member("last_error", d.last_error);
  if (rotator) {
    w.key("azimuth_deg");
    if (d.azimuth_deg)
      w.value(round_to(*d.azimuth_deg, 100.0));
    else
      w.null();
    w.key("elevation_deg");
    if (d.elevation_deg)
      w.value(round_to(*d.elevation_deg, 100.0));
    else
      w.null();
  } else {
    // Whole hertz, with halves rounded away from zero: 145800000.5 goes out as 145800001.
    w.key("frequency_hz");
    if (d.frequency_hz)
      w.value(static_cast<std::int64_t>(std::llround(*d.frequency_hz)));
    else
      w.null();
  }
  w.end_object();
}

// A body that has passed read_track_request: `name` is not empty, and `downlink_hz` is set only
// together with `transmitter_uuid`. Whether the satellite and the transmitter exist is still to be
// checked.
struct TrackRequest {
  std::string name;
  std::optional<std::string> transmitter_uuid;
  std::optional<std::int64_t> downlink_hz;
};

// Returns the request or the reason to refuse it, which put_track sends as a 400. Members may come
// in any order, so the rules about missing or dependent members wait until the loop is done.
std::expected<TrackRequest, std::string> read_track_request(std::string_view body) {
  auto doc = json::read_document(body);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object()) return std::unexpected("the body must be a JSON object");
  TrackRequest r;
  for (const auto& [key, value] : doc->items()) {
    if (key == "name") {
      // The type test has to come first, since get_ref throws on a value that is not a string. The
      // limit of 200 counts bytes, not characters.
      if (!value.is_string() || value.get_ref<const std::string&>().empty() ||
          value.get_ref<const std::string&>().size() > 200)
        return std::unexpected("\"name\" must be a satellite's name or catalogue number");
      r.name = value.get<std::string>();
    } else if (key == "transmitter_uuid") {
      // An explicit null counts the same as leaving the member out.
      if (value.is_null()) continue;
      if (!value.is_string() || value.get_ref<const std::string&>().size() > 200)
        return std::unexpected("\"transmitter_uuid\" must be null or a transmitter's uuid");
      r.transmitter_uuid = value.get<std::string>();
    } else if (key == "downlink_hz") {
      if (value.is_null()) continue;
      // Only integer notation passes: 145800000 is accepted, 1.458e8 is parsed as floating point
      // and refused. An unsigned value beyond the signed 64-bit range turns negative in the
      // conversion and so fails the lower bound too.
      if (!value.is_number_integer() || value.get<std::int64_t>() < 1)
        return std::unexpected("\"downlink_hz\" must be a whole number of hertz");
      r.downlink_hz = value.get<std::int64_t>();
    } else {
      // Refused rather than ignored, so a misspelt "downlink_hz" cannot start tracking without the
      // frequency the client chose.
      return std::unexpected(fmt::format("unknown member \"{}\"", key));
    }
  }
  // Empty can only mean absent here, as the loop refuses an empty string.
  if (r.name.empty()) return std::unexpected("missing member \"name\"");
  // put_track looks at the frequency only once it has a transmitter, so without this test a lone
  // "downlink_hz" would be dropped silently.
  if (r.downlink_hz && !r.transmitter_uuid)
    return std::unexpected("\"downlink_hz\" needs a \"transmitter_uuid\"");
  return r;
}

Response station_off() {
  return error_response({http::status::service_unavailable, "the station is not running"});
}

}  // namespace

// `where` must have been computed for the instant `at`, since the two are written as one answer.
std::string radio_json(const core::TleEntry& satellite, const core::Observer&, UtcInstant at,
                       const core::RangeRate& where, const std::vector<Transmitter>& transmitters) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object()
      .member("name", satellite.name)
      .member("norad_id", satellite.elements.catalog_number)
      .member("utc", core::format_utc_z(at))
      .member("azimuth_deg", round_azimuth(where.azimuth_deg, 100.0))
      .member("altitude_deg", round_to(where.altitude_deg, 100.0))
      .member("range_km", round_to(where.range_km, 1000.0))
      .member("range_rate_km_s", round_to(where.range_rate_km_s, 1e6))
      .key("transmitters")
      .begin_array();
  // No downlink is chosen here, hence std::nullopt. The tuning uses the full range rate, not the
  // rounded one written above.
  for (const Transmitter& t : transmitters)
    write_transmitter(w, t, core::tune_link(t.link, std::nullopt, where.range_rate_km_s));
  w.end_array().end_object();
  return out;
}

// The time is checked before the satellite, so a bad `utc` is refused even when the name matches
// nothing. `state` is taken by value to live across the suspension; `request` is a reference the
// caller must keep alive until the coroutine finishes.
net::awaitable<Response> get_radio(const Request& request, AppState state) {
  const auto at = read_utc_query(request.query, system_utc_clock()(), UtcParam::optional);
  if (!at) co_return error_response(at.error());
  std::expected<core::TleEntry, Response> satellite =
      co_await copy_satellite(state, std::string(request.param("name")));
  if (!satellite) co_return std::move(satellite.error());
  // Holding the pointer keeps this observer alive for the whole computation, even if another one
  // is stored meanwhile.
  const std::shared_ptr<const core::Observer> observer = state.observer->load();
  const auto track = core::SatelliteTrack::create(satellite->elements, *observer);
  const auto jd = core::julian_date_of(*at);
  if (!track || !jd)
    co_return error_response({http::status::unprocessable_entity,
                              "the orbit model refuses this satellite's element set"});
  const auto where = core::satellite_range_rate(
      track->propagator(), core::whole_second_epoch_jd(satellite->elements), track->frame(), *jd);
  if (!where)
    co_return error_response(
        {http::status::unprocessable_entity,
         fmt::format("no position at {}: {}", core::format_utc_z(*at), where.error().message)});
  // put_track builds its list with the same call, so a uuid shown here is one it accepts while the
  // settings and the table stay unchanged.
  const std::vector<Transmitter> transmitters =
      satellite_transmitters(state.settings->current().station, *transmitter_table(state),
                             satellite->elements.catalog_number);
  co_return json_response(radio_json(*satellite, *observer, *at, *where, transmitters));
}

std::string track_status_json(const TrackStatus& s) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object().member("state", s.state);
  // Both branches write the same four keys, so a client finds them whether or not a satellite is
  // being followed.
  if (s.target) {
    w.member("name", s.target->satellite.name)
        .member("norad_id", s.target->satellite.elements.catalog_number)
        .key("transmitter_uuid");
    if (s.target->transmitter)
      w.value(s.target->transmitter->uuid);
    else
      w.null();
    w.member("downlink_hz", s.target->downlink_hz);
  } else {
    w.key("name").null().key("norad_id").null().key("transmitter_uuid").null();
    w.key("downlink_hz").null();
  }
  w.member("next_aos_utc", s.next_aos_utc).member("next_los_utc", s.next_los_utc).key("pass_way");
  if (s.pass_way)
    w.value(to_string(*s.pass_way));
  else
    w.null();
  w.member("notice", s.notice).key("azimuth_deg");
  if (s.azimuth_deg)
    w.value(round_azimuth(*s.azimuth_deg, 100.0));
  else
    w.null();
  w.key("altitude_deg");
  if (s.altitude_deg)
    w.value(round_to(*s.altitude_deg, 100.0));
  else
    w.null();
  w.member("downlink_tune_hz", s.downlink_tune_hz).member("uplink_tune_hz", s.uplink_tune_hz);
  w.key("rotator");
  write_device(w, s.rotator, true);
  w.key("rig");
  write_device(w, s.rig, false);
  w.end_object();
  return out;
}

// The tracker is not started until every check has passed, so a refused request leaves the current
// tracking as it was.
net::awaitable<Response> put_track(const Request& request, AppState state) {
  if (auto refused = refuse_json_body(request)) co_return std::move(*refused);
  if (!state.tracker) co_return station_off();
  auto wanted = read_track_request(request.message.body());
  if (!wanted) co_return error_response({http::status::bad_request, wanted.error()});
  std::expected<core::TleEntry, Response> satellite = co_await copy_satellite(state, wanted->name);
  if (!satellite) co_return std::move(satellite.error());
  TrackTarget target{.satellite = std::move(*satellite)};
  if (wanted->transmitter_uuid) {
    const std::vector<Transmitter> offered =
        satellite_transmitters(state.settings->current().station, *transmitter_table(state),
                               target.satellite.elements.catalog_number);
    // The uuid has to match exactly, and only among the transmitters of the satellite just found.
    const auto found = std::ranges::find(offered, *wanted->transmitter_uuid, &Transmitter::uuid);
    if (found == offered.end())
      co_return error_response(
          {http::status::bad_request,
           fmt::format("no transmitter {} for {}", Json(*wanted->transmitter_uuid).dump(),
                       target.satellite.name)});
    // With a passband of 145900000 to 146000000 Hz, a request for 146100000 is refused and the
    // message names both edges. Those edges are dereferenced only after is_transponder has said
    // yes.
    if (wanted->downlink_hz && !core::link_downlink_hz(found->link, wanted->downlink_hz)) {
      co_return error_response(
          {http::status::bad_request,
           core::is_transponder(found->link)
               ? fmt::format("\"downlink_hz\" must lie inside the passband, {} to {} Hz",
                             *found->link.downlink_low_hz, *found->link.downlink_high_hz)
               : std::string(
                     "\"downlink_hz\" may only be chosen inside a transponder's passband")});
    }
    // Copied, because `offered` ends with this block.
    target.transmitter = *found;
    target.downlink_hz = wanted->downlink_hz;
  }
  // `target` is moved from here on. The answer is the status read straight after the start,
  // without waiting for the devices.
  state.tracker->start(std::move(target));
  co_return json_response(track_status_json(state.tracker->status()));
}

Response delete_track(const Request&, const AppState& state) {
  if (!state.tracker) return station_off();
  state.tracker->stop();
  return json_response(track_status_json(state.tracker->status()));
}

// Without a tracker this reports a default status, where PUT and DELETE answer 503.
Response get_track(const Request&, const AppState& state) {
  if (!state.tracker) return json_response(track_status_json(TrackStatus{}));
  return json_response(track_status_json(state.tracker->status()));
}

}  // namespace orvane::app
