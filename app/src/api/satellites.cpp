#include "api/satellites.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "api/answers.hpp"
#include "api/wire.hpp"
#include "json/writer.hpp"
#include "orvane/core/time.hpp"

namespace orvane::app {

std::string satellites_json(std::span<const core::TleEntry> entries,
                            const StandardMagnitudes& magnitudes, double now_jd) {
  // What a row needs, gathered in list order (one pass through the entries, in memory order)
  // and sorted by name; the place in the list breaks ties, so equal names keep list order.
  struct Row {
    // The name's first 16 bytes as two big-endian numbers (zero-padded): most comparisons end
    // there, without touching the names themselves. Equal prefixes fall back to the bytes.
    std::uint64_t prefix_high, prefix_low;
    std::string_view name;
    std::uint32_t place;
    std::uint64_t catalog_number;
    core::UtcInstant epoch_utc;
    const std::vector<std::string>* groups;
    bool operator<(const Row& o) const {
      if (prefix_high != o.prefix_high) return prefix_high < o.prefix_high;
      if (prefix_low != o.prefix_low) return prefix_low < o.prefix_low;
      if (const int c = name.compare(o.name); c != 0) return c < 0;
      return place < o.place;
    }
  };
  const auto big_endian = [](std::string_view text, std::size_t from) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < 8; ++k) {
      const std::size_t at = from + k;
      v = (v << 8) | (at < text.size() ? static_cast<unsigned char>(text[at]) : 0u);
    }
    return v;
  };
  std::vector<Row> order;
  order.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const core::TleEntry& e = entries[i];
    order.push_back(Row{big_endian(e.name, 0), big_endian(e.name, 8), e.name,
                        static_cast<std::uint32_t>(i), e.elements.catalog_number,
                        e.elements.epoch_utc, &e.groups});
  }
  std::sort(order.begin(), order.end());
  // Written by hand with the writer's number and string rules: the keys are fixed text, and
  // skipping the writer's bookkeeping matters at ten thousand rows.
  std::string out;
  out.reserve(2 + entries.size() * 130);
  out += '[';
  char epoch[core::utc_z_size];
  for (const Row& row : order) {
    if (out.size() > 1) out += ',';
    out += R"({"element_age_days":)";
    json::append_double(out, round_to(element_age_days(row.epoch_utc, now_jd), 100.0));
    core::write_utc_z(row.epoch_utc, epoch);
    out += R"(,"epoch_utc":")";
    out.append(epoch, core::utc_z_size);
    out += R"(","groups":[)";
    for (std::size_t g = 0; g < row.groups->size(); ++g) {
      if (g > 0) out += ',';
      json::append_string(out, (*row.groups)[g]);
    }
    out += R"(],"name":)";
    json::append_string(out, row.name);
    out += R"(,"norad_id":)";
    json::append_uint(out, row.catalog_number);
    out += R"(,"standard_magnitude":)";
    if (const auto m = magnitudes.find(row.catalog_number)) {
      json::append_double(out, *m);
    } else {
      out += "null";
    }
    out += '}';
  }
  out += ']';
  return out;
}

Response satellites_response(std::span<const core::TleEntry> entries,
                             const StandardMagnitudes& magnitudes, const UtcClock& clock) {
  const auto now = core::julian_date_of(clock());
  if (!now) return clock_failure_response(now.error());
  return json_response(satellites_json(entries, magnitudes, *now));
}

}  // namespace orvane::app
