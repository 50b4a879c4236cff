/*
 * Answers two lookups in the gazetteer: places matching typed text, and the one place nearest to a
 * point. Both handlers validate the query completely before asking whether the gazetteer holds
 * anything, then search it and write the result. The two bodies share one writer for a place's
 * members, so they cannot drift apart.
 */
#include "api/places.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include "api/query.hpp"
#include "json/writer.hpp"

namespace orvane::app {

namespace {

// The members of one place, the object left open for any that follow.
void write_place_members(json::JsonWriter& w, const Place& p) {
  // An empty region_name is turned into an empty optional, which is written as null and not as "".
  // Both branches name the optional type because the conditional needs one common type.
  w.member("name", p.name)
      .member("region", p.region)
      .member("country", p.country)
      .member("latitude_deg", p.latitude_deg)
      .member("longitude_deg", p.longitude_deg)
      .member("elevation_m", p.elevation_m)
      .member("time_zone", p.time_zone)
      .member("population", p.population)
      .member("region_name", p.region_name.empty()
                                 ? std::optional<std::string_view>{}
                                 : std::optional<std::string_view>{p.region_name});
}

}  // namespace

std::string places_json(std::span<const Place* const> places) {
  std::string out;
  out.reserve(2 + places.size() * 224);
  json::JsonWriter w(out);
  w.begin_array();
  // Keeps the order of the span, which for get_places is the ranking made by the search.
  for (const Place* p : places) {
    w.begin_object();
    write_place_members(w, *p);
    w.end_object();
  }
  w.end_array();
  return out;
}

std::string nearest_place_json(const Gazetteer::Nearest& nearest) {
  std::string out;
  out.reserve(256);
  json::JsonWriter w(out);
  w.begin_object();
  // Follows the pointer without a test, so `nearest` must hold a place; get_nearest_place turns an
  // empty gazetteer away before it gets here.
  write_place_members(w, *nearest.place);
  // To the metre: the places themselves are written to about a metre.
  w.member("distance_km", std::round(nearest.distance_km * 1000.0) / 1000.0).end_object();
  return out;
}

Response get_places(const Request& request, const Gazetteer& gazetteer) {
  const auto bad = [](std::string reason) {
    return error_response(HttpError{http::status::bad_request, std::move(reason)});
  };
  const auto pairs = read_query(request.query);
  if (!pairs) return error_response(pairs.error());
  // These views refer to the text of the query fields and own nothing, so `pairs` has to stay in
  // scope until the last use of `text`.
  std::optional<std::string_view> text;
  std::optional<std::string_view> limit_text;
  const auto fields =
      read_query_fields(*pairs, {text_field("q", text), text_field("limit", limit_text)});
  if (!fields) return error_response(fields.error());
  if (!text) return bad("invalid query string: missing field `q`");
  std::size_t limit = default_places_limit;
  if (limit_text) {
    const char* end = limit_text->data() + limit_text->size();
    // Parsing into an unsigned type refuses "-1" and "+5", and the test of ptr refuses "12x",
    // where reading stops at the x. A limit of 0 or 51 is an error here, not clamped as list_limit
    // would do.
    const auto [ptr, ec] = std::from_chars(limit_text->data(), end, limit);
    if (ec != std::errc{} || ptr != end || limit < 1 || limit > max_places_limit)
      return bad("invalid query string: `limit` must be a whole number from 1 to " +
                 std::to_string(max_places_limit));
  }
  const auto query = read_place_query(*text);
  if (!query) return bad(query.error());
  // Comes after the checks of the query, so a malformed request gets its 400 even when there are
  // no places to search.
  if (gazetteer.empty()) return empty_response(http::status::service_unavailable);
  const std::vector<const Place*> found = gazetteer.search(*query, limit);
  return json_response(places_json(found));
}

}  // namespace orvane::app

namespace orvane::app {

Response get_nearest_place(const Request& request, const Gazetteer& gazetteer) {
  const auto pairs = read_query(request.query);
  if (!pairs) return error_response(pairs.error());
  std::optional<double> latitude;
  std::optional<double> longitude;
  // number_field has already refused NaN and infinities, so the range tests below deal with finite
  // numbers only.
  const auto fields = read_query_fields(
      *pairs, {number_field("latitude_deg", latitude), number_field("longitude_deg", longitude)});
  if (!fields) return error_response(fields.error());
  const auto bad = [](std::string reason) {
    return error_response(HttpError{http::status::bad_request, std::move(reason)});
  };
  // Each coordinate is tested on its own so that the answer can name the one left out; with both
  // absent, latitude is named.
  if (!latitude) return bad("invalid query string: missing field `latitude_deg`");
  if (!longitude) return bad("invalid query string: missing field `longitude_deg`");
  // Comparing the magnitude covers both ends at once and admits the poles themselves; the
  // longitude test likewise admits both -180 and 180.
  if (std::fabs(*latitude) > 90.0)
    return bad("invalid query string: `latitude_deg` must be a number from -90 to 90");
  if (std::fabs(*longitude) > 180.0)
    return bad("invalid query string: `longitude_deg` must be a number from -180 to 180");
  if (gazetteer.empty()) return empty_response(http::status::service_unavailable);
  return json_response(nearest_place_json(gazetteer.nearest(*latitude, *longitude)));
}

}  // namespace orvane::app
