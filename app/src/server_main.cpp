// orvane-server: the backend without a window, for headless machines and end-to-end tests.
// Serves 127.0.0.1:13742 with the "static" directory beside the executable until SIGINT or
// SIGTERM, then exits 0.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <future>

#include "backend/backend.hpp"
#include "concurrency/runtime.hpp"
#include "log/log.hpp"
#include "platform/limits.hpp"
#include "platform/memory.hpp"
#include "platform/paths.hpp"

int main() {
  using namespace orvane;
  if (!log::init_logging(log::entry_directive)) {
    std::fputs("Unable to install global subscriber\n", stderr);
    return 1;
  }

  app::tune_allocator();
  if (auto limit = app::raise_descriptor_limit(); !limit)
    log::warn("could not raise the open-file limit", {{"error", limit.error()}});
  app::Runtime runtime;
  std::promise<void> stop;
  boost::asio::signal_set signals(runtime.context(), SIGINT, SIGTERM);
  signals.async_wait([&stop](const boost::system::error_code&, int) { stop.set_value(); });

  std::optional<std::filesystem::path> frontend_dir;
  if (const auto dir = app::executable_dir()) frontend_dir = *dir / "static";
  boost::asio::co_spawn(runtime.executor(), app::run_backend(std::move(frontend_dir)),
                        boost::asio::detached);

  stop.get_future().wait();
  runtime.stop();
  return 0;
}
