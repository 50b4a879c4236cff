#include "api/sky_at.hpp"

#include "json/writer.hpp"
#include "orvane/core/sky.hpp"

namespace orvane::app {

Response sky_at_response(UtcInstant at, const core::Observer& observer,
                         std::span<const core::Star> stars,
                         std::span<const core::TleEntry> entries) {
  const auto sky = build_sky_state(observer, stars, entries, [at] { return at; });
  if (!sky) {
    return error_response(
        {http::status::bad_request, "`utc` lies before 1970, where no sky is computed"});
  }
  std::string body;
  // About a hundred bytes a star, which is nearly all of the document.
  body.reserve(sky->stars.size() * 110 + 4096);
  json::JsonWriter w(body);
  write_sky_state_sorted(w, *sky);
  return json_response(std::move(body));
}

}  // namespace orvane::app
