/*
 * Turns a JSON text of constellation figures into core::Constellation values and finds the file
 * that holds it. load_constellations builds the candidate paths, load_constellations_from passes
 * them to load_first_data_file, and that calls parse_constellations on the text it reads. Below
 * the parser, read_one and its helpers report a bad entry by throwing Fault, which
 * parse_constellations catches and turns into the returned reason.
 */
#include "catalog/constellations.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "catalog/data_file.hpp"
#include "log/log.hpp"
#include "orvane/core/text.hpp"

namespace orvane::app {
namespace {

using Json = nlohmann::json;

struct Fault {
  std::string reason;
};

[[noreturn]] void fail(std::string reason) { throw Fault{std::move(reason)}; }

// The reference points into the parsed document, so it must not outlive it.
const Json& member(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) fail(std::string("missing \"") + key + "\"");
  return *it;
}

core::RaDec ra_dec(const Json& ra, const Json& dec) {
  if (!ra.is_number() || !dec.is_number()) fail("a coordinate is not a number");
  const double r = ra.get<double>();
  const double d = dec.get<double>();
  // Both ends are allowed, so 0 and 360 each pass and are kept as given. Writing the test negated
  // also refuses a NaN, which fails every comparison.
  if (!(r >= 0.0 && r <= 360.0)) fail("right ascension outside 0..360");
  if (!(d >= -90.0 && d <= 90.0)) fail("declination outside -90..90");
  return {r, d};
}

core::Constellation read_one(const Json& j) {
  if (!j.is_object()) fail("not an object");
  core::Constellation c;
  const Json& id = member(j, "id");
  const Json& name = member(j, "name");
  if (!id.is_string() || !name.is_string()) fail("\"id\" and \"name\" must be strings");
  c.id = id.get<std::string>();
  c.name = name.get<std::string>();
  if (c.name.empty()) fail("empty \"name\"");
  const Json& label = member(j, "label");
  if (!label.is_array() || label.size() != 2) fail("\"label\" must be [ra, dec]");
  c.label = ra_dec(label[0], label[1]);
  const Json& lines = member(j, "lines");
  if (!lines.is_array()) fail("\"lines\" must be an array");
  for (const Json& line : lines) {
    if (!line.is_array() || line.size() < 4 || line.size() % 2 != 0)
      fail("a line must be [ra, dec, ra, dec, ...] with at least two vertices");
    auto& vertices = c.lines.emplace_back();
    // The size is even by now, so line[i + 1] exists: [10, 20, 30, 40] gives the vertices (10, 20)
    // and (30, 40).
    for (std::size_t i = 0; i < line.size(); i += 2)
      vertices.push_back(ra_dec(line[i], line[i + 1]));
  }
  return c;
}

}  // namespace

std::expected<std::vector<core::Constellation>, std::string> parse_constellations(
    std::string_view text) {
  // With exceptions turned off, bad syntax comes back as a discarded value, which has to be tested
  // before the document is used.
  const Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::unexpected(std::string("not JSON"));
  if (!doc.is_object()) return std::unexpected(std::string("the top level is not an object"));
  const auto list = doc.find("constellations");
  if (list == doc.end() || !list->is_array())
    return std::unexpected(std::string("no \"constellations\" array"));
  std::vector<core::Constellation> out;
  out.reserve(list->size());
  for (const Json& j : *list) {
    try {
      out.push_back(read_one(j));
    } catch (const Fault& f) {
      // Entries are appended in order and the first fault ends the parse, so out.size() is the
      // zero-based index of the failing one: a fault in the third reads "constellation 2". The id
      // is added only if it is a string, as it may itself be what is wrong.
      std::string where = "constellation " + std::to_string(out.size());
      if (j.is_object() && j.contains("id") && j["id"].is_string())
        where += " (" + j["id"].get<std::string>() + ")";
      return std::unexpected(where + ": " + f.reason);
    }
  }
  return out;
}

std::vector<core::Constellation> load_constellations_from(
    std::span<const std::filesystem::path> candidates) {
  auto figures = load_first_data_file(
      candidates, [](std::string_view text) { return parse_constellations(text); },
      {"constellations loaded", "constellations rejected", "constellations not found"});
  // No accepted file becomes an empty list, which callers cannot tell from a file with an empty
  // array.
  return figures ? std::move(*figures) : std::vector<core::Constellation>{};
}

std::vector<core::Constellation> load_constellations() {
  const auto candidates = data_file_candidates(current_data_file_sources(constellations_env),
                                               constellations_relative_path);
  return load_constellations_from(candidates);
}

}  // namespace orvane::app
