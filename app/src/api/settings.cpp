#include "api/settings.hpp"

#include <fmt/format.h>

#include "api/observer.hpp"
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

Response put_settings(const Request& request, SettingsStore& store, const ObserverCell& observer) {
  if (auto refused = refuse_json_body(request)) return std::move(*refused);
  auto next = settings_from_json(request.message.body(), store.current());
  if (!next) return error_response({http::status::bad_request, next.error()});
  if (next->time_zone && !is_known_time_zone(*next->time_zone))
    return error_response(
        {http::status::bad_request, "unknown time zone \"" + *next->time_zone + "\""});
  const bool remember_now = next->remember_location && !store.current().remember_location;
  if (auto stored = store.update(*next); !stored) {
    log::warn("settings not saved", {{"error", stored.error()}});
    return text_response(http::status::internal_server_error,
                         fmt::format("the settings could not be saved: {}", stored.error()));
  }
  if (remember_now) remember_observer(store, *observer.load());
  return json_response(settings_to_json(*next));
}

void remember_observer(SettingsStore& store, const core::Observer& observer) {
  if (auto saved = store.save_observer(observer_json(observer)); !saved)
    log::warn("observer not saved", {{"error", saved.error()}});
}

std::optional<core::Observer> restore_observer(SettingsStore& store) {
  const auto text = store.saved_observer();
  if (!text) return std::nullopt;
  auto observer = observer_from_json(*text);
  if (!observer) {
    store.set_aside_observer(observer.error().reason);
    return std::nullopt;
  }
  return *observer;
}

}  // namespace orvane::app
