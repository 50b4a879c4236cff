#include "api/tle.hpp"

#include <cstdint>

#include "json/writer.hpp"
#include "tle/refresh.hpp"

namespace orvane::app {

net::awaitable<Response> post_tle_refresh(const Request&, TleListHandle tles) {
  const std::size_t count = co_await count_tles(tles);
  json::SortedObject body;
  body.set("tle_count", static_cast<std::uint64_t>(count));
  co_return json_response(body.to_string());
}

}  // namespace orvane::app
