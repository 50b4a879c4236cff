/*
 * Turns a zone name and a span of time into the zone's UTC offsets as JSON. The handler works in
 * stages, each of which can end the request with a 400: split the query, pick out the three
 * fields, check that they are present, read the two instants, look up the offsets. Only when all
 * have passed is the document written.
 */
#include "api/time_zone.hpp"

#include <optional>

#include "api/query.hpp"
#include "api/utc_query.hpp"
#include "json/writer.hpp"
#include "orvane/core/time.hpp"

namespace orvane::app {

std::string time_zone_json(std::string_view name, const std::vector<ZoneOffset>& offsets) {
  std::string out;
  out.reserve(64 + offsets.size() * 80);
  json::JsonWriter w(out);
  w.begin_object().member("name", name).key("offsets").begin_array();
  for (const ZoneOffset& o : offsets) {
    w.begin_object()
        .member("from_utc", core::format_utc_z(o.from_utc))
        .member("offset_s", o.offset_s)
        .member("abbreviation", o.abbreviation)
        .end_object();
  }
  w.end_array().end_object();
  return out;
}

Response get_time_zone(const Request& request) {
  const auto bad = [](std::string reason) {
    return error_response(HttpError{http::status::bad_request, std::move(reason)});
  };
  const auto pairs = read_query(request.query);
  if (!pairs) return error_response(pairs.error());
  std::optional<std::string_view> name, from_text, to_text;
  const auto fields = read_query_fields(
      *pairs, {text_field("name", name), text_field("from", from_text), text_field("to", to_text)});
  if (!fields) return error_response(fields.error());
  // Presence is checked here, after the fields are read, in the order name, from, to: a query
  // lacking both `name` and `to` is refused for `name`.
  for (const auto& [field, slot] :
       {std::pair{"name", &name}, std::pair{"from", &from_text}, std::pair{"to", &to_text}}) {
    if (!slot->has_value())
      return bad(std::string("invalid query string: missing field `") + field + "`");
  }
  const auto from = core::read_utc_instant(*from_text);
  if (!from) return bad("invalid query string: `from`: " + from.error());
  const auto to = core::read_utc_instant(*to_text);
  if (!to) return bad("invalid query string: `to`: " + to.error());
  // Both ends are cut to whole seconds before the lookup, so 12:00:00.9 counts as 12:00:00 at
  // either end.
  const auto offsets = zone_offsets(*name, std::chrono::floor<std::chrono::seconds>(*from),
                                    std::chrono::floor<std::chrono::seconds>(*to));
  if (!offsets) return bad(offsets.error());
  return json_response(time_zone_json(*name, *offsets));
}

}  // namespace orvane::app
