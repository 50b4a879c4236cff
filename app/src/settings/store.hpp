#pragma once

// The settings file and the files that follow its switches: the saved observer beside it and
// the kept element sets in the cache folder. One store per process; every method may be called
// from any thread.

#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings.hpp"
#include "settings/xdg.hpp"

namespace orvane::app {

inline constexpr std::string_view settings_file_name = "settings.json";
inline constexpr std::string_view saved_observer_file_name = "observer.json";
inline constexpr std::string_view kept_elements_file_name = "elements.json";

struct KeptElements {
  std::string text;  // OMM JSON (the TLE text itself when kept by an earlier version)
  std::chrono::system_clock::time_point downloaded_at;
};

// A settings change that took effect, and what of the files that follow it could not follow:
// empty when everything did (a kept list written, a file of a switch turned off removed).
struct SettingsApplied {
  std::optional<std::string> not_saved;
};

class SettingsStore {
 public:
  // Reads the settings file at once. A file that cannot be read or does not hold valid settings
  // (a FIFO or a device among them) is logged as a warning and renamed aside with ".bad"; the
  // defaults apply. Temporary files that a killed write left behind are removed first.
  explicit SettingsStore(SettingsDirs dirs);

  const SettingsDirs& dirs() const { return dirs_; }
  Settings current() const;

  // Makes `next` current. The settings file is written when a switch is on and removed when
  // all are off; the saved observer and the kept element sets (and any temporary file of
  // theirs) go away with their switch. When the settings file cannot be written or removed the
  // reason comes back and the current settings stay as they were; when only a side file could
  // not follow, the change stands and the result says what was not saved.
  std::expected<SettingsApplied, std::string> update(const Settings& next);

  // The saved observer's text, when remember_location is on and one was saved. An unreadable
  // file is logged and set aside, like a saved text the caller finds bad (set_aside_observer).
  std::optional<std::string> saved_observer();
  void set_aside_observer(std::string_view reason);
  // Written only while remember_location is on; otherwise nothing happens.
  std::expected<void, std::string> save_observer(std::string_view observer_json);

  // The kept element sets, when offline_elements is on and a readable list was kept; a bad file
  // is logged and set aside.
  std::optional<KeptElements> kept_elements();
  // Written only while offline_elements is on; otherwise nothing happens.
  std::expected<void, std::string> keep_elements(const KeptElements& kept);
  // Every download that yielded element sets: held in memory, and kept on disk while
  // offline_elements is on. Turning offline_elements on later in the run keeps the last one
  // at once, so the night's data does not wait for the next download.
  std::expected<void, std::string> note_download(KeptElements kept);

 private:
  std::optional<std::filesystem::path> config_file(std::string_view name) const;
  std::optional<std::filesystem::path> cache_file(std::string_view name) const;
  std::expected<void, std::string> write_kept_locked(const KeptElements& kept);

  const SettingsDirs dirs_;
  mutable std::mutex mutex_;  // one writer at a time for the files and `settings_`
  Settings settings_;
  std::optional<KeptElements> last_download_;
};

}  // namespace orvane::app
