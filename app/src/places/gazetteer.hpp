#pragma once

// The gazetteer: the world's places by name (data/places.tsv, made by tools/gen_places.mjs
// from GeoNames), read once at start-up, indexed then, and searched as the user types.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::app {

inline constexpr std::string_view places_relative_path = "data/places.tsv";

struct Place {
  std::string name;    // as the place writes itself: "Zürich"
  std::string region;  // the first-level code of the source: "TX", "ENG"; may be empty
  // That division's name ("Texas", "England"); empty where the gazetteer names none.
  std::string region_name;
  std::string country;  // ISO 3166-1 alpha-2: "CH"
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;
  double elevation_m = 0.0;
  std::string time_zone;  // IANA name
  std::int64_t population = 0;
};

// Typed text split into what it names: the place, then any ", country" or ", region" parts
// that narrow it, all in search_fold form.
struct PlaceQuery {
  std::string name;
  std::vector<std::string> within;
};

// Longest text the search reads, in bytes.
inline constexpr std::size_t max_place_query_bytes = 100;

// The reason is fit for a 400 answer: empty text, text over max_place_query_bytes, invalid
// UTF-8, or nothing left of the name once folded ("?!", ", fr").
std::expected<PlaceQuery, std::string> read_place_query(std::string_view text);

class Gazetteer {
 public:
  Gazetteer() = default;

  // Strict: any fault rejects the whole text, with a reason naming the line. A line has 10
  // fields, or 11 with the region's name.
  static std::expected<Gazetteer, std::string> parse(std::string_view tsv);

  // Best first: a name equal to the text, then own names that start with it, then own names
  // with a later word that starts with it ("york" -> York, then New York), then other names
  // (old or foreign) that start with it; at each, the larger population first, a place found
  // by one of its other names counting a tenth of its people. A place found through several
  // of its names counts once, by its best.
  std::vector<const Place*> search(const PlaceQuery& query, std::size_t limit) const;

  // The place nearest to a point on the ground (latitude in [-90, 90], longitude in
  // [-180, 180]), with its great-circle distance; between places equally near, the larger.
  // nullptr only when the gazetteer is empty.
  struct Nearest {
    const Place* place = nullptr;
    double distance_km = 0.0;
  };
  Nearest nearest(double latitude_deg, double longitude_deg) const;

  std::size_t size() const { return places_.size(); }
  bool empty() const { return places_.empty(); }

 private:
  struct Key {
    std::uint32_t offset;  // into keys_
    std::uint32_t length;
    std::uint32_t place;  // index into places_ (largest population first)
    bool at_start;        // the key is the whole name, not a later word of it
    bool alternate;       // one of the place's other names, not its own
  };
  void build_index();
  std::string_view key_text(const Key& k) const { return {keys_.data() + k.offset, k.length}; }
  bool is_within(const Place& p, const std::vector<std::string>& within) const;

  std::vector<Place> places_;
  std::vector<std::vector<std::string>> folded_names_;  // per place, dropped after indexing
  std::string keys_;
  std::vector<Key> index_;  // sorted by key text
  // Per place: the folded region code and region name; per country code: its folded English
  // name.
  std::vector<std::string> folded_region_;
  std::vector<std::string> folded_region_name_;
  // Per place: where it stands on the unit sphere, x, y, z one after another; the nearest
  // place is the one of the largest dot product with the point asked about.
  std::vector<double> unit_xyz_;
  std::vector<std::pair<std::string, std::string>> country_names_;  // sorted by code
};

// "data/places.tsv" beside the executable, then in the working directory.
std::vector<std::filesystem::path> places_candidates();

// Tries the candidates in order; logs "places loaded" (count, path), warns "places rejected"
// (path, reason) for a file that cannot be used, and "places not found" when none is there,
// leaving the gazetteer empty.
Gazetteer load_gazetteer_from(std::span<const std::filesystem::path> candidates);
Gazetteer load_gazetteer();

}  // namespace orvane::app
