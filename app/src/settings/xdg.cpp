/*
 * Works out the config and cache folders from the environment, each on its own, so one may be
 * present without the other. Lookups go through a passed-in function, and nothing here creates or
 * checks a folder on disk.
 */
#include "settings/xdg.hpp"

#include <cstdlib>
#include <string_view>

namespace orvane::app {
namespace {

std::optional<std::filesystem::path> absolute_dir(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path p(value);
  // The XDG rules: a relative value is invalid and must be ignored.
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// With XDG_CONFIG_HOME set to "conf" and HOME to "/home/u", the relative value is dropped and the
// result is "/home/u/.config".
std::optional<std::filesystem::path> base_dir(const EnvLookup& env, const char* variable,
                                              std::string_view under_home) {
  if (auto dir = absolute_dir(env(variable))) return dir;
  if (auto home = absolute_dir(env("HOME"))) return *home / under_home;
  return std::nullopt;
}

}  // namespace

SettingsDirs settings_dirs_from_env(const EnvLookup& env) {
  SettingsDirs dirs;
  if (auto config = base_dir(env, "XDG_CONFIG_HOME", ".config")) dirs.config = *config / "orvane";
  if (auto cache = base_dir(env, "XDG_CACHE_HOME", ".cache")) dirs.cache = *cache / "orvane";
  return dirs;
}

SettingsDirs settings_dirs_from_env() {
  return settings_dirs_from_env([](const char* name) { return std::getenv(name); });
}

}  // namespace orvane::app
