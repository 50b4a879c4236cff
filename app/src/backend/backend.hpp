#pragma once

// run_backend: builds the shared state, starts the background tasks, and serves the HTTP API
// (and the page files) on 127.0.0.1:13742 until the process ends.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "api/app_state.hpp"
#include "api/routes.hpp"
#include "api/sky.hpp"
#include "elements/refresh.hpp"
#include "http/server.hpp"
#include "settings/xdg.hpp"
#include "sky/publisher.hpp"

namespace orvane::app {

inline constexpr unsigned short BACKEND_PORT = 13742;

struct BackendOptions {
  // The page files; no fallback (404 for every non-API path) when absent or not a directory.
  std::optional<std::filesystem::path> frontend_dir;
  // Always 127.0.0.1:13742 in the program; tests bind port 0.
  boost::asio::ip::tcp::endpoint listen_at{boost::asio::ip::address_v4::loopback(), BACKEND_PORT};
  // The TLE refresh task's element service, limits and interval; unset: the service from
  // ORVANE_ELEMENT_SERVICE_BASE (else ELEMENT_SERVICE_BASE), every 21600 s. Tests point it
  // at a local fixture.
  std::optional<RefreshOptions> tle_refresh;
  // Where the user's opt-in memory lives; unset: the XDG folders named by the environment.
  // Tests give folders of their own (or none, and nothing can be kept).
  std::optional<SettingsDirs> settings_dirs;
  // Time limits and the connection cap; tests shorten them.
  ServerLimits server_limits;
  // Called once the listener is bound, with the address it really got.
  std::function<void(const boost::asio::ip::tcp::endpoint&)> on_listening;

  // The live sky. The program keeps the defaults; tests shorten the periods, give a star list
  // of their own instead of the catalogue, or drive the cell themselves.
  SkyPublisherOptions sky;
  std::chrono::milliseconds stream_keep_alive = STREAM_KEEP_ALIVE;
  std::optional<std::vector<core::Star>> stars;
  // Standard magnitudes of their own instead of data/standard_magnitudes.json.
  std::optional<StandardMagnitudes> magnitudes;
  // A gazetteer of their own instead of data/places.tsv.
  std::optional<std::shared_ptr<const Gazetteer>> places;
  bool start_sky_publisher = true;
  // Called once the shared state is assembled, before anything is served.
  std::function<void(const AppState&)> on_state;
};

// Must run as a task of the shared runtime. Does not return once the listener is bound;
// returns (after an error report) when binding fails.
boost::asio::awaitable<void> run_backend(BackendOptions options);
boost::asio::awaitable<void> run_backend(std::optional<std::filesystem::path> frontend_dir);

}  // namespace orvane::app
