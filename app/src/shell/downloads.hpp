#pragma once

// Where the window saves a download: the user's Downloads folder, under a name that is the
// server's suggestion made safe, never over a file that is already there ("passes.ics",
// "passes (1).ics", ...). Nothing here touches a toolkit; the window asks and then saves.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orvane::app {

// The longest file name made, in bytes (most file systems take 255; " (999)" must still fit).
inline constexpr std::size_t max_download_name_bytes = 200;
// How many numbered names are tried before giving up.
inline constexpr int max_download_copies = 9999;

// A suggested name (from the server's Content-Disposition, a link's download attribute or the
// address) as a plain file name: only what follows the last "/" or "\"; control characters
// and ill-formed UTF-8 left out; no leading dots or spaces (no hidden file, never "." or
// ".."); cut to max_download_name_bytes on a character boundary, keeping the extension.
// "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

// The Downloads folder: the XDG user folder when it is set and absolute, else ~/Downloads.
// Fails when neither is known (no HOME).
std::expected<std::filesystem::path, std::string> downloads_folder(
    std::string_view xdg_download_dir, std::string_view home);

// The first of "name.ext", "name (1).ext", "name (2).ext" ... in `folder` for which `taken`
// is false (by default: nothing, not even a dangling link, is there); fails after
// max_download_copies tries.
using NameTaken = std::function<bool(const std::filesystem::path&)>;
bool path_taken(const std::filesystem::path& path);
std::expected<std::filesystem::path, std::string> unused_download_path(
    const std::filesystem::path& folder, std::string_view name,
    const NameTaken& taken = path_taken);

}  // namespace orvane::app
