/*
 * Checks how the optional "station" member of the settings document is read, refused and written
 * back. Each document is the minimal text in all_off, most often with a station object spliced in
 * by with_station, so a refusal points at the station part. The first test runs a table of
 * fragments through settings_from_json and sends the accepted ones through settings_to_json and
 * back. The second pins the exact text that is written and shows how a second argument supplies
 * what a document leaves out.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/settings.hpp"

namespace orvane::app {
namespace {

// Must equal the writer's output byte for byte, member order and missing blanks included, since
// the second test compares settings_to_json with it directly. It also has to end in the brace that
// closes the whole object, because that one character is cut off to append a station.
constexpr std::string_view all_off =
    R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,)"
    R"("satellites":[],"minutes_before":5,"visible_only":false}})";

std::string with_station(std::string_view station) {
  std::string s(all_off);
  // Removes the brace that closes the whole object; the return line adds the member and closes it
  // again, so "{}" gives ...,"visible_only":false},"station":{}}. The comma is valid only because
  // all_off has other members.
  s.pop_back();
  return s + R"(,"station":)" + std::string(station) + "}";
}

TEST(StationSettings, MembersAreOptionalCheckedAndNamed) {
  // Whole numbers are judged by value, not by spelling: port 4532.0 is accepted, 4532.5 is
  // refused, and 0 and 65536 fall just outside the port range.
  const struct {
    const char* station;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {R"({})", nullptr},
      {R"({"enabled":true})", nullptr},
      {R"({"rotator":{"enabled":true,"port":14533,"park":{"az":180,"el":10}}})", nullptr},
      {R"({"rotator":{"azimuth_range":"0-450","flip":true,"min_step_deg":0.5}})", nullptr},
      {R"({"rig":{"model":1035,"device":"/dev/ttyUSB0"}})", nullptr},
      {R"({"rig":{"host":"fe80::1","port":4532.0}})", nullptr},
      {R"({"transmitters":[{"description":"FM","downlink_hz":437800000,"uplink_hz":145990000,)"
       R"("mode":"FM","invert":false},{"description":"beacon","downlink_hz":145900000}]})",
       nullptr},
      {R"({"radio":{}})", "unknown member \"station.radio\""},
      {R"({"enabled":1})", "\"station.enabled\" must be true or false"},
      {R"({"rotator":[]})", "\"station.rotator\" must be an object"},
      {R"({"rotator":{"speed":3}})", "unknown member \"station.rotator.speed\""},
      {R"({"rotator":{"port":0}})", "\"station.rotator.port\" must be a whole number from 1"},
      {R"({"rotator":{"port":65536}})", "\"station.rotator.port\" must be a whole number"},
      {R"({"rig":{"port":4532.5}})", "\"station.rig.port\" must be a whole number"},
      {R"({"rig":{"model":0}})", "\"station.rig.model\" must be a whole number from 1 to 99999"},
      {R"({"rig":{"host":"a b"}})", "\"station.rig.host\" must be a host name"},
      {R"({"rig":{"host":"x;rm -rf /"}})", "\"station.rig.host\" must be a host name"},
      {R"({"rig":{"host":""}})", "\"station.rig.host\" must be a host name"},
      {R"({"rig":{"device":"/etc/passwd"}})", "\"station.rig.device\" must be null or a serial"},
      {R"({"rig":{"device":"/dev/../etc/shadow"}})", "\"station.rig.device\" must be null"},
      {R"({"rig":{"device":"ttyUSB0"}})", "\"station.rig.device\" must be null"},
      {R"({"rig":{"min_step_deg":1}})", "unknown member \"station.rig.min_step_deg\""},
      {R"({"rotator":{"min_step_deg":0}})", "\"station.rotator.min_step_deg\" must be a number"},
      {R"({"rotator":{"azimuth_range":"0-540"}})", "\"station.rotator.azimuth_range\" must be"},
      {R"({"rotator":{"park":{"az":400,"el":0}}})", "\"station.rotator.park\" must be null or"},
      {R"({"rotator":{"park":{"az":10}}})", "\"station.rotator.park\" must be null or"},
      {R"({"transmitters":{}})", "\"station.transmitters\" must be an array of at most 50"},
      {R"({"transmitters":[{"downlink_hz":1}]})",
       "missing member \"station.transmitters[0].description\""},
      {R"({"transmitters":[{"description":"x"}]})",
       "\"station.transmitters[0]\" must have a downlink_hz or an uplink_hz"},
      {R"({"transmitters":[{"description":"x","downlink_hz":-5}]})",
       "\"station.transmitters[0].downlink_hz\" must be null or a whole number of hertz"},
      {R"({"transmitters":[{"description":"x","downlink_hz":1.5}]})",
       "\"station.transmitters[0].downlink_hz\" must be null"},
      {R"({"transmitters":[{"description":"x","uplink_hz":1e12}]})",
       "\"station.transmitters[0].uplink_hz\" must be null"},
      {R"({"transmitters":[{"description":"a\u0007","downlink_hz":1}]})",
       "must not contain control or text-direction characters"},
      {R"({"transmitters":[{"description":"x","downlink_hz":1,"baud":9600}]})",
       "unknown member \"station.transmitters[0].baud\""},
  };
  for (const auto& c : cases) {
    const std::string body = with_station(c.station);
    const auto read = settings_from_json(body);
    if (c.error == nullptr) {
      ASSERT_TRUE(read.has_value()) << c.station << ": " << read.error();
      // Compares the complete results, so a member that is written wrongly or dropped although it
      // differs from its default shows up here.
      EXPECT_EQ(settings_from_json(settings_to_json(*read)), read) << c.station;
    } else {
      ASSERT_FALSE(read.has_value()) << c.station;
      // The table holds only a part of each message, so wording after that part can change without
      // touching the test, while the member's full path stays pinned.
      EXPECT_NE(read.error().find(c.error), std::string::npos) << c.station << ": " << read.error();
    }
  }
}

TEST(StationSettings, TheDefaultIsNotWrittenAndALeftOutMemberIsKept) {
  // A document that never chose a station reads and writes exactly as before.
  const auto plain = settings_from_json(all_off);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(settings_to_json(*plain), all_off);
  // An explicit empty object sets nothing, so it equals the default and is left out on writing,
  // just like a document without the member.
  const auto empty = settings_from_json(with_station("{}"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(settings_to_json(*empty), all_off);

  // The settings already in force, as the second argument of settings_from_json: members missing
  // from the document take their values from here instead of the defaults.
  Settings base;
  base.station.enabled = true;
  base.station.rotator.device.port = 14533;
  base.station.transmitters.push_back({"FM", 437'800'000, 145'990'000, "FM", false});
  const auto kept = settings_from_json(all_off, base);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->station, base.station);
  // The merge goes down into nested objects: only rig.enabled is given, so the rotator, the
  // transmitters and station.enabled stay as in base.
  const auto partial = settings_from_json(with_station(R"({"rig":{"enabled":true}})"), base);
  ASSERT_TRUE(partial.has_value());
  EXPECT_TRUE(partial->station.rig.enabled);
  EXPECT_EQ(partial->station.rotator.device.port, 14533);
  EXPECT_EQ(partial->station.transmitters, base.station.transmitters);
  // Once the station differs from the default it is written in full, members still at their
  // defaults included, such as the rig's port 4532 and the null park position.
  EXPECT_EQ(
      settings_to_json(*partial),
      std::string(all_off).substr(0, all_off.size() - 1) +
          R"(,"station":{"enabled":true,"rotator":{"enabled":false,"host":"127.0.0.1",)"
          R"("port":14533,"model":2,"device":null,"min_step_deg":1.0,"azimuth_range":"0-360",)"
          R"("flip":false,"park":null},"rig":{"enabled":true,"host":"127.0.0.1","port":4532,)"
          R"("model":2,"device":null},"transmitters":[{"description":"FM",)"
          R"("downlink_hz":437800000,"uplink_hz":145990000,"mode":"FM","invert":false}]}})");
}

}  // namespace
}  // namespace orvane::app
