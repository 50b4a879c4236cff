/*
 * Builds the 503 answer for a full compute queue, giving the same wait in its text and its
 * Retry-After header.
 */
#include "api/compute.hpp"

#include <fmt/format.h>

namespace orvane::app {

Response compute_busy_response() {
  Response busy =
      text_response(http::status::service_unavailable,
                    fmt::format("too many searches are waiting; try again in {} seconds",
                                compute_busy_retry_after_s));
  busy.headers.set(http::field::retry_after, std::to_string(compute_busy_retry_after_s));
  return busy;
}

}  // namespace orvane::app
