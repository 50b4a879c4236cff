#include "shell/window_host.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>

#include <system_error>

namespace orvane::app {

std::expected<std::filesystem::path, std::string> executable_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot resolve the executable's path: " + ec.message());
  return exe.parent_path();
}

std::expected<std::filesystem::path, std::string> WindowHost::resource_dir() const { return executable_dir(); }

void WindowHost::spawn(boost::asio::awaitable<void> task) {
  boost::asio::co_spawn(runtime_, std::move(task), boost::asio::detached);
}

void WindowHost::block_on(boost::asio::awaitable<void> task) {
  boost::asio::co_spawn(runtime_, std::move(task), boost::asio::use_future).get();
}

}  // namespace orvane::app
