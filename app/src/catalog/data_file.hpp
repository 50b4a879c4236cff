#pragma once

// Where a data file read at start-up is looked for: the file named by its environment value,
// then the copy beside the program, then the one under the working directory's data/.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log/log.hpp"

namespace orvane::app {

// What decides where a data file is looked for. Tests build their own; the program uses
// current_data_file_sources().
struct DataFileSources {
  std::optional<std::string> env_value;                  // the file's variable as raw bytes, if set
  std::optional<std::filesystem::path> executable_path;  // the running program, if known
  std::filesystem::path working_dir = ".";
};

// The environment value of `env_name` (none for a file without a variable) and the running
// program.
DataFileSources current_data_file_sources(const char* env_name);

// In order: the environment value (when it is valid UTF-8; an empty one stays, fails to open
// and the search moves on), `relative_path` beside the executable (when its directory is
// known), then `relative_path` under the working directory.
std::vector<std::filesystem::path> data_file_candidates(const DataFileSources& sources,
                                                        std::string_view relative_path);

// The whole text of a data file, or the reason it cannot be read.
std::expected<std::string, std::string> read_data_file(const std::filesystem::path& path);

// The log events of one kind of data file: "<loaded>" (count, path) for the one taken,
// "<rejected>" (path, reason) for each one that cannot be read or parsed, "<not_found>" when
// none is taken.
struct DataFileEvents {
  const char* loaded;
  const char* rejected;
  const char* not_found;
};

// The candidates in order: what `parse(text)` (an expected value with a size(), or the reason)
// makes of the first that is a regular file, reads and parses; those that are missing are
// passed over, the others logged and passed over. Nothing when none is taken.
template <class Parse>
auto load_first_data_file(std::span<const std::filesystem::path> candidates, Parse parse,
                          const DataFileEvents& events)
    -> std::optional<typename decltype(parse(std::string_view{}))::value_type> {
  for (const auto& path : candidates) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    const std::expected<std::string, std::string> text = read_data_file(path);
    auto parsed = text ? parse(std::string_view(*text))
                       : decltype(parse(std::string_view{}))(std::unexpect, text.error());
    if (!parsed) {
      log::warn(events.rejected, {{"path", path.string()}, {"reason", parsed.error()}});
      continue;
    }
    log::info(events.loaded, {{"count", parsed->size()}, {"path", path.string()}});
    return std::move(*parsed);
  }
  log::warn(events.not_found);
  return std::nullopt;
}

}  // namespace orvane::app
