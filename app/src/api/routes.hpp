#pragma once

// The API's route table.

#include <chrono>

#include "api/app_state.hpp"
#include "api/sky.hpp"
#include "http/router.hpp"

namespace orvane::app {

// Every API route, under no prefix (the backend nests them under "/api"). Each handler
// captures the parts of `state` it works from.
Router build_api_router(const AppState& state,
                        std::chrono::milliseconds stream_keep_alive = STREAM_KEEP_ALIVE);

}  // namespace orvane::app
