#pragma once

// The backend's own endpoints (health, observer) and the observer's JSON forms, which the
// snapshot and stream writers reuse.

#include <expected>
#include <string_view>

#include "backend/app_state.hpp"
#include "backend/http.hpp"
#include "json/writer.hpp"
#include "orvane/core/observer.hpp"

namespace orvane::app {

inline constexpr std::string_view default_app_version = "0.1.0";

// {"name":..,"latitude_deg":..,"longitude_deg":..,"elevation_m":..}: field order.
void write_observer(json::JsonWriter& w, const core::Observer& observer);
// The same members with the keys in byte order, for the generic (sorted) documents.
void write_observer_sorted(json::JsonWriter& w, const core::Observer& observer);

// Limits of an observer sent by PUT.
inline constexpr std::size_t max_observer_name_chars = 100;
inline constexpr double min_elevation_m = -500.0;
inline constexpr double max_elevation_m = 9000.0;

// Reads the PUT body; the error names the member at fault (400).
std::expected<core::Observer, HttpError> observer_from_json(std::string_view body);

// GET /api/v1/health: {"service":"orvane-app","status":"ok","version":APP_VERSION or 0.1.0}.
Response get_health(const Request& request, const AppState& state);
// GET /api/v1/observer.
Response get_observer(const Request& request, const AppState& state);
// PUT /api/v1/observer: validates, stores, answers the stored observer. Nothing changes on
// any error.
Response put_observer(const Request& request, const AppState& state);

}  // namespace orvane::app
