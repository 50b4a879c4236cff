#pragma once

// The desktop window host as the shell sees it: one application with one fixed window, an
// event loop, a start-up hook, the resource directory and the shared asynchronous runtime.
// Nothing here names a toolkit, so another platform's web view can be put behind the same
// interface (see gtk/ for the Linux one).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace orvane::app {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;          // loaded as soon as the window exists
  std::string home_origin;  // the only origin the window may show, "http://localhost:13742"
  int width = 0;            // initial inner size, logical pixels
  int height = 0;
  int min_width = 0;  // minimum inner size; there is no maximum
  int min_height = 0;
  bool resizable = true;
  bool decorated = true;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-domain, also the desktop entry's name
  std::string icon_name;   // themed icon; the file <resource dir>/<icon_name>.svg is tried first
  WindowConfig window;     // the application has exactly one window
};

class WindowHost;

// Called once on the window thread, after the window has been created and has begun loading.
using SetupHook = std::function<std::expected<void, std::string>(WindowHost&)>;

class WindowHost {
 public:
  // `runtime` is the shared multi-threaded runtime the backend and the probe run on.
  explicit WindowHost(boost::asio::any_io_executor runtime) : runtime_(std::move(runtime)) {}
  virtual ~WindowHost() = default;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Creates the window, calls `on_setup` once, then dispatches window events until the last
  // window closes. An error means the loop could not run at all (or the hook failed).
  virtual std::expected<void, std::string> run(const SetupHook& on_setup) = 0;

  // The directory holding the program's files (the executable's own directory by default).
  virtual std::expected<std::filesystem::path, std::string> resource_dir() const;

  // The shared multi-threaded runtime: `spawn` runs a task there without waiting (nobody
  // learns of its end), `block_on` waits on the calling thread until the task has finished.
  void spawn(boost::asio::awaitable<void> task);
  void block_on(boost::asio::awaitable<void> task);

 private:
  boost::asio::any_io_executor runtime_;
};

}  // namespace orvane::app
