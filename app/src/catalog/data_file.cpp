/*
 * Works out where a data file may lie and reads one whole. current_data_file_sources gathers the
 * facts from the process, data_file_candidates turns them into an ordered list of paths without
 * touching the disk, and read_data_file fetches the bytes of one path.
 */
#include "catalog/data_file.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "orvane/core/text.hpp"
#include "platform/paths.hpp"

namespace orvane::app {

DataFileSources current_data_file_sources(const char* env_name) {
  DataFileSources sources;
  if (env_name != nullptr) {
    if (const char* env = std::getenv(env_name)) sources.env_value = env;
  }
  sources.executable_path = executable_path();
  return sources;
}

std::vector<std::filesystem::path> data_file_candidates(const DataFileSources& sources,
                                                        std::string_view relative_path) {
  std::vector<std::filesystem::path> candidates;
  if (sources.env_value && core::is_valid_utf8(*sources.env_value))
    candidates.emplace_back(*sources.env_value);
  if (sources.executable_path) {
    const auto dir = sources.executable_path->parent_path();
    // A program at /opt/app/bin/prog gives /opt/app/bin/ plus the relative path. A bare program
    // name has no parent directory and adds no candidate.
    if (!dir.empty()) candidates.push_back(dir / relative_path);
  }
  candidates.push_back(sources.working_dir / relative_path);
  return candidates;
}

std::expected<std::string, std::string> read_data_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A failed open also leaves the stream in a failed state, so this one test covers it.
  if (!in) return std::unexpected(std::string("cannot read the file"));
  return std::move(text).str();
}

}  // namespace orvane::app
