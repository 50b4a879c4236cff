/*
 * Feeds hand-written JSON, the shipped data file and scratch files to the standard magnitude
 * reader and checks what comes back. The parser is tested first on plain text: success gives a
 * table looked up by catalog number, failure gives a non-empty reason. The last test runs the
 * loader over a list of paths and judges it partly by captured log lines, since it returns an
 * empty table, not an error, when no path works.
 */
#include "catalog/standard_magnitudes.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/data_file.hpp"
#include "log/log.hpp"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;

TEST(ParseStandardMagnitudes, FormatTable) {
  // One bad entry refuses the whole text, so no partial table comes back. The ten-digit key is
  // refused although 1234567890 would fit in 32 bits, and 1e999 is refused because it is beyond
  // the range of a double.
  const struct {
    const char* text;
    bool ok;
    std::size_t count;
  } cases[] = {
      {R"({"25544": -1.8})", true, 1},
      {R"({"25544": -1.8, "20580": 2, "5": 0.5e1})", true, 3},
      {"{}", true, 0},
      {" {\n\"25544\" : -1.8 }\n", true, 1},
      {"", false, 0},
      {"[]", false, 0},
      {R"([{"25544": -1.8}])", false, 0},
      {R"({"ISS": -1.8})", false, 0},
      {R"({"-5": 1.0})", false, 0},
      {R"({"": 1.0})", false, 0},
      {R"({"1234567890": 1.0})", false, 0},
      {R"({"25544": "-1.8"})", false, 0},
      {R"({"25544": null})", false, 0},
      {R"({"25544": true})", false, 0},
      {R"({"25544": [1]})", false, 0},
      {R"({"25544": {"std": 1}})", false, 0},
      {R"({"25544": -1.8, "25544": -1.7})", false, 0},
      {R"({"25544": 1e999})", false, 0},
      {R"({"25544": -1.8} x)", false, 0},
      {R"({"25544": -1.8)", false, 0},
      {"-1.8", false, 0},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_standard_magnitudes(c.text);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->size(), c.count) << c.text;
    } else {
      EXPECT_FALSE(parsed.error().empty()) << c.text;
    }
  }
}

TEST(ParseStandardMagnitudes, FindsByCatalogNumber) {
  const auto parsed = parse_standard_magnitudes(R"({"25544": -1.8, "00005": 3})");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->find(25544), -1.8);
  EXPECT_EQ(parsed->find(5), 3.0);  // leading zeros, as element lines write the number
  EXPECT_EQ(parsed->find(25545), std::nullopt);
}

TEST(ShippedStandardMagnitudes, ReadAndHoldTheStation) {
  std::ifstream in(ORVANE_SOURCE_DIR "/data/standard_magnitudes.json");
  ASSERT_TRUE(in);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto parsed = parse_standard_magnitudes(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->find(25544), -1.8);
}

TEST(StandardMagnitudesCandidates, BesideTheProgramThenWorkingDirectory) {
  // The environment source stays nullopt, so the candidates come from the program's folder and the
  // working directory.
  const auto candidates = [](std::optional<fs::path> exe) {
    return data_file_candidates(DataFileSources{std::nullopt, std::move(exe)},
                                standard_magnitudes_relative_path);
  };
  EXPECT_EQ(candidates(fs::path("/opt/orvane/orvane-server")),
            (std::vector<fs::path>{"/opt/orvane/data/standard_magnitudes.json",
                                   "./data/standard_magnitudes.json"}));
  EXPECT_EQ(candidates(std::nullopt), (std::vector<fs::path>{"./data/standard_magnitudes.json"}));
}

// Log lines of one test, read back.
class LogLines {
 public:
  LogLines() {
    log::init_logging("info");
    // The writer holds this object's address, so the object must stay in place until its
    // destructor replaces the writer. Lines are appended without a lock, so they must be logged on
    // the test's own thread.
    log::set_line_writer([this](std::string_view line) { lines_.emplace_back(line); });
  }
  // Runs before lines_ is destroyed, so a later log line cannot reach a dead vector.
  ~LogLines() { log::set_line_writer({}); }
  bool any(std::string_view text) const {
    for (const auto& l : lines_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  std::vector<std::string> lines_;
};

TEST(LoadStandardMagnitudes, FirstReadableCandidateWinsAndFaultsAreLogged) {
  // mkdtemp overwrites the six X characters in place, which is why the template is a mutable
  // string.
  std::string tmpl = (fs::temp_directory_path() / "orvane-magnitudes-XXXXXX").string();
  const fs::path dir = ::mkdtemp(tmpl.data());
  const fs::path missing = dir / "missing.json";
  const fs::path refused = dir / "refused.json";
  const fs::path good = dir / "good.json";
  std::ofstream(refused) << R"({"25544": "bright"})";
  std::ofstream(good) << R"({"25544": -1.8, "20580": 2.0})";

  {
    LogLines log;
    // A path that does not exist, a directory and a file with a string for a number must each be
    // passed over; the size of 2 shows that good.json was the one read.
    const std::vector<fs::path> candidates{missing, dir, refused, good};
    const auto loaded = load_standard_magnitudes_from(candidates);
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_TRUE(log.any("standard magnitudes refused"));
    EXPECT_TRUE(log.any("standard magnitudes loaded"));
  }
  {
    // The first LogLines is gone by now. If the two overlapped, destroying the earlier one would
    // take the writer away from the later one.
    LogLines log;
    const std::vector<fs::path> candidates{missing, refused};
    const auto loaded = load_standard_magnitudes_from(candidates);
    EXPECT_EQ(loaded.size(), 0u);
    EXPECT_EQ(loaded.find(25544), std::nullopt);
    EXPECT_TRUE(log.any("standard magnitudes not found"));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orvane::app
