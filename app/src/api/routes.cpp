/*
 * Builds the table that leads each API path and method to its handler. The handlers are lambdas
 * holding their own copies of what they use from the state, so they do not refer back to the
 * AppState passed in, while the copied pointers still lead to the same shared objects. Where two
 * patterns fit one path, the earlier registration wins, so the order of the calls matters.
 */
#include "api/routes.hpp"

#include "api/calendar.hpp"
#include "api/ground_track.hpp"
#include "api/night.hpp"
#include "api/observer.hpp"
#include "api/passes.hpp"
#include "api/places.hpp"
#include "api/radio.hpp"
#include "api/satellites.hpp"
#include "api/settings.hpp"
#include "api/sightings.hpp"
#include "api/sky_at.hpp"
#include "api/sky_figures.hpp"
#include "api/subpoints.hpp"
#include "api/time_zone.hpp"
#include "api/tle.hpp"
#include "api/tonight.hpp"
#include "api/transits.hpp"

namespace orvane::app {

Router build_api_router(const AppState& state, std::chrono::milliseconds stream_keep_alive) {
  Router api;
  api.get("/v1/health", get_health);
  api.get("/v1/observer",
          [observer = state.observer](const Request& r) { return get_observer(r, *observer); });
  // The callback lets put_observer have the new observer remembered in the settings without being
  // handed the settings store itself.
  api.put("/v1/observer", [observer = state.observer, settings = state.settings](const Request& r) {
    return put_observer(r, *observer,
                        [&](const core::Observer& o) { return remember_observer(*settings, o); });
  });
  api.get("/v1/places",
          [places = state.places](const Request& r) { return get_places(r, *places); });
  api.get("/v1/places/nearest",
          [places = state.places](const Request& r) { return get_nearest_place(r, *places); });
  api.get("/v1/time_zone", get_time_zone);
  api.get("/v1/settings",
          [settings = state.settings](const Request& r) { return get_settings(r, *settings); });
  api.put("/v1/settings",
          [settings = state.settings, observer = state.observer, tles = state.tles](
              const Request& r) { return put_settings(r, *settings, *observer, *tles); });
  // One handler serves the three paths below, so only the request can tell them apart.
  const auto sky = [rx = state.sky_rx](const Request& r) { return get_sky(r, rx); };
  api.get("/v1/sky", sky);
  api.get("/v1/sky/celestials", sky);
  api.get("/v1/sky/satellites", sky);
  // The type given to get_search selects which search is run; the call is otherwise the same for
  // each route that uses it.
  api.get("/v1/sky/at", [state](const Request& r) { return get_search<SkyAtRoute>(r, state); });
  api.get("/v1/night", [state](const Request& r) { return get_night(r, state); });
  api.get("/v1/sky/constellations",
          [observer = state.observer, figures = state.constellations](const Request& r) {
            return get_constellations(r, *observer, *figures);
          });
  api.get("/v1/sky/sun",
          [observer = state.observer](const Request& r) { return get_sun(r, *observer); });
  // Each stream subscribes with its own copy of the receiver, so it starts from the newest
  // snapshot.
  api.get_stream("/v1/sky/stream",
                 [rx = state.sky_rx, stream_keep_alive](const Request& r, ResponseStream& out) {
                   return sky_stream(r, rx, out, stream_keep_alive);
                 });
  api.post("/v1/tle/refresh",
           [tles = state.tles](const Request& r) { return post_tle_refresh(r, tles); });
  // The transmitter list can be absent, so it is passed as a plain pointer that may be null,
  // unlike the two dereferenced beside it.
  api.get("/v1/tle/status",
          [tles = state.tles, satcat = state.satcat, transmitters = state.transmitters](
              const Request& r) { return get_tle_status(r, *tles, *satcat, transmitters.get()); });
  api.get("/v1/passes/:name",
          [state](const Request& r) { return get_search<PassRoute>(r, state); });
  // The calendar files first: "/v1/sightings/ISS.ics" would match ":name" too.
  api.get("/v1/sightings/:name.ics",
          [state](const Request& r) { return get_search<SightingCalendarRoute>(r, state); });
  api.get("/v1/sightings.ics",
          [state](const Request& r) { return get_search<TonightCalendarRoute>(r, state); });
  // Must stay ahead of "/v1/transits/:name" for the same reason: "/v1/transits/ISS.ics" has to
  // arrive here with the name "ISS", not there with "ISS.ics".
  api.get("/v1/transits/:name.ics",
          [state](const Request& r) { return get_search<TransitCalendarRoute>(r, state); });
  api.get("/v1/transits.ics",
          [state](const Request& r) { return get_search<AllTransitsCalendarRoute>(r, state); });
  api.get("/v1/sightings/:name",
          [state](const Request& r) { return get_search<SightingRoute>(r, state); });
  api.get("/v1/sightings",
          [state](const Request& r) { return get_search<TonightRoute>(r, state); });
  api.get("/v1/satellites", [state](const Request& r) { return get_satellites(r, state); });
  api.get("/v1/transits/:name",
          [state](const Request& r) { return get_search<TransitRoute>(r, state); });
  api.get("/v1/transits",
          [state](const Request& r) { return get_search<AllTransitsRoute>(r, state); });
  api.get("/v1/ground_track/:name",
          [state](const Request& r) { return get_search<GroundTrackRoute>(r, state); });
  // The propagators are created once, when the table is built, and the lambda keeps them, so all
  // requests to this route share one object. A second router would get its own.
  api.get("/v1/subpoints",
          [tles = state.tles, propagators = std::make_shared<SubpointPropagators>()](
              const Request& r) { return get_subpoints(r, tles, propagators); });
  // get_radio and put_track are coroutines: each copies `state` into its own frame but keeps `r`
  // as a reference, so the request has to outlive the awaitable returned here.
  api.get("/v1/radio/:name", [state](const Request& r) { return get_radio(r, state); });
  // The three methods on this path act on one tracker, since each copy of the state points to the
  // same one. DELETE and GET return their response directly instead of an awaitable.
  api.put("/v1/track", [state](const Request& r) { return put_track(r, state); });
  api.delete_("/v1/track", [state](const Request& r) { return delete_track(r, state); });
  api.get("/v1/track", [state](const Request& r) { return get_track(r, state); });
  return api;
}

}  // namespace orvane::app
