#include "settings/kept_elements.hpp"

#include "log/log.hpp"

namespace orvane::app {

KeptStart start_from_kept(SettingsStore& store, std::chrono::system_clock::time_point now) {
  KeptStart start;
  auto kept = store.kept_elements();
  if (!kept) return start;
  // Kept as OMM JSON; versions before it kept the service's TLE text, which reads as well.
  core::ElementRead read = core::read_element_text(kept->text);
  start.entries = std::move(read.entries);
  start.format = read.format;
  // Kept from the one group the feed asks for.
  for (core::TleEntry& e : start.entries) e.groups = {"visual"};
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
       {"format", core::to_string(start.format)},
       {"age_s", std::chrono::duration_cast<std::chrono::seconds>(age).count()},
       {"download_in_s",
        std::chrono::duration_cast<std::chrono::seconds>(start.first_download_after).count()}});
  return start;
}

}  // namespace orvane::app
