#pragma once

// The element service's satellite catalogue, read for one thing: each object's radar
// cross-section, from which a satellite without a known standard magnitude gets an estimate.
// Sizes hardly change, so each group is asked at most once a week; a failure is shown in the
// element status and changes nothing else.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "elements/fetch.hpp"
#include "elements/table_cell.hpp"

namespace orvane::app {

// GET <base>/satcat/records.php?GROUP=<group>&FORMAT=json
inline constexpr std::string_view SATCAT_PATH = "/satcat/records.php";
inline constexpr std::chrono::hours SATCAT_INTERVAL{24 * 7};
// After a failed request the group is asked again no sooner than this: a service that is down
// today should not be asked every six hours either.
inline constexpr std::chrono::hours SATCAT_RETRY_AFTER{24};

// Radar cross-section in m^2 by catalogue number; a number whose size the catalogue does not
// know maps to nothing.
using RcsByNumber = std::unordered_map<std::uint64_t, std::optional<double>>;

// The radar cross-sections taken, in m^2, both ends excluded; any other size is unknown.
inline constexpr double MIN_RCS_M2 = 1e-4;
inline constexpr double MAX_RCS_M2 = 1e4;

// The records of one answer: a JSON array of objects with NORAD_CAT_ID (a whole number, or its
// digits as text) and RCS (a number or numeric text in (MIN_RCS_M2, MAX_RCS_M2); null, absent
// or anything else: unknown). Records without a usable number, and records that are not JSON,
// are skipped (the others kept); an answer that is not an array of objects is refused with the
// reason.
std::expected<RcsByNumber, std::string> parse_satcat_records(std::string_view text);

using SatcatClock = std::chrono::system_clock;

// What is known of the catalogue: the sizes, and when each group was last asked (successfully
// or not) and last answered.
struct SatcatTable {
  RcsByNumber rcs_m2;
  std::map<std::string, SatcatClock::time_point> answered;
  std::map<std::string, SatcatClock::time_point> asked;
};

// The kept form (JSON: {"answered": {group: unix s}, "rcs": {"number": m2 or null}}) and its
// reader; a text that is not that is refused with the reason.
std::string satcat_table_json(const SatcatTable& table);
std::expected<SatcatTable, std::string> parse_satcat_table(std::string_view text);

using SatcatCell = TableCell<SatcatTable>;

struct SatcatOptions {
  // The groups whose catalogue is wanted: those the element list is made of.
  std::vector<std::string> groups{std::string(ELEMENT_SERVICE_GROUP)};
  std::chrono::milliseconds interval{SATCAT_INTERVAL};
  std::chrono::milliseconds retry_after{SATCAT_RETRY_AFTER};
  // Handed the table (satcat_table_json) after every answer that changed it.
  std::function<void(std::string_view text)> keep;
};

// The groups due at `now`: never asked, answered `interval` ago or more, or failed
// `retry_after` ago or more.
std::vector<std::string> satcat_groups_due(const SatcatTable& table, const SatcatOptions& options,
                                           SatcatClock::time_point now);

// Blocking: one GET of a group's records (same client rules as the element download).
FetchAnswerResult download_satcat_answer(const FetchOptions& options, std::string_view group,
                                         const std::atomic<bool>& abort);

// Asks the service for every group due (each on the download threads, one after the other),
// merges what came into the cell's table and records the outcome: the cell's error is the
// first failure's message, or none when every request due succeeded (nothing due changes
// nothing). Logs "satellite catalogue read" (group, count) or "satellite catalogue failed".
boost::asio::awaitable<void> refresh_satcat(SatcatCell& cell, const FetchOptions& fetch,
                                            const SatcatOptions& options);

}  // namespace orvane::app
