#include "shell/downloads.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "text/utf8_lossy.hpp"

namespace orvane::app {
namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first `bytes` bytes of valid UTF-8 text, cut back to a character boundary.
std::string_view cut_utf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && is_continuation_byte(text[bytes])) --bytes;
  return text.substr(0, bytes);
}

// "passes" and ".ics" of "passes.ics"; a name whose only dot leads it has no extension.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  const std::string valid = decode_utf8_lossy(suggested);
  std::string name;
  for (const char c : valid) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    if (name.empty() && (c == '.' || c == ' ')) continue;
    name += c;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.size() > max_download_name_bytes) {
    auto [stem, extension] = split_extension(name);
    // An extension too long to keep is no extension worth keeping.
    if (extension.size() > 16) extension = {};
    const std::string cut =
        std::string(cut_utf8(stem, max_download_name_bytes - extension.size())) +
        std::string(extension);
    name = cut;
  }
  return name.empty() ? std::string("download") : name;
}

std::expected<std::filesystem::path, std::string> downloads_folder(
    std::string_view xdg_download_dir, std::string_view home) {
  if (!xdg_download_dir.empty() && xdg_download_dir.front() == '/')
    return std::filesystem::path(xdg_download_dir);
  if (!home.empty() && home.front() == '/') return std::filesystem::path(home) / "Downloads";
  return std::unexpected(std::string("no Downloads folder: neither it nor HOME is set"));
}

bool path_taken(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  // Anything that cannot be looked at counts as there: better a new name than a lost file.
  if (ec) return ec != std::errc::no_such_file_or_directory;
  return status.type() != std::filesystem::file_type::not_found;
}

std::expected<std::filesystem::path, std::string> unused_download_path(
    const std::filesystem::path& folder, std::string_view name, const NameTaken& taken) {
  const auto [stem, extension] = split_extension(name);
  for (int copy = 0; copy <= max_download_copies; ++copy) {
    const std::string candidate =
        copy == 0 ? std::string(name) : fmt::format("{} ({}){}", stem, copy, extension);
    const auto path = folder / candidate;
    if (!taken(path)) return path;
  }
  return std::unexpected(
      fmt::format("{} copies of {} are in {} already", max_download_copies, name, folder.string()));
}

}  // namespace orvane::app
