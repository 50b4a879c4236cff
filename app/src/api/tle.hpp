#pragma once

#include <boost/asio/awaitable.hpp>

#include "elements/satcat.hpp"
#include "elements/tle_list.hpp"
#include "elements/transmitters.hpp"
#include "http/message.hpp"

namespace orvane::app {

// POST /api/v1/tle/refresh: {"tle_count":n}, the entries in the list now. Ignores any body,
// starts no download and does not shorten the refresh task's wait; holds the read lock only
// to count.
net::awaitable<Response> post_tle_refresh(const Request& request, TleListHandle tles);

// GET /api/v1/tle/status: where the list came from and how the refresh task is doing, as
// {"source","count","format","downloaded_utc","last_attempt_utc","last_error","refused",
// "next_attempt_utc","satcat_error","sources"} (times in RFC 3339, null when there is none yet);
// "sources" holds one
// {"kind","name","count","last_attempt_utc","last_success_utc","error","not_found"} per group,
// watched number and file, in the order chosen.
// With `transmitters`, a failed transmitter download adds "transmitters_error" at the end.
Response get_tle_status(const Request& request, const TleList& tles, const SatcatCell& satcat,
                        const TransmitterCell* transmitters = nullptr);

}  // namespace orvane::app
