#pragma once

#include <boost/asio/awaitable.hpp>

#include "backend/app_state.hpp"
#include "backend/http.hpp"

namespace orvane::app {

// POST /api/v1/tle/refresh: {"tle_count":n}, the entries in the list now. Ignores any body,
// starts no download and does not shorten the refresh task's wait; holds the read lock only
// to count.
net::awaitable<Response> post_tle_refresh(const Request& request, AppState state);

}  // namespace orvane::app
