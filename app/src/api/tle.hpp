#pragma once

#include <boost/asio/awaitable.hpp>

#include "http/message.hpp"
#include "tle/tle_list.hpp"

namespace orvane::app {

// POST /api/v1/tle/refresh: {"tle_count":n}, the entries in the list now. Ignores any body,
// starts no download and does not shorten the refresh task's wait; holds the read lock only
// to count.
net::awaitable<Response> post_tle_refresh(const Request& request, TleListHandle tles);

}  // namespace orvane::app
