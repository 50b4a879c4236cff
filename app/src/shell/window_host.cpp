/*
 * Supplies the toolkit-independent part of a host: a default resource directory and two ways to
 * run a coroutine on the shared runtime.
 */
#include "shell/window_host.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>

#include "platform/paths.hpp"

namespace orvane::app {

std::expected<std::filesystem::path, std::string> WindowHost::resource_dir() const {
  if (auto dir = executable_dir()) return *dir;
  return std::unexpected("cannot resolve the executable's directory");
}

void WindowHost::spawn(boost::asio::awaitable<void> task) {
  boost::asio::co_spawn(runtime_, std::move(task), boost::asio::detached);
}

void WindowHost::block_on(boost::asio::awaitable<void> task) {
  // get() also rethrows an exception that escapes the task.
  boost::asio::co_spawn(runtime_, std::move(task), boost::asio::use_future).get();
}

}  // namespace orvane::app
