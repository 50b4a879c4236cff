#pragma once

// The radio transmitters of the listed satellites, from the SatNOGS DB (data CC BY-SA 4.0):
// GET {base}/api/transmitters/?format=json. Asked only while the user has the station on, at
// most once a week (a day after a failure), through the element download's client; kept beside
// the element sets while they are kept. A failure shows in the element status and changes
// nothing else.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "elements/fetch.hpp"
#include "elements/table_cell.hpp"
#include "orvane/core/sat/doppler.hpp"

namespace orvane::app {

inline constexpr std::string_view TRANSMITTER_SERVICE_BASE = "https://db.satnogs.org";
inline constexpr std::string_view TRANSMITTER_SERVICE_ENV = "ORVANE_TRANSMITTER_SERVICE_BASE";
inline constexpr std::string_view TRANSMITTER_QUERY = "/api/transmitters/?format=json";
inline constexpr std::chrono::hours TRANSMITTER_INTERVAL{24 * 7};
inline constexpr std::chrono::hours TRANSMITTER_RETRY_AFTER{24};

// One transmitter as the page and the tracker use it. The user's own have the uuid "user-N"
// (N from 1, in their order) and apply to every satellite.
struct Transmitter {
  std::string uuid;
  std::string description;
  std::string mode;
  std::string type;    // "Transmitter", "Transceiver", "Transponder"
  std::string status;  // "active", "inactive", "invalid"; "user" for the user's own
  bool alive = true;
  std::optional<std::uint64_t> norad_id;  // none: the user's, for any satellite
  core::RadioLink link;

  bool operator==(const Transmitter&) const = default;
};

// The records of an answer: a JSON array of objects with the fields listed above. A record
// without a uuid or a catalogue number, or whose frequencies are not whole positive hertz (or
// null), is skipped; an answer that is not an array of objects is refused with the reason.
std::expected<std::vector<Transmitter>, std::string> parse_transmitter_records(
    std::string_view text);

using TransmitterClock = std::chrono::system_clock;

struct TransmitterTable {
  std::unordered_map<std::uint64_t, std::vector<Transmitter>> by_norad_id;
  std::optional<TransmitterClock::time_point> answered;
  std::optional<TransmitterClock::time_point> asked;
};

// The kept form (JSON: {"answered": unix s, "transmitters": [records as the service writes
// them]}) and its reader.
std::string transmitter_table_json(const TransmitterTable& table);
std::expected<TransmitterTable, std::string> parse_transmitter_table(std::string_view text);

using TransmitterCell = TableCell<TransmitterTable>;

// TRANSMITTER_SERVICE_BASE, or the environment's when set and usable (checked as the element
// service's base is; an unusable one is logged and the default used).
std::string transmitter_service_base_from_env();

struct TransmitterOptions {
  std::string base{TRANSMITTER_SERVICE_BASE};
  std::chrono::milliseconds interval{TRANSMITTER_INTERVAL};
  std::chrono::milliseconds retry_after{TRANSMITTER_RETRY_AFTER};
  // Whether the station is on now: nothing is asked while it is off.
  std::function<bool()> wanted;
  // Handed the table (transmitter_table_json) after every answer.
  std::function<void(std::string_view text)> keep;
};

// Whether the list is due at `now`: never asked, answered `interval` ago, or failed
// `retry_after` ago (a time in the future counts as long ago).
bool transmitters_due(const TransmitterTable& table, const TransmitterOptions& options,
                      TransmitterClock::time_point now);

// Asks the service when due and wanted (on a download thread, with the element download's
// client rules and `fetch`'s limits), and records the outcome in the cell. Logs "transmitters
// read" (count) or "transmitters failed".
boost::asio::awaitable<void> refresh_transmitters(TransmitterCell& cell, FetchOptions fetch,
                                                  const TransmitterOptions& options);

// Runs until the process ends: refresh_transmitters every `check_every` (the station may be
// turned on at any time; nothing is asked while it is off or not due).
inline constexpr std::chrono::seconds TRANSMITTER_CHECK_EVERY{5};
boost::asio::awaitable<void> run_transmitter_refresh(std::shared_ptr<TransmitterCell> cell,
                                                     FetchOptions fetch,
                                                     TransmitterOptions options);

}  // namespace orvane::app
