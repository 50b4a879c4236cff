#pragma once

// Element sets kept for offline nights: what the backend starts from when the user asked for
// them, and whether the start-up download may be skipped.

#include <chrono>
#include <optional>
#include <vector>

#include "orvane/core/sat/omm.hpp"
#include "orvane/core/sat/tle_text.hpp"
#include "settings/store.hpp"

namespace orvane::app {

// The element service publishes new data at most this often and asks clients not to download
// the same data again sooner.
inline constexpr std::chrono::hours KEPT_ELEMENTS_FRESH_FOR{2};

struct KeptStart {
  std::vector<core::TleEntry> entries;                         // empty: nothing usable was kept
  core::ElementFormat format = core::ElementFormat::omm_json;  // as kept (TLE by older versions)
  std::chrono::system_clock::time_point downloaded_at;
  // How long the first download waits: until the kept list is KEPT_ELEMENTS_FRESH_FOR old.
  // Zero when nothing was kept, when it is older, or when its time lies in the future (a clock
  // set back: better one download too many than none for days).
  std::chrono::milliseconds first_download_after{0};
};

// With offline_elements on and a readable kept list: its entries and the wait; else empty.
KeptStart start_from_kept(SettingsStore& store, std::chrono::system_clock::time_point now);

}  // namespace orvane::app
