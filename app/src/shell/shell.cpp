/*
 * Holds the fixed configuration and the start-up sequence. run_app creates the host on a
 * process-wide runtime and gives it a hook; the hook spawns the backend and then blocks the window
 * thread on the readiness probe. The spawn has to come first, because the probe waits for an
 * answer from that backend.
 */
#include "shell/shell.hpp"

#include "backend/backend.hpp"
#include "concurrency/runtime.hpp"
#include "log/log.hpp"

namespace orvane::app {

AppConfig app_config() {
  // home_origin repeats the scheme, host and port of WINDOW_URL, so a new port has to be entered
  // in both.
  return AppConfig{
      .product_name = "Orvane",
      .version = "0.2.8",
      .identifier = "org.orvane.Orvane",
      .icon_name = "orvane",
      .window =
          WindowConfig{
              .label = "main",
              .title = "Orvane",
              .url = std::string(WINDOW_URL),
              .home_origin = "http://localhost:13742",
              .width = 1400,
              .height = 900,
              .min_width = 900,
              .min_height = 600,
              .resizable = true,
              .decorated = true,
          },
  };
}

std::expected<void, std::string> on_setup(WindowHost& host, const BackendLauncher& backend,
                                          const ProbeOptions& probe) {
  std::optional<std::filesystem::path> frontend_dir;
  if (auto dir = host.resource_dir()) frontend_dir = *dir / "static";
  host.spawn(backend(frontend_dir));
  // The options are passed by value and not captured, so the coroutine frame owns them and needs
  // neither the closure nor the caller's reference.
  host.block_on([](ProbeOptions options) -> boost::asio::awaitable<void> {
    co_await wait_for_backend(std::move(options));
  }(probe));
  return {};
}

std::expected<void, std::string> on_setup(WindowHost& host) {
  return on_setup(host, [](std::optional<std::filesystem::path> frontend_dir) {
    return run_backend(std::move(frontend_dir));
  });
}

std::expected<void, std::string> run_app(const HostFactory& make_host) {
  (void)log::init_logging(log::run_app_directive);
  // Created on first use and never stopped: the backend's tasks end with the process, and
  // joining worker threads that serve an open event stream could keep a closed window's
  // process alive.
  static Runtime* const runtime = new Runtime();
  auto host = make_host(app_config(), runtime->executor());
  if (!host) return std::unexpected(host.error());
  return (*host)->run([](WindowHost& h) { return on_setup(h); });
}

}  // namespace orvane::app
