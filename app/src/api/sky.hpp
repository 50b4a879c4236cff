#pragma once

// The sky endpoints: the latest snapshot as one JSON document, and the live event stream.

#include <chrono>

#include "http/message.hpp"
#include "sky/snapshot_cell.hpp"

namespace orvane::app {

inline constexpr std::chrono::milliseconds STREAM_KEEP_ALIVE{15000};

// GET /api/v1/sky, /api/v1/sky/celestials, /api/v1/sky/satellites: the whole snapshot, keys
// sorted; 503 with an empty body before the first one.
Response get_sky(const Request& request, const SkyReceiver& sky);

// GET /api/v1/sky/stream: one "sky" event per new snapshot (the newest only: a client that
// falls behind skips what it missed), a ":" comment after `keep_alive` of silence.
net::awaitable<void> sky_stream(const Request& request, SkyReceiver rx, ResponseStream& out,
                                std::chrono::milliseconds keep_alive);

}  // namespace orvane::app
