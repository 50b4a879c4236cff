/*
 * Checks how a ground station follows a satellite and which transmitters it offers. plan_pass()
 * picks a way to fly a pass, and rotator_target() turns each sky position into a command using
 * that plan and the previous azimuth; track_phase() says what the station should be doing at a
 * given time. Transmitter records are parsed, grouped by satellite number into a table and then
 * merged with the user's own list. The last test runs the refresh coroutine on a real Runtime and
 * waits for it before looking at the cell.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <string>
#include <vector>

#include "concurrency/runtime.hpp"
#include "elements/transmitters.hpp"
#include "station/pointing.hpp"
#include "station/transmitter_list.hpp"

namespace orvane::app {
namespace {

namespace asio = boost::asio;
using core::AltAz;

// A pass as azimuths from rise to set at one elevation profile (up to 60° and down).
std::vector<AltAz> pass(std::initializer_list<double> azimuths) {
  std::vector<AltAz> out;
  const auto n = static_cast<double>(azimuths.size() - 1);
  double i = 0;
  // Six azimuths give n = 5 and elevations of about 0, 35, 57, 57, 35 and 0. The shortened pi
  // leaves the last one a hair above zero, so the check for elevations of at least 0 holds. At
  // least two azimuths are needed, or n is 0.
  for (const double az : azimuths) out.push_back({60.0 * std::sin(3.14159265 * i++ / n), az});
  return out;
}

TEST(PassPlan, FliesEachPassTheWayTheRotatorAllows) {
  const auto across_north = pass({300, 330, 350, 10, 40, 60});
  const auto across_south = pass({120, 150, 175, 190, 220});
  const auto east_only = pass({20, 60, 100, 140});
  // Counted on without wrapping, the azimuths run from 200 to 490, past the end at 450.
  const auto north_far = pass({200, 250, 300, 350, 20, 80, 130});  // too wide for 0-450
  // Going across north, 300 to 60 becomes 300 to 420, which fits 0-450 but not 0-360. Flipped, the
  // azimuths shift by 180 and run from 120 to 240, clear of the stop. In the range -180 to 180 the
  // same pass runs from -60 to 60, and there it is the pass across south that meets the stop.
  const struct {
    const char* what;
    std::vector<AltAz> samples;
    AzimuthRange range;
    bool flip;
    PassWay way;
    double start_az_deg;
  } cases[] = {
      {"east, 0-360", east_only, AzimuthRange::from_0_to_360, false, PassWay::direct, 20},
      {"across north, 0-360", across_north, AzimuthRange::from_0_to_360, false,
       PassWay::across_stop, 300},
      {"across north, 0-450", across_north, AzimuthRange::from_0_to_450, false, PassWay::overlap,
       300},
      {"across north, 0-360 flipped", across_north, AzimuthRange::from_0_to_360, true,
       PassWay::flip, 120},
      {"across north, -180-180", across_north, AzimuthRange::from_minus_180_to_180, false,
       PassWay::direct, -60},
      {"across south, -180-180", across_south, AzimuthRange::from_minus_180_to_180, false,
       PassWay::across_stop, 120},
      {"across south, -180-180 flipped", across_south, AzimuthRange::from_minus_180_to_180, true,
       PassWay::flip, -60},
      {"across south, 0-360", across_south, AzimuthRange::from_0_to_360, false, PassWay::direct,
       120},
      {"wide, 0-450", north_far, AzimuthRange::from_0_to_450, false, PassWay::across_stop, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PassPlan plan = plan_pass(c.samples, c.range, c.flip);
    EXPECT_EQ(to_string(plan.way), std::string(to_string(c.way)));
    EXPECT_DOUBLE_EQ(plan.start_az_deg, c.start_az_deg);
    // Flown along the plan, every command stays in range, and only a pass across the stop
    // ever turns the rotator by more than the sky moved (a swing).
    double previous = plan.start_az_deg;
    for (const AltAz& s : c.samples) {
      // The previous azimuth is handed in so that a command can stay on the same turn: in the
      // overlap, 10 after 350 has to become 370.
      const RotatorTarget t = rotator_target(s, plan, c.range, previous);
      EXPECT_GE(t.el_deg, 0.0);
      // A flipped rotator leans over its back, so its elevation may pass 90 and go up to 180.
      EXPECT_LE(t.el_deg, plan.flipped() ? 180.0 : 90.0);
      // The passes checked here move at most 40 degrees between samples, so a step of 60 or more
      // would mean a turn the wrong way round. A pass across the stop has to make such a swing and
      // is left out.
      if (c.way != PassWay::across_stop) {
        EXPECT_LT(std::abs(t.az_deg - previous), 60.0) << s.azimuth_deg;
      }
      previous = t.az_deg;
    }
  }
}

TEST(TrackPhase, FollowsThePass) {
  // Times are in days, so this pass lasts 0.01 days, or 14.4 minutes.
  const PassWindow next{100.0, 100.01};
  // Prepositioning starts two minutes before the rise. The cases 1e-6 days (about 0.09 s) to
  // either side pin that limit.
  const double two_min = 120.0 / 86400.0;
  // `after` together with `park` gives parked even when another pass is known, as in the row at
  // 99.0. The last row has no pass window but a satellite at 10 degrees, which is tracked because
  // it is up.
  const struct {
    double now_jd;
    double alt_deg;
    std::optional<PassWindow> pass;
    bool after, park;
    TrackPhase phase;
  } cases[] = {
      {99.0, -30, next, false, false, TrackPhase::waiting},
      {100.0 - two_min - 1e-6, -1, next, false, false, TrackPhase::waiting},
      {100.0 - two_min + 1e-6, -1, next, false, false, TrackPhase::prepositioning},
      {100.005, 40, next, false, false, TrackPhase::tracking},
      {100.02, -5, std::nullopt, true, true, TrackPhase::parked},
      {100.02, -5, std::nullopt, true, false, TrackPhase::waiting},
      {99.0, -5, next, true, true, TrackPhase::parked},
      {100.0, 10, std::nullopt, false, false, TrackPhase::tracking},  // never sets
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(track_phase(c.now_jd, c.alt_deg, c.pass, c.after, c.park)),
              static_cast<int>(c.phase))
        << c.now_jd << " " << c.alt_deg;
  }
  // With no earlier command the rotator must move. After that, 0.9 degrees on both axes is below
  // the 1.0 threshold, while exactly 1.0 on one axis is enough.
  EXPECT_TRUE(rotator_moved(std::nullopt, {10, 10}, 1.0));
  EXPECT_FALSE(rotator_moved(RotatorTarget{10, 10}, {10.9, 10.9}, 1.0));
  EXPECT_TRUE(rotator_moved(RotatorTarget{10, 10}, {10, 11}, 1.0));
}

// Four usable records followed by four that must be skipped. b1 leaves out several fields and
// writes its frequency as 2.5e9: absent fields are accepted, and so is a float with a whole value,
// unlike the 145.5 of bad2.
constexpr std::string_view records = R"([
  {"uuid":"a1","description":"Mode V/U transponder","alive":true,"type":"Transponder",
   "uplink_low":435120000,"uplink_high":435150000,"downlink_low":145910000,
   "downlink_high":145940000,"mode":"USB","invert":true,"baud":null,"norad_cat_id":99001,
   "status":"active"},
  {"uuid":"a2","description":"old beacon","alive":false,"type":"Transmitter","uplink_low":null,
   "uplink_high":null,"downlink_low":145900000,"downlink_high":null,"mode":"CW","invert":false,
   "baud":null,"norad_cat_id":99001,"status":"inactive"},
  {"uuid":"a3","description":"telemetry","alive":true,"type":"Transmitter","uplink_low":null,
   "uplink_high":null,"downlink_low":437800000,"downlink_high":null,"mode":"FSK","invert":false,
   "baud":9600,"norad_cat_id":99001,"status":"active"},
  {"uuid":"b1","description":"other","alive":true,"type":"Transmitter","downlink_low":2.5e9,
   "norad_cat_id":25544,"status":"active"},
  {"uuid":"bad1","description":"negative","downlink_low":-1,"norad_cat_id":99001},
  {"uuid":"bad2","description":"a fraction","downlink_low":145.5,"norad_cat_id":99001},
  {"description":"no uuid","downlink_low":145900000,"norad_cat_id":99001},
  {"uuid":"bad3","description":"no satellite","downlink_low":145900000}
])";

TEST(Transmitters, RecordsAreReadAndBadOnesSkipped) {
  const auto read = parse_transmitter_records(records);
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_EQ(read->size(), 4u);
  EXPECT_EQ((*read)[0].link.uplink_high_hz, 435'150'000);
  EXPECT_TRUE((*read)[0].link.invert);
  EXPECT_EQ((*read)[3].link.downlink_low_hz, 2'500'000'000);

  // These texts are refused as a whole. An array element that is not an object is an error for the
  // entire answer, whereas an object with bad fields only costs that one record.
  const struct {
    const char* text;
    const char* error;
  } refused[] = {{"", "not JSON"},
                 {"<html>login</html>", "not JSON"},
                 {R"({"detail":"throttled"})", "not an array of records"},
                 {R"([1,2])", "a record that is not an object"}};
  for (const auto& c : refused) {
    const auto r = parse_transmitter_records(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.error);
  }

  // The kept form reads back as the same table.
  TransmitterTable table;
  // Records are appended in reading order, so 99001 holds a1, a2 and a3.
  for (const Transmitter& t : *read) table.by_norad_id[*t.norad_id].push_back(t);
  table.answered = TransmitterClock::time_point(std::chrono::seconds(1'800'000'000));
  const auto back = parse_transmitter_table(transmitter_table_json(table));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->by_norad_id, table.by_norad_id);
  EXPECT_EQ(back->answered, table.answered);
}

TEST(Transmitters, TheUsersComeFirstThenTheLiveOnes) {
  const auto read = parse_transmitter_records(records);
  ASSERT_TRUE(read.has_value());
  TransmitterTable table;
  for (const Transmitter& t : *read) table.by_norad_id[*t.norad_id].push_back(t);
  StationSettings station;
  station.transmitters.push_back({"my FM", 437'800'000, 145'990'000, "FM", false});
  std::vector<std::string> uuids;
  for (const Transmitter& t : satellite_transmitters(station, table, 99001))
    uuids.push_back(t.uuid);
  // The user's entry gets a made-up id and leads. a2 stands before a3 in the records but is not
  // alive, so it moves to the end.
  EXPECT_EQ(uuids, (std::vector<std::string>{"user-1", "a1", "a3", "a2"}));
  // A satellite missing from the table still gets the user's own transmitter.
  EXPECT_EQ(satellite_transmitters(station, table, 12345).size(), 1u);
}

TEST(Transmitters, DueWeeklyADayAfterAFailureAndOnlyWhenWanted) {
  using namespace std::chrono;
  const auto now = TransmitterClock::time_point(hours(1'000'000));
  TransmitterOptions o;
  TransmitterTable never;
  EXPECT_TRUE(transmitters_due(never, o, now));
  TransmitterTable ok;
  // After an answered request the wait is seven days: six are too few, and exactly seven are
  // enough.
  ok.asked = ok.answered = now - hours(24 * 6);
  EXPECT_FALSE(transmitters_due(ok, o, now));
  ok.asked = ok.answered = now - hours(24 * 7);
  EXPECT_TRUE(transmitters_due(ok, o, now));
  TransmitterTable failed;
  // Asked later than answered marks the last request as failed. The day is counted from `asked`;
  // the month-old answer alone would make the table due in both checks.
  failed.answered = now - hours(24 * 30);
  failed.asked = now - hours(23);
  EXPECT_FALSE(transmitters_due(failed, o, now));
  failed.asked = now - hours(24);
  EXPECT_TRUE(transmitters_due(failed, o, now));
  TransmitterTable ahead;
  // A stamp in the future counts as due, or the table would stay stale until the clock caught up
  // with it.
  ahead.asked = ahead.answered = now + hours(5);  // a clock set back
  EXPECT_TRUE(transmitters_due(ahead, o, now));

  // A failed request is the cell's error and keeps the table it had; while the station is off
  // nothing is asked at all.
  Runtime runtime(1);
  TransmitterCell cell;
  auto kept = std::make_shared<TransmitterTable>();
  kept->by_norad_id[1].push_back(Transmitter{.uuid = "k"});
  cell.set_table(kept);
  FetchOptions fetch;
  fetch.connect_timeout = milliseconds(500);
  TransmitterOptions closed;
  // The test expects nothing to listen on this local port, so the connection fails, within 500 ms
  // at the latest.
  closed.base = "http://127.0.0.1:9";
  bool wanted = false;
  // Reads the local flag by reference, so the same options serve both runs. Each run is waited for
  // with get(), so the flag is not changed while the coroutine may read it.
  closed.wanted = [&] { return wanted; };
  asio::co_spawn(runtime.executor(), refresh_transmitters(cell, fetch, closed), asio::use_future)
      .get();
  // Neither a request time nor an error was recorded, so being switched off does not use up the
  // wait for the next request.
  EXPECT_FALSE(cell.table()->asked.has_value());
  EXPECT_FALSE(cell.error().has_value());
  wanted = true;
  asio::co_spawn(runtime.executor(), refresh_transmitters(cell, fetch, closed), asio::use_future)
      .get();
  ASSERT_TRUE(cell.error().has_value());
  EXPECT_NE(cell.error()->find("http://127.0.0.1:9/api/transmitters/?format=json"),
            std::string::npos)
      << *cell.error();
  // The time of the failed request is recorded, which is what starts the one-day wait checked
  // above.
  EXPECT_TRUE(cell.table()->asked.has_value());
  EXPECT_EQ(cell.table()->by_norad_id.at(1).front().uuid, "k");
}

}  // namespace
}  // namespace orvane::app
