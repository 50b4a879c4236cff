#pragma once

// Where a data file read at start-up is looked for: the file named by its environment value,
// then the copy beside the program, then the one under the working directory's data/.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace orvane::app
