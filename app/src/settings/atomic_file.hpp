#pragma once

// Files the user asked us to keep: whole or not at all, never half-written.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::app {

struct AtomicWriteHooks {
  // Called once the temporary file is complete and synced, before the rename. Tests end the
  // process here to stand in for a crash at the worst moment.
  std::function<void(const std::filesystem::path& temporary)> before_rename;
};

// Creates the folder (mode 0700) when missing, writes `bytes` to a temporary file beside
// `path` (mode 0600), syncs it, renames it over `path` and syncs the folder. On failure the old
// file is untouched, the temporary file is removed and the reason comes back.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes,
                                                       const AtomicWriteHooks& hooks = {});

// The whole file, std::nullopt when it does not exist, or the reason it could not be read.
// Only a regular file is read (a FIFO or a device is refused without waiting on it).
std::expected<std::optional<std::string>, std::string> read_whole_file(
    const std::filesystem::path& path, std::size_t max_bytes);

// Removes the file (absent is fine) and syncs its folder; the reason on failure.
std::expected<void, std::string> remove_file(const std::filesystem::path& path);

// Removes what a write of `path` left behind when the process was killed before its rename:
// the regular files beside it named as write_file_atomically names its temporaries. Nothing
// else is touched.
std::expected<void, std::string> remove_temporaries(const std::filesystem::path& path);

// Renames `path` to set_aside_path(path), replacing an older one, and makes it readable by
// its owner only (it may hold a location); the reason on failure.
std::expected<void, std::string> set_aside(const std::filesystem::path& path);

// Where set_aside puts `path`: `path` + ".bad".
std::filesystem::path set_aside_path(const std::filesystem::path& path);

// Mode 0600 for a regular file (an earlier build set files aside as they were, 0644 among
// them). Absent, or not a regular file: nothing to do. The reason on failure.
std::expected<void, std::string> restrict_to_owner(const std::filesystem::path& path);

}  // namespace orvane::app
