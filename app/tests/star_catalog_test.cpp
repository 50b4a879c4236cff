/*
 * Checks the star catalog from text to loaded file: parsing, the order of candidate paths, and the
 * loader that takes the first candidate that parses. The parser is driven by a table of texts that
 * are either read in full or rejected in full. The loader tests write catalogs of different
 * lengths into a scratch directory, so the number of stars tells which file was used, and capture
 * stderr to check the log line that goes with the result. The last test reads the shipped catalog
 * and checks that its values lie in range.
 */
#include "catalog/star_catalog.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "catalog/data_file.hpp"
#include "log/log.hpp"

namespace orvane::app {
namespace {

namespace fs = std::filesystem;

// One star as the parser should return it. The name is nullopt both when the text gives null and
// when an object leaves the key out.
struct Expected {
  std::int32_t hip;
  std::optional<std::string> name;
  double ra_deg, dec_deg, mag;
};

struct FormatCase {
  const char* what;
  std::string text;
  std::optional<std::vector<Expected>> stars;  // nullopt: the whole text is rejected
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<FormatCase>& format_cases() {
  static const std::vector<FormatCase> cases = {
      {"empty array", "[]", std::vector<Expected>{}},
      {"empty array in whitespace", " \t\r\n[ ]\r\n\t ", std::vector<Expected>{}},
      {"Sirius",
       R"([{"hip": 32349, "name": "Sirius", "ra_deg": 101.287, "dec_deg": -16.716, "mag": -1.46}])",
       std::vector<Expected>{{32349, "Sirius", 101.287, -16.716, -1.46}}},
      {"integers for numbers, unknown key ignored",
       R"([{"hip": 1, "ra_deg": 0.1, "dec_deg": 2, "mag": 9, "spectral": {"x": [1, {"y": null}]}}])",
       std::vector<Expected>{{1, std::nullopt, 0.1, 2.0, 9.0}}},
      {"null name, keys in any order",
       R"([{"mag": 1, "name": null, "dec_deg": -3, "ra_deg": 4, "hip": -7}])",
       std::vector<Expected>{{-7, std::nullopt, 4.0, -3.0, 1.0}}},
      {"positional form", "[[7, null, 1.5, -3.25, 6.1]]",
       std::vector<Expected>{{7, std::nullopt, 1.5, -3.25, 6.1}}},
      {"both forms, file order kept",
       R"([[2, "B", 1, 2, 3], {"hip": 1, "name": "A", "ra_deg": 4, "dec_deg": 5, "mag": 6}])",
       std::vector<Expected>{{2, "B", 1, 2, 3}, {1, "A", 4, 5, 6}}},
      {"32-bit limits", R"([[2147483647, null, 0, 0, 0], [-2147483648, null, 0, 0, 0]])",
       std::vector<Expected>{{2147483647, std::nullopt, 0, 0, 0},
                             {-2147483648, std::nullopt, 0, 0, 0}}},
      {"deeply nested ignored value, its keys may repeat",
       R"([{"x": [[[{"a": 1, "a": {"hip": "no"}}]]], "hip": 4, "ra_deg": 1, "dec_deg": 2, "mag": 3}])",
       std::vector<Expected>{{4, std::nullopt, 1, 2, 3}}},
      {"escaped name and key",
       R"([{"h\u0069p": 3, "name": "Al \"Nair\" \u00e9", "ra_deg": 1e1, "dec_deg": 0, "mag": 0}])",
       std::vector<Expected>{{3, "Al \"Nair\" \xC3\xA9", 10.0, 0, 0}}},

      {"missing mag",
       R"([{"hip": 1, "ra_deg": 1, "dec_deg": 2, "mag": 3}, {"hip": 2, "ra_deg": 1, "dec_deg": 2}])",
       std::nullopt},
      {"missing hip", R"([{"ra_deg": 1, "dec_deg": 2, "mag": 3}])", std::nullopt},
      {"hip with a fraction", R"([{"hip": 5.0, "ra_deg": 1, "dec_deg": 2, "mag": 3}])",
       std::nullopt},
      {"hip with an exponent", R"([{"hip": 5e0, "ra_deg": 1, "dec_deg": 2, "mag": 3}])",
       std::nullopt},
      {"hip above 32 bits", R"([{"hip": 3000000000, "ra_deg": 1, "dec_deg": 2, "mag": 3}])",
       std::nullopt},
      {"hip below 32 bits", R"([[-2147483649, null, 0, 0, 0]])", std::nullopt},
      {"hip beyond 64 bits", R"([[123456789012345678901234, null, 0, 0, 0]])", std::nullopt},
      {"hip as a string", R"([{"hip": "1", "ra_deg": 1, "dec_deg": 2, "mag": 3}])", std::nullopt},
      {"ra as a string", R"([{"hip": 1, "ra_deg": "1", "dec_deg": 2, "mag": 3}])", std::nullopt},
      {"mag null", R"([{"hip": 1, "ra_deg": 1, "dec_deg": 2, "mag": null}])", std::nullopt},
      {"name as a number", R"([{"hip": 1, "name": 5, "ra_deg": 1, "dec_deg": 2, "mag": 3}])",
       std::nullopt},
      {"duplicate key", R"([{"hip": 1, "ra_deg": 1, "dec_deg": 2, "mag": 3, "hip": 1}])",
       std::nullopt},
      {"duplicate key by escape",
       R"([{"hip": 1, "ra_deg": 1, "dec_deg": 2, "mag": 3, "m\u0061g": 3}])", std::nullopt},
      {"duplicate unknown key",
       R"([{"hip": 1, "ra_deg": 1, "dec_deg": 2, "mag": 3, "x": 1, "x": 2}])", std::nullopt},
      {"key case matters", R"([{"HIP": 1, "ra_deg": 1, "dec_deg": 2, "mag": 3}])", std::nullopt},
      {"positional, four values", "[[7, null, 1.5, -3.25]]", std::nullopt},
      {"positional, six values", "[[7, null, 1.5, -3.25, 6.1, 0]]", std::nullopt},
      {"element is a number", "[1]", std::nullopt},
      {"top level object", R"({"hip": 1, "ra_deg": 1, "dec_deg": 2, "mag": 3})", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF[]", std::nullopt},
      {"trailing data", "[] x", std::nullopt},
      {"second document", "[] []", std::nullopt},
      {"trailing comma", "[[7, null, 1.5, -3.25, 6.1],]", std::nullopt},
      {"unclosed array", "[[7, null, 1.5, -3.25, 6.1]", std::nullopt},
      {"broken unknown value", R"([{"hip": 1, "ra_deg": 1, "dec_deg": 2, "mag": 3, "x": tru}])",
       std::nullopt},
      {"number out of range", "[[7, null, 1e400, 0, 0]]", std::nullopt},
      {"form feed is not whitespace", "\f[]", std::nullopt},
      {"invalid UTF-8 in a name", "[[7, \"\xC3\x28\", 1, 2, 3]]", std::nullopt},
      {"empty text", "", std::nullopt},
      {"top level number", "5", std::nullopt},
      {"element null", "[null]", std::nullopt},
      {"ra as an array", R"([{"hip": 1, "ra_deg": [1], "dec_deg": 2, "mag": 3}])", std::nullopt},
      {"name as an object", R"([{"hip": 1, "name": {}, "ra_deg": 1, "dec_deg": 2, "mag": 3}])",
       std::nullopt},
      {"name as a boolean", "[[7, true, 1.5, -3.25, 6.1]]", std::nullopt},
      {"positional, nested value", "[[7, null, [1.5], -3.25, 6.1]]", std::nullopt},
      {"positional, fractional hip", "[[7.5, null, 1.5, -3.25, 6.1]]", std::nullopt},
      {"nested element array", "[[[7, null, 1.5, -3.25, 6.1]]]", std::nullopt},
  };
  return cases;
}

TEST(ParseStarCatalog, FormatTable) {
  for (const auto& c : format_cases()) {
    SCOPED_TRACE(c.what);
    const auto parsed = parse_star_catalog(c.text);
    if (!c.stars) {
      // The streamed message is evaluated only when the expectation fails, so parsed->size() is
      // not touched when the text was rejected as it should be.
      EXPECT_FALSE(parsed.has_value()) << "accepted " << parsed->size() << " stars";
      continue;
    }
    // An ASSERT leaves the whole test, so the cases after a failing one are not run. SCOPED_TRACE
    // adds the case's name to the failure.
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // The counts must agree before the loop, because it indexes both lists with the same i.
    ASSERT_EQ(parsed->size(), c.stars->size());
    for (std::size_t i = 0; i < parsed->size(); ++i) {
      const core::Star& got = (*parsed)[i];
      const Expected& want = (*c.stars)[i];
      EXPECT_EQ(got.hip, want.hip);
      EXPECT_EQ(got.name, want.name);
      // Exact comparison of doubles: the parser must give the same value as the compiler does for
      // the same decimal literal, so 101.287 read to fewer digits would fail.
      EXPECT_EQ(got.ra_deg, want.ra_deg);
      EXPECT_EQ(got.dec_deg, want.dec_deg);
      EXPECT_EQ(got.mag, want.mag);
    }
  }
}

TEST(ParseStarCatalog, DeepNestingIsHandledWithoutRecursion) {
  // The ignored value is 200000 arrays deep. A parser that used a stack frame for each level would
  // be likely to run out of stack here, even though the key is unknown and its value is thrown
  // away.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const std::string text =
      R"([{"hip": 1, "ra_deg": 1, "dec_deg": 2, "mag": 3, "x": )" + deep + "}]";
  const auto parsed = parse_star_catalog(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->size(), 1u);
  // The same depth without the closing brackets must end in an ordinary rejection, so the error
  // path has to cope with deep nesting too.
  EXPECT_FALSE(parse_star_catalog(std::string(200000, '[')).has_value());
}

TEST(ParseStarCatalog, ReasonNamesTheElement) {
  const auto parsed =
      parse_star_catalog(R"([[1, null, 0, 0, 0], {"hip": 2, "ra_deg": 1, "dec_deg": 2}])");
  ASSERT_FALSE(parsed.has_value());
  // Elements are counted from zero: the first star is complete, and the second, element 1, lacks
  // mag. The reason must give both the position and the key.
  EXPECT_NE(parsed.error().find("element 1"), std::string::npos) << parsed.error();
  EXPECT_NE(parsed.error().find("mag"), std::string::npos) << parsed.error();
}

// A scratch directory with files in it, removed afterwards.
class Scratch {
 public:
  // mkdtemp fills in the six X characters and creates the directory, so each Scratch has a folder
  // of its own.
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "orvane-catalog-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
  }
  ~Scratch() { fs::remove_all(dir_); }
  // Creates parent folders as needed, so "bin/data/x.json" works in an empty scratch directory.
  // Binary mode keeps the bytes as given, and the temporary stream is closed at the end of its
  // statement, so the file is complete when the path is returned.
  fs::path write(const std::string& rel, const std::string& text) const {
    const fs::path p = dir_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

const std::string one_star =
    R"([{"hip": 32349, "name": "Sirius", "ra_deg": 101.287, "dec_deg": -16.716, "mag": -1.46}])";
// Written in the positional form and one star longer than one_star, so a count of 1 or 2
// identifies the file that was loaded.
const std::string two_stars = "[[1, null, 0, 0, 0], [2, null, 0, 0, 0]]";

TEST(StarCatalogCandidates, OrderAndSkips) {
  // The order is environment, program folder, working directory. An empty environment value stays
  // in the list as an empty path, while one that is not UTF-8 is dropped. A bare program name such
  // as "orvane" has no parent folder and so adds no candidate.
  const struct {
    const char* what;
    std::optional<std::string> env;
    std::optional<fs::path> exe;
    std::vector<fs::path> expected;
  } cases[] = {
      {"all three",
       "/cat/env.json",
       fs::path("/opt/orvane/bin/orvane"),
       {"/cat/env.json", "/opt/orvane/bin/data/hipparcos_full.json", "./data/hipparcos_full.json"}},
      {"no environment",
       std::nullopt,
       fs::path("/opt/orvane/bin/orvane"),
       {"/opt/orvane/bin/data/hipparcos_full.json", "./data/hipparcos_full.json"}},
      {"empty environment kept (fails to open)",
       "",
       std::nullopt,
       {"", "./data/hipparcos_full.json"}},
      {"environment not UTF-8",
       std::string("/cat/\xFF.json"),
       std::nullopt,
       {"./data/hipparcos_full.json"}},
      {"relative environment",
       "rel/cat.json",
       std::nullopt,
       {"rel/cat.json", "./data/hipparcos_full.json"}},
      {"executable without a directory",
       std::nullopt,
       fs::path("orvane"),
       {"./data/hipparcos_full.json"}},
  };
  for (const auto& c : cases) {
    DataFileSources sources;
    sources.env_value = c.env;
    sources.executable_path = c.exe;
    EXPECT_EQ(data_file_candidates(sources, star_catalog_relative_path), c.expected) << c.what;
  }
}

TEST(StarCatalogCandidates, RealSourcesFindTheRunningProgram) {
  const DataFileSources sources = current_data_file_sources(star_catalog_env);
  ASSERT_TRUE(sources.executable_path.has_value());
  // The expected name is that of this test's own executable, so renaming the build target means
  // changing it here as well.
  EXPECT_EQ(sources.executable_path->filename(), "star_catalog_test");
}

class LoadStarCatalog : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so logging is set up before load() captures what
  // it writes.
  static void SetUpTestSuite() { log::init_logging("info"); }

  // Runs the loader with stderr captured; returns the log text.
  std::string load(const std::vector<fs::path>& candidates) {
    ::testing::internal::CaptureStderr();
    // Kept in the fixture because load() returns the log text; each call replaces the previous
    // result.
    result_ = load_star_catalog_from(candidates);
    // Ends the capture started above. GoogleTest allows one stderr capture at a time, so the two
    // calls must stay paired.
    return ::testing::internal::GetCapturedStderr();
  }
  LoadedStarCatalog result_;
  // GoogleTest builds a new fixture for each test, so files written by one test are not seen by
  // the next.
  Scratch scratch_;
};

TEST_F(LoadStarCatalog, EnvironmentWinsOverFileBesideExecutable) {
  const fs::path env_file = scratch_.write("env/catalog.json", one_star);
  scratch_.write("bin/data/hipparcos_full.json", two_stars);
  // The program path need not exist, since just its folder is used to build a candidate. The third
  // member names a scratch folder that is never created, which keeps it from supplying a catalog.
  DataFileSources sources{env_file.string(), scratch_.dir() / "bin" / "orvane",
                          scratch_.dir() / "none"};
  const std::string log_text = load(data_file_candidates(sources, star_catalog_relative_path));
  // One star means the environment's file was read; the file beside the program holds two.
  ASSERT_EQ(result_.stars.size(), 1u);
  EXPECT_EQ(result_.stars[0].name, "Sirius");
  EXPECT_EQ(result_.path, env_file);
  EXPECT_NE(log_text.find("star catalog loaded count=1 path=" + env_file.string()),
            std::string::npos)
      << log_text;
  EXPECT_NE(log_text.find("INFO"), std::string::npos) << log_text;
  EXPECT_NE(log_text.find("orvane_app_lib"), std::string::npos) << log_text;
}

TEST_F(LoadStarCatalog, FallsThroughBadCandidatesInOrder) {
  const fs::path missing = scratch_.dir() / "missing.json";
  const fs::path bad = scratch_.write("bad.json", R"([{"hip": 1, "ra_deg": 1, "dec_deg": 2}])");
  // The text after the byte-order mark is a valid catalog, so the mark alone must cause the
  // rejection.
  const fs::path bom = scratch_.write("bom.json", "\xEF\xBB\xBF" + two_stars);
  // In UTF-8 the byte E9 must be followed by two continuation bytes. Here a quote follows, so the
  // name is invalid.
  const fs::path not_utf8 = scratch_.write("latin1.json", "[[1, \"Vega \xE9\", 0, 0, 0]]");
  const fs::path good = scratch_.write("good.json", two_stars);
  const fs::path later = scratch_.write("later.json", one_star);
  // Each entry before good fails in its own way: empty path, no such file, a directory, a missing
  // key, a byte-order mark, invalid UTF-8. The later file is valid too but holds one star, so a
  // count of 2 proves that the search stopped at good.
  const std::string log_text = load({"", missing, scratch_.dir(), bad, bom, not_utf8, good, later});
  EXPECT_EQ(result_.stars.size(), 2u);
  EXPECT_EQ(result_.path, good);
  EXPECT_NE(log_text.find("star catalog loaded count=2"), std::string::npos) << log_text;
  // Individual failures are not reported.
  EXPECT_EQ(log_text.find("missing"), std::string::npos) << log_text;
  EXPECT_EQ(log_text.find("bad.json"), std::string::npos) << log_text;
}

// An empty array is a valid catalog and not a failure, so the loader must not go on to the next
// candidate. The recorded path tells this result apart from nothing found, where the list is empty
// as well.
TEST_F(LoadStarCatalog, EmptyArrayStopsTheSearch) {
  const fs::path empty = scratch_.write("empty.json", "[]\n");
  const fs::path full = scratch_.write("full.json", two_stars);
  const std::string log_text = load({empty, full});
  EXPECT_TRUE(result_.stars.empty());
  EXPECT_EQ(result_.path, empty);
  EXPECT_NE(log_text.find("star catalog loaded count=0"), std::string::npos) << log_text;
}

TEST_F(LoadStarCatalog, NothingFoundWarnsAndGivesEmptyList) {
  const fs::path fifo = scratch_.dir() / "fifo";
  // Opening a FIFO for reading normally waits until something opens it for writing. Nothing does
  // so here, so a loader that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // must not block the loader
  const std::string log_text =
      load({scratch_.dir() / "none.json", fifo, scratch_.write("x.json", "[1]")});
  EXPECT_TRUE(result_.stars.empty());
  // No path is what tells a caller that nothing was loaded, since the star list is empty in both
  // cases.
  EXPECT_FALSE(result_.path.has_value());
  EXPECT_NE(log_text.find("WARN"), std::string::npos) << log_text;
  // The newline in the searched text fixes the end of the message: no path or other field may
  // follow it.
  EXPECT_NE(log_text.find("star catalog not found\n"), std::string::npos) << log_text;
  EXPECT_EQ(log_text.find("loaded"), std::string::npos) << log_text;
}

TEST(ShippedStarCatalog, LoadsWithNakedEyeStars) {
  const auto stars =
      read_star_catalog_file(fs::path(ORVANE_SOURCE_DIR) / "data/hipparcos_full.json");
  ASSERT_TRUE(stars.has_value()) << stars.error();
  // The count may change with the data file as long as it stays between 8001 and 9999.
  EXPECT_GT(stars->size(), 8000u);
  EXPECT_LT(stars->size(), 10000u);
  bool sirius = false;
  for (const auto& s : *stars) {
    EXPECT_LE(s.mag, 6.5) << s.hip;
    EXPECT_GE(s.ra_deg, 0.0) << s.hip;
    // Right ascension is a half-open range: 0 is allowed, 360 is not, as it would be a second way
    // of writing 0. Declination may reach 90 on either side.
    EXPECT_LT(s.ra_deg, 360.0) << s.hip;
    EXPECT_LE(std::abs(s.dec_deg), 90.0) << s.hip;
    // Assigned rather than accumulated, so if the number occurred twice the last entry would
    // decide.
    if (s.hip == 32349) sirius = s.name == "Sirius";
  }
  EXPECT_TRUE(sirius);
}

}  // namespace
}  // namespace orvane::app
