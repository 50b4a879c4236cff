#pragma once

// The backend's own endpoints: health, and the observer with its validation.

#include <expected>
#include <optional>
#include <string_view>

#include "http/message.hpp"
#include "json/writer.hpp"
#include "orvane/core/observer.hpp"
#include "orvane/version.hpp"
#include "sky/publisher.hpp"

namespace orvane::app {

// The health answer's version when APP_VERSION does not give one.
inline constexpr std::string_view default_app_version = program_version;

// Limits of an observer sent by PUT.
inline constexpr std::size_t max_observer_name_chars = 100;
inline constexpr double min_elevation_m = -500.0;
inline constexpr double max_elevation_m = 9000.0;

// Reads the PUT body; the error names the member at fault (400).
std::expected<core::Observer, HttpError> observer_from_json(std::string_view body);

// GET /api/v1/health: {"service":"orvane-app","status":"ok","version":APP_VERSION or ours}.
Response get_health(const Request& request);
// GET /api/v1/observer.
Response get_observer(const Request& request, const ObserverCell& observer);
// PUT /api/v1/observer: validates, stores, answers the stored observer. Nothing changes on
// any error.
Response put_observer(const Request& request, ObserverCell& observer);

}  // namespace orvane::app
