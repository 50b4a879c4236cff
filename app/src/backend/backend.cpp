#include "backend/backend.hpp"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "backend/handlers.hpp"
#include "backend/passes.hpp"
#include "backend/server.hpp"
#include "backend/static_files.hpp"
#include "catalog/star_catalog.hpp"
#include "log/log.hpp"
#include "tle/refresh.hpp"
#include "tle/refresh_endpoint.hpp"

template <>
struct fmt::formatter<boost::asio::ip::tcp::endpoint> : fmt::ostream_formatter {};

namespace orvane::app {

using net::ip::tcp;

Router build_api_router(std::chrono::milliseconds stream_keep_alive) {
  Router api;
  api.get("/v1/health", get_health);
  api.get("/v1/observer", get_observer);
  api.put("/v1/observer", put_observer);
  api.get("/v1/sky", get_sky);
  api.get("/v1/sky/celestials", get_sky);
  api.get("/v1/sky/satellites", get_sky);
  api.get_stream("/v1/sky/stream",
                 [stream_keep_alive](const Request& r, AppState s, ResponseStream& out) {
                   return sky_stream(r, std::move(s), out, stream_keep_alive);
                 });
  api.post("/v1/tle/refresh", post_tle_refresh);
  api.get("/v1/passes/:name", AsyncHandler(get_passes<AppState>));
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

  // 2. The star catalogue, read inline (a missing one is an empty list), shared read-only.
  //    (Plain statements: g++ 12 mishandles temporaries of a conditional inside a coroutine.)
  std::shared_ptr<const std::vector<core::Star>> stars;
  if (options.stars) {
    stars = std::make_shared<const std::vector<core::Star>>(std::move(*options.stars));
  } else {
    stars = std::make_shared<const std::vector<core::Star>>(load_star_catalog());
  }

  // 3. The TLE list: empty, behind its fair async reader-writer lock.
  // 4. The TLE refresh task, detached, with a handle to the list; nobody waits for it.
  TleListHandle tles = start_tle_refresh(executor, options.tle_refresh);

  // 5. The latest-snapshot cell, empty: sky_tx and sky_rx.
  //    (No structured binding: g++ 12 mis-places them in coroutine frames.)
  std::pair<SkySender, SkyReceiver> cell = SnapshotCell::create();

  // 6. The shared state.
  AppState state{.observer = std::move(observer),
                 .stars = std::move(stars),
                 .tles = std::move(tles),
                 .sky_tx = std::move(cell.first),
                 .sky_rx = std::move(cell.second)};
  if (options.on_state) options.on_state(state);

  // 7. The sky publisher, detached, with its own copy of the state.
  if (options.start_sky_publisher) {
    net::co_spawn(executor, run_sky_publisher(state, options.sky), net::detached);
  }

  // 8. The API under "/api".
  auto server = std::make_shared<Server>();
  server->router.nest("/api", build_api_router(options.stream_keep_alive));
  server->state = state;

  // 9. The page files as the fallback for every other path.
  if (options.frontend_dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(*options.frontend_dir, ec)) {
      log::info("serving frontend", {{"path", options.frontend_dir->string()}});
      server->router.fallback([files = StaticFiles(*options.frontend_dir)](
                                  const Request& r, const AppState&) { return files(r); });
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
