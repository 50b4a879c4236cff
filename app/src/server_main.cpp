// orvane-server: the backend without a window, for headless machines and end-to-end tests.
// Serves 127.0.0.1:13742 with the "static" directory beside the executable until SIGINT or
// SIGTERM, then exits 0. Its only arguments are --help and --version.

#include <fmt/format.h>
#include <signal.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <span>
#include <string_view>
#include <thread>

#include "backend/backend.hpp"
#include "catalog/star_catalog.hpp"
#include "concurrency/runtime.hpp"
#include "elements/fetch.hpp"
#include "elements/refresh.hpp"
#include "log/log.hpp"
#include "orvane/version.hpp"
#include "platform/limits.hpp"
#include "platform/memory.hpp"
#include "platform/paths.hpp"

namespace {

constexpr std::string_view usage_line = "usage: orvane-server [--help | --version]";

// The placeholders take the arguments strictly in order, and {:<28} pads each name so that the
// descriptions line up. Most arguments are text, so two of them swapped would still compile and
// print the wrong line.
std::string help_text() {
  using namespace orvane;
  return fmt::format(
      "Usage: orvane-server [--help | --version]\n"
      "\n"
      "Serves the Orvane sky map, its page and its HTTP API, on http://127.0.0.1:{}/\n"
      "(this computer only) until stopped with SIGINT or SIGTERM. The log goes to\n"
      "standard error.\n"
      "\n"
      "Options:\n"
      "  --help     show this text and exit\n"
      "  --version  show the version and exit\n"
      "\n"
      "Environment:\n"
      "  {:<28} the star catalogue file (else {} beside\n"
      "  {:<28} the program, then ./{})\n"
      "  {:<28} base address of the satellite element service\n"
      "  {:<28} (else {})\n"
      "  {:<28} seconds before the first retry after a network\n"
      "  {:<28} failure, 1 to 3600 (else 60)\n"
      "  {:<28} a local file of satellite element sets (TLE or\n"
      "  {:<28} OMM), read again when it changes\n"
      "  {:<28} log filter, e.g. \"warn\" or \"info,orvane_app=debug\"\n"
      "  {:<28} (else {})\n"
      "  {:<28} when not empty: log lines without colours\n"
      "  {:<28} the version the health endpoint reports (else {})\n"
      "  {:<28} where settings the user turns on are kept\n"
      "  {:<28} (else ~/.config; nothing is written while all are off)\n"
      "  {:<28} where kept satellite data goes (else ~/.cache)\n"
      "\n"
      "See orvane-server(1).\n",
      app::BACKEND_PORT, app::star_catalog_env, app::star_catalog_relative_path, "",
      app::star_catalog_relative_path, app::ELEMENT_SERVICE_ENV, "", app::ELEMENT_SERVICE_BASE,
      app::ELEMENT_RETRY_ENV, "", app::ELEMENTS_FILE_ENV, "", log::directive_env, "",
      log::entry_directive, "NO_COLOR", "APP_VERSION", program_version, "XDG_CONFIG_HOME", "",
      "XDG_CACHE_HOME");
}

// Writes to standard output; a failed write (a closed pipe, a full disk) is exit status 1.
int answer(std::string_view text) {
  // Output to stdout is buffered, so a full disk or closed pipe may show only at the flush; ferror
  // also catches an error from the fwrite itself, whose result is not looked at.
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("orvane-server: cannot write to standard output\n", stderr);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvane;
  const std::span<char*> args(argv + 1, argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
  if (!args.empty()) {
    const std::string_view first = args[0];
    if (args.size() == 1 && first == "--help") return answer(help_text());
    if (args.size() == 1 && first == "--version")
      return answer(fmt::format("orvane-server {}\n", program_version));
    const auto unknown = std::ranges::find_if(
        args, [](std::string_view a) { return a != "--help" && a != "--version"; });
    if (unknown != args.end())
      fmt::print(stderr, "orvane-server: unknown option '{}'\n", *unknown);
    else
      fmt::print(stderr, "orvane-server: --help and --version stand alone\n");
    fmt::print(stderr, "{}\n", usage_line);
    return 2;
  }

  if (!log::init_logging(log::entry_directive)) {
    std::fputs("Unable to install global subscriber\n", stderr);
    return 1;
  }

  app::tune_allocator();
  if (auto limit = app::raise_descriptor_limit(); !limit)
    log::warn("could not raise the open-file limit", {{"error", limit.error()}});
  // The stop signals are taken by this thread alone, waiting for them below: every thread
  // started from here on inherits the mask. A handler run by the runtime would never run with
  // its threads all stuck.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  app::Runtime runtime;

  std::optional<std::filesystem::path> frontend_dir;
  if (const auto dir = app::executable_dir()) frontend_dir = *dir / "static";
  boost::asio::co_spawn(runtime.executor(), app::run_backend(std::move(frontend_dir)),
                        boost::asio::detached);

  int received = 0;
  while (sigwait(&stop_signals, &received) != 0) {
  }
  // Whatever a thread is stuck in (an open() that waits on a FIFO, a download that does not
  // answer), the process ends within 2 s of the signal: the orderly stop gets most of it.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    constexpr std::string_view note = "orvane-server: the stop took too long, ending now\n";
    std::fwrite(note.data(), 1, note.size(), stderr);
    std::fflush(stderr);
    std::_Exit(0);
  }).detach();
  runtime.stop();
  return 0;
}
