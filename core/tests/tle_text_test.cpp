/*
 * Checks the reading of two-line element records at two levels: read_element_set on one name and
 * two 69-column lines, and parse_tle_text on whole text holding many records. The cases start from
 * one good record; a case changes a few columns through patched, which recomputes the checksum, so
 * a refusal comes from the changed field. Checksum and length faults are made by editing the lines
 * directly instead. The text cases glue records together with record and compare just the
 * resulting names, so a separate test checks that the parsed elements equal those of a direct
 * read.
 */
#include "orvane/core/sat/tle_text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "element_fixtures.hpp"
#include "orvane/core/text.hpp"

namespace orvane::core {
namespace {

using namespace std::chrono;
using namespace std::string_literals;

// The good record the cases below copy and alter. Expected values in the tests are tied to it: a
// different record would need new field values, and new digits where a test writes a deliberately
// wrong checksum.
const std::string iss_name = "ISS (ZARYA)";
const std::string iss_line1 = fixtures::iss_line1;
const std::string iss_line2 = fixtures::iss_line2;

// Writes `text` over the line starting at 1-based `column` and makes column 69 right again,
// so a case fails (or passes) for its own reason and not for the checksum.
std::string patched(std::string line, std::size_t column, std::string_view text) {
  // The replacement is as long as `text`, so the line keeps its length as long as the text fits
  // inside it. A column more than one past the end would make replace throw.
  line.replace(column - 1, text.size(), text);
  // A line shorter than 69 has no checksum column to write.
  if (line.size() >= 69) {
    int sum = 0;
    // Indexes 0 to 67 are columns 1 to 68; the checksum column is not part of its own sum.
    for (std::size_t i = 0; i < 68; ++i) {
      if (line[i] >= '0' && line[i] <= '9') sum += line[i] - '0';
      // A minus counts as one, and letters, blanks, points and plus signs count as nothing:
      // "+12345-5" adds 15 + 1 + 5 = 21.
      if (line[i] == '-') sum += 1;
    }
    // Only the last digit of the sum is kept, so 47 gives '7'.
    line[68] = static_cast<char>('0' + sum % 10);
  }
  return line;
}

TEST(ReadElementSet, ReadsEveryFieldOfAGoodRecord) {
  const auto e = read_element_set(iss_name, iss_line1, iss_line2);
  ASSERT_TRUE(e.has_value()) << e.error();
  EXPECT_EQ(e->object_name, "ISS (ZARYA)");
  EXPECT_EQ(e->international_designator, "1998-067A");
  EXPECT_EQ(e->catalog_number, 25544u);
  EXPECT_EQ(e->classification, Classification::unclassified);
  // 0.51782528 d = 44740.104192 s; the double lands within a nanosecond of it.
  const UtcInstant expected_epoch =
      sys_days{2008y / September / 20} + 12h + 25min + 40s + 104192000ns;
  EXPECT_LE(abs((e->epoch_utc - expected_epoch).count()), 1);
  // EXPECT_DOUBLE_EQ allows four units in the last place, which leaves the reader free to scale a
  // mantissa by a power of ten rather than hit the nearest double exactly.
  EXPECT_DOUBLE_EQ(e->mean_motion_dot, -0.00002182);
  EXPECT_DOUBLE_EQ(e->mean_motion_ddot, 0.0);
  EXPECT_DOUBLE_EQ(e->bstar, -0.11606e-4);
  EXPECT_EQ(e->element_set_number, 292u);
  EXPECT_EQ(e->ephemeris_type, 0);
  EXPECT_DOUBLE_EQ(e->inclination_deg, 51.6416);
  EXPECT_DOUBLE_EQ(e->right_ascension_deg, 247.4627);
  EXPECT_DOUBLE_EQ(e->eccentricity, 0.0006703);
  EXPECT_DOUBLE_EQ(e->argument_of_perigee_deg, 130.5360);
  EXPECT_DOUBLE_EQ(e->mean_anomaly_deg, 325.0288);
  EXPECT_DOUBLE_EQ(e->mean_motion_rev_per_day, 15.72125391);
  EXPECT_EQ(e->revolution_number, 56353u);
}

// One change to the good record, on line 1 or 2, and what it must do.
struct RecordCase {
  const char* what;
  int line;
  std::size_t column;
  // Its length sets how many columns are overwritten, so blanks at either end matter and must be
  // kept when a case is edited.
  std::string text;
  bool accepted;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RecordCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.what; }

class RecordTable : public testing::TestWithParam<RecordCase> {};

// Builds fresh copies of both lines for each case, patches one, and checks only whether the record
// is accepted. The error text is asked for only when there is no value.
TEST_P(RecordTable, AcceptsOrRefuses) {
  const RecordCase& c = GetParam();
  std::string line1 = iss_line1;
  std::string line2 = iss_line2;
  (c.line == 1 ? line1 : line2) = patched(c.line == 1 ? line1 : line2, c.column, c.text);
  const auto e = read_element_set(iss_name, line1, line2);
  EXPECT_EQ(e.has_value(), c.accepted) << c.what << (e ? "" : ": " + e.error());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RecordTable,
    testing::Values(RecordCase{"classified", 1, 8, "C", true},
                    RecordCase{"secret", 1, 8, "S", true},
                    RecordCase{"unknown classification", 1, 8, "X", false},
                    RecordCase{"catalogue numbers differ", 2, 3, "25545", false},
                    RecordCase{"catalogue with leading blanks on both lines", 1, 3, "  544", false},
                    RecordCase{"separator column 9 not blank", 1, 9, "x", false},
                    RecordCase{"separator column 64 not blank", 1, 64, "0", false},
                    RecordCase{"separator column 52 not blank", 2, 52, "1", false},
                    RecordCase{"ephemeris type blank", 1, 63, " ", false},
                    RecordCase{"ephemeris type letter", 1, 63, "A", false},
                    RecordCase{"element set number blank", 1, 65, "    ", false},
                    RecordCase{"element set number left-aligned", 1, 65, "292 ", false},
                    RecordCase{"epoch year with a blank", 1, 19, " 8", false},
                    RecordCase{"day 366 of a leap year", 1, 19, "08366.50000000", true},
                    RecordCase{"day 366 of a common year", 1, 19, "07366.50000000", false},
                    RecordCase{"day 0", 1, 19, "08000.50000000", false},
                    RecordCase{"negative day", 1, 19, "08-01.5000000", false},
                    RecordCase{"day with exponent", 1, 19, "08 2.64518e+02", true},
                    RecordCase{"first derivative without sign", 1, 34, " .00002182", true},
                    RecordCase{"first derivative left-aligned", 1, 34, "-.0000218 ", false},
                    RecordCase{"first derivative reads inf", 1, 34, "       inf", false},
                    RecordCase{"second derivative with plus sign", 1, 45, "+12345-5", true},
                    RecordCase{"exponent without sign", 1, 60, " 4", false},
                    RecordCase{"exponent with two digits", 1, 59, "6-4", true},
                    RecordCase{"drag mantissa with a letter", 1, 54, "-1160a", false},
                    RecordCase{"eccentricity with a blank inside", 2, 27, "00 6703", false},
                    RecordCase{"eccentricity right-aligned", 2, 27, "   6703", true},
                    RecordCase{"inclination with trailing blank", 2, 9, "51.6416 ", false},
                    RecordCase{"mean motion with a letter", 2, 53, "15.7212539x", false},
                    RecordCase{"revolution number blank", 2, 64, "     ", false},
                    RecordCase{"designator blank", 1, 10, "        ", true},
                    RecordCase{"designator year not digits", 1, 10, "9x", false}));

// Covers lines of 70 and 68 characters, the two lines swapped, a wrong checksum digit and a
// checksum that is no digit. None of these go through patched, which would put the checksum right
// again.
TEST(ReadElementSet, RefusesWrongLengthsPrefixesAndChecksums) {
  EXPECT_FALSE(read_element_set(iss_name, iss_line1 + " ", iss_line2));
  EXPECT_FALSE(read_element_set(iss_name, iss_line1, iss_line2 + "\r"));
  EXPECT_FALSE(read_element_set(iss_name, iss_line1.substr(0, 68), iss_line2));
  EXPECT_FALSE(read_element_set(iss_name, iss_line2, iss_line1));
  std::string bad_sum = iss_line1;
  // Index 68 is column 69. The case works only while the right digit for this line is not 8.
  bad_sum[68] = '8';
  EXPECT_FALSE(read_element_set(iss_name, bad_sum, iss_line2));
  std::string letter_sum = iss_line2;
  letter_sum[68] = 'x';
  EXPECT_FALSE(read_element_set(iss_name, iss_line1, letter_sum));
}

TEST(ReadElementSet, FieldReadings) {
  struct Case {
    const char* what;
    int line;
    std::size_t column;
    std::string text;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*check)(const ElementSet&);
  };
  const Case cases[] = {
      {"Alpha-5 A", 1, 3, "A0001",
       [](const ElementSet& e) { EXPECT_EQ(e.catalog_number, 100001u); }},
      {"Alpha-5 J", 1, 3, "J1234",
       [](const ElementSet& e) { EXPECT_EQ(e.catalog_number, 181234u); }},
      {"Alpha-5 P", 1, 3, "P0000",
       [](const ElementSet& e) { EXPECT_EQ(e.catalog_number, 230000u); }},
      {"Alpha-5 Z", 1, 3, "Z9999",
       [](const ElementSet& e) { EXPECT_EQ(e.catalog_number, 339999u); }},
      {"epoch year 56 is 2056", 1, 19, "56",
       [](const ElementSet& e) {
         // Only the two year digits were patched, so the epoch keeps its day in September.
         // Flooring the distance from 1 January 2056 to whole years gives 0 for that year and -100
         // or so if the century were wrong.
         EXPECT_EQ(floor<years>(e.epoch_utc - sys_days{2056y / 1 / 1}).count(), 0);
       }},
      {"epoch year 57 is 1957", 1, 19, "57",
       [](const ElementSet& e) {
         EXPECT_EQ(year_month_day{floor<days>(e.epoch_utc)}.year(), 1957y);
       }},
      {"designator year 57", 1, 10, "57001A  ",
       [](const ElementSet& e) { EXPECT_EQ(e.international_designator, "1957-001A"); }},
      {"designator blank", 1, 10, "        ",
       [](const ElementSet& e) { EXPECT_FALSE(e.international_designator.has_value()); }},
      {"second derivative exponent", 1, 45, "+12345-5",
       [](const ElementSet& e) { EXPECT_DOUBLE_EQ(e.mean_motion_ddot, 0.12345e-5); }},
      {"negative zero mantissa is zero", 1, 54, "-00000+9",
       [](const ElementSet& e) { EXPECT_EQ(e.bstar, 0.0); }},
      {"exponent applies to the assumed point", 1, 54, " 10000-1",
       [](const ElementSet& e) { EXPECT_DOUBLE_EQ(e.bstar, 0.01); }},
      {"eccentricity right-aligned", 2, 27, "   6703",
       [](const ElementSet& e) { EXPECT_DOUBLE_EQ(e.eccentricity, 0.6703); }},
      {"midnight of 1 January", 1, 19, "24001.00000000",
       [](const ElementSet& e) { EXPECT_EQ(e.epoch_utc, UtcInstant{sys_days{2024y / 1 / 1}}); }},
      {"quarter day", 1, 19, "24032.25000000",
       [](const ElementSet& e) {
         // Days count from 1, so day 32 is 1 February, and a quarter of a day is 6 hours.
         EXPECT_EQ(e.epoch_utc, UtcInstant{sys_days{2024y / 2 / 1} + 6h});
       }},
      {"nanoseconds kept", 1, 19, "24001.00000001",
       // 1e-8 d = 864 us exactly in decimal; the double reading lands on the nanosecond.
       [](const ElementSet& e) {
         EXPECT_EQ(e.epoch_utc, UtcInstant{sys_days{2024y / 1 / 1} + 864us});
       }},
  };
  for (const Case& c : cases) {
    std::string line1 = iss_line1;
    std::string line2 = iss_line2;
    if (std::string_view(c.what).starts_with("Alpha-5")) line2 = patched(line2, c.column, c.text);
    (c.line == 1 ? line1 : line2) = patched(c.line == 1 ? line1 : line2, c.column, c.text);
    const auto e = read_element_set(iss_name, line1, line2);
    // Has to come before the dereference below. A failure here ends the whole test, so later cases
    // do not run.
    ASSERT_TRUE(e.has_value()) << c.what << ": " << e.error();
    // The checks run inside a lambda that does not know its case; the trace adds the label to
    // their failures.
    SCOPED_TRACE(c.what);
    c.check(*e);
  }
}

TEST(ReadElementSet, RefusesBadAlpha5Letters) {
  for (const char* number : {"I0001", "O0001", "a0001", "AA001", "A001 "}) {
    const auto e =
        read_element_set(iss_name, patched(iss_line1, 3, number), patched(iss_line2, 3, number));
    EXPECT_FALSE(e.has_value()) << number;
  }
}

// --- cutting text into records ---

std::string record(const std::string& name, std::string_view eol = "\n") {
  // Every line gets its ending, the last one too, so records can be joined with + and still fall
  // into groups of three.
  return name + std::string(eol) + iss_line1 + std::string(eol) + iss_line2 + std::string(eol);
}

std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Keeps order and duplicates, so a comparison of names also checks how many entries came out and
// in what order.
std::vector<std::string> names_of(const std::vector<TleEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

TEST(ParseTleText, CutsLinesAndGroups) {
  using Names = std::vector<std::string>;
  const std::string l1 = iss_line1 + "\n";
  const std::string l2 = iss_line2 + "\n";
  struct Case {
    const char* what;
    std::string text;
    Names names;
  };
  const Case cases[] = {
      {"empty text", "", Names{}},
      {"only blank lines", "\n \r\n\t\n", Names{}},
      {"meaningless text", "hello\nworld\nagain\n", Names{}},
      {"LF", record("A") + record("B"), Names{"A", "B"}},
      {"CR LF", record("A", "\r\n") + record("B", "\r\n"), Names{"A", "B"}},
      {"no final line feed", record("A") + "B\n" + l1 + iss_line2, Names{"A", "B"}},
      {"final line 2 ending in a lone CR", record("A") + "B\n" + l1 + iss_line2 + "\r", Names{"A"}},
      {"blank lines inside a group", "\n\nA\n\n  \n" + l1 + "\r\n\n" + l2 + "\n", Names{"A"}},
      {"trailing partial group", record("A") + "B\n" + l1, Names{"A"}},
      {"duplicates stay", record("A") + record("A"), Names{"A", "A"}},
      {"trimmed name", record("  ISS (ZARYA)   \t"), Names{"ISS (ZARYA)"}},
      {"leading zero kept", record("0 ISS  (ZARYA)"), Names{"0 ISS  (ZARYA)"}},
      {"Unicode spaces trimmed", record("\u00a0\u3000Sat\u2003b\u2028\u0085"), Names{"Sat\u2003b"}},
      // Names come from another program and are shown on the page: cleaned, and cut.
      {"controls, direction and invisible characters dropped",
       record("IS\x07S\u202e (\u200bZARYA)\ufeff"), Names{"ISS (ZARYA)"}},
      {"a tab inside becomes a space", record("ISS\t(ZARYA)"), Names{"ISS (ZARYA)"}},
      {"cut at 100 characters", record(std::string(150, 'x')), Names{std::string(100, 'x')}},
      {"cut at 100 characters, not bytes", record(repeated("\u00e9", 120)),
       Names{repeated("\u00e9", 100)}},
      {"nothing showable: the catalogue number", record("\u200b\u202e"), Names{"25544"}},
      {"trailing space after column 69", record("A") + "B\n" + l1 + iss_line2 + " \n" + record("C"),
       Names{"A", "C"}},
      {"bad checksum drops one record",
       record("A") + "B\n" + l1 + iss_line2.substr(0, 68) + "0\n" + record("C"), Names{"A", "C"}},
      // Starting with an element line shifts every group: nothing lines up again.
      {"shifted by a leading line 1", l1 + record("A") + record("B"), Names{}},
      // Without name lines, a group that lines up takes the previous line 2 as its name.
      {"no name lines", l1 + l2 + l1 + l2 + l1 + l2, Names{iss_line2}},
      {"line 1 shorter than two bytes", "A\n1\n" + l2 + record("B"), Names{"B"}},
      {"carriage return inside a line", "A\r\n" + iss_line1 + "\r\r\n" + l2, Names{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names_of(parse_tle_text(c.text)), c.names) << c.what;
  }
}

// The text has blanks around the name while the direct read is given the trimmed one, so equal
// elements mean that cutting the text changed nothing else in the record.
TEST(ParseTleText, EntryCarriesTheElementsAndTheTrimmedName) {
  const auto entries = parse_tle_text(record(" ISS (ZARYA) "));
  ASSERT_EQ(entries.size(), 1u);
  const auto direct = read_element_set(iss_name, iss_line1, iss_line2);
  ASSERT_TRUE(direct.has_value());
  EXPECT_EQ(entries[0].elements, *direct);
  EXPECT_EQ(entries[0].elements.object_name, "ISS (ZARYA)");
}

TEST(TrimUnicodeSpace, KeepsMalformedBytesAndInnerSpace) {
  // 0xFF never occurs in UTF-8, and 0xC2 alone is the first byte of a no-break space (C2 A0)
  // without its second. Neither is white space, so trimming stops at them and the blanks around
  // the "a" stay.
  EXPECT_EQ(trim_unicode_space("\xff a \xc2"), "\xff a \xc2");
  EXPECT_EQ(trim_unicode_space(" \xe3\x80\x80"), "");
  // Hair space (E2 80 8A) differs from this character only in its last byte, so the whole sequence
  // has to be decoded before deciding.
  EXPECT_EQ(trim_unicode_space("x\xe2\x80\x8b"),
            "x\xe2\x80\x8b");  // zero-width space is not white space
}

}  // namespace
}  // namespace orvane::core
