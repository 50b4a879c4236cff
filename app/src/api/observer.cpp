/*
 * Serves the health answer and the observer, and validates an observer sent by a client. A PUT
 * passes the content type and size check, then observer_from_json, and only a fully valid observer
 * reaches the shared cell. GET and PUT build their body through the same helper, so both show an
 * observer in the same form. Validation stops at the first fault and reports it as a 400.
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

#include "orvane/core/text.hpp"
#include "text/ascii.hpp"

namespace orvane::app {
namespace {

// Read from the environment at each call. A value that is not valid UTF-8 counts as unset, because
// it goes into a JSON answer and JSON text must be UTF-8.
std::string app_version() {
  const char* v = std::getenv("APP_VERSION");
  if (v == nullptr || !core::is_valid_utf8(v)) return std::string(default_app_version);
  return v;
}

HttpError bad(std::string reason) { return {http::status::bad_request, std::move(reason)}; }

std::expected<double, HttpError> number_member(const nlohmann::json& obj, const char* key,
                                               double lo, double hi) {
  const auto it = obj.find(key);
  if (it == obj.end()) return std::unexpected(bad(fmt::format("missing member \"{}\"", key)));
  if (!it->is_number()) return std::unexpected(bad(fmt::format("\"{}\" must be a number", key)));
  const double v = it->get<double>();
  // A NaN compares false with both bounds and would slip past them, hence the separate test for a
  // finite value.
  if (!std::isfinite(v) || v < lo || v > hi) {
    return std::unexpected(bad(fmt::format("\"{}\" must be a number from {} to {}", key, lo, hi)));
  }
  return v;
}

// Characters a name must not hold: they are invisible, end strings early in other programs,
// drive terminals (ESC) or turn the text around the page's other words (bidirectional
// overrides and isolates). The first one found, as "U+XXXX".
std::optional<std::string> forbidden_name_character(std::string_view name) {
  // Walks whole code points, not bytes: the bytes 0x80 to 0x9F also occur inside ordinary
  // multi-byte characters and must not be taken for controls.
  for (std::size_t at = 0; at < name.size();) {
    const auto seq = core::decode_utf8(name.substr(at));
    // A length of 0 must end the walk, since `at` would otherwise never advance.
    if (seq.length == 0) return "an ill-formed UTF-8 sequence";
    const char32_t cp = seq.code_point;
    const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    const bool bidi = (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
    // At least four hexadecimal digits, so ESC is reported as "U+001B".
    if (control || bidi) return fmt::format("U+{:04X}", static_cast<std::uint32_t>(cp));
    at += seq.length;
  }
  return std::nullopt;
}

}  // namespace

// Checks the name first, then latitude, longitude and elevation, so a body with several faults is
// refused for the earliest in that order. Members other than these four are ignored.
std::expected<core::Observer, HttpError> observer_from_json(std::string_view body) {
  // With exceptions off, a syntax error comes back as a discarded value, which has to be tested
  // before any other use of `doc`.
  const nlohmann::json doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::unexpected(bad("the body is not valid JSON"));
  if (!doc.is_object()) return std::unexpected(bad("the body must be a JSON object"));

  const auto name = doc.find("name");
  if (name == doc.end()) return std::unexpected(bad("missing member \"name\""));
  if (!name->is_string()) return std::unexpected(bad("\"name\" must be a string"));
  // A view into the string that `doc` owns, so it is valid only while `doc` lives; the observer
  // gets its own copy below.
  const std::string_view trimmed = core::trim_unicode_space(name->get_ref<const std::string&>());
  // Counted in code points, so "Å" as one code point counts once although it takes two bytes.
  const std::size_t chars = core::code_point_count(trimmed);
  if (chars < 1 || chars > max_observer_name_chars) {
    return std::unexpected(
        bad(fmt::format("\"name\" must have 1 to {} characters after trimming white space",
                        max_observer_name_chars)));
  }

  if (const auto bad_char = forbidden_name_character(trimmed)) {
    return std::unexpected(bad(fmt::format(
        "\"name\" must not contain control or text-direction characters (found {})", *bad_char)));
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

// "application/json", any case, parameters such as "; charset=utf-8" allowed.
bool is_json_content_type(std::string_view ct) {
  return text::ascii_iequals(text::trim_blanks(ct.substr(0, ct.find(';'))), "application/json");
}
}  // namespace

Response get_observer(const Request&, const ObserverCell& observer) {
  // The handle returned by load() lives until the end of this full expression, so the observer
  // stays valid while the body is built.
  return observer_response(*observer.load());
}

std::optional<Response> refuse_json_body(const Request& request) {
  const auto& msg = request.message;
  if (!is_json_content_type(msg[http::field::content_type])) {
    return error_response(
        {http::status::unsupported_media_type, "the body must be sent as application/json"});
  }
  if (msg.body().size() > max_request_body_bytes) {
    return error_response(
        {http::status::payload_too_large,
         fmt::format("the body must not exceed {} bytes", max_request_body_bytes)});
  }
  return std::nullopt;
}

Response put_observer(const Request& request, ObserverCell& cell) {
  // Comes before the parse, so the JSON parser is never given a body above the size limit.
  if (auto refused = refuse_json_body(request)) return std::move(*refused);
  auto observer = observer_from_json(request.message.body());
  if (!observer) return error_response(observer.error());
  cell.store(*observer);
  return observer_response(*observer);
}

}  // namespace orvane::app
