/*
 * Reads tables of standard magnitudes by catalogue number and picks the magnitude to use for a
 * satellite. parse_standard_magnitudes drives MagnitudeReader over the JSON events, filling a map
 * that becomes a StandardMagnitudes only if the whole text is accepted. The shipped table reaches
 * it through load_first_data_file, the user's text through user_standard_magnitudes_from_text.
 * choose_magnitude then prefers a known value and falls back on an estimate from the radar
 * cross-section.
 */
#include "catalog/standard_magnitudes.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>

#include "catalog/data_file.hpp"
#include "log/log.hpp"

namespace orvane::app {
namespace {

using Json = nlohmann::json;

// The parser checks the syntax; this checks the shape: { "digits": number, ... }.
class MagnitudeReader final : public nlohmann::json_sax<Json> {
 public:
  // The map is borrowed and must outlive the reader. After a refusal it may hold the entries read
  // so far, so the caller has to drop it.
  explicit MagnitudeReader(std::unordered_map<std::uint64_t, double>& values) : values_(values) {}
  const std::string& reason() const { return reason_; }

  bool null() override { return fail("null instead of a number"); }
  bool boolean(bool) override { return fail("a boolean instead of a number"); }
  bool number_integer(number_integer_t v) override { return value(static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return value(static_cast<double>(v)); }
  bool number_float(number_float_t v, const string_t&) override { return value(v); }
  bool string(string_t&) override { return fail("a string instead of a number"); }
  bool binary(binary_t&) override { return fail("binary data"); }
  bool start_object(std::size_t) override {
    // The first brace takes the depth from 0 to 1; any later one finds it above 0 and is refused,
    // so entries are only ever read at depth 1.
    if (depth_++ != 0) return fail("a nested object");
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    return fail(depth_ == 0 ? "an array instead of an object" : "an array instead of a number");
  }
  // start_array refuses every array, so there is never an open one to close.
  bool end_array() override { return false; }
  bool key(string_t& k) override {
    // At most nine digits keeps the number at or below 999999999, so std::stoull can neither
    // overflow nor meet a character it cannot convert.
    if (k.empty() || k.size() > 9 || k.find_first_not_of("0123456789") != string_t::npos)
      return fail("key \"" + k + "\" is not a catalogue number");
    key_ = std::stoull(k);
    // Compares numbers, not spellings: "7" and "007" both become 7, and the second is refused. The
    // check works because each value is stored before the next key arrives.
    if (values_.contains(key_)) return fail("catalogue number " + k + " given twice");
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    if (reason_.empty()) reason_ = e.what();
    return false;
  }

 private:
  // Every kind of number ends here as a double and is stored under the key_ that key() set just
  // before.
  bool value(double v) {
    if (depth_ == 0) return fail("a number instead of an object");
    if (!std::isfinite(v)) return fail("a value that is not finite");
    values_.emplace(key_, v);
    return true;
  }
  // Returning false is what makes the parser stop, so handlers return this result directly.
  bool fail(std::string reason) {
    reason_ = std::move(reason);
    return false;
  }

  std::unordered_map<std::uint64_t, double>& values_;
  std::string reason_;
  int depth_ = 0;
  std::uint64_t key_ = 0;
};

}  // namespace

std::expected<StandardMagnitudes, std::string> parse_standard_magnitudes(std::string_view text) {
  std::unordered_map<std::uint64_t, double> values;
  MagnitudeReader reader(values);
  // The last argument asks for strict parsing: anything but white space after the object fails the
  // text.
  if (!Json::sax_parse(text, &reader, Json::input_format_t::json, true))
    return std::unexpected(reader.reason().empty() ? std::string("not an object of magnitudes")
                                                   : reader.reason());
  return StandardMagnitudes(std::move(values));
}

StandardMagnitudes load_standard_magnitudes_from(
    std::span<const std::filesystem::path> candidates) {
  auto magnitudes = load_first_data_file(
      candidates, [](std::string_view text) { return parse_standard_magnitudes(text); },
      {"standard magnitudes loaded", "standard magnitudes refused",
       "standard magnitudes not found"});
  return magnitudes ? std::move(*magnitudes) : StandardMagnitudes{};
}

StandardMagnitudes load_standard_magnitudes() {
  // No variable names this file: it is found beside the program or under the working directory.
  const auto candidates =
      data_file_candidates(current_data_file_sources(nullptr), standard_magnitudes_relative_path);
  return load_standard_magnitudes_from(candidates);
}

std::string_view to_string(MagnitudeKind kind) {
  return kind == MagnitudeKind::estimated ? "estimated" : "known";
}

std::optional<double> standard_magnitude_from_rcs(double rcs_m2) {
  // The negated comparison catches NaN along with zero and negative sizes; the second test catches
  // infinity.
  if (!(rcs_m2 > 0.0) || !std::isfinite(rcs_m2)) return std::nullopt;
  // Ten times the area is 2.5 magnitudes brighter: 1 m^2 gives 7.93, 10 m^2 gives 5.43.
  return 7.93 - 2.5 * std::log10(rcs_m2);
}

// With a known 5.0 and 10 m^2 the result is 5.0, known; with 10 m^2 alone it is 5.43, estimated.
// An unusable cross-section counts as none.
std::optional<MagnitudeChoice> choose_magnitude(std::optional<double> known,
                                                std::optional<double> rcs_m2) {
  if (known) return MagnitudeChoice{*known, MagnitudeKind::known};
  if (!rcs_m2) return std::nullopt;
  const auto estimate = standard_magnitude_from_rcs(*rcs_m2);
  if (!estimate) return std::nullopt;
  return MagnitudeChoice{*estimate, MagnitudeKind::estimated};
}

StandardMagnitudes user_standard_magnitudes_from_text(std::string_view text,
                                                      const std::filesystem::path& path) {
  auto parsed = parse_standard_magnitudes(text);
  if (!parsed) {
    log::warn("standard magnitudes refused", {{"path", path.string()}, {"reason", parsed.error()}});
    // An empty table lets the caller carry on as if the user had no file.
    return {};
  }
  log::info("user standard magnitudes loaded",
            {{"count", parsed->size()}, {"path", path.string()}});
  return std::move(*parsed);
}

}  // namespace orvane::app
