/*
 * Finds the running executable through the /proc/self/exe link, as Linux provides it; a failed
 * read gives nullopt instead of an exception.
 */
#include "platform/paths.hpp"

namespace orvane::app {

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

std::optional<std::filesystem::path> executable_dir() {
  const auto exe = executable_path();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path();
}

}  // namespace orvane::app
