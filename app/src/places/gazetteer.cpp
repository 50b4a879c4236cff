/*
 * Turns tab-separated text into a searchable set of places and answers two questions: which places
 * fit some typed text, and which place lies nearest a point. Parsing sorts the rows by population
 * before indexing, so a place's position doubles as its rank and links the parallel vectors filled
 * for it. Typed text and indexed names go through the same folding, which lets a search be a
 * binary search over sorted keys followed by a short walk. The typed text must first be split into
 * a query. Once built, the data is only read: both lookups are const and keep their working state
 * in locals.
 */
#include "places/gazetteer.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "catalog/data_file.hpp"
#include "log/log.hpp"
#include "orvane/core/geodesy.hpp"
#include "orvane/core/text.hpp"
#include "orvane/core/units.hpp"
#include "places/search_text.hpp"

namespace orvane::app {
namespace {

constexpr std::size_t place_fields = 10;
constexpr std::size_t place_fields_with_region_name = 11;
constexpr std::int64_t alternate_discount = 10;

// Keeps empty pieces, so a missing column still holds its position: "a,,b" gives "a", "" and "b".
// The result has at least one piece, even for empty text, so callers may take the first unchecked.
// The pieces are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(by, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

template <class T>
bool read_number(std::string_view text, T& out) {
  // The whole field has to be consumed: "12x" parses as 12 but stops before the end, so it is
  // refused, and so is an empty field.
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc{} && ptr == end;
}

// Folded like typed text, so that is_within can compare it with what the user wrote: "GB" becomes
// "united kingdom".
std::string english_country_name(const std::string& code) {
  icu::UnicodeString name;
  icu::Locale("", code.c_str()).getDisplayCountry(icu::Locale::getEnglish(), name);
  std::string utf8;
  name.toUTF8String(utf8);
  return search_fold(utf8);
}

// Shorthands people write for a country instead of its code.
std::string_view country_alias(std::string_view folded) {
  if (folded == "uk") return "gb";
  if (folded == "usa") return "us";
  return folded;
}

}  // namespace

// Example: "Paris, TX, USA" gives the name "paris" and the narrowing parts "tx" and "usa". The
// UTF-8 check has to come before any folding, because search_fold requires valid input.
std::expected<PlaceQuery, std::string> read_place_query(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("the place text is empty"));
  if (text.size() > max_place_query_bytes)
    return std::unexpected("the place text is longer than " +
                           std::to_string(max_place_query_bytes) + " bytes");
  if (!core::is_valid_utf8(text))
    return std::unexpected(std::string("the place text is not valid UTF-8"));
  const std::vector<std::string_view> parts = split(text, ',');
  PlaceQuery q;
  q.name = search_fold(parts.front());
  if (q.name.empty()) return std::unexpected(std::string("the place text names no place"));
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string within = search_fold(parts[i]);
    // "lyon," while the user is still typing narrows nothing yet.
    if (!within.empty()) q.within.push_back(std::move(within));
  }
  return q;
}

std::expected<Gazetteer, std::string> Gazetteer::parse(std::string_view tsv) {
  if (!core::is_valid_utf8(tsv)) return std::unexpected(std::string("not valid UTF-8"));
  Gazetteer g;
  std::vector<std::pair<Place, std::vector<std::string>>> rows;
  std::size_t line_number = 0;
  std::size_t start = 0;
  // Comments and blank lines are counted before they are skipped, so a reported number matches the
  // line in an editor. Text without a final newline still yields its last line, and text with no
  // data rows gives an empty gazetteer, not an error.
  while (start < tsv.size()) {
    std::size_t end = tsv.find('\n', start);
    if (end == std::string_view::npos) end = tsv.size();
    std::string_view line = tsv.substr(start, end - start);
    start = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const auto fail = [&](std::string_view why) {
      return std::unexpected("line " + std::to_string(line_number) + ": " + std::string(why));
    };
    const std::vector<std::string_view> f = split(line, '\t');
    if (f.size() != place_fields && f.size() != place_fields_with_region_name)
      return fail("expected 10 or 11 tab-separated fields");
    Place p;
    p.name = f[0];
    p.region = f[3];
    p.country = f[4];
    p.time_zone = f[8];
    if (f.size() == place_fields_with_region_name) p.region_name = f[10];
    if (p.name.empty()) return fail("empty name");
    if (p.country.size() != 2) return fail("the country is not a two-letter code");
    if (p.time_zone.empty()) return fail("empty time zone");
    // The comparison is negated on purpose: from_chars accepts "nan", and NaN fails every
    // comparison, so a plain "> 90.0" test would let it through.
    if (!read_number(f[5], p.latitude_deg) || !(std::fabs(p.latitude_deg) <= 90.0))
      return fail("latitude is not a number within -90..90");
    if (!read_number(f[6], p.longitude_deg) || !(std::fabs(p.longitude_deg) <= 180.0))
      return fail("longitude is not a number within -180..180");
    if (!read_number(f[7], p.elevation_m) || !std::isfinite(p.elevation_m))
      return fail("elevation is not a number");
    if (!read_number(f[9], p.population) || p.population < 0)
      return fail("population is not a whole number of 0 or more");
    std::vector<std::string> names{std::string(f[0])};
    if (!f[1].empty()) names.emplace_back(f[1]);
    if (!f[2].empty())
      for (std::string_view alt : split(f[2], ','))
        if (!alt.empty()) names.emplace_back(alt);
    // The names travel with their place through the sort, as raw text; build_index folds them
    // later.
    rows.emplace_back(std::move(p), std::move(names));
  }
  // Index order is rank: the larger population first, so ties are broken by the index alone.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.first.population > b.first.population;
  });
  g.places_.reserve(rows.size());
  g.folded_names_.reserve(rows.size());
  for (auto& [place, names] : rows) {
    g.places_.push_back(std::move(place));
    g.folded_names_.push_back(std::move(names));
  }
  g.build_index();
  return g;
}

// Runs once, after places_ and folded_names_ are filled in their final order. Keys store positions
// in places_, so reordering that vector afterwards would make them point at the wrong places.
void Gazetteer::build_index() {
  struct Pending {
    std::uint64_t head;  // the first 8 bytes, big-endian: most comparisons end here
    Key key;
  };
  std::vector<Pending> pending;
  pending.reserve(places_.size() * 8);
  folded_region_.reserve(places_.size());
  folded_region_name_.reserve(places_.size());
  unit_xyz_.reserve(places_.size() * 3);
  // Reads from keys_, so the text must be appended before this is called. Names shorter than 8
  // bytes are padded with zeros, and bytes are taken as unsigned, which makes the integer order
  // agree with the text order; equal heads fall back to the full text.
  const auto head_of = [this](std::uint32_t offset, std::uint32_t length) {
    std::uint64_t h = 0;
    for (std::uint32_t i = 0; i < 8; ++i) {
      h <<= 8;
      if (i < length) h |= static_cast<unsigned char>(keys_[offset + i]);
    }
    return h;
  };
  std::vector<std::string> seen;
  for (std::uint32_t p = 0; p < places_.size(); ++p) {
    folded_region_.push_back(search_fold(places_[p].region));
    folded_region_name_.push_back(search_fold(places_[p].region_name));
    const double lat = places_[p].latitude_deg * core::deg_to_rad;
    const double lon = places_[p].longitude_deg * core::deg_to_rad;
    unit_xyz_.push_back(std::cos(lat) * std::cos(lon));
    unit_xyz_.push_back(std::cos(lat) * std::sin(lon));
    unit_xyz_.push_back(std::sin(lat));
    seen.clear();
    const std::vector<std::string>& names = folded_names_[p];
    for (std::size_t n = 0; n < names.size(); ++n) {
      std::string folded = search_fold(names[n]);
      // Spellings that fold alike make one key: "Zürich" and "Zurich" both become "zurich". The
      // first in the list is kept, so a later duplicate cannot change how the name is classed.
      if (folded.empty() || std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
      const auto offset = static_cast<std::uint32_t>(keys_.size());
      const auto length = static_cast<std::uint32_t>(folded.size());
      keys_ += folded;
      pending.push_back({head_of(offset, length), {offset, length, p, true, n >= 2}});
      // Later words are searched in the place's own two spellings; the alternates (old and
      // foreign names) only from their start, which is how people type them.
      if (n < 2) {
        // Each later word gets a key running to the end of the name, sharing the bytes already in
        // keys_. "new york city" (13 bytes) adds "york city" at offset 4, length 9, and "city" at
        // offset 9, length 4.
        for (std::uint32_t i = 1; i < length; ++i) {
          if (folded[i - 1] != ' ') continue;
          pending.push_back(
              {head_of(offset + i, length - i), {offset + i, length - i, p, false, false}});
        }
      }
      seen.push_back(std::move(folded));
    }
  }
  folded_names_.clear();
  folded_names_.shrink_to_fit();
  std::sort(pending.begin(), pending.end(), [this](const Pending& a, const Pending& b) {
    if (a.head != b.head) return a.head < b.head;
    return key_text(a.key) < key_text(b.key);
  });
  index_.reserve(pending.size());
  for (const Pending& e : pending) index_.push_back(e.key);

  for (const Place& place : places_) {
    // Inserting at the lower bound keeps the list sorted for the search in is_within, and the
    // check after it means each country code is looked up and folded once, however many places
    // share it.
    const auto it = std::lower_bound(
        country_names_.begin(), country_names_.end(), place.country,
        [](const auto& entry, const std::string& code) { return entry.first < code; });
    if (it == country_names_.end() || it->first != place.country)
      country_names_.insert(it, {place.country, english_country_name(place.country)});
  }
}

// Every part must match, each in any one of the ways below; an empty list accepts the place. `p`
// must be an element of places_, since its address gives the index into the folded regions.
bool Gazetteer::is_within(const Place& p, const std::vector<std::string>& within) const {
  for (const std::string& w : within) {
    const std::size_t index = static_cast<std::size_t>(&p - places_.data());
    // A match on one kind does not rule out another: "ca" keeps places whose region code is CA as
    // well as those whose country is CA.
    if (w == folded_region_[index]) continue;
    // A region by the start of its name, as a country: "paris, texas", "sao paulo, sao p".
    if (w.size() >= 3 && folded_region_name_[index].starts_with(w)) continue;
    const std::string_view code = country_alias(w);
    // The query is folded to lower case, so the upper-case country code is lowered by arithmetic:
    // "uk" becomes "gb" and matches "GB".
    if (code.size() == 2 && code[0] == p.country[0] - 'A' + 'a' &&
        code[1] == p.country[1] - 'A' + 'a')
      continue;
    // Shorter text counts only as a code; otherwise "un" would already accept every country whose
    // name starts that way.
    if (w.size() >= 3) {
      const auto it =
          std::lower_bound(country_names_.begin(), country_names_.end(), p.country,
                           [](const auto& entry, const std::string& c) { return entry.first < c; });
      if (it != country_names_.end() && it->first == p.country && it->second.starts_with(w))
        continue;
    }
    return false;
  }
  return true;
}

// The returned pointers lead into places_, so they must not outlive the gazetteer.
std::vector<const Place*> Gazetteer::search(const PlaceQuery& query, std::size_t limit) const {
  std::vector<const Place*> out;
  const std::string_view q = query.name;
  if (q.empty() || limit == 0) return out;
  constexpr std::uint8_t no_match = 8;
  // Holds the best tier so far for each place; lower is better. Tiers stay below 8, leaving 8 for
  // untouched and 9 for refused.
  std::vector<std::uint8_t> best(places_.size(), no_match);
  std::vector<std::uint32_t> found;
  // Keys that start with the text lie side by side in the sorted index, beginning at this lower
  // bound, so the walk can stop at the first key that does not.
  auto it = std::lower_bound(index_.begin(), index_.end(), q,
                             [this](const Key& k, std::string_view t) { return key_text(k) < t; });
  for (; it != index_.end(); ++it) {
    const std::string_view k = key_text(*it);
    if (!k.starts_with(q)) break;
    // Odd tiers: found by another name than the place's own. An old or foreign name that only
    // starts with the text comes after every own name that holds it: "Sao Paulo" finds São
    // Paulo de Olivença before Luanda (once "São Paulo de Loanda").
    const bool exact = k.size() == q.size();
    // The resulting tiers are 0 for an exact own name, 1 for an exact alternate, 2 for the start
    // of an own name, 4 for a later word and 7 for the start of an alternate.
    const std::uint8_t closeness = !it->at_start ? 2 : exact ? 0 : it->alternate ? 3 : 1;
    const auto tier = static_cast<std::uint8_t>(closeness * 2 + (it->alternate ? 1 : 0));
    std::uint8_t& b = best[it->place];
    if (tier >= b) continue;
    if (b == no_match) {
      if (!query.within.empty() && !is_within(places_[it->place], query.within)) {
        b = no_match + 1;  // looked at and refused; never looked at again
        continue;
      }
      // Reached once per place, at its first accepted key; a better key found later only lowers
      // the tier, so no place is listed twice.
      found.push_back(it->place);
    } else if (b > no_match) {
      continue;
    }
    b = tier;
  }
  // At the same closeness, a place found by another of its names counts a tenth of its
  // people: Paris, Texas comes before Parys (48,000, also called "Paris"), but Köln before
  // the small Cologne in Italy.
  const auto weight = [&](std::uint32_t p) {
    const std::int64_t people = places_[p].population;
    return best[p] % 2 == 1 ? people / alternate_discount : people;
  };
  // Halving the tier drops the alternate bit, so exact matches by own and alternate names (0 and
  // 1) compete on weight. The index settles the remaining ties, which makes the order the same on
  // every run.
  const auto rank = [&](std::uint32_t a, std::uint32_t b) {
    const int ca = best[a] / 2;
    const int cb = best[b] / 2;
    if (ca != cb) return ca < cb;
    const std::int64_t wa = weight(a);
    const std::int64_t wb = weight(b);
    return wa != wb ? wa > wb : a < b;
  };
  const std::size_t n = std::min(limit, found.size());
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(n), found.end(),
                    rank);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(&places_[found[i]]);
  return out;
}

Gazetteer::Nearest Gazetteer::nearest(double latitude_deg, double longitude_deg) const {
  if (places_.empty()) return {};
  const double lat = latitude_deg * core::deg_to_rad;
  const double lon = longitude_deg * core::deg_to_rad;
  const double x = std::cos(lat) * std::cos(lon);
  const double y = std::cos(lat) * std::sin(lon);
  const double z = std::sin(lat);
  // The largest dot product is the smallest angle. A strict comparison keeps the first of
  // equals, which is the larger place.
  std::size_t best = 0;
  // Below any dot product of two unit vectors, which is at least -1, so the first place is taken
  // even when it lies on the far side of the globe.
  double best_dot = -2.0;
  for (std::size_t i = 0, n = places_.size(); i < n; ++i) {
    const double* u = unit_xyz_.data() + 3 * i;
    const double dot = x * u[0] + y * u[1] + z * u[2];
    if (dot > best_dot) {
      best_dot = dot;
      best = i;
    }
  }
  const Place& p = places_[best];
  // The scan compares only dot products; the distance is worked out once, for the winner.
  return {&p, core::great_circle_km(latitude_deg, longitude_deg, p.latitude_deg, p.longitude_deg)};
}

std::vector<std::filesystem::path> places_candidates() {
  return data_file_candidates(current_data_file_sources(nullptr), places_relative_path);
}

Gazetteer load_gazetteer_from(std::span<const std::filesystem::path> candidates) {
  auto gazetteer =
      load_first_data_file(candidates, [](std::string_view text) { return Gazetteer::parse(text); },
                           {"places loaded", "places rejected", "places not found"});
  // With no usable candidate the caller gets an empty gazetteer, on which search finds nothing and
  // nearest returns a null place.
  return gazetteer ? std::move(*gazetteer) : Gazetteer{};
}

Gazetteer load_gazetteer() {
  const auto candidates = places_candidates();
  return load_gazetteer_from(candidates);
}

}  // namespace orvane::app
