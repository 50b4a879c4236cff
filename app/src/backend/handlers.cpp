/*
 * Answers the health request and reads or replaces the shared observer. A PUT passes through
 * content type, size, JSON form and member checks in turn, and the observer cell is written only
 * after the last of them, so a refused request leaves the old observer in place. Each reply is
 * built from one complete observer, never from fields read at different moments.
 */
#include "backend/handlers.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "text/utf8.hpp"

namespace orvane::app {
namespace {

std::string app_version() {
  const char* v = std::getenv("APP_VERSION");
  // The value ends up inside a JSON reply, so bytes that are not UTF-8 give way to the default
  // just as an unset variable does.
  if (v == nullptr || !text::is_valid_utf8(v)) return std::string(default_app_version);
  return v;
}

// Drops Unicode white space at both ends; `chars` gets the number of code points left.
std::string_view trim_unicode(std::string_view s, std::size_t& chars) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int32_t>(s.size());
  // `first == length` means that nothing but white space has been seen so far; `first` and `last`
  // are byte offsets, while the counters count code points.
  std::int32_t first = length;
  std::int32_t last = 0;
  chars = 0;
  std::size_t total = 0;
  std::size_t leading = 0;
  std::size_t since_last = 0;
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, length, c);
    ++total;
    // An ill-formed sequence makes `c` negative; it counts as one visible character and is not
    // trimmed.
    if (c >= 0 && u_isUWhiteSpace(c)) {
      if (first == length) ++leading;
      ++since_last;
      continue;
    }
    if (first == length) first = start;
    last = i;
    since_last = 0;
  }
  if (first == length) return {};
  // For " Ana  " the total is 6 with 1 leading and 2 trailing spaces, which leaves 3; white space
  // inside the name stays counted because `since_last` restarts at each visible character.
  chars = total - leading - since_last;
  return s.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first));
}

HttpError bad(std::string reason) { return {http::status::bad_request, std::move(reason)}; }

// Both bounds are inclusive, and a number sent as a string is refused, not converted.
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

}  // namespace

void write_observer(json::JsonWriter& w, const core::Observer& o) {
  w.begin_object()
      .member("name", o.name)
      .member("latitude_deg", o.latitude_deg)
      .member("longitude_deg", o.longitude_deg)
      .member("elevation_m", o.elevation_m)
      .end_object();
}

void write_observer_sorted(json::JsonWriter& w, const core::Observer& o) {
  w.begin_object()
      .member("elevation_m", o.elevation_m)
      .member("latitude_deg", o.latitude_deg)
      .member("longitude_deg", o.longitude_deg)
      .member("name", o.name)
      .end_object();
}

std::expected<core::Observer, HttpError> observer_from_json(std::string_view body) {
  // With exceptions off, malformed text yields a discarded value, which must be tested before any
  // member is looked up.
  const nlohmann::json doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::unexpected(bad("the body is not valid JSON"));
  if (!doc.is_object()) return std::unexpected(bad("the body must be a JSON object"));

  const auto name = doc.find("name");
  if (name == doc.end()) return std::unexpected(bad("missing member \"name\""));
  if (!name->is_string()) return std::unexpected(bad("\"name\" must be a string"));
  std::size_t chars = 0;
  // `trimmed` points into the string held by `doc`, so it is copied into the observer before `doc`
  // goes away.
  const std::string_view trimmed = trim_unicode(name->get_ref<const std::string&>(), chars);
  if (chars < 1 || chars > max_observer_name_chars) {
    return std::unexpected(
        bad(fmt::format("\"name\" must have 1 to {} characters after trimming white space",
                        max_observer_name_chars)));
  }

  core::Observer o;
  o.name = std::string(trimmed);
  // Members are checked one after another, so a body with several faults reports only the first.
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

Response get_health(const Request&, const AppState&) {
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
  // Without a ";" `find` gives npos and the whole text is kept. "Application/JSON ; charset=utf-8"
  // is cut to "Application/JSON ", loses its trailing space and then matches.
  ct = ct.substr(0, ct.find(';'));
  while (!ct.empty() && (ct.back() == ' ' || ct.back() == '\t')) ct.remove_suffix(1);
  while (!ct.empty() && (ct.front() == ' ' || ct.front() == '\t')) ct.remove_prefix(1);
  constexpr std::string_view want = "application/json";
  return ct.size() == want.size() &&
         std::equal(ct.begin(), ct.end(), want.begin(), [](char a, char b) {
           // Only the sent side is lowered, as `want` is already lower case. The cast matters
           // because `tolower` is undefined for negative char values.
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}
}  // namespace

Response get_observer(const Request&, const AppState& state) {
  // The temporary shared pointer lives until the full expression ends, so a PUT that swaps the
  // observer meanwhile cannot free the one being written.
  return observer_response(*state.observer->load());
}

Response put_observer(const Request& request, const AppState& state) {
  const auto& msg = request.message;
  if (!is_json_content_type(msg[http::field::content_type])) {
    return error_response(
        {http::status::unsupported_media_type, "the body must be sent as application/json"});
  }
  // Tested before parsing, so an oversized body costs no JSON work.
  if (msg.body().size() > max_request_body_bytes) {
    return error_response(
        {http::status::payload_too_large,
         fmt::format("the body must not exceed {} bytes", max_request_body_bytes)});
  }
  auto observer = observer_from_json(msg.body());
  if (!observer) return error_response(observer.error());
  state.observer->store(*observer);
  // Answers from the local copy instead of loading the cell again, so a concurrent PUT cannot put
  // another client's observer into this reply.
  return observer_response(*observer);
}

}  // namespace orvane::app
