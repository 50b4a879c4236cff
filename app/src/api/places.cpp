/*
 * Answers a place search by reading and checking the query, searching the gazetteer and writing
 * the matches as a JSON array in the order the search gave them.
 */
#include "api/places.hpp"

#include <charconv>
#include <optional>

#include "api/query.hpp"
#include "json/writer.hpp"

namespace orvane::app {

// The pointers are followed unchecked, so none may be null, and their places must live until the
// text is written. No match gives an empty array.
std::string places_json(std::span<const Place* const> places) {
  std::string out;
  out.reserve(2 + places.size() * 192);
  json::JsonWriter w(out);
  w.begin_array();
  for (const Place* p : places) {
    w.begin_object()
        .member("name", p->name)
        .member("region", p->region)
        .member("country", p->country)
        .member("latitude_deg", p->latitude_deg)
        .member("longitude_deg", p->longitude_deg)
        .member("elevation_m", p->elevation_m)
        .member("time_zone", p->time_zone)
        .member("population", p->population)
        .end_object();
  }
  w.end_array();
  return out;
}

Response get_places(const Request& request, const Gazetteer& gazetteer) {
  const auto bad = [](std::string reason) {
    return error_response(HttpError{http::status::bad_request, std::move(reason)});
  };
  const auto pairs = read_query(request.query);
  if (!pairs) return error_response(pairs.error());
  // These views do not own their text, so `pairs` has to stay alive until the last use of them.
  std::optional<std::string_view> text;
  std::optional<std::string_view> limit_text;
  const auto fields =
      read_query_fields(*pairs, {text_field("q", text), text_field("limit", limit_text)});
  if (!fields) return error_response(fields.error());
  if (!text) return bad("invalid query string: missing field `q`");
  std::size_t limit = default_places_limit;
  if (limit_text) {
    const char* end = limit_text->data() + limit_text->size();
    const auto [ptr, ec] = std::from_chars(limit_text->data(), end, limit);
    // from_chars stops quietly at the first character it cannot use: "10x" yields 10 with ptr
    // before the end, hence the ptr test. An empty text, a sign or a number too large for size_t
    // shows up in `ec`.
    if (ec != std::errc{} || ptr != end || limit < 1 || limit > max_places_limit)
      return bad("invalid query string: `limit` must be a whole number from 1 to " +
                 std::to_string(max_places_limit));
  }
  const auto query = read_place_query(*text);
  if (!query) return bad(query.error());
  // Tested after the query, so a malformed request gets its 400 whether or not a gazetteer was
  // loaded.
  if (gazetteer.empty()) return empty_response(http::status::service_unavailable);
  const std::vector<const Place*> found = gazetteer.search(*query, limit);
  return json_response(places_json(found));
}

}  // namespace orvane::app
