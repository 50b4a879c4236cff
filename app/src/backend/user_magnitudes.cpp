/*
 * Reads the user's magnitude table from the config folder; every path that yields no text ends in
 * an empty table.
 */
#include "backend/user_magnitudes.hpp"

#include "log/log.hpp"
#include "settings/atomic_file.hpp"

namespace orvane::app {

StandardMagnitudes load_user_standard_magnitudes(
    const std::optional<std::filesystem::path>& config_dir) {
  if (!config_dir) return {};
  const std::filesystem::path path = *config_dir / user_standard_magnitudes_file_name;
  const auto text = read_whole_file(path, max_user_magnitudes_bytes);
  if (!text) {
    log::warn("standard magnitudes refused", {{"path", path.string()}, {"reason", text.error()}});
    return {};
  }
  // The read succeeded but found no file, which is ordinary, so nothing is logged.
  if (!*text) return {};
  return user_standard_magnitudes_from_text(**text, path);
}

}  // namespace orvane::app
