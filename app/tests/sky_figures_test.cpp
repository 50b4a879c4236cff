// The constellation and Sun endpoints, the "utc" parameter they share, and the figure file.

#include "api/sky_figures.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "api/utc_query.hpp"
#include "catalog/constellations.hpp"
#include "catalog/data_file.hpp"
#include "orvane/core/bodies.hpp"
#include "test_backend.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono;
using Json = nlohmann::json;
namespace fs = std::filesystem;
using testing::LogCapture;
using testing::TestBackend;

// A file that can't be opened comes back as an empty string, which the parser then refuses as not
// JSON. Binary mode keeps line endings as stored.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parses the shipped file once, on first use. If that fails, the error is reported in the test
// that asked first, and later callers get the same empty list.
const std::vector<core::Constellation>& shipped_figures() {
  static const std::vector<core::Constellation> figures = [] {
    auto parsed =
        parse_constellations(read_file(fs::path(ORVANE_SOURCE_DIR) / "data/constellations.json"));
    EXPECT_TRUE(parsed.has_value()) << parsed.error();
    return parsed.value_or(std::vector<core::Constellation>{});
  }();
  return figures;
}

// For literals in the tests: value() throws on text that doesn't parse, so a typo stops the test
// instead of yielding some default instant.
UtcInstant at(std::string_view text) { return core::read_utc_instant(text).value(); }

// With UtcParam::optional a query without utc means the current instant, but a utc that is present
// and empty is still refused. Results are compared as text to show how fractions print: none for
// whole seconds, .500 for half a second, and nine digits for .1234567891, whose tenth digit is
// lost.
TEST(UtcQuery, ReadsUtcInstantsWithinAMonth) {
  const UtcInstant now = at("2026-12-16T09:00:00Z");
  const struct {
    const char* query;
    const char* expected;  // nullptr: a 400, whose reason contains `reason`
    const char* reason;
  } cases[] = {
      {"", "2026-12-16T09:00:00+00:00", nullptr},
      {"days=3", "2026-12-16T09:00:00+00:00", nullptr},
      {"utc=2026-12-20T21:04:12Z", "2026-12-20T21:04:12+00:00", nullptr},
      {"utc=2026-12-20t21:04:12.5z", "2026-12-20T21:04:12.500+00:00", nullptr},
      {"utc=2026-12-20T21:04:12.1234567891%2B00:00", "2026-12-20T21:04:12.123456789+00:00",
       nullptr},
      {"utc=2026-12-20T21:04:12+00:00", "2026-12-20T21:04:12+00:00", nullptr},  // '+' as space
      {"utc=2027-01-15T09:00:00Z", "2027-01-15T09:00:00+00:00", nullptr},       // exactly 30 days
      {"utc=2027-01-15T09:00:00.000000001Z", nullptr, "within 30 days"},
      {"utc=2026-11-16T08:59:59Z", nullptr, "within 30 days"},
      {"utc=tomorrow", nullptr, "YYYY-MM-DDTHH:MM:SSZ"},
      {"utc=", nullptr, "YYYY-MM-DDTHH:MM:SSZ"},
      {"utc=2026-12-20", nullptr, "YYYY-MM-DDTHH:MM:SSZ"},
      {"utc=2026-12-20T21:04:12", nullptr, "offset is missing"},
      {"utc=2026-12-20T21:04:12%2B01:00", nullptr, "only UTC"},
      {"utc=2026-12-20T21:04:12Z%20", nullptr, "unexpected text"},
      {"utc=2026-12-20T21:04:12.Z", nullptr, "digits after"},
      {"utc=2026-02-29T00:00:00Z", nullptr, "no such date"},
      {"utc=2026-12-31T23:59:60Z", nullptr, "leap seconds"},
      {"utc=2026-12-20T24:00:00Z", nullptr, "no such time"},
      {"utc=2026-12-20T21:04:12Z&utc=2026-12-20T21:04:12Z", nullptr, "duplicate"},
      {"utc=%zz", nullptr, "invalid"},
  };
  for (const auto& c : cases) {
    const auto got = read_utc_query(c.query, now, UtcParam::optional);
    // A null expected text marks a refusal; only then is the row's reason read.
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << c.query << ": " << got.error().reason;
      EXPECT_EQ(core::format_timestamp_utc(*got), c.expected) << c.query;
    } else {
      ASSERT_FALSE(got.has_value()) << c.query;
      EXPECT_EQ(got.error().status, http::status::bad_request) << c.query;
      EXPECT_NE(got.error().reason.find(c.reason), std::string::npos)
          << c.query << ": " << got.error().reason;
    }
  }
}

TEST(ConstellationFile, ShippedFileHoldsEveryConstellation) {
  const auto& figures = shipped_figures();
  // Together with the 88 distinct ids below, this rules out a duplicate hiding a missing
  // constellation.
  ASSERT_EQ(figures.size(), 88u);
  std::set<std::string> ids;
  for (const auto& f : figures) ids.insert(f.id);
  EXPECT_EQ(ids.size(), 88u);
  const auto orion = std::ranges::find(figures, "Ori", &core::Constellation::id);
  // Fatal, because the lines below dereference the iterator.
  ASSERT_NE(orion, figures.end());
  EXPECT_EQ(orion->name, "Orion");
  EXPECT_FALSE(orion->lines.empty());
}

// One bad figure refuses the whole text, even after a good one, and the message gives its position
// counted from zero: the second entry is "constellation 1 (X)". Unknown members such as "version"
// are ignored, and an empty list of figures is valid.
TEST(ConstellationFile, StrictReadingNamesTheFault) {
  // Each line is a flat list of alternating right ascension and declination, so these four numbers
  // make one line of two vertices. That is why both three numbers and two numbers are refused
  // below with the "two vertices" reason.
  const std::string good =
      R"({"id":"Tri","name":"Triangulum","label":[31,32],"lines":[[28.27,29.58,32.38,34.98]]})";
  const struct {
    std::string text;
    const char* reason;  // nullptr: accepted
  } cases[] = {
      {R"({"constellations":[]})", nullptr},
      {R"({"constellations":[)" + good + R"(],"version":2})", nullptr},
      {"", "not JSON"},
      {"[" + good + "]", "not an object"},
      {R"({"figures":[]})", "no \"constellations\""},
      {R"({"constellations":[)" + good + R"(,{"id":"X","name":"X","label":[1,2]}]})",
       "constellation 1 (X): missing \"lines\""},
      {R"({"constellations":[{"id":"X","name":"X","label":[1],"lines":[]}]})", "[ra, dec]"},
      {R"({"constellations":[{"id":"X","name":"X","label":[1,2],"lines":[[1,2,3]]}]})",
       "two vertices"},
      {R"({"constellations":[{"id":"X","name":"X","label":[1,2],"lines":[[1,2]]}]})",
       "two vertices"},
      {R"({"constellations":[{"id":"X","name":"X","label":[1,2],"lines":[[1,2,"3",4]]}]})",
       "not a number"},
      {R"({"constellations":[{"id":"X","name":"X","label":[361,2],"lines":[]}]})", "0..360"},
      {R"({"constellations":[{"id":"X","name":"X","label":[1,2],"lines":[[1,2,3,-91]]}]})",
       "-90..90"},
      {R"({"constellations":[{"id":"X","name":"","label":[1,2],"lines":[]}]})", "empty"},
      {R"({"constellations":[{"id":7,"name":"X","label":[1,2],"lines":[]}]})", "strings"},
  };
  for (const auto& c : cases) {
    const auto got = parse_constellations(c.text);
    if (!c.reason) {
      EXPECT_TRUE(got.has_value()) << c.text << ": " << got.error();
      // Accepted rows have no error to look at, so the rest of the loop body is skipped.
      continue;
    }
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_NE(got.error().find(c.reason), std::string::npos) << c.text << ": " << got.error();
  }
  const auto one = parse_constellations(R"({"constellations":[)" + good + "]}").value();
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(one[0].lines.size(), 1u);
  ASSERT_EQ(one[0].lines[0].size(), 2u);
  // The second vertex is checked because it shows that the flat list is split in pairs: index 1
  // holds the third and fourth numbers.
  EXPECT_EQ(one[0].lines[0][1].ra_deg, 32.38);
  EXPECT_EQ(one[0].lines[0][1].dec_deg, 34.98);
}

// A candidate that can't be used doesn't end the search. The missing file is passed over without
// being named in the log, the malformed one is logged with the parser's reason, a directory
// doesn't stop the search either, and the last path supplies the figures.
TEST(ConstellationFile, CandidatesInOrderRejectedFilesLogged) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("orvane-figures-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The temporary stream is closed at the end of the statement, so the contents are on disk before
  // anything is loaded.
  std::ofstream(dir / "bad.json") << R"({"constellations":[{"id":"X"}]})";
  std::ofstream(dir / "good.json")
      << R"({"constellations":[{"id":"X","name":"Xx","label":[1,2],"lines":[]}]})";
  // The captured log is shared by the whole process, so lines left by earlier tests must go before
  // these searches of it.
  LogCapture::instance().clear();

  const std::vector<fs::path> candidates{dir / "missing.json", dir / "bad.json", dir,
                                         dir / "good.json"};
  const auto figures = load_constellations_from(candidates);
  ASSERT_EQ(figures.size(), 1u);
  EXPECT_EQ(figures[0].name, "Xx");
  std::string log;
  for (const auto& l : LogCapture::instance().lines()) log += l + "\n";
  EXPECT_NE(log.find("constellations rejected"), std::string::npos) << log;
  EXPECT_NE(log.find("constellation 0 (X): missing"), std::string::npos) << log;
  EXPECT_NE(log.find("constellations loaded"), std::string::npos) << log;
  EXPECT_EQ(log.find("missing.json"), std::string::npos) << log;

  // Cleared again so that the "not found" line can only come from the call below, where no
  // candidate remains.
  LogCapture::instance().clear();
  EXPECT_TRUE(load_constellations_from(std::vector<fs::path>{dir / "missing.json"}).empty());
  std::string log2;
  for (const auto& l : LogCapture::instance().lines()) log2 += l + "\n";
  EXPECT_NE(log2.find("constellations not found"), std::string::npos) << log2;

  // The path from the environment comes first, then data/ beside the executable, then data/ under
  // the working directory. Here /opt/orvane/orvane-server leads to
  // /opt/orvane/data/constellations.json.
  DataFileSources sources{.env_value = (dir / "good.json").string(),
                          .executable_path = fs::path("/opt/orvane/orvane-server")};
  EXPECT_EQ(data_file_candidates(sources, constellations_relative_path),
            (std::vector<fs::path>{dir / "good.json", "/opt/orvane/data/constellations.json",
                                   "./data/constellations.json"}));
  // A lone 0xFF byte isn't valid UTF-8. The environment entry is then left out, and the two other
  // candidates remain.
  sources.env_value = std::string("\xFF");
  EXPECT_EQ(data_file_candidates(sources, constellations_relative_path).size(), 2u);
  fs::remove_all(dir);
}

// Sets only the query, the one part of the request these handler tests vary.
Request request_for(std::string query) {
  Request r;
  r.query = std::move(query);
  return r;
}
std::string body_of(const Response& r) { return std::get<std::string>(r.body); }

// The server's sky at a fixed instant T with a "catalogue" made of the figures' own vertices:
// every end of a figure segment that is not a horizon cut must be exactly where the snapshot
// puts the star at that vertex, and every vertex star above the horizon must end a segment.
TEST(ConstellationsEndpoint, SegmentEndsAreTheSnapshotsStars) {
  // Whole seconds, because the requests below carry the instant as text cut before any fraction.
  const UtcInstant t = floor<seconds>(system_clock::now());
  // Vertices shared by several lines are added once for each use, with the running size as id. The
  // repeats do no harm, since positions are later compared as sets.
  std::vector<core::Star> stars;
  for (const auto& f : shipped_figures())
    for (const auto& line : f.lines)
      for (const auto& v : line)
        stars.push_back(
            {static_cast<std::int32_t>(stars.size()), std::nullopt, v.ra_deg, v.dec_deg, 1.0});
  BackendOptions options;
  options.stars = stars;
  ::setenv(constellations_env, (fs::path(ORVANE_SOURCE_DIR) / "data/constellations.json").c_str(),
           1);
  options.sky.clock = [t] { return t; };
  // Built only after the stars, the stopped clock and the environment variable naming the figure
  // file are in place.
  TestBackend backend(std::move(options));

  testing::Reply sky;
  // Waits for the first published snapshot, up to 200 tries 20 ms apart, about four seconds.
  for (int i = 0; i < 200; ++i) {
    sky = backend.get("/api/v1/sky");
    if (sky.status == 200) break;
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_EQ(sky.status, 200u);
  const Json snapshot = Json::parse(sky.body);
  const std::string stamp = snapshot["timestamp_utc"];
  ASSERT_EQ(stamp, core::format_timestamp_utc(t));

  // The first 19 characters are the date and time without the offset: "2026-12-16T09:00:00+00:00"
  // becomes "2026-12-16T09:00:00Z". This also keeps a plus sign, which would decode to a space,
  // out of the URL.
  const auto reply = backend.get("/api/v1/sky/constellations?utc=" + stamp.substr(0, 19) + "Z");
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(reply.header(http::field::content_type), "application/json");
  const Json doc = Json::parse(reply.body);
  EXPECT_EQ(doc["timestamp_utc"], stamp);
  // The parsed object iterates in sorted order, so this pins which keys exist, not their order in
  // the text.
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"lines", "names", "timestamp_utc"}));

  // Positions are matched as exact pairs of doubles. That holds only while both endpoints compute
  // and round altitude and azimuth in the same way.
  std::set<std::pair<double, double>> star_places;
  for (const auto& s : snapshot["stars"])
    star_places.emplace(s["altitude_deg"].get<double>(), s["azimuth_deg"].get<double>());
  ASSERT_FALSE(star_places.empty());

  std::set<std::pair<double, double>> ends;
  int cuts = 0;
  for (const auto& seg : doc["lines"]) {
    ASSERT_EQ(seg.size(), 4u);
    // A segment is altitude, azimuth, altitude, azimuth, so its ends start at indices 0 and 2.
    for (int e = 0; e < 4; e += 2) {
      const double alt = seg[e], az = seg[e + 1];
      EXPECT_GE(alt, 0.0);
      EXPECT_GE(az, 0.0);
      EXPECT_LT(az, 360.0);
      // An altitude of exactly zero marks a segment clipped at the horizon. Such an end lies
      // between vertices and has no star to match, so it is counted and left out of the set.
      if (alt == 0.0) {
        ++cuts;
        continue;
      }
      ends.emplace(alt, az);
      EXPECT_TRUE(star_places.contains({alt, az})) << alt << " " << az;
    }
  }
  // The loop showed that each uncut end is a star; equality adds the reverse, that no star in the
  // snapshot is missing from the ends.
  EXPECT_EQ(ends, star_places);
  EXPECT_GT(cuts, 0);  // at any instant some figure crosses the horizon

  ASSERT_FALSE(doc["names"].empty());
  for (const auto& n : doc["names"]) {
    // A name is listed only while its label is above the horizon.
    EXPECT_GT(n["altitude_deg"].get<double>(), 0.0);
    std::vector<std::string> name_keys;
    for (const auto& [k, v] : n.items()) name_keys.push_back(k);
    EXPECT_EQ(name_keys, (std::vector<std::string>{"altitude_deg", "azimuth_deg", "name"}));
  }

  // The Sun at the same instant is the snapshot's Sun whenever the snapshot lists it.
  const auto sun_reply = backend.get("/api/v1/sky/sun?utc=" + stamp.substr(0, 19) + "Z");
  ASSERT_EQ(sun_reply.status, 200u) << sun_reply.body;
  const Json sun = Json::parse(sun_reply.body);
  EXPECT_EQ(sun["timestamp_utc"], stamp);
  // The snapshot may leave the Sun out when it is low, so what can be checked depends on the time
  // of day the test runs.
  bool listed = false;
  for (const auto& c : snapshot["celestials"]) {
    if (c["body"] != "Sun") continue;
    listed = true;
    EXPECT_EQ(sun["altitude_deg"], c["altitude_deg"]);
    EXPECT_EQ(sun["azimuth_deg"], c["azimuth_deg"]);
  }
  if (!listed) {
    // The Sun endpoint still answers when the snapshot omits the Sun, and the omission is accepted
    // only at -2 degrees or lower.
    EXPECT_LE(sun["altitude_deg"].get<double>(), -2.0);
  }

  // Both paths refuse an instant outside the window with a plain text reason, and both answer for
  // the present when utc is absent.
  for (const char* path : {"/api/v1/sky/constellations", "/api/v1/sky/sun"}) {
    const auto bad = backend.get(std::string(path) + "?utc=2000-01-01T00:00:00Z");
    EXPECT_EQ(bad.status, 400u) << path;
    EXPECT_NE(bad.body.find("within 30 days"), std::string::npos) << bad.body;
    EXPECT_EQ(bad.header(http::field::content_type).substr(0, 10), "text/plain") << path;
    EXPECT_EQ(backend.get(path).status, 200u) << path;
  }
}

TEST(SunEndpoint, WinterSolsticeNoonOverAtlanta) {
  // 2026-12-21, local solar noon at 84.388 W: the Sun due south, 90 - 33.749 - 23.44 high.
  const UtcInstant noon = at("2026-12-21T17:36:00Z");
  const ObserverCell observer(core::default_observer());
  const Response r =
      get_sun(request_for("utc=2026-12-21T17:36:00Z"), observer, [&] { return noon; });
  ASSERT_EQ(r.status, http::status::ok) << body_of(r);
  const Json sun = Json::parse(body_of(r));
  EXPECT_NEAR(sun["altitude_deg"].get<double>(), 32.81, 0.05);
  // The tolerance is wider than for altitude because azimuth moves fast near the meridian, here by
  // roughly a quarter of a degree a minute, while altitude hardly changes.
  EXPECT_NEAR(sun["azimuth_deg"].get<double>(), 180.0, 1.0);
  EXPECT_EQ(sun["timestamp_utc"], "2026-12-21T17:36:00+00:00");

  // Twelve hours on, at its lowest: answered all the same.
  const Response night =
      get_sun(request_for("utc=2026-12-22T05:36:00Z"), observer, [&] { return noon; });
  EXPECT_NEAR(Json::parse(body_of(night))["altitude_deg"].get<double>(), 33.749 - 23.44 - 90.0,
              0.3);
}

// Without figures both members stay as empty arrays, neither null nor absent, and the answer isn't
// an error. The empty query takes its instant from the clock.
TEST(ConstellationsEndpoint, NoFiguresIsAnEmptySky) {
  const ObserverCell observer(core::default_observer());
  const UtcInstant t = at("2026-12-16T09:00:00Z");
  const Response r = get_constellations(request_for(""), observer, {}, [&] { return t; });
  EXPECT_EQ(body_of(r), R"({"lines":[],"names":[],"timestamp_utc":"2026-12-16T09:00:00+00:00"})");
}

}  // namespace
}  // namespace orvane::app
