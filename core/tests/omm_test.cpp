/*
 * Feeds element sets to the OMM JSON and CSV readers and checks the values, the refusals and the
 * orbit positions that come out. The TLE reader is the first yardstick: the same set read from its
 * two lines must give equal fields and bit-identical tracks. Most record tests start from one
 * table of good fields, which record_with turns into JSON text with a single keyword changed, so a
 * refusal can be pinned to that keyword. The results keep two levels of failure apart: a bad
 * record lands in refused while its neighbours stay, and a broken document sets error. The last
 * test compares propagated positions with a fixture file whose lines depend on their order.
 */
#include "orvane/core/sat/omm.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "orvane/core/sat/position.hpp"
#include "orvane/sgp4/gravity.hpp"

namespace orvane::core {
namespace {

using namespace std::chrono;
using namespace std::string_literals;

// The tolerance for positions in kilometres against the oracle file. The comparison of TLE with
// OMM does not use it, because there both sides run the same code and must agree to the bit.
constexpr double one_millimetre_km = 1e-6;

// The same three element sets as TLE lines and as the service's OMM records.
struct SameSet {
  const char* name;
  // Column 69 of both lines holds the checksum digit. The bit-identity test recomputes it through
  // with_checksum, but TellsTheFormsApart passes the first set's lines as they stand, so that set
  // needs correct digits here.
  const char* line1;
  const char* line2;
  const char* omm;
};
const SameSet same_sets[] = {
    {"ISS (ZARYA)", "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927",
     "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537",
     R"j({"OBJECT_NAME":"ISS (ZARYA)","OBJECT_ID":"1998-067A","EPOCH":"2008-09-20T12:25:40.104192",
        "MEAN_MOTION":15.72125391,"ECCENTRICITY":0.0006703,"INCLINATION":51.6416,
        "RA_OF_ASC_NODE":247.4627,"ARG_OF_PERICENTER":130.536,"MEAN_ANOMALY":325.0288,
        "EPHEMERIS_TYPE":0,"CLASSIFICATION_TYPE":"U","NORAD_CAT_ID":25544,"ELEMENT_SET_NO":292,
        "REV_AT_EPOCH":56353,"BSTAR":-1.1606e-5,"MEAN_MOTION_DOT":-2.182e-5,"MEAN_MOTION_DDOT":0})j"},
    {"MOLNIYA 1-29", "1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813",
     "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656",
     R"({"OBJECT_NAME":"MOLNIYA 1-29","OBJECT_ID":"1975-081A","EPOCH":"2006-06-25T07:58:18.143616",
        "MEAN_MOTION":2.00491383,"ECCENTRICITY":0.6877146,"INCLINATION":64.1586,
        "RA_OF_ASC_NODE":279.0717,"ARG_OF_PERICENTER":264.7651,"MEAN_ANOMALY":20.2257,
        "EPHEMERIS_TYPE":0,"CLASSIFICATION_TYPE":"U","NORAD_CAT_ID":8195,"ELEMENT_SET_NO":81,
        "REV_AT_EPOCH":22565,"BSTAR":0.00011873,"MEAN_MOTION_DOT":9.9e-7,"MEAN_MOTION_DDOT":0})"},
    // Alpha-5 in the lines (B0001 = 110001), the plain number in the record.
    {"GEO", "1 B0001U 96044A   06177.04061740 -.00000094  00000-0  10000-3 0  1600",
     "2 B0001   3.8536  80.0121 0026640 311.0977  48.3000  1.00778054 36119",
     R"({"OBJECT_NAME":"GEO","OBJECT_ID":"1996-044A","EPOCH":"2006-06-26T00:58:29.343360",
        "MEAN_MOTION":"1.00778054","ECCENTRICITY":"2.664E-03","INCLINATION":3.8536,
        "RA_OF_ASC_NODE":80.0121,"ARG_OF_PERICENTER":311.0977,"MEAN_ANOMALY":48.3,
        "EPHEMERIS_TYPE":0,"CLASSIFICATION_TYPE":"U","NORAD_CAT_ID":"110001","ELEMENT_SET_NO":160,
        "REV_AT_EPOCH":3611,"BSTAR":1.0E-4,"MEAN_MOTION_DOT":-9.4e-7,"MEAN_MOTION_DDOT":0.0})"},
};

// The checksum for a line whose digits were written by hand.
std::string with_checksum(std::string line) {
  int sum = 0;
  // The line must have at least 69 characters, since neither this loop nor the write below checks
  // the length. The sum covers the first 68 and leaves the checksum column out.
  for (std::size_t i = 0; i < 68; ++i) {
    if (line[i] >= '0' && line[i] <= '9') sum += line[i] - '0';
    // A minus sign counts as one; letters, points and blanks count nothing. The first ISS line
    // adds up to 157, so its checksum is 7.
    if (line[i] == '-') sum += 1;
  }
  line[68] = static_cast<char>('0' + sum % 10);
  return line;
}

TEST(OmmJson, TheSameElementSetAsTleGivesBitIdenticalPositions) {
  const Observer observer = default_observer();
  for (const SameSet& s : same_sets) {
    SCOPED_TRACE(s.name);
    // The name goes in with the lines because the comparison below covers all of the element set,
    // and the OMM record carries the same name.
    const auto tle = read_element_set(s.name, with_checksum(s.line1), with_checksum(s.line2));
    ASSERT_TRUE(tle.has_value()) << tle.error();
    const ElementRead omm = read_omm_json("["s + s.omm + "]");
    ASSERT_FALSE(omm.error) << *omm.error;
    // Stops the test here, as the next line would index an empty vector.
    ASSERT_EQ(omm.entries.size(), 1u);
    const ElementSet& e = omm.entries[0].elements;
    EXPECT_EQ(e, *tle);  // every field, the epoch to the nanosecond included
    // Two tracks for one observer, so a difference in position can only come from the element
    // sets.
    const auto a = SatelliteTrack::create(*tle, observer);
    const auto b = SatelliteTrack::create(e, observer);
    ASSERT_TRUE(a && b);
    // Seventeen instants, from three days before the epoch to 2.92 days after it.
    for (double offset_days = -3.0; offset_days <= 3.0; offset_days += 0.37) {
      // One Julian date serves both tracks; deriving it twice could hide or add a difference in
      // time.
      const double jd = whole_second_epoch_jd(e) + offset_days;
      const auto pa = a->earth_fixed(jd);
      const auto pb = b->earth_fixed(jd);
      ASSERT_TRUE(pa && pb);
      // Comparing bit patterns is stricter than comparing doubles, where 0.0 equals -0.0.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(pa->x_km), std::bit_cast<std::uint64_t>(pb->x_km));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(pa->y_km), std::bit_cast<std::uint64_t>(pb->y_km));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(pa->z_km), std::bit_cast<std::uint64_t>(pb->z_km));
    }
  }
}

// Eight decimals of a day are whole multiples of 864 microseconds: every TLE epoch must come
// out as a whole microsecond, the instant its OMM record writes.
TEST(TleEpoch, EightDecimalsOfADayAreAWholeMicrosecond) {
  const std::string line2 = "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537";
  std::uint64_t fraction = 12345;  // walked through the eight decimals by a fixed stride
  // 2024 is a leap year, so day 366 exists and the walk ends on 31 December.
  for (int day = 1; day <= 366; day += 5) {
    // The product stays below 2.7e17, well inside 64 bits. The first step gives 9469642, written
    // as day 001.09469642.
    fraction = (fraction * 2654435761u + 97) % 100000000;
    char field[32];
    // The zero padding keeps the field at twelve characters. Without it the columns behind the
    // epoch would shift and the line would no longer be a TLE.
    std::snprintf(field, sizeof field, "%03d.%08llu", day,
                  static_cast<unsigned long long>(fraction));
    // The year 24 stands directly before the day field. The final 7 only fills the checksum
    // column; with_checksum overwrites it.
    std::string line1 =
        "1 25544U 98067A   24" + std::string(field) + " -.00002182  00000-0 -11606-4 0  2927";
    const auto e = read_element_set("x", with_checksum(line1), with_checksum(line2));
    ASSERT_TRUE(e.has_value()) << field << ": " << e.error();
    const auto ns = e->epoch_utc.time_since_epoch().count();
    // The count is in nanoseconds, so a remainder here means the day fraction picked up a rounding
    // error on its way through the reader.
    EXPECT_EQ(ns % 1000, 0) << field;
    // Integer arithmetic throughout, free of rounding. Day 1 is 1 January itself, hence day - 1.
    // For the first fraction, 9469642 * 864 is 8181770688 microseconds, or 02:16:21.770688.
    const auto expected = sys_days{2024y / January / 1} + days{day - 1} +
                          microseconds{static_cast<std::int64_t>(fraction) * 864};
    EXPECT_EQ(e->epoch_utc, expected) << field;
  }
}

// One change to a good record and what must come of it.
struct RecordCase {
  const char* what;
  // A keyword found in good_fields has its value replaced, another one is appended. An empty
  // keyword with a null value leaves the good record as it is.
  const char* keyword;
  const char* json_value;  // nullptr: the keyword is left out
  const char* reason;      // nullptr: accepted
};
// GoogleTest finds this overload by argument lookup and prints the description of a failing case
// instead of the raw bytes of the struct.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.what; }

// The values are JSON source text, so strings carry their own quotes and a case can put in
// something that is not valid JSON. ReadsEveryKeyword and the first row of the CSV test repeat
// these values and must change along with them.
const char* const good_fields[][2] = {
    {"OBJECT_NAME", R"j("CSS (TIANHE)")j"},
    {"OBJECT_ID", R"("2021-035A")"},
    {"EPOCH", R"("2026-12-15T10:11:12.131415")"},
    {"MEAN_MOTION", "15.60112003"},
    {"ECCENTRICITY", "0.0004467"},
    {"INCLINATION", "41.4656"},
    {"RA_OF_ASC_NODE", "172.8154"},
    {"ARG_OF_PERICENTER", "291.1121"},
    {"MEAN_ANOMALY", "68.9234"},
    {"EPHEMERIS_TYPE", "0"},
    {"CLASSIFICATION_TYPE", R"("U")"},
    {"NORAD_CAT_ID", "48274"},
    {"ELEMENT_SET_NO", "999"},
    {"REV_AT_EPOCH", "31234"},
    {"BSTAR", "0.00020331"},
    {"MEAN_MOTION_DOT", "0.00013124"},
    {"MEAN_MOTION_DDOT", "0"},
};

// Builds one record from good_fields. A known keyword gets the new value in its old place, or
// drops out when value is null; an unknown keyword with a value is added at the end.
std::string record_with(std::string_view keyword, const char* value) {
  std::string out = "{";
  bool replaced = false;
  for (const auto& f : good_fields) {
    const char* v = f[1];
    if (keyword == f[0]) {
      replaced = true;
      // Skipping before the comma is written keeps the record well formed, whichever field is left
      // out.
      if (value == nullptr) continue;
      v = value;
    }
    // A length above one means that a field already follows the opening brace.
    if (out.size() > 1) out += ',';
    out += "\""s + f[0] + "\":" + v;
  }
  // The comma needs no check here: nothing was replaced or dropped, so the good fields stand
  // before it.
  if (!replaced && value != nullptr) out += ",\""s + std::string(keyword) + "\":" + value;
  return out + "}";
}

class OmmRecordTable : public testing::TestWithParam<RecordCase> {};

TEST_P(OmmRecordTable, TakesOrRefusesOnlyThatRecord) {
  const RecordCase& c = GetParam();
  // The changed record sits between two good ones, which must be kept whatever happens to it.
  const std::string text = "[" + record_with("", nullptr) + "," +
                           record_with(c.keyword, c.json_value) + "," +
                           record_with("NORAD_CAT_ID", "48275") + "]";
  const ElementRead read = read_omm_json(text);
  // A bad value inside one record must not count as an error of the whole document.
  ASSERT_FALSE(read.error) << *read.error;
  if (c.reason == nullptr) {
    EXPECT_EQ(read.entries.size(), 3u);
    // The message is only evaluated when the check fails, and then refused has a first element.
    EXPECT_TRUE(read.refused.empty()) << read.refused[0].reason;
    return;
  }
  ASSERT_EQ(read.entries.size(), 2u);
  // The third record has a number of its own, so 48274 followed by 48275 shows that both
  // neighbours survived and kept their order.
  EXPECT_EQ(read.entries[0].elements.catalog_number, 48274u);
  EXPECT_EQ(read.entries[1].elements.catalog_number, 48275u);
  ASSERT_EQ(read.refused.size(), 1u);
  // The index counts records from zero in the document, not within the refused list.
  EXPECT_EQ(read.refused[0].index, 1u);
  EXPECT_EQ(read.refused[0].reason, c.reason);
}

// Accepted cases come first, then refusals with their exact wording. NaN and -Infinity as bare
// words are not JSON, yet they must cost only their own record. 1e999 is valid JSON but beyond the
// range of a double. 25544.0 is refused although its value is whole, and 2026 has no 29 February.
// An instant in 64-bit nanoseconds from 1970 ends in April 2262, which is why June of that year is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, OmmRecordTable,
    testing::Values(
        RecordCase{"all good", "", nullptr, nullptr},
        RecordCase{"nine-digit number", "NORAD_CAT_ID", "999999999", nullptr},
        RecordCase{"number as text", "NORAD_CAT_ID", R"("123456")", nullptr},
        RecordCase{"exponent, capital E", "BSTAR", "2.0331E-4", nullptr},
        RecordCase{"exponent in text", "BSTAR", R"(" 2.0331e-04 ")", nullptr},
        RecordCase{"epoch without fraction", "EPOCH", R"("2026-12-15T10:11:12")", nullptr},
        RecordCase{"epoch with Z and nanoseconds", "EPOCH", R"("2026-12-15T10:11:12.123456789Z")",
                   nullptr},
        RecordCase{"derivatives may be left out", "MEAN_MOTION_DDOT", nullptr, nullptr},
        RecordCase{"unknown keywords ignored", "COMMENT", R"({"a":[1,2,{"b":null}]})", nullptr},
        RecordCase{"the theory it was fitted for", "MEAN_ELEMENT_THEORY", R"("SGP4")", nullptr},
        RecordCase{"no name: the number stands in", "OBJECT_NAME", nullptr, nullptr},
        RecordCase{"missing mean motion", "MEAN_MOTION", nullptr, "missing MEAN_MOTION"},
        RecordCase{"null counts as missing", "INCLINATION", "null", "missing INCLINATION"},
        RecordCase{"missing epoch", "EPOCH", nullptr, "missing EPOCH"},
        RecordCase{"missing number", "NORAD_CAT_ID", nullptr, "missing NORAD_CAT_ID"},
        RecordCase{"NaN word", "BSTAR", "NaN", "BSTAR is not finite"},
        RecordCase{"Infinity word", "ECCENTRICITY", "-Infinity", "ECCENTRICITY is not finite"},
        RecordCase{"overflowing number", "MEAN_ANOMALY", "1e999", "MEAN_ANOMALY is not finite"},
        RecordCase{"nan as text", "RA_OF_ASC_NODE", R"("nan")", "RA_OF_ASC_NODE is not finite"},
        RecordCase{"not a number", "ARG_OF_PERICENTER", R"("12,5")",
                   "ARG_OF_PERICENTER is not a number"},
        RecordCase{"boolean", "MEAN_MOTION_DOT", "true", "MEAN_MOTION_DOT is not a number"},
        RecordCase{"ten-digit number", "NORAD_CAT_ID", "1000000000",
                   "NORAD_CAT_ID is not a whole number from 0 to 999999999"},
        RecordCase{"fractional number", "NORAD_CAT_ID", "25544.0",
                   "NORAD_CAT_ID is not a whole number from 0 to 999999999"},
        RecordCase{"negative number", "NORAD_CAT_ID", "-5",
                   "NORAD_CAT_ID is not a whole number from 0 to 999999999"},
        RecordCase{"no such day", "EPOCH", R"("2026-02-29T00:00:00")",
                   "EPOCH is not an ISO UTC date and time"},
        RecordCase{"epoch as a number", "EPOCH", "26349.5",
                   "EPOCH is not an ISO UTC date and time"},
        RecordCase{"leap second", "EPOCH", R"("2016-12-31T23:59:60")",
                   "EPOCH is not an ISO UTC date and time"},
        // Past what an instant holds: these wrapped to 1816-03-30 and to a date before 1678.
        RecordCase{"epoch in the year 9999", "EPOCH", R"("9999-12-31T00:00:00")",
                   "EPOCH is not an ISO UTC date and time"},
        RecordCase{"epoch in the year 2262", "EPOCH", R"("2262-06-01T00:00:00")",
                   "EPOCH is not an ISO UTC date and time"},
        RecordCase{"epoch in the year 1600", "EPOCH", R"("1600-01-01T00:00:00")",
                   "EPOCH is not an ISO UTC date and time"},
        RecordCase{"classification", "CLASSIFICATION_TYPE", R"("X")",
                   "CLASSIFICATION_TYPE is not U, C or S"},
        RecordCase{"ephemeris type", "EPHEMERIS_TYPE", "10",
                   "EPHEMERIS_TYPE is not a whole number from 0 to 9"},
        RecordCase{"another theory", "MEAN_ELEMENT_THEORY", R"("SGP4-XP")",
                   "MEAN_ELEMENT_THEORY is SGP4-XP, not SGP4"},
        RecordCase{"another frame", "REF_FRAME", R"("GCRF")", "REF_FRAME is GCRF, not TEME"}));

// The doubles are compared exactly: the reader must round each decimal to the same double as the
// compiler does for the literal.
TEST(OmmJson, ReadsEveryKeyword) {
  const ElementRead read = read_omm_json("[" + record_with("", nullptr) + "]");
  ASSERT_EQ(read.entries.size(), 1u);
  const TleEntry& t = read.entries[0];
  const ElementSet& e = t.elements;
  // The name is held twice, on the entry and inside its elements, and both must be filled.
  EXPECT_EQ(t.name, "CSS (TIANHE)");
  EXPECT_EQ(e.object_name, "CSS (TIANHE)");
  EXPECT_EQ(e.international_designator, "2021-035A");
  EXPECT_EQ(e.epoch_utc, sys_days{2026y / December / 15} + 10h + 11min + 12s + 131415us);
  EXPECT_EQ(e.mean_motion_rev_per_day, 15.60112003);
  EXPECT_EQ(e.eccentricity, 0.0004467);
  EXPECT_EQ(e.inclination_deg, 41.4656);
  EXPECT_EQ(e.right_ascension_deg, 172.8154);
  EXPECT_EQ(e.argument_of_perigee_deg, 291.1121);
  EXPECT_EQ(e.mean_anomaly_deg, 68.9234);
  EXPECT_EQ(e.ephemeris_type, 0);
  EXPECT_EQ(e.classification, Classification::unclassified);
  EXPECT_EQ(e.catalog_number, 48274u);
  EXPECT_EQ(e.element_set_number, 999u);
  EXPECT_EQ(e.revolution_number, 31234u);
  EXPECT_EQ(e.bstar, 0.00020331);
  EXPECT_EQ(e.mean_motion_dot, 0.00013124);
  EXPECT_EQ(e.mean_motion_ddot, 0.0);
}

TEST(OmmJson, DocumentShapes) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t entries;
    std::size_t refused;
    bool error;
  };
  const std::string good = record_with("", nullptr);
  // An empty array is a valid answer with no records, while empty text is an error. An element
  // that is no object is refused on its own. The truncated text holds one complete record before
  // the break, and still no entry is expected: after a document error nothing is kept.
  const Case cases[] = {
      {"empty array", " [ ] ", 0, 0, false},
      {"one object alone", good, 1, 0, false},
      {"byte order mark", "\xEF\xBB\xBF[" + good + "]", 1, 0, false},
      {"an element that is no object", "[" + good + ",42," + good + "]", 2, 1, false},
      {"truncated", "[" + good + "," + good.substr(0, 40), 0, 0, true},
      {"trailing comma", "[" + good + ",]", 0, 0, true},
      {"text after the array", "[" + good + "] x", 0, 0, true},
      {"the service's text answer", "No GP data found", 0, 0, true},
      {"nested too deeply", "[" + std::string(100, '[') + std::string(100, ']') + "]", 0, 0, true},
      {"empty text", "", 0, 0, true},
  };
  for (const Case& c : cases) {
    const ElementRead read = read_omm_json(c.text);
    EXPECT_EQ(read.entries.size(), c.entries) << c.what;
    EXPECT_EQ(read.refused.size(), c.refused) << c.what;
    EXPECT_EQ(read.error.has_value(), c.error) << c.what;
  }
}

TEST(OmmJson, NamesWithEscapes) {
  // The raw strings hand the backslash escapes to the reader undecoded. The record also leaves out
  // the optional keywords, so it shows a small set that is enough.
  const ElementRead read = read_omm_json(
      R"([{"OBJECT_NAME":"A \"B\" \u00e9\ud83d\ude80\\","NORAD_CAT_ID":1,"EPOCH":"2026-01-01T00:00:00",)"
      R"("MEAN_MOTION":15,"ECCENTRICITY":0.001,"INCLINATION":51,"RA_OF_ASC_NODE":0,)"
      R"("ARG_OF_PERICENTER":0,"MEAN_ANOMALY":0,"BSTAR":0}])");
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].name, "A \"B\" \xC3\xA9\xF0\x9F\x9A\x80\\");
}

// Names come from another program and are shown on the page: controls, direction and
// invisible characters go, and a name is cut at 100 characters.
TEST(OmmJson, NamesAreCleanedAndCut) {
  // The name is pasted into the JSON as it is, so a caller must pass text that is already escaped.
  const auto read_name = [](const std::string& name) {
    const ElementRead read = read_omm_json(
        R"([{"OBJECT_NAME":")" + name +
        R"(","NORAD_CAT_ID":7,"EPOCH":"2026-01-01T00:00:00",)"
        R"("MEAN_MOTION":15,"ECCENTRICITY":0.001,"INCLINATION":51,"RA_OF_ASC_NODE":0,)"
        R"("ARG_OF_PERICENTER":0,"MEAN_ANOMALY":0,"BSTAR":0}])");
    // An ASSERT would not compile here, because it returns without a value and this lambda returns
    // a string. The next line therefore handles the empty case itself.
    EXPECT_EQ(read.entries.size(), 1u) << name;
    return read.entries.empty() ? std::string("(refused)") : read.entries[0].name;
  };
  EXPECT_EQ(read_name(R"(IS\u0000S\u202e\u2066 \u200d(ZARYA)\u0085)"), "ISS (ZARYA)");
  // Line breaks turn into spaces, so the words on either side do not run together.
  EXPECT_EQ(read_name(R"(A\nB\u2028C)"), "A B C");
  EXPECT_EQ(read_name(std::string(100000, 'x')), std::string(100, 'x'));
  // Nothing visible is left of this name, so the catalog number 7 takes its place, as it does for
  // a missing name.
  EXPECT_EQ(read_name(R"(\u200b\ufeff)"), "7");
}

TEST(OmmCsv, ReadsTheSameRecordsAsJson) {
  // The rows cover CRLF line ends, a blank line, a quoted field with a comma and doubled quotes, a
  // row that is too short, an empty field, and a last row without a line end.
  const std::string csv =
      "OBJECT_NAME,OBJECT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,"
      "ARG_OF_PERICENTER,MEAN_ANOMALY,EPHEMERIS_TYPE,CLASSIFICATION_TYPE,NORAD_CAT_ID,"
      "ELEMENT_SET_NO,REV_AT_EPOCH,BSTAR,MEAN_MOTION_DOT,MEAN_MOTION_DDOT\r\n"
      "CSS (TIANHE),2021-035A,2026-12-15T10:11:12.131415,15.60112003,.0004467,41.4656,172.8154,"
      "291.1121,68.9234,0,U,48274,999,31234,2.0331E-4,0.00013124,0\r\n"
      "\r\n"
      "\"SAT, \"\"QUOTED\"\"\",2026-250B,2026-12-15T10:11:12.131415,15.6,.0004467,41.4656,172.8154,"
      "291.1121,68.9234,0,U,123456789,999,31234,2.0331E-4,0.00013124,0\r\n"
      "SHORT ROW,1,2\r\n"
      "NO MOTION,2021-035A,2026-12-15T10:11:12.131415,,.0004467,41.4656,172.8154,"
      "291.1121,68.9234,0,U,48276,999,31234,2.0331E-4,0.00013124,0";
  const ElementRead read = read_omm_csv(csv);
  ASSERT_FALSE(read.error) << *read.error;
  EXPECT_EQ(read.format, ElementFormat::omm_csv);
  ASSERT_EQ(read.entries.size(), 2u);
  const ElementRead json = read_omm_json("[" + record_with("", nullptr) + "]");
  // Whole entries are compared, although the CSV writes .0004467 and 2.0331E-4 where the JSON has
  // 0.0004467 and 0.00020331.
  EXPECT_EQ(read.entries[0], json.entries.at(0));
  EXPECT_EQ(read.entries[1].name, "SAT, \"QUOTED\"");
  EXPECT_EQ(read.entries[1].elements.catalog_number, 123456789u);
  ASSERT_EQ(read.refused.size(), 2u);
  // The blank line is not counted: the two good rows are 0 and 1, so the short row is 2.
  EXPECT_EQ(read.refused[0].index, 2u);
  EXPECT_EQ(read.refused[0].reason, "the row has 3 fields, the header 17");
  EXPECT_EQ(read.refused[1].label, "NO MOTION");
  // An empty field counts as a missing keyword, not as a zero.
  EXPECT_EQ(read.refused[1].reason, "missing MEAN_MOTION");

  // Three errors of the whole document: no text at all, a header without a known keyword, and a
  // quote that is never closed.
  EXPECT_TRUE(read_omm_csv("").error);
  EXPECT_TRUE(read_omm_csv("A,B\n1,2\n").error);
  EXPECT_TRUE(read_omm_csv("NORAD_CAT_ID,OBJECT_NAME\n1,\"open").error);
}

TEST(ElementText, TellsTheFormsApart) {
  const std::string tle = "ISS (ZARYA)\n"s + same_sets[0].line1 + "\n" + same_sets[0].line2 + "\n";
  struct Case {
    std::string text;
    ElementFormat format;
    std::size_t entries;
  };
  // JSON is recognised behind leading white space, and CSV by its header even without rows. Text
  // that fits neither, such as the service's plain answer, falls to the TLE form and yields no
  // entries.
  const Case cases[] = {
      {tle, ElementFormat::tle, 1},
      {"\n  [" + record_with("", nullptr) + "]", ElementFormat::omm_json, 1},
      {"NORAD_CAT_ID,OBJECT_NAME\n", ElementFormat::omm_csv, 0},
      {"No GP data found", ElementFormat::tle, 0},
      {"", ElementFormat::tle, 0},
  };
  for (const Case& c : cases) {
    const ElementRead read = read_element_text(c.text);
    EXPECT_EQ(read.format, c.format) << c.text;
    EXPECT_EQ(read.entries.size(), c.entries) << c.text;
  }
}

TEST(OmmEpoch, TextReadsBackToTheSameInstant) {
  // The first has microseconds, the second no fraction and the third a last nanosecond that would
  // spill into the year 2000 if it were rounded.
  const UtcInstant cases[] = {
      sys_days{2026y / December / 16} + 4h + 5min + 6s + 123456us,
      sys_days{2000y / January / 1},
      sys_days{1999y / December / 31} + 23h + 59min + 59s + 999999999ns,
  };
  // The fraction is as long as the instant needs: six digits here, nine in the next check.
  EXPECT_EQ(omm_epoch_text(cases[0]), "2026-12-16T04:05:06.123456");
  EXPECT_EQ(omm_epoch_text(cases[2]), "1999-12-31T23:59:59.999999999");
  for (const UtcInstant& t : cases) EXPECT_EQ(read_omm_epoch(omm_epoch_text(t)), t);
}

// Positions from python3-sgp4's own OMM reader (tools/omm_oracle.py): it propagates with WGS-72,
// so the same model is made here from our reading of the same records.
TEST(OmmJson, MatchesTheOracle) {
  std::ifstream file(std::string(ORVANE_SOURCE_DIR) + "/core/tests/fixtures/omm_oracle.txt");
  ASSERT_TRUE(file) << "omm_oracle.txt missing";
  // Keyed by catalog number. An omm line must come before the epoch and at lines that refer to its
  // number.
  std::map<std::uint64_t, ElementSet> sets;
  std::string line;
  std::size_t positions = 0;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "omm") {
      // Skips the four characters of "omm " and leaves the JSON.
      const ElementRead read = read_omm_json(line.substr(4));
      ASSERT_FALSE(read.error) << *read.error;
      ASSERT_TRUE(read.refused.empty());
      for (const TleEntry& t : read.entries) sets[t.elements.catalog_number] = t.elements;
    } else if (kind == "epoch") {
      std::uint64_t number = 0;
      std::int64_t micros = 0;
      in >> number >> micros;
      // Checked first because operator[] would insert a default element set for an unknown number,
      // and the test would go on with that.
      ASSERT_TRUE(sets.contains(number));
      EXPECT_EQ(sets[number].epoch_utc, UtcInstant{microseconds{micros}}) << number;
    } else if (kind == "at") {
      std::uint64_t number = 0;
      double minutes = 0, x = 0, y = 0, z = 0;
      in >> number >> minutes >> x >> y >> z;
      ASSERT_TRUE(sets.contains(number));
      const auto p = sgp4::Propagator::create(sgp4_elements(sets[number]), sgp4::wgs72);
      ASSERT_TRUE(p.has_value()) << p.error().message;
      const auto state = p->propagate(minutes);
      ASSERT_TRUE(state.has_value()) << state.error().message;
      SCOPED_TRACE(std::to_string(number) + " at " + std::to_string(minutes) + " min");
      EXPECT_NEAR(state->position_km[0], x, one_millimetre_km);
      EXPECT_NEAR(state->position_km[1], y, one_millimetre_km);
      EXPECT_NEAR(state->position_km[2], z, one_millimetre_km);
      ++positions;
    }
  }
  // These two checks keep the test from passing on an empty or cut-off fixture, where the loop
  // would compare nothing.
  EXPECT_EQ(sets.size(), 4u);
  EXPECT_GT(positions, 0u);
}

}  // namespace
}  // namespace orvane::core
