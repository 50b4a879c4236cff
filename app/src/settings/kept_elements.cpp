#include "settings/kept_elements.hpp"

#include "log/log.hpp"

namespace orvane::app {

KeptStart start_from_kept(SettingsStore& store, std::chrono::system_clock::time_point now) {
  KeptStart start;
  auto kept = store.kept_elements();
  if (!kept) return start;
  start.entries = core::parse_tle_text(kept->text);
  if (start.entries.empty()) return start;  // nothing to show: download as usual
  start.downloaded_at = kept->downloaded_at;
  const auto age = now - kept->downloaded_at;
  if (age >= std::chrono::system_clock::duration::zero() && age < KEPT_ELEMENTS_FRESH_FOR) {
    start.first_download_after =
        std::chrono::ceil<std::chrono::milliseconds>(KEPT_ELEMENTS_FRESH_FOR - age);
  }
  log::info(
      "kept TLEs loaded",
      {{"count", start.entries.size()},
       {"age_s", std::chrono::duration_cast<std::chrono::seconds>(age).count()},
       {"download_in_s",
        std::chrono::duration_cast<std::chrono::seconds>(start.first_download_after).count()}});
  return start;
}

}  // namespace orvane::app
