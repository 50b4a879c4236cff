#pragma once

// The Linux window host: GTK 3 with a WebKitGTK 4.1 web view. Only this directory includes
// the toolkit's headers.

#include <memory>

#include "shell/window_host.hpp"

namespace orvane::app {

// Opens the display and routes GLib's log records into our sink. Fails, with a reason that
// names the missing piece, when there is no display to open.
std::expected<std::unique_ptr<WindowHost>, std::string> make_gtk_window_host(
    const AppConfig& config, boost::asio::any_io_executor runtime);

}  // namespace orvane::app
