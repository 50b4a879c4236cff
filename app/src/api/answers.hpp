#pragma once

// The answers several endpoints give alike, so each reads the same wherever it comes from.

#include <optional>
#include <string_view>

#include "http/message.hpp"

namespace orvane::app {

// 404 {"error":"'NAME' not found"}: no satellite of the TLE list goes by `name`.
Response not_found_response(std::string_view name);

// 500 "cannot read the clock: REASON" (the system clock reads before 1970, say).
Response clock_failure_response(std::string_view reason);

// A JSON body the API reads must say so (415) and stay within max_request_body_bytes (413);
// the refusal, or nothing when the body may be read.
std::optional<Response> refuse_json_body(const Request& request);

}  // namespace orvane::app
