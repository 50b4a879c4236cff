#include "backend/backend.hpp"

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>
#include <fmt/ostream.h>

#include "backend/handlers.hpp"
#include "backend/passes.hpp"
#include "backend/server.hpp"
#include "backend/static_files.hpp"
#include "log/log.hpp"
#include "tle/refresh.hpp"
#include "tle/refresh_endpoint.hpp"

template <>
struct fmt::formatter<boost::asio::ip::tcp::endpoint> : fmt::ostream_formatter {};

namespace orvane::app {

using net::ip::tcp;

Router build_api_router() {
  Router api;
  api.get("/v1/health", get_health);
  api.get("/v1/observer", get_observer);
  api.put("/v1/observer", put_observer);
  api.post("/v1/tle/refresh", post_tle_refresh);
  api.get("/v1/passes/:name", AsyncHandler(get_passes<AppState>));
  // The live sky adds here: "/v1/sky", "/v1/sky/celestials", "/v1/sky/satellites",
  // get_stream("/v1/sky/stream").
  return api;
}

net::awaitable<void> run_backend(std::optional<std::filesystem::path> frontend_dir) {
  BackendOptions options;
  options.frontend_dir = std::move(frontend_dir);
  co_await run_backend(std::move(options));
}

net::awaitable<void> run_backend(BackendOptions options) {
  const auto executor = co_await net::this_coro::executor;

  // 1. The built-in observer.
  auto observer = std::make_shared<ObserverCell>(core::default_observer());

  // 2. Star catalogue: load_star_catalog, wrapped in shared_ptr<const std::vector<core::Star>>.
  //    (Plugged in with the live sky.)

  // 3. The TLE list: empty, behind its fair async reader-writer lock.
  // 4. The TLE refresh task, detached, with a handle to the list; nobody waits for it.
  TleListHandle tles = start_tle_refresh(executor, options.tle_refresh);

  // 5. The latest-snapshot cell, empty: sky_tx and sky_rx. (Live sky.)

  // 6. The shared state.
  AppState state{.observer = std::move(observer), .tles = std::move(tles)};

  // 7. The sky publisher, detached, with its own copy of the state. (Live sky.)

  // 8. The API under "/api".
  auto server = std::make_shared<Server>();
  server->router.nest("/api", build_api_router());
  server->state = state;

  // 9. The page files as the fallback for every other path.
  if (options.frontend_dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(*options.frontend_dir, ec)) {
      log::info("serving frontend", {{"path", options.frontend_dir->string()}});
      server->router.fallback(
          [files = StaticFiles(*options.frontend_dir)](const Request& r, const AppState&) { return files(r); });
    }
  }

  // 10. The request-logging layer wraps every answer, in serve_connection.

  // 11. Announced before binding, so the line is there even when the bind fails.
  log::info("embedded backend listening", {{"addr", fmt::format("{}", options.listen_at)}});

  // 12. Bind.
  tcp::acceptor acceptor(executor);
  beast::error_code ec;
  acceptor.open(options.listen_at.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(options.listen_at, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    log::error(fmt::format("bind: {}", ec.message()));
    co_return;
  }
  const tcp::endpoint bound = acceptor.local_endpoint(ec);
  server->port = bound.port();
  if (options.on_listening) options.on_listening(bound);

  // 13. Serve, each connection as its own task.
  std::shared_ptr<const Server> serving = std::move(server);
  co_await accept_loop(acceptor, serving);
  log::error("serve: the listener closed");
}

}  // namespace orvane::app
