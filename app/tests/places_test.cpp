// The place search: the folding it compares in, the shipped gazetteer searched as a user
// types, and GET /api/v1/places through the real server.

#include "api/places.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "places/gazetteer.hpp"
#include "places/search_text.hpp"
#include "test_backend.hpp"

namespace orvane::app {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;
using testing::TestBackend;

// Parses the shipped file on the first call and keeps the result for the whole run, so tests share
// one large table. A failed parse is recorded as a test failure and leaves an empty gazetteer.
const Gazetteer& shipped() {
  // Binary mode keeps the bytes as they are on disk, with no translation of line ends on platforms
  // that do it.
  static const Gazetteer gazetteer = [] {
    std::ifstream in(fs::path(ORVANE_SOURCE_DIR) / "data/places.tsv", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    auto parsed = Gazetteer::parse(text.str());
    EXPECT_TRUE(parsed.has_value()) << parsed.error();
    return parsed.value_or(Gazetteer{});
  }();
  return gazetteer;
}

// Runs one search and writes each hit as "name, region, country", leaving out an empty region
// together with its comma. A refused query comes back as a single "error: ..." entry, so a
// comparison fails with the reason in view.
std::vector<std::string> labels(std::string_view text, std::size_t limit = 10) {
  std::vector<std::string> out;
  const auto q = read_place_query(text);
  if (!q) return {"error: " + q.error()};
  for (const Place* p : shipped().search(*q, limit))
    out.push_back(p->name + ", " + (p->region.empty() ? "" : p->region + ", ") + p->country);
  return out;
}

// One letter may fold to two, as ß to "ss" and Þ to "th". An apostrophe vanishes and joins its
// neighbours, while a hyphen becomes a space: "N'Djamena" gives "ndjamena", "Saint-Étienne" gives
// "saint etienne". Runs of spaces shrink to one and the ends are trimmed.
TEST(SearchFold, FoldsCaseAccentsAndPunctuation) {
  const struct {
    const char* text;
    const char* folded;
  } cases[] = {
      {"Zürich", "zurich"},
      {"ZÜRICH", "zurich"},
      {"São Paulo", "sao paulo"},
      {"Köln", "koln"},
      {"Saint-Étienne", "saint etienne"},
      {"N'Djamena", "ndjamena"},
      {"Kraków", "krakow"},
      {"Łódź", "lodz"},
      {"Tromsø", "tromso"},
      {"Gießen", "giessen"},
      {"Reykjavík", "reykjavik"},
      {"Þórshöfn", "thorshofn"},
      {"  new   York  ", "new york"},
      {"St. Louis", "st louis"},
      {"Montréal", "montreal"},
      {"Zu\xCC\x88rich", "zurich"},  // the umlaut as a combining mark
      {"?!", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(search_fold(c.text), c.folded) << c.text;
}

// The limit is inclusive: 100 bytes pass and 101 do not. What stands before the comma must still
// hold something after folding, so ", fr" is refused although it names a country, while the empty
// part after "lyon," does no harm.
TEST(PlaceQuery, RefusesTextThatNamesNothing) {
  const struct {
    std::string text;
    const char* reason;  // nullptr: accepted
  } cases[] = {
      {"", "empty"},
      {std::string(101, 'a'), "longer than 100 bytes"},
      {std::string(100, 'a'), nullptr},
      {"\xC3\x28", "UTF-8"},
      {"?!", "names no place"},
      {", fr", "names no place"},
      {"lyon,", nullptr},
  };
  for (const auto& c : cases) {
    const auto q = read_place_query(c.text);
    if (c.reason == nullptr) {
      EXPECT_TRUE(q.has_value()) << c.text;
    } else {
      // Must stop the test here, since error() may only be read when there is no value.
      ASSERT_FALSE(q.has_value()) << c.text;
      EXPECT_NE(q.error().find(c.reason), std::string::npos) << q.error();
    }
  }
}

// A range instead of an exact count lets entries come and go. The lower bound also fails for the
// empty gazetteer that shipped() falls back to.
TEST(Gazetteer, ShippedFileHasThePlacesOfTheWorld) {
  EXPECT_GT(shipped().size(), 50000u);
  EXPECT_LT(shipped().size(), 60000u);
}

// The first matches as a user types; `first` lists the leading results in order.
TEST(Gazetteer, FindsPlacesAsTheUserTypes) {
  const struct {
    const char* text;
    std::vector<std::string> first;
  } cases[] = {
      // Case and accents do not matter; the result is written as the place writes itself.
      {"zurich", {"Zürich, ZH, CH"}},
      {"ZÜRICH", {"Zürich, ZH, CH"}},
      {"koln", {"Köln, 07, DE"}},
      {"sao p", {"São Paulo, 27, BR"}},
      // Word prefixes: the start of the name first, then a later word.
      {"new y", {"New York City, NY, US"}},
      {"york", {"York, ENG, GB", "York, PA, US"}},
      // A name equal to the text before one that only starts with it, the larger first.
      {"paris", {"Paris, 11, FR", "Paris, TX, US"}},
      // Narrowed by country code, country name or region code.
      {"paris, us", {"Paris, TX, US", "Paris, TN, US", "Paris, KY, US"}},
      {"paris, united st", {"Paris, TX, US"}},
      {"paris, tn", {"Paris, TN, US"}},
      {"london, uk", {"London, ENG, GB"}},
      {"london, ca", {"London, 08, CA"}},
      // An old or foreign name finds the place too.
      {"cologne", {"Köln, 07, DE"}},
      {"lyon", {"Lyon, 84, FR"}},
      {"qqqzzz", {}},
      {"paris, zz", {}},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> got = labels(c.text);
    // Guards the indexing below: got may be longer than the listed results, but not shorter.
    ASSERT_GE(got.size(), c.first.size()) << c.text;
    // With nothing listed, the size check and the loop would pass for whatever came back, so the
    // empty answer needs its own check.
    if (c.first.empty()) {
      EXPECT_TRUE(got.empty()) << c.text << ": " << got.front();
    }
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(got[i], c.first[i]) << c.text;
  }
}

std::vector<std::string> named_labels(std::string_view text, std::size_t limit = 10) {
  std::vector<std::string> out;
  const auto q = read_place_query(text);
  if (!q) return {"error: " + q.error()};
  for (const Place* p : shipped().search(*q, limit))
    out.push_back(p->name + ", " + (p->region_name.empty() ? "" : p->region_name + ", ") +
                  p->country);
  return out;
}

// The regions' names ship with the places: the labels a user reads, and text that narrows by
// them. An exact name comes before places that only hold it in an old or foreign name.
TEST(Gazetteer, NamesRegionsAndNarrowsByThem) {
  const struct {
    const char* text;
    std::vector<std::string> first;
  } cases[] = {
      {"adelaide", {"Adelaide, South Australia, AU", "Adelaide, Province of Eastern Cape, ZA"}},
      {"são paulo", {"São Paulo, São Paulo, BR"}},
      {"paris, us", {"Paris, Texas, US", "Paris, Tennessee, US"}},
      {"paris, texas", {"Paris, Texas, US"}},
      {"paris, tenn", {"Paris, Tennessee, US"}},
      {"tromso", {"Tromsø, Troms og Finnmark, NO"}},
      {"london, england", {"London, England, GB"}},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> got = named_labels(c.text);
    ASSERT_GE(got.size(), c.first.size()) << c.text;
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(got[i], c.first[i]) << c.text;
  }
  // Luanda was once "São Paulo da Assunção de Loanda": it comes after the places whose own
  // name starts with "São Paulo", larger as it is.
  const std::vector<std::string> sao = named_labels("são paulo");
  const auto at = [&](std::string_view label) {
    return std::find_if(sao.begin(), sao.end(),
                        [&](const std::string& l) { return l.starts_with(label); }) -
           sao.begin();
  };
  ASSERT_LT(at("São Paulo de Olivença"), static_cast<std::ptrdiff_t>(sao.size()));
  EXPECT_LT(at("São Paulo de Olivença"), at("Luanda"));
  EXPECT_LT(at("São Paulo do Potengi"), at("Luanda"));
}

// The nearest place to typed coordinates, over the shipped file: its zone is what the page
// offers for them.
TEST(Gazetteer, NearestPlaceToCoordinates) {
  const struct {
    const char* what;
    double latitude_deg, longitude_deg;
    const char* name;
    const char* time_zone;
    double max_km;
  } cases[] = {
      {"the default observer", 33.749, -84.388, "Atlanta", "America/New_York", 0.01},
      {"Tokyo", 35.6895, 139.69171, "Tokyo", "Asia/Tokyo", 0.01},
      {"Adelaide", -34.9285, 138.6007, "Adelaide", "Australia/Adelaide", 1.0},
      {"Tromsø", 69.6496, 18.956, "Tromsø", "Europe/Oslo", 1.0},
      // West of the date line, the nearest town is east of it.
      {"the date line", -16.8, -179.99, "Labasa", "Pacific/Fiji", 81.0},
      {"the north pole", 90.0, 0.0, "Longyearbyen", "Arctic/Longyearbyen", 1310.0},
      {"the open Pacific", 0.0, -140.0, "Taiohae", "Pacific/Marquesas", 992.0},
  };
  for (const auto& c : cases) {
    const auto n = shipped().nearest(c.latitude_deg, c.longitude_deg);
    ASSERT_NE(n.place, nullptr) << c.what;
    EXPECT_EQ(n.place->name, c.name) << c.what;
    EXPECT_EQ(n.place->time_zone, c.time_zone) << c.what;
    EXPECT_GE(n.distance_km, 0.0) << c.what;
    EXPECT_LE(n.distance_km, c.max_km) << c.what;
  }
}

// Two places as near as each other: the larger one; none at all: no place.
TEST(Gazetteer, NearestPrefersTheLargerOfEquallyNearPlaces) {
  const std::string fixture =
      "East\tEast\t\t\tXA\t0\t1\t0\tEtc/GMT-1\t100\tEastern\n"
      "West\tWest\t\t\tXB\t0\t-1\t0\tEtc/GMT+1\t900\n";
  const auto g = Gazetteer::parse(fixture);
  ASSERT_TRUE(g.has_value()) << g.error();
  const auto middle = g->nearest(0.0, 0.0);
  ASSERT_NE(middle.place, nullptr);
  EXPECT_EQ(middle.place->name, "West");
  EXPECT_NEAR(middle.distance_km, 111.195, 0.001);  // one degree of the mean sphere
  const auto east = g->nearest(0.0, 0.9);
  ASSERT_NE(east.place, nullptr);
  EXPECT_EQ(east.place->region_name, "Eastern");
  EXPECT_EQ(Gazetteer{}.nearest(0.0, 0.0).place, nullptr);
}

// A small gazetteer whose order shows each step of the ranking.
TEST(Gazetteer, RanksByClosenessThenOwnNameThenPopulation) {
  // The populations pull against the expected order. West Springfield has the most people, 900000,
  // yet comes last because its match is in a later word. Springhill's 700000 count as 70000
  // through the alternate name, which puts it below the 114000 of Springfield IL but still ahead
  // of Springfield Gardens, whose name only starts with the text.
  const std::string fixture =
      "#name\tascii\talternates\tregion\tcountry\tlat\tlon\televation\tzone\tpopulation\n"
      "West Springfield\tWest Springfield\t\tMA\tUS\t42.1\t-72.6\t20\tAmerica/New_York\t900000\n"
      "Springfield Gardens\tSpringfield Gardens\t\tNY\tUS\t40.6\t-73.7\t5\tAmerica/New_York\t"
      "800000\n"
      "Springhill\tSpringhill\tSpringfield\tNS\tCA\t45.6\t-64.0\t10\tAmerica/Halifax\t700000\n"
      "Springfield\tSpringfield\t\tMO\tUS\t37.2\t-93.3\t400\tAmerica/Chicago\t170000\n"
      "Springfield\tSpringfield\tSpringfield Town\tIL\tUS\t39.8\t-89.6\t180\tAmerica/Chicago\t"
      "114000\n"
      "Sprïngfield\tSpringfield\t\tOR\tUS\t44.0\t-123.0\t140\tAmerica/Los_Angeles\t600000\n";
  const auto g = Gazetteer::parse(fixture);
  ASSERT_TRUE(g.has_value()) << g.error();
  const auto q = read_place_query("springfield");
  ASSERT_TRUE(q.has_value());
  std::vector<std::string> got;
  for (const Place* p : g->search(*q, 10)) got.push_back(p->name + " " + p->region);
  // Names equal to the text by population (the ASCII spelling counts as the own name; an
  // alternate counts a tenth of the people), then names starting with it, then later words.
  // Each place once, though Springfield IL matches by two names.
  const std::vector<std::string> expected{"Sprïngfield OR",         "Springfield MO",
                                          "Springfield IL",         "Springhill NS",
                                          "Springfield Gardens NY", "West Springfield MA"};
  EXPECT_EQ(got, expected);

  // The limit must cut the ranked list, not the file: the first two rows of the fixture are West
  // Springfield and Springfield Gardens, and neither may appear here.
  std::vector<std::string> two;
  for (const Place* p : g->search(*q, 2)) two.push_back(p->name + " " + p->region);
  EXPECT_EQ(two, (std::vector<std::string>{"Sprïngfield OR", "Springfield MO"}));
}

TEST(Gazetteer, RejectsADamagedFileWithTheLine) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"#h\nA\tA\t\tX\tFR\t1\t2\t3\tEurope/Paris\t10\nB\tB\n", "line 3: expected 10"},
      {"A\tA\t\tX\tFR\t1\t2\t3\tEurope/Paris\t10\tR\tmore\n", "line 1: expected 10 or 11"},
      {"A\tA\t\tX\tFR\t91\t2\t3\tEurope/Paris\t10\n", "latitude"},
      {"A\tA\t\tX\tFR\t1\tx\t3\tEurope/Paris\t10\n", "longitude"},
      {"A\tA\t\tX\tFRA\t1\t2\t3\tEurope/Paris\t10\n", "country"},
      {"A\tA\t\tX\tFR\t1\t2\t3\t\t10\n", "time zone"},
      {"A\tA\t\tX\tFR\t1\t2\t3\tEurope/Paris\t-1\n", "population"},
  };
  for (const auto& c : cases) {
    const auto g = Gazetteer::parse(c.text);
    ASSERT_FALSE(g.has_value()) << c.text;
    EXPECT_NE(g.error().find(c.reason), std::string::npos) << g.error();
  }
  EXPECT_TRUE(Gazetteer::parse("#only a header\n").has_value());
}

// One backend serves all tests of the suite, so the gazetteer is copied and the server started
// once. The tests only send GET requests and do not depend on each other's order.
class PlacesEndpoint : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BackendOptions options;
    options.start_sky_publisher = false;
    // Copies the table out of shipped(), so the backend shares ownership of its own object and not
    // of the function's static.
    options.places = std::make_shared<const Gazetteer>(shipped());
    backend_ = new TestBackend(std::move(options));
  }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }
  // Static because gtest builds a new fixture object for every test; a plain member would not
  // outlive the first one.
  static TestBackend* backend_;
};
TestBackend* PlacesEndpoint::backend_ = nullptr;

TEST_F(PlacesEndpoint, AnswersTheMatchesAsJson) {
  // %C3%BC is the UTF-8 form of ü, so this covers percent-decoding and folding together.
  const auto r = backend_->get("/api/v1/places?q=z%C3%BCrich&limit=1");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.header(http::field::content_type), "application/json");
  const Json j = Json::parse(r.body);
  // Must hold before j[0]: indexing a const array past its end is undefined in nlohmann.
  ASSERT_EQ(j.size(), 1u);
  // Offset 1 in the text check is the byte just after the array's opening bracket.
  const Json& z = j[0];
  // nlohmann sorts keys; the written order is checked on the text.
  EXPECT_EQ(
      r.body.find("{\"name\":\"Zürich\",\"region\":\"ZH\",\"country\":\"CH\",\"latitude_deg\":"),
      1u)
      << r.body;
  EXPECT_EQ(z["time_zone"], "Europe/Zurich");
  EXPECT_NEAR(z["latitude_deg"].get<double>(), 47.37, 0.01);
  EXPECT_NEAR(z["longitude_deg"].get<double>(), 8.55, 0.01);
  EXPECT_GT(z["elevation_m"].get<double>(), 300.0);
  EXPECT_GT(z["population"].get<std::int64_t>(), 300000);

  // The plus sign stands for a space in a query, so the search text is "new y".
  const auto york = Json::parse(backend_->get("/api/v1/places?q=new+y").body);
  ASSERT_FALSE(york.empty());
  EXPECT_EQ(york[0]["name"], "New York City");
  EXPECT_EQ(Json::parse(backend_->get("/api/v1/places?q=new").body).size(), 10u);  // the default

  // Decodes to "paris, us"; the country drops the larger Paris in France and leaves Texas first.
  const auto texas = Json::parse(backend_->get("/api/v1/places?q=paris%2C%20us&limit=1").body);
  ASSERT_EQ(texas.size(), 1u);
  EXPECT_EQ(texas[0]["region"], "TX");

  // Finding nothing is a normal answer, 200 with an empty array, not a 404.
  const auto none = backend_->get("/api/v1/places?q=qqqzzz");
  EXPECT_EQ(none.status, 200u);
  EXPECT_EQ(none.body, "[]");
}

TEST_F(PlacesEndpoint, MatchesNameTheirRegion) {
  const auto r = backend_->get("/api/v1/places?q=adelaide&limit=2");
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json j = Json::parse(r.body);
  ASSERT_EQ(j.size(), 2u);
  // The code keeps its meaning; the name follows the members there were.
  EXPECT_EQ(j[0]["region"], "05");
  EXPECT_EQ(j[0]["region_name"], "South Australia");
  EXPECT_EQ(j[1]["region_name"], "Province of Eastern Cape");
  EXPECT_NE(r.body.find("\"population\":"), std::string::npos);
  EXPECT_LT(r.body.find("\"population\":"), r.body.find("\"region_name\":"));
}

TEST_F(PlacesEndpoint, AnswersTheNearestPlace) {
  const auto r = backend_->get("/api/v1/places/nearest?latitude_deg=35.6895&longitude_deg=139.7");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.header(http::field::content_type), "application/json");
  EXPECT_EQ(r.body.find("{\"name\":\"Tokyo\",\"region\":\"40\",\"country\":\"JP\","), 0u) << r.body;
  const Json j = Json::parse(r.body);
  EXPECT_EQ(j["time_zone"], "Asia/Tokyo");
  EXPECT_EQ(j["region_name"], "Tokyo");
  // 0.00829° of longitude at 35.69° N (748.7 m), written to the metre.
  EXPECT_DOUBLE_EQ(j["distance_km"].get<double>(), 0.749);
  EXPECT_EQ(r.body.rfind(",\"distance_km\":"), r.body.find(",\"distance_km\":"));
  EXPECT_EQ(r.body.back(), '}');

  // Numbers as every other query writes them, and the ends of the ranges.
  EXPECT_EQ(backend_->get("/api/v1/places/nearest?latitude_deg=-90&longitude_deg=180").status,
            200u);
  EXPECT_EQ(
      backend_->get("/api/v1/places/nearest?longitude_deg=-84.388&latitude_deg=33.749").status,
      200u);
}

TEST_F(PlacesEndpoint, RefusesBadCoordinatesWithAReason) {
  const struct {
    std::string target;
    const char* reason;
  } cases[] = {
      {"/api/v1/places/nearest", "missing field `latitude_deg`"},
      {"/api/v1/places/nearest?latitude_deg=10", "missing field `longitude_deg`"},
      {"/api/v1/places/nearest?latitude_deg=91&longitude_deg=0", "from -90 to 90"},
      {"/api/v1/places/nearest?latitude_deg=0&longitude_deg=-180.5", "from -180 to 180"},
      {"/api/v1/places/nearest?latitude_deg=nan&longitude_deg=0", "latitude_deg"},
      {"/api/v1/places/nearest?latitude_deg=0&longitude_deg=inf", "longitude_deg"},
      {"/api/v1/places/nearest?latitude_deg=north&longitude_deg=0", "latitude_deg"},
      {"/api/v1/places/nearest?latitude_deg=1&latitude_deg=2&longitude_deg=0", "duplicate"},
  };
  for (const auto& c : cases) {
    const auto r = backend_->get(c.target);
    EXPECT_EQ(r.status, 400u) << c.target;
    EXPECT_NE(r.body.find(c.reason), std::string::npos) << c.target << ": " << r.body;
  }
}

// Text that read_place_query refuses comes back as a 400 whose body carries the same reason. A
// repeated q is refused instead of one of the two being picked, and a limit must be a whole number
// within its range.
TEST_F(PlacesEndpoint, RefusesBadTextAndLimitsWithAReason) {
  const std::string long_text(101, 'a');
  const struct {
    std::string target;
    const char* reason;
  } cases[] = {
      {"/api/v1/places", "missing field `q`"},
      {"/api/v1/places?q=", "empty"},
      {"/api/v1/places?q=" + long_text, "longer than 100 bytes"},
      {"/api/v1/places?q=%C3%28", "UTF-8"},
      {"/api/v1/places?q=%3F", "names no place"},
      {"/api/v1/places?q=a&q=b", "duplicate"},
      {"/api/v1/places?q=lyon&limit=0", "limit"},
      {"/api/v1/places?q=lyon&limit=51", "limit"},
      {"/api/v1/places?q=lyon&limit=2.5", "limit"},
  };
  for (const auto& c : cases) {
    const auto r = backend_->get(c.target);
    EXPECT_EQ(r.status, 400u) << c.target;
    EXPECT_NE(r.body.find(c.reason), std::string::npos) << c.target << ": " << r.body;
  }
}

TEST(PlacesEndpointWithoutGazetteer, AnswersUnavailable) {
  BackendOptions options;
  options.start_sky_publisher = false;
  options.places = std::make_shared<const Gazetteer>();
  TestBackend backend(std::move(options));
  EXPECT_EQ(backend.get("/api/v1/places?q=lyon").status, 503u);
  EXPECT_EQ(backend.get("/api/v1/places/nearest?latitude_deg=0&longitude_deg=0").status, 503u);
  EXPECT_EQ(backend.get("/api/v1/places/nearest?latitude_deg=0").status, 400u);
  EXPECT_EQ(backend.get("/api/v1/places?q=").status, 400u);
}

}  // namespace
}  // namespace orvane::app
