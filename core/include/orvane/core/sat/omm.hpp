#pragma once

// Element sets as CCSDS OMM keywords (one JSON object or one CSV row per element set), the form
// the element service gives for every object, also those numbered above 99999 that have no TLE.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/core/sat/element_set.hpp"
#include "orvane/core/sat/tle_text.hpp"

namespace orvane::core {

enum class ElementFormat : std::uint8_t { tle, omm_json, omm_csv };

// "tle", "json" or "csv".
std::string_view to_string(ElementFormat format);

// The largest catalogue number an OMM record may carry (nine digits).
inline constexpr std::uint64_t max_omm_catalog_number = 999'999'999;

// A record that was not taken, and why.
struct RefusedRecord {
  std::size_t index = 0;  // 0-based position among the document's records
  std::string label;      // OBJECT_NAME, else NORAD_CAT_ID, as written; empty when neither
  std::string reason;     // one line, naming the keyword

  bool operator==(const RefusedRecord&) const = default;
};

// What one document gave. `error` is set when the document as a whole cannot be read (broken
// JSON, a CSV without its header line); then `entries` is empty.
struct ElementRead {
  ElementFormat format = ElementFormat::tle;
  std::vector<TleEntry> entries;
  std::vector<RefusedRecord> refused;  // OMM only: TLE text drops its bad groups silently
  std::optional<std::string> error;
};

// A JSON array of OMM objects (or one object alone). Values may be JSON numbers or strings
// holding numbers; unknown keywords are ignored.
ElementRead read_omm_json(std::string_view text);

// CSV with a header line of OMM keywords and one element set per row.
ElementRead read_omm_csv(std::string_view text);

// Any of the three forms, told apart by the first characters: "[" or "{" is JSON, a first line
// naming NORAD_CAT_ID is CSV, anything else is three-line TLE text.
ElementRead read_element_text(std::string_view text);

// The first satellite's launch day: no element set can be dated before it.
inline constexpr UtcInstant FIRST_SATELLITE_DAY{
    std::chrono::sys_days{std::chrono::year{1957} / std::chrono::October / 4}};
// How far after the text was received an epoch may lie (a set dated for later would pass for
// the newest and override the real one from every source).
inline constexpr std::chrono::hours MAX_EPOCH_AHEAD{24};

// Every text of element sets goes through here on its way to the list (answers of the service,
// the local file and a copy kept from an earlier run alike): read_element_text, then each record
// dated before FIRST_SATELLITE_DAY or more than MAX_EPOCH_AHEAD after `received` is refused too.
ElementRead read_element_records(std::string_view text, UtcInstant received);

// The OMM EPOCH text of an instant: "2026-12-16T04:05:06.123456", with nine decimals when the
// instant is not a whole microsecond (so the text always reads back to the same instant).
std::string omm_epoch_text(UtcInstant instant);

// Reads an OMM EPOCH: "YYYY-MM-DDTHH:MM:SS" with an optional fraction of up to nine digits and
// an optional "Z".
std::optional<UtcInstant> read_omm_epoch(std::string_view text);

}  // namespace orvane::core
