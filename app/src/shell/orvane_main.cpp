// The desktop program: a window showing the page that the backend, started in the same
// process, serves on 127.0.0.1:13742.

#include <cstdio>
#include <cstdlib>

#include "log/log.hpp"
#include "platform/limits.hpp"
#include "shell/gtk/gtk_window_host.hpp"
#include "shell/shell.hpp"

namespace {

// The backend's tasks and any open event stream are still running on the runtime's threads;
// ending here, without running destructors under them, is what makes closing the window quick.
[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

int main() {
  if (!orvane::log::init_logging(orvane::log::entry_directive)) {
    std::fputs("Unable to install global subscriber\n", stderr);
    end_process(EXIT_FAILURE);
  }
  if (auto limit = orvane::app::raise_descriptor_limit(); !limit)
    orvane::log::warn("could not raise the open-file limit", {{"error", limit.error()}});
  if (auto ran = orvane::app::run_app(orvane::app::make_gtk_window_host); !ran) {
    std::fprintf(stderr, "orvane: %s\n", ran.error().c_str());
    end_process(EXIT_FAILURE);
  }
  end_process(EXIT_SUCCESS);
}
