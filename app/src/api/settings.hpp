#pragma once

// GET/PUT /api/v1/settings and the glue between the settings and the observer: the saved
// observer is restored at start-up and kept up to date while remember_location is on.

#include <optional>

#include "elements/tle_list.hpp"
#include "http/message.hpp"
#include "orvane/core/observer.hpp"
#include "settings/store.hpp"
#include "sky/publisher.hpp"

namespace orvane::app {

// GET /api/v1/settings: the current settings.
Response get_settings(const Request& request, const SettingsStore& store);

// PUT /api/v1/settings: a complete settings object (400 naming the member at fault). Turning
// remember_location on saves the observer in use at once. A settings file that cannot be
// written is answered 500 with the reason, and nothing changes. When the settings took effect
// but a file that follows them could not be written or removed, the answer is still 200 and
// carries "saved": false with the reason (see append_not_saved).
// The element sources chosen take effect at the refresh task's next check.
Response put_settings(const Request& request, SettingsStore& store, const ObserverCell& observer,
                      TleList& tles);

// What the satellite list is made of under these settings: their groups and watched numbers,
// and their element file, else the one ORVANE_ELEMENTS_FILE names.
ElementSources element_sources(const Settings& settings);

// After a successful PUT /api/v1/observer: saved when remember_location is on. A failure to
// save is logged and does not undo the change; its reason comes back for the answer.
std::optional<std::string> remember_observer(SettingsStore& store, const core::Observer& observer);

// The saved observer, when remember_location is on and a valid one was saved; a saved file
// that does not read as an observer is logged and set aside.
std::optional<core::Observer> restore_observer(SettingsStore& store);

}  // namespace orvane::app
