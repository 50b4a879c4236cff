/*
 * Serves the health answer and the reading and replacing of the observer. A PUT passes through
 * refuse_json_body and observer_from_json before anything is stored; the new observer then goes
 * into the shared cell, and only after that to the optional save. GET reads the same cell, and
 * both answers are built by observer_response, so they have the same form. A failed save alters
 * the text of the answer but does not undo the store.
 */
#include "api/observer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>

#include "api/answers.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "orvane/core/text.hpp"

namespace orvane::app {
namespace {

std::string app_version() {
  const char* v = std::getenv("APP_VERSION");
  // Bytes that are not UTF-8 would spoil the JSON health answer, so such a value counts as not
  // set.
  if (v == nullptr || !core::is_valid_utf8(v)) return std::string(default_app_version);
  return v;
}

HttpError bad(std::string reason) { return {http::status::bad_request, std::move(reason)}; }

// Both bounds are allowed values, and whole JSON numbers are taken as well as fractions. The
// finite test stands apart from the range test because NaN compares false with either bound and
// would slip through.
std::expected<double, HttpError> number_member(const nlohmann::json& obj, const char* key,
                                               double lo, double hi) {
  const auto it = obj.find(key);
  if (it == obj.end()) return std::unexpected(bad(fmt::format("missing member \"{}\"", key)));
  if (!it->is_number()) return std::unexpected(bad(fmt::format("\"{}\" must be a number", key)));
  const double v = it->get<double>();
  if (!std::isfinite(v) || v < lo || v > hi) {
    return std::unexpected(bad(fmt::format("\"{}\" must be a number from {} to {}", key, lo, hi)));
  }
  return v;
}

// Unknown members are refused rather than dropped, as the settings do: a misspelt member would
// otherwise go unnoticed.
std::optional<std::string> unknown_member(const nlohmann::json& doc) {
  // This list must match the members observer_from_json reads: one read there but absent here
  // would be refused as unknown.
  constexpr std::string_view known[] = {"name", "latitude_deg", "longitude_deg", "elevation_m"};
  for (const auto& [key, value] : doc.items()) {
    if (std::find(std::begin(known), std::end(known), key) == std::end(known)) return key;
  }
  return std::nullopt;
}

}  // namespace

// Checks run in a fixed order and the first fault is the one reported, so a body with several
// mistakes names them one request at a time.
std::expected<core::Observer, HttpError> observer_from_json(std::string_view body) {
  const auto read = json::read_document(body);
  if (!read) return std::unexpected(bad(read.error()));
  const nlohmann::json& doc = *read;
  if (!doc.is_object()) return std::unexpected(bad("the body must be a JSON object"));
  // Tested before the missing members, so a body with "lat" in place of "latitude_deg" is told
  // about "lat", the more useful hint.
  if (const auto unknown = unknown_member(doc))
    return std::unexpected(bad(fmt::format("unknown member \"{}\"", *unknown)));

  const auto name = doc.find("name");
  if (name == doc.end()) return std::unexpected(bad("missing member \"name\""));
  if (!name->is_string()) return std::unexpected(bad("\"name\" must be a string"));
  // A view into the parsed document, not a copy; it holds only while `read` lives, and o.name
  // takes its own copy further down.
  const std::string_view trimmed = core::trim_unicode_space(name->get_ref<const std::string&>());
  // The limit counts code points, not bytes: "Zürich" is 6 characters though it takes 7 bytes in
  // UTF-8.
  const std::size_t chars = core::code_point_count(trimmed);
  if (chars < 1 || chars > max_observer_name_chars) {
    return std::unexpected(
        bad(fmt::format("\"name\" must have 1 to {} characters after trimming white space",
                        max_observer_name_chars)));
  }

  // Looks at the trimmed text, so what the trim took off the ends no longer counts. A tab left
  // inside the name is reported as U+0009.
  if (const auto bad_char = core::first_forbidden_text_character(trimmed)) {
    return std::unexpected(
        bad(fmt::format("\"name\" must not contain control or text-direction characters "
                        "(found U+{:04X})",
                        static_cast<std::uint32_t>(*bad_char))));
  }

  core::Observer o;
  o.name = std::string(trimmed);
  auto lat = number_member(doc, "latitude_deg", -90.0, 90.0);
  if (!lat) return std::unexpected(lat.error());
  auto lon = number_member(doc, "longitude_deg", -180.0, 180.0);
  if (!lon) return std::unexpected(lon.error());
  auto elev = number_member(doc, "elevation_m", min_elevation_m, max_elevation_m);
  if (!elev) return std::unexpected(elev.error());
  o.latitude_deg = *lat;
  o.longitude_deg = *lon;
  o.elevation_m = *elev;
  return o;
}

Response get_health(const Request&) {
  json::SortedObject body;
  body.set("service", "orvane-app").set("status", "ok").set("version", app_version());
  return json_response(body.to_string());
}

namespace {
Response observer_response(const core::Observer& o) {
  std::string body;
  json::JsonWriter w(body);
  write_observer(w, o);
  return json_response(std::move(body));
}
}  // namespace

Response get_observer(const Request&, const ObserverCell& observer) {
  // The loaded pointer is a temporary that lasts until the end of this statement, which keeps the
  // observer alive while its JSON is written.
  return observer_response(*observer.load());
}

// Works on the text itself: {"a":1} loses its last brace, gains a comma, then takes the tail from
// its second character on, giving {"a":1,"saved":false,"reason":"..."}. Text that does not end in
// a closing brace is left as it is.
void append_not_saved(std::string& json_object, std::string_view reason) {
  if (json_object.empty() || json_object.back() != '}') return;
  json_object.pop_back();
  std::string tail;
  json::JsonWriter w(tail);
  w.begin_object().member("saved", false).member("reason", reason).end_object();
  // An empty object takes the members as they are; any other needs the separating comma.
  if (!json_object.ends_with('{')) json_object += ',';
  // Starting at position 1 skips the tail's own opening brace; its closing brace ends the joined
  // object.
  json_object.append(tail, 1);
}

Response put_observer(const Request& request, ObserverCell& cell, const SaveObserver& save) {
  if (auto refused = refuse_json_body(request)) return std::move(*refused);
  auto observer = observer_from_json(request.message.body());
  if (!observer) return error_response(observer.error());
  // Stored before the save is tried, so a disk failure cannot keep the new observer from taking
  // effect.
  cell.store(*observer);
  Response response = observer_response(*observer);
  if (save) {
    if (const auto failure = save(*observer)) {
      // Needs the body to be held as a string, which observer_response provides; std::get throws
      // for another alternative.
      auto& body = std::get<std::string>(response.body);
      append_not_saved(body, *failure);
    }
  }
  return response;
}

}  // namespace orvane::app
