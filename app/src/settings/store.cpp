#include "settings/store.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "json/writer.hpp"
#include "log/log.hpp"
#include "settings/atomic_file.hpp"

namespace orvane::app {
namespace fs = std::filesystem;
namespace {

// Far above anything we write (settings are a few hundred bytes, the visual group a few
// hundred kilobytes); a file larger than this is not ours.
constexpr std::size_t max_config_file_bytes = 64 * 1024;
constexpr std::size_t max_kept_elements_bytes = 32 * 1024 * 1024;

// Logs the reason before the rename, so it is on record even when the rename fails. That second
// failure is only logged, and callers carry on as if nothing had been kept.
void warn_and_set_aside(const fs::path& path, std::string_view reason) {
  log::warn("kept file unusable, set aside", {{"path", path.string()}, {"error", reason}});
  if (auto moved = set_aside(path); !moved)
    log::warn("kept file could not be set aside", {{"error", moved.error()}});
}

std::string no_folder(std::string_view variable) {
  return fmt::format("no folder to keep it in: neither {} nor HOME names an absolute path",
                     variable);
}

// A temporary file of ours outlives its write only when the process died before the rename:
// it may hold a location the user has since asked us to forget, so it goes.
void remove_temporaries_logged(const std::optional<fs::path>& path,
                               std::optional<std::string>* failure = nullptr) {
  // With no folder there is nothing to clean. A failure is always logged, but goes into `failure`
  // only if that is still empty, so the first reason survives.
  if (!path) return;
  if (auto removed = remove_temporaries(*path); !removed) {
    log::warn("kept file could not be removed", {{"error", removed.error()}});
    if (failure && !*failure) *failure = removed.error();
  }
}

}  // namespace

SettingsStore::SettingsStore(SettingsDirs dirs) : dirs_(std::move(dirs)) {
  for (const auto& path : {config_file(settings_file_name), config_file(saved_observer_file_name),
                           cache_file(kept_elements_file_name)}) {
    remove_temporaries_logged(path);
    // Set aside by an older build, readable by anyone.
    if (!path) continue;
    if (auto restricted = restrict_to_owner(set_aside_path(*path)); !restricted)
      log::warn("kept file could not be made private", {{"error", restricted.error()}});
  }
  const auto path = config_file(settings_file_name);
  if (!path) return;
  auto text = read_whole_file(*path, max_config_file_bytes);
  if (!text) {
    warn_and_set_aside(*path, text.error());
    return;
  }
  if (!*text) return;  // nothing chosen yet
  auto read = settings_from_json(**text);
  if (!read) {
    warn_and_set_aside(*path, read.error());
    return;
  }
  settings_ = std::move(*read);
}

std::optional<fs::path> SettingsStore::config_file(std::string_view name) const {
  if (!dirs_.config) return std::nullopt;
  return *dirs_.config / name;
}

std::optional<fs::path> SettingsStore::cache_file(std::string_view name) const {
  if (!dirs_.cache) return std::nullopt;
  return *dirs_.cache / name;
}

Settings SettingsStore::current() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

std::expected<SettingsApplied, std::string> SettingsStore::update(const Settings& next) {
  std::lock_guard lock(mutex_);
  const auto settings_path = config_file(settings_file_name);
  if (anything_on(next)) {
    if (!settings_path) return std::unexpected(no_folder("XDG_CONFIG_HOME"));
    Settings file = next;
    if (!file.remember_location) file.time_zone.reset();
    if (auto written = write_file_atomically(*settings_path, settings_to_json(file)); !written)
      return std::unexpected(written.error());
  } else if (settings_path) {
    if (auto removed = remove_file(*settings_path); !removed)
      return std::unexpected(removed.error());
  }
  SettingsApplied applied;
  const bool keep_now = next.offline_elements && !settings_.offline_elements && last_download_;
  settings_ = next;
  if (keep_now) {
    if (auto kept = write_kept_locked(*last_download_); !kept) {
      log::warn("TLEs not kept", {{"error", kept.error()}});
      applied.not_saved = fmt::format("the element sets could not be kept: {}", kept.error());
    }
  }
  // The side files follow their switch. Failing to remove one does not undo the change (the
  // switch is off and nothing reads the file any more), but the user asked for it to go and
  // hears that it did not.
  // A copy set aside as unusable goes too: it may still hold what the user asked us to forget.
  const auto remove = [&applied](const fs::path& file) {
    if (auto removed = remove_file(file); !removed) {
      log::warn("kept file could not be removed", {{"error", removed.error()}});
      if (!applied.not_saved) applied.not_saved = removed.error();
    }
  };
  const auto drop = [&](const std::optional<fs::path>& path) {
    if (!path) return;
    remove(*path);
    remove(set_aside_path(*path));
    remove_temporaries_logged(path, &applied.not_saved);
  };
  if (!anything_on(next)) remove_temporaries_logged(settings_path, &applied.not_saved);
  if (!next.remember_location) {
    drop(config_file(saved_observer_file_name));
    // An unreadable settings file set aside may name the user's time zone.
    if (settings_path) remove(set_aside_path(*settings_path));
  }
  if (!next.offline_elements) drop(cache_file(kept_elements_file_name));
  return applied;
}

std::optional<std::string> SettingsStore::saved_observer() {
  std::lock_guard lock(mutex_);
  if (!settings_.remember_location) return std::nullopt;
  const auto path = config_file(saved_observer_file_name);
  if (!path) return std::nullopt;
  auto text = read_whole_file(*path, max_config_file_bytes);
  if (!text) {
    warn_and_set_aside(*path, text.error());
    return std::nullopt;
  }
  // Hands on the inner optional, empty when nothing was saved. The text is not parsed here; a
  // caller that finds it bad reports back through set_aside_observer, which takes the mutex
  // itself.
  return *text;
}

void SettingsStore::set_aside_observer(std::string_view reason) {
  std::lock_guard lock(mutex_);
  if (const auto path = config_file(saved_observer_file_name)) warn_and_set_aside(*path, reason);
}

std::expected<void, std::string> SettingsStore::save_observer(std::string_view observer_json) {
  std::lock_guard lock(mutex_);
  if (!settings_.remember_location) return {};
  const auto path = config_file(saved_observer_file_name);
  if (!path) return std::unexpected(no_folder("XDG_CONFIG_HOME"));
  return write_file_atomically(*path, observer_json);
}

std::optional<KeptElements> SettingsStore::kept_elements() {
  std::lock_guard lock(mutex_);
  if (!settings_.offline_elements) return std::nullopt;
  const auto path = cache_file(kept_elements_file_name);
  if (!path) return std::nullopt;
  auto text = read_whole_file(*path, max_kept_elements_bytes);
  if (!text) {
    warn_and_set_aside(*path, text.error());
    return std::nullopt;
  }
  if (!*text) return std::nullopt;
  const auto doc = nlohmann::json::parse(**text, nullptr, /*allow_exceptions=*/false);
  // A failed parse gives a value that is not an object, so the chain stops at its first test. Each
  // `contains` must precede its lookup, since `[]` on a const object requires the key to exist.
  // Size 2 with both keys present rules out any other member.
  const bool usable = doc.is_object() && doc.size() == 2 && doc.contains("downloaded_unix_s") &&
                      doc["downloaded_unix_s"].is_number_integer() && doc.contains("elements") &&
                      doc["elements"].is_string();
  if (!usable) {
    warn_and_set_aside(*path, "not a kept element list");
    return std::nullopt;
  }
  const auto seconds = std::chrono::seconds(doc["downloaded_unix_s"].get<std::int64_t>());
  return KeptElements{doc["elements"].get<std::string>(),
                      std::chrono::system_clock::time_point(seconds)};
}

std::expected<void, std::string> SettingsStore::keep_elements(const KeptElements& kept) {
  std::lock_guard lock(mutex_);
  // Leaves `last_download_` alone, so switching offline_elements on later writes only what
  // note_download was given.
  if (!settings_.offline_elements) return {};
  return write_kept_locked(kept);
}

std::expected<void, std::string> SettingsStore::note_download(KeptElements kept) {
  std::lock_guard lock(mutex_);
  // Stored before the switch is looked at, so that update can still write it if the switch goes on
  // later. `kept` is moved from here, hence the write below uses the member.
  last_download_ = std::move(kept);
  if (!settings_.offline_elements) return {};
  return write_kept_locked(*last_download_);
}

// The caller must hold `mutex_` and have decided that the list may be kept; the switch is not
// checked here. Locking again would deadlock, as the mutex is not recursive.
std::expected<void, std::string> SettingsStore::write_kept_locked(const KeptElements& kept) {
  const auto path = cache_file(kept_elements_file_name);
  if (!path) return std::unexpected(no_folder("XDG_CACHE_HOME"));
  std::string body;
  json::JsonWriter w(body);
  // Fractions of a second are cut off: 12.9 s after the epoch is stored as 12 and read back by
  // kept_elements as exactly 12.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(kept.downloaded_at.time_since_epoch());
  w.begin_object()
      .member("downloaded_unix_s", static_cast<std::int64_t>(seconds.count()))
      .member("elements", kept.text)
      .end_object();
  return write_file_atomically(*path, body);
}

}  // namespace orvane::app
