#pragma once

// The backend's own endpoints: health, and the observer with its validation.

#include <expected>
#include <functional>
#include <optional>
#include <string>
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
// Keeps a stored observer on disk when the user asked for that; the reason when it could not.
using SaveObserver = std::function<std::optional<std::string>(const core::Observer&)>;

// PUT /api/v1/observer: validates, stores, answers the stored observer. Nothing changes on
// any error. The observer is in use even when `save` fails: the answer is then still 200, with
// "saved": false and the reason after the observer's members.
Response put_observer(const Request& request, ObserverCell& observer,
                      const SaveObserver& save = {});

// Closes a JSON object answer with "saved": false and the reason a file the user asked us to
// keep could not be written. Only a failed save adds anything, so a successful answer stays
// exactly as it was.
void append_not_saved(std::string& json_object, std::string_view reason);

}  // namespace orvane::app
