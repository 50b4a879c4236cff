#include "api/sightings.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "api/answers.hpp"
#include "json/writer.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/time.hpp"

namespace orvane::app {
namespace {

constexpr double darkest_sun_alt_deg = -18.0;
constexpr double lightest_sun_alt_deg = 0.0;

double round_to(double value, double scale) { return std::round(value * scale) / scale; }

// Rounding can carry an azimuth just short of north up to 360.
double round_azimuth(double azimuth_deg) {
  const double r = round_to(azimuth_deg, 100.0);
  return r >= 360.0 ? 0.0 : r;
}

template <class T>
std::optional<T> if_visible(const core::Sighting& s, T value) {
  return s.visible ? std::optional<T>(std::move(value)) : std::nullopt;
}

}  // namespace

std::expected<SightingQuery, HttpError> read_sighting_query(std::string_view raw_query) {
  const auto pairs = read_query(raw_query);
  if (!pairs) return std::unexpected(pairs.error());
  // The pass endpoint's fields come first: a query wrong in both is refused for them.
  const auto pass = read_pass_query(*pairs);
  if (!pass) return std::unexpected(pass.error());

  SightingQuery q{*pass};
  std::optional<double> sun_alt;
  const auto read = read_query_fields(
      *pairs, {number_field("sun_alt", sun_alt), flag_field("visible_only", q.visible_only)});
  if (!read) return std::unexpected(read.error());
  if (sun_alt) q.sun_alt_deg = std::clamp(*sun_alt, darkest_sun_alt_deg, lightest_sun_alt_deg);
  return q;
}

std::string format_epoch_utc(const core::ElementSet& elements) {
  return core::format_utc_z(elements.epoch_utc);
}

double element_age_days(const core::ElementSet& elements, double now_jd) {
  return element_age_days(elements.epoch_utc, now_jd);
}

double element_age_days(core::UtcInstant epoch_utc, double now_jd) {
  using namespace std::chrono;
  // Whole days and the rest apart, so the nanoseconds survive the subtraction.
  const auto since_1970 = epoch_utc.time_since_epoch();
  const auto whole_days = floor<days>(since_1970);
  const double fraction = static_cast<double>((since_1970 - whole_days).count()) / 86400e9;
  return (now_jd - core::unix_epoch_jd - static_cast<double>(whole_days.count())) - fraction;
}

void write_sighting(json::JsonWriter& w, const core::Sighting& s, const SightingLabels* labels) {
  const core::Pass& p = s.pass.pass;
  w.begin_object();
  w.member("brightest_magnitude",
           s.brightest_magnitude ? std::optional<double>(round_to(*s.brightest_magnitude, 10.0))
                                 : std::nullopt);
  // The pass members as the pass endpoint writes them, with the labels among them in byte order.
  w.member("duration_s", std::round(p.duration_s));
  if (labels != nullptr) {
    w.member("ends_in_shadow", s.ends_in_shadow);
    w.member("magnitude_kind", labels->magnitude_kind);
    w.member("name", labels->name);
    w.member("norad_id", labels->norad_id);
  }
  w.member("peak_alt_deg", std::round(p.peak_alt_deg * 10.0) / 10.0);
  w.member("peak_dir", core::compass_point(p.peak_az_deg));
  w.member("peak_utc", p.peak_utc);
  w.member("rise_dir", core::compass_point(p.rise_az_deg));
  w.member("rise_utc", p.rise_utc);
  w.member("set_dir", core::compass_point(p.set_az_deg));
  w.member("set_utc", p.set_utc);
  w.member("sun_alt_deg", round_to(s.sun_alt_at_peak_deg, 10.0));
  w.key("track").begin_array();
  for (const core::TrackPoint& t : s.track) {
    w.begin_array();
    w.value(round_to(t.offset_s, 10.0));
    w.value(round_to(t.altitude_deg, 100.0));
    w.value(round_azimuth(t.azimuth_deg));
    w.value(t.sunlit);
    w.end_array();
  }
  w.end_array();
  w.member("visible", s.visible);
  w.member("visible_end_utc", if_visible(s, core::format_utc_seconds(s.visible_end_jd)));
  w.member("visible_peak_alt_deg", if_visible(s, round_to(s.visible_peak_alt_deg, 10.0)));
  w.member("visible_start_utc", if_visible(s, core::format_utc_seconds(s.visible_start_jd)));
  w.end_object();
}

std::string sightings_json(const SightingQuery& query, std::string_view observer_name,
                           const core::TleEntry& entry, std::optional<double> standard_magnitude,
                           double now_jd, const std::vector<core::Sighting>& sightings) {
  std::string out;
  std::size_t points = 0;
  for (const auto& s : sightings) points += s.track.size();
  out.reserve(400 + sightings.size() * 500 + points * 32);
  json::JsonWriter w(out);
  w.begin_object();
  w.member("days", query.pass.days);
  w.member("element_age_days", round_to(element_age_days(entry.elements, now_jd), 100.0));
  w.member("epoch_utc", format_epoch_utc(entry.elements));
  w.member("min_alt_deg", query.pass.min_peak_alt_deg);
  w.member("name", entry.name);
  w.member("norad_id", entry.elements.catalog_number);
  w.member("observer", observer_name);
  w.key("sightings").begin_array();
  for (const core::Sighting& s : sightings) {
    if (query.visible_only && !s.visible) continue;
    write_sighting(w, s, nullptr);
  }
  w.end_array();
  w.member("standard_magnitude", standard_magnitude);
  w.member("sun_alt_deg", query.sun_alt_deg);
  w.end_object();
  return out;
}

Response sightings_response(std::string_view name, const SightingQuery& query,
                            std::span<const core::TleEntry> entries, const core::Observer& observer,
                            const StandardMagnitudes& magnitudes, const UtcClock& clock,
                            core::IndexRunner& runner) {
  const auto found = named_satellite(entries, name);
  if (!found) return found.error();
  const core::TleEntry* entry = *found;
  const auto now = core::julian_date_of(clock());
  if (!now) return clock_failure_response(now.error());
  const auto standard = magnitudes.find(entry->elements.catalog_number);
  const core::SightingRules rules{query.pass.min_peak_alt_deg, query.sun_alt_deg, standard};
  const auto sightings =
      core::predict_sightings(entry->elements, observer, *now, query.pass.days, rules, runner);
  return json_response(sightings_json(query, observer.name, *entry, standard, *now, sightings));
}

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
