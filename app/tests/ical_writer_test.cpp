// The iCalendar writer: folding at 75 octets (never inside a UTF-8 sequence), TEXT escaping,
// UTC date-times and alarm durations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ical/writer.hpp"

namespace orvane::ical {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < text.size()) {
    const auto crlf = text.find("\r\n", from);
    if (crlf == std::string::npos) {
      ADD_FAILURE() << "text after the last CRLF: " << text.substr(from);
      break;
    }
    out.push_back(text.substr(from, crlf - from));
    from = crlf + 2;
  }
  return out;
}

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Undoing the fold as a reader does: a CRLF followed by one space goes.
std::string unfolded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\r\n ") == 0) {
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

TEST(IcalWriter, FoldsAt75OctetsWithoutSplittingACharacter) {
  const struct {
    const char* what;
    std::string value;
    std::vector<std::size_t> octets;  // of each physical line
  } cases[] = {
      {"short", "abc", {11}},
      {"exactly a line", std::string(67, 'a'), {75}},
      {"one octet over", std::string(68, 'a'), {75, 2}},
      {"three lines", std::string(67 + 74 + 9, 'a'), {75, 75, 10}},
      // "é" is two octets: the first line ends before the one that would straddle the fold.
      {"two-octet characters", "12" + repeated("\xc3\xa9", 40), {74, 17}},
      // U+2212 MINUS SIGN is three octets.
      {"three-octet characters", "ab" + repeated("\xe2\x88\x92", 30), {73, 28}},
      {"three-octet characters ending at the fold", "a" + repeated("\xe2\x88\x92", 30), {75, 25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    IcalWriter(out).value("SUMMARY", c.value);
    const auto lines = lines_of(out);
    std::vector<std::size_t> octets;
    for (const auto& l : lines) octets.push_back(l.size());
    EXPECT_EQ(octets, c.octets);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i][0], ' ');
      // No line starts in the middle of a character.
      EXPECT_NE(static_cast<unsigned char>(lines[i][1]) & 0xC0, 0x80);
    }
    EXPECT_EQ(unfolded(out), "SUMMARY:" + c.value + "\r\n");
  }
}

TEST(IcalWriter, EscapesText) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"ISS (ZARYA) visible, mag \xe2\x88\x92"
       "2.3",
       "ISS (ZARYA) visible\\, mag \xe2\x88\x92"
       "2.3"},
      {"a;b,c\\d", "a\\;b\\,c\\\\d"},
      {"one\ntwo\r\nthree\rfour", "one\\ntwo\\nthree\\nfour"},
      {"tab\there", "tab\there"},
      {"bell\x07 and del\x7f gone", "bell and del gone"},
      {"broken \xff byte", "broken \xef\xbf\xbd byte"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_text(c.in), c.out) << c.in;
  std::string out;
  IcalWriter(out).begin("VEVENT").text("LOCATION", "Paris, TX").end("VEVENT");
  EXPECT_EQ(out, "BEGIN:VEVENT\r\nLOCATION:Paris\\, TX\r\nEND:VEVENT\r\n");
}

TEST(IcalWriter, DateTimesAndDurations) {
  using namespace std::chrono;
  EXPECT_EQ(date_time_utc(sys_days{2027y / January / 4} + 17h + 26min + 5s), "20270104T172605Z");
  EXPECT_EQ(date_time_utc(sys_days{1999y / December / 31} + 23h + 59min + 59s), "19991231T235959Z");
  EXPECT_EQ(date_time_utc(sys_seconds{}), "19700101T000000Z");
  const struct {
    int minutes;
    const char* text;
  } cases[] = {{0, "PT0S"},       {-5, "-PT5M"},     {-60, "-PT1H"},
               {-90, "-PT1H30M"}, {-1440, "-PT24H"}, {15, "PT15M"}};
  for (const auto& c : cases) EXPECT_EQ(duration_minutes(c.minutes), c.text) << c.minutes;
}

}  // namespace
}  // namespace orvane::ical
