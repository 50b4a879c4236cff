/*
 * Answers requests to read or replace the settings, and passes a change on to what depends on it:
 * the sources of the satellite list and the saved observer. A replacement is parsed and its time
 * zone checked before the store is changed, and the list and the observer follow only once the
 * store has accepted it, so a refused or failed update reaches neither. The observer goes to the
 * store and comes back from it as JSON text.
 */
#include "api/settings.hpp"

#include <fmt/format.h>

#include "api/answers.hpp"
#include "api/observer.hpp"
#include "elements/refresh.hpp"
#include "log/log.hpp"
#include "sky/snapshot.hpp"
#include "time_zones/zone_offsets.hpp"

namespace orvane::app {
namespace {

std::string observer_json(const core::Observer& o) {
  std::string body;
  json::JsonWriter w(body);
  write_observer(w, o);
  return body;
}

}  // namespace

Response get_settings(const Request&, const SettingsStore& store) {
  return json_response(settings_to_json(store.current()));
}

ElementSources element_sources(const Settings& settings) {
  ElementSources sources;
  sources.groups = settings.groups;
  sources.watch = settings.watch;
  if (settings.elements_file)
    sources.file = std::filesystem::path(*settings.elements_file);
  else
    sources.file = elements_file_from_env();
  return sources;
}

Response put_settings(const Request& request, SettingsStore& store, const ObserverCell& observer,
                      TleList& tles) {
  if (auto refused = refuse_json_body(request)) return std::move(*refused);
  auto next = settings_from_json(request.message.body(), store.current());
  if (!next) return error_response({http::status::bad_request, next.error()});
  if (next->time_zone && !is_known_time_zone(*next->time_zone))
    return error_response(
        {http::status::bad_request, "unknown time zone \"" + *next->time_zone + "\""});
  // Worked out before the update, because afterwards the store would already hold the new flag and
  // a switch from off to on could no longer be told from one that was on all along.
  const bool remember_now = next->remember_location && !store.current().remember_location;
  auto stored = store.update(*next);
  if (!stored) {
    log::warn("settings not saved", {{"error", stored.error()}});
    return text_response(http::status::internal_server_error,
                         fmt::format("the settings could not be saved: {}", stored.error()));
  }
  tles.set_sources(element_sources(*next));
  std::optional<std::string> not_saved = std::move(stored->not_saved);
  if (remember_now) {
    // The answer has room for one reason, so one from the update is kept and a failure here is
    // then only logged.
    if (auto failure = remember_observer(store, *observer.load()); failure && !not_saved)
      not_saved = std::move(failure);
  }
  std::string body = settings_to_json(*next);
  if (not_saved) append_not_saved(body, *not_saved);
  return json_response(std::move(body));
}

std::optional<std::string> remember_observer(SettingsStore& store, const core::Observer& observer) {
  auto saved = store.save_observer(observer_json(observer));
  if (saved) return std::nullopt;
  log::warn("observer not saved", {{"error", saved.error()}});
  return fmt::format("the location could not be saved: {}", saved.error());
}

std::optional<core::Observer> restore_observer(SettingsStore& store) {
  const auto text = store.saved_observer();
  if (!text) return std::nullopt;
  // Text that cannot be read gives the caller the same empty result as no saved observer, after
  // the store has been told the reason.
  auto observer = observer_from_json(*text);
  if (!observer) {
    store.set_aside_observer(observer.error().reason);
    return std::nullopt;
  }
  return *observer;
}

}  // namespace orvane::app
