#pragma once

// Where the user's opt-in memory lives: the XDG base directories, each with our own
// "orvane" folder inside.

#include <filesystem>
#include <functional>
#include <optional>

namespace orvane::app {

struct SettingsDirs {
  // $XDG_CONFIG_HOME/orvane (else ~/.config/orvane): settings.json and the saved observer.
  std::optional<std::filesystem::path> config;
  // $XDG_CACHE_HOME/orvane (else ~/.cache/orvane): the kept element sets.
  std::optional<std::filesystem::path> cache;
};

// getenv, or a table in tests.
using EnvLookup = std::function<const char*(const char*)>;

// A variable that is unset, empty or relative is ignored and the folder under $HOME is used
// instead; with no usable HOME either, that folder is absent and nothing can be kept there.
SettingsDirs settings_dirs_from_env(const EnvLookup& env);
SettingsDirs settings_dirs_from_env();

}  // namespace orvane::app
