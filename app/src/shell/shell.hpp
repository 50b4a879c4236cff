#pragma once

// The desktop program's own steps: its fixed configuration, the start-up hook that starts the
// backend and waits for it, and the application entry.

#include <boost/asio/any_io_executor.hpp>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/probe.hpp"
#include "shell/window_host.hpp"

namespace orvane::app {

inline constexpr std::string_view WINDOW_URL = "http://localhost:13742/";

// The one window and the application description; nothing here is read from outside.
AppConfig app_config();

// Starts the backend with the page directory; started once and never awaited.
using BackendLauncher =
    std::function<boost::asio::awaitable<void>(std::optional<std::filesystem::path> frontend_dir)>;

// The start-up hook: frontend_dir = <resource dir>/static (absent when the resource directory
// cannot be resolved), the backend spawned detached on the shared runtime, then the window
// thread blocked on the readiness probe. Always succeeds; the program goes on either way.
std::expected<void, std::string> on_setup(WindowHost& host, const BackendLauncher& backend,
                                          const ProbeOptions& probe = {});
// The same with the real backend.
std::expected<void, std::string> on_setup(WindowHost& host);

using HostFactory = std::function<std::expected<std::unique_ptr<WindowHost>, std::string>(
    const AppConfig&, boost::asio::any_io_executor runtime)>;

// Installs logging unless a sink exists already (failures ignored), builds the application
// on the host `make_host` gives, runs it and returns when the last window has closed. An error
// means the host could not be built or run.
std::expected<void, std::string> run_app(const HostFactory& make_host);

}  // namespace orvane::app
