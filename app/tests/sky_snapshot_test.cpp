/*
 * Follows a sky snapshot from the clock reading to the waiting client: build_sky_state makes a
 * state from observer, stars and element sets, the JSON writers and publish_form turn it into
 * text, and SnapshotCell hands the published value to receivers. The cache tests carry one
 * PreparedTleCache through a series of lists and compare it with fresh preparation, because a
 * stale entry can only show after a change. In the cell tests the order of steps matters: a wait's
 * result depends on which version the receiver has seen and on whether a sender still exists. The
 * last test covers the cap on satellites.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "element_fixtures.hpp"
#include "json/writer.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/time.hpp"
#include "sky/snapshot.hpp"
#include "sky/snapshot_cell.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono;
namespace net = boost::asio;

// The 120 ms are there to show that fractions of a second reach both the positions and the stamp.
const sys_time<nanoseconds> fixed_instant =
    sys_days{year{2025} / January / 2} + 3h + 4min + 5s + 120ms;

TEST(BuildSkyState, OneClockForPositionsAndAnotherReadingForTheStamp) {
  // The clock moves on by a second per reading: positions come from the first reading, the
  // stamp from the second.
  auto readings = std::make_shared<int>(0);
  // The counter is shared, so the test still sees the readings if the clock is copied. The first
  // call returns 03:04:05.120 and the second 03:04:06.120.
  const UtcClock clock = [readings] { return fixed_instant + seconds((*readings)++); };
  // From Atlanta, at latitude 33.7, Polaris stays up, while a star at declination -85 reaches at
  // best about 29 degrees below the horizon. One star is therefore expected whatever the time.
  const std::vector<core::Star> stars{{1, "Polaris", 37.95, 89.26, 1.97},
                                      {2, std::nullopt, 0.0, -85.0, 4.0}};
  const std::vector<core::TleEntry> tles(
      3);  // unreadable (all zero) element sets: counted, never shown
  const auto sky = build_sky_state(core::default_observer(), stars, tles, clock);
  ASSERT_TRUE(sky.has_value());
  // A third reading would mean that some part of the state was computed for yet another instant.
  EXPECT_EQ(*readings, 2);
  EXPECT_EQ(sky->timestamp_utc, "2025-01-02T03:04:06.120+00:00");
  EXPECT_EQ(sky->tle_count, 3u);
  EXPECT_TRUE(sky->satellites.empty());
  EXPECT_EQ(sky->observer.name, "Atlanta, GA");
  ASSERT_EQ(sky->stars.size(), 1u);

  // Rebuilds the Julian date of the first reading from whole seconds and the remaining 120,000,000
  // nanoseconds, the instant the positions have to belong to.
  const double jd = core::julian_date_from_unix(
      duration_cast<seconds>(fixed_instant.time_since_epoch()).count(), 120'000'000);
  // Compared exactly: the same inputs through the same function must give the same bits, so
  // positions taken from the second reading would show up.
  EXPECT_EQ(
      sky->stars[0].altitude_deg,
      core::equatorial_to_horizontal(37.95, 89.26, core::default_observer(), jd).altitude_deg);
  const auto celestials = core::collect_celestials(core::default_observer(), jd);
  ASSERT_EQ(sky->celestials.size(), celestials.size());
  for (std::size_t i = 0; i < celestials.size(); ++i) {
    EXPECT_EQ(sky->celestials[i].altitude_deg, celestials[i].altitude_deg);
  }
}

// Stars and element sets are empty, which leaves the clock, one second before 1970, as the only
// reason to give up.
TEST(BuildSkyState, ClockBefore1970GivesUpWithClock) {
  const UtcClock clock = [] { return sys_time<nanoseconds>(-1s); };
  const auto sky = build_sky_state(core::default_observer(), {}, {}, clock);
  ASSERT_FALSE(sky.has_value());
  EXPECT_EQ(sky.error(), "clock");
}

// Holds the awkward cases for the writers: a star without a name, azimuths of exactly 0.0, and a
// tiny negative altitude that needs an exponent and all its digits. Bodies below the horizon are
// included because the writers do not filter.
core::SkyState small_sky() {
  core::SkyState sky;
  sky.observer = core::default_observer();
  sky.timestamp_utc = "2025-01-02T03:04:05.120+00:00";
  sky.celestials = {{"Sun", -1.9, 250.5}, {"Moon", 10.0, 0.0}};
  sky.stars = {{32349, "Sirius", -1.46, 20.25, 135.0},
               {11767, std::nullopt, 1.97, -8.751372895401922e-15, 359.5}};
  sky.satellites = {{"ISS (ZARYA)", 45.125, 12.0}};
  sky.tle_count = 3;
  return sky;
}

// The cache holds what a fresh preparation would: an entry whose element set changed at the
// same place (a refresh brings newer elements for the same list) is prepared again, and a
// shorter or longer list leaves no entry of the old one behind.
TEST(PreparedTleCache, FollowsTheListThroughChangesAtTheSamePlace) {
  const core::TleEntry iss = core::fixtures::iss_entry();
  core::TleEntry newer = iss;  // the same satellite, elements half a day later
  // Both the epoch and the anomaly change while name and catalogue number stay, so a cache that
  // recognised entries by satellite alone would keep the old elements.
  newer.elements.epoch_utc += 12h;
  newer.elements.mean_anomaly_deg += 90.0;
  const core::TleEntry molniya{"MOLNIYA 1-29", core::fixtures::molniya()};
  const core::TleEntry geosync{"GEOSYNC", core::fixtures::geosync()};

  // Failures give zeros, and two failures would then compare equal; the EXPECT_TRUE calls are what
  // report them. ASSERT cannot be used here, as it returns without a value.
  const auto position = [](const core::PreparedSatellite& p, double minutes) {
    EXPECT_TRUE(p.propagator.has_value());
    if (!p.propagator) return std::array<double, 3>{};
    const auto state = p.propagator->propagate(minutes);
    EXPECT_TRUE(state.has_value());
    return state ? state->position_km : std::array<double, 3>{};
  };
  // One cache serves the whole series. A new one per list would have nothing stale to keep.
  PreparedTleCache cache;
  // The third list changes every place at once: newer elements at the first, and the other two
  // swapped. The empty list checks that nothing survives into the list after it.
  const std::vector<std::vector<core::TleEntry>> lists = {
      {iss, molniya, geosync},
      {iss, molniya, geosync},  // unchanged
      {newer, geosync, molniya},
      {geosync},  // shorter
      {geosync, iss, newer, molniya},
      {},
      {molniya, iss},
  };
  for (std::size_t n = 0; n < lists.size(); ++n) {
    const auto& tles = lists[n];
    const auto prepared = cache.update(tles);
    // Must stop the test on a mismatch, since prepared is indexed by positions in tles below.
    ASSERT_EQ(prepared.size(), tles.size()) << "list " << n;
    for (std::size_t i = 0; i < tles.size(); ++i) {
      const core::PreparedSatellite fresh = core::prepare_satellite(tles[i].elements);
      EXPECT_EQ(prepared[i].epoch_jd, fresh.epoch_jd) << "list " << n << ", entry " << i;
      // Several times are tried because two element sets could agree at one moment and part later.
      // Equality is exact, as reused and fresh preparation should run the same arithmetic.
      for (const double minutes : {0.0, 90.0, 1440.0}) {
        EXPECT_EQ(position(prepared[i], minutes), position(fresh, minutes))
            << "list " << n << ", entry " << i << ", " << minutes << " min";
      }
    }
  }
}

// The cache's screen follows the list: after an entry changes at the same place, or the list
// grows or shrinks, a snapshot from the cache lists what freshly prepared propagators list. A
// screen left from the earlier list would drop the ISS where it has just come up.
TEST(PreparedTleCache, ScreenFollowsTheListThroughChangesAtTheSamePlace) {
  const core::Observer observer = core::default_observer();
  const core::TleEntry iss = core::fixtures::iss_entry();
  const core::UtcInstant at = iss.elements.epoch_utc + 6h;
  const double jd = *core::julian_date_of(at);
  // Changes just the node and the mean anomaly, so each candidate keeps the ISS's inclination,
  // epoch and orbit size.
  const auto placed = [&](double node_deg, double anomaly_deg) {
    core::TleEntry e = iss;
    e.elements.right_ascension_deg = node_deg;
    e.elements.mean_anomaly_deg = anomaly_deg;
    return e;
  };
  // The ISS's orbit turned and the station moved along it: high over the observer, and well
  // below the horizon.
  double best = -90.0;
  // Both start as the plain ISS entry. If the search finds nothing suitable, the two assertions
  // after it stop the test.
  core::TleEntry up = iss, down = iss;
  // Tries 24 nodes with 180 anomalies each, 4320 placements. up ends as the highest of them, down
  // as the last one found more than 30 degrees below the horizon.
  for (int node = 0; node < 360; node += 15) {
    for (int m = 0; m < 360; m += 2) {
      const core::TleEntry e = placed(node, m);
      const double alt = core::satellite_alt_az(e.elements, observer, jd)->altitude_deg;
      if (alt > best) best = alt, up = e;
      if (alt < -30.0) down = e;
    }
  }
  ASSERT_GT(best, 10.0);
  ASSERT_LT(core::satellite_alt_az(down.elements, observer, jd)->altitude_deg, -30.0);
  // The names are set after the search because every candidate is a copy of the ISS entry and
  // carries its name; the counts below tell entries apart by name.
  up.name = "UP";
  down.name = "DOWN";
  const core::TleEntry geosync{"GEOSYNC", core::fixtures::geosync()};

  PreparedTleCache cache;
  const UtcClock clock = [at] { return at; };
  // The step from the first list to the second is the critical one: the length stays the same
  // while a hidden satellite is replaced by one high in the sky.
  const std::vector<std::vector<core::TleEntry>> lists = {
      {down, geosync},
      {up, geosync},  // changed at the same place
      {up},
      {down, up, down},
      {down, down, up},
      {},
      {up},
  };
  for (std::size_t n = 0; n < lists.size(); ++n) {
    const auto& tles = lists[n];
    const auto fresh = core::prepare_satellites(tles);
    const auto want = build_sky_state(observer, {}, tles, fresh, clock);
    // The cache is passed without an update call beforehand; this overload brings it to the list
    // itself, which the screen size below confirms.
    const auto got = build_sky_state(observer, {}, tles, cache, clock);
    ASSERT_TRUE(want && got);
    EXPECT_EQ(cache.screen().size(), tles.size()) << "list " << n;
    ASSERT_EQ(got->satellites.size(), want->satellites.size()) << "list " << n;
    // Ties the reference to the list as well. Comparing got with want alone would pass if both had
    // lost the satellite, so each UP in the list must appear in the snapshot.
    EXPECT_EQ(std::ranges::count(want->satellites, "UP", &core::SkySatellite::name),
              std::ranges::count(tles, "UP", &core::TleEntry::name))
        << "list " << n;
    for (std::size_t i = 0; i < want->satellites.size(); ++i) {
      EXPECT_EQ(got->satellites[i].name, want->satellites[i].name) << "list " << n;
      EXPECT_EQ(got->satellites[i].altitude_deg, want->satellites[i].altitude_deg) << "list " << n;
      EXPECT_EQ(got->satellites[i].azimuth_deg, want->satellites[i].azimuth_deg) << "list " << n;
    }
  }
}

// The same state is written twice, in the declared order for the stream and with sorted keys for
// GET. Numbers keep full precision here, and a missing star name is written as null.
TEST(SkyJson, DeclarationOrderForTheStreamSortedKeysForGet) {
  const core::SkyState sky = small_sky();
  std::string stream;
  json::JsonWriter ws(stream);
  write_sky_state(ws, sky);
  EXPECT_EQ(
      stream,
      R"j({"observer":{"name":"Atlanta, GA","latitude_deg":33.749,"longitude_deg":-84.388,"elevation_m":320.0},)j"
      R"j("timestamp_utc":"2025-01-02T03:04:05.120+00:00",)j"
      R"j("celestials":[{"body":"Sun","altitude_deg":-1.9,"azimuth_deg":250.5},)j"
      R"j({"body":"Moon","altitude_deg":10.0,"azimuth_deg":0.0}],)j"
      R"j("stars":[{"hip":32349,"name":"Sirius","mag":-1.46,"altitude_deg":20.25,"azimuth_deg":135.0},)j"
      R"j({"hip":11767,"name":null,"mag":1.97,"altitude_deg":-8.751372895401922e-15,"azimuth_deg":359.5}],)j"
      R"j("satellites":[{"name":"ISS (ZARYA)","altitude_deg":45.125,"azimuth_deg":12.0}],"tle_count":3})j");

  std::string sorted;
  json::JsonWriter wg(sorted);
  write_sky_state_sorted(wg, sky);
  EXPECT_EQ(
      sorted,
      R"j({"celestials":[{"altitude_deg":-1.9,"azimuth_deg":250.5,"body":"Sun"},)j"
      R"j({"altitude_deg":10.0,"azimuth_deg":0.0,"body":"Moon"}],)j"
      R"j("observer":{"elevation_m":320.0,"latitude_deg":33.749,"longitude_deg":-84.388,"name":"Atlanta, GA"},)j"
      R"j("satellites":[{"altitude_deg":45.125,"azimuth_deg":12.0,"name":"ISS (ZARYA)"}],)j"
      R"j("stars":[{"altitude_deg":20.25,"azimuth_deg":135.0,"hip":32349,"mag":-1.46,"name":"Sirius"},)j"
      R"j({"altitude_deg":-8.751372895401922e-15,"azimuth_deg":359.5,"hip":11767,"mag":1.97,"name":null}],)j"
      R"j("timestamp_utc":"2025-01-02T03:04:05.120+00:00","tle_count":3})j");

  // The generic sorted object gives the same bytes: the hand-ordered writer must agree with it.
  json::SortedObject observer;
  // Members are set in declared order and come out sorted. The observer object alone is looked up
  // as a substring of the hand-ordered text.
  observer.set("name", "Atlanta, GA")
      .set("latitude_deg", 33.749)
      .set("longitude_deg", -84.388)
      .set("elevation_m", 320.0);
  EXPECT_NE(sorted.find(observer.to_string()), std::string::npos);
}

// publish_form prepares both texts once for everyone, so they must equal what the writers would
// produce for a single client.
TEST(SkyJson, PublishedFormsAreWrittenOnceAndMatchPerClientWriting) {
  const SkyValue published = publish_form(small_sky());
  std::string stream;
  json::JsonWriter ws(stream);
  write_sky_state(ws, small_sky());
  std::string sorted;
  json::JsonWriter wg(sorted);
  write_sky_state_sorted(wg, small_sky());
  // This is the framing of server-sent events: a line with the event's name, one data line, and a
  // blank line that ends the event.
  EXPECT_EQ(*published->event, "event: sky\ndata: " + stream + "\n\n");
  EXPECT_EQ(*published->sorted_json, sorted);
  EXPECT_EQ(published->state->tle_count, 3u);
  // One line of data: a name with a line break must not split the event.
  core::SkyState odd = small_sky();
  odd.satellites[0].name = "TWO\nLINES";
  const SkyValue odd_published = publish_form(std::move(odd));
  const std::string& event = *odd_published->event;
  // The three line breaks are those of the framing: one after the event name and two after the
  // data. The one inside the name must be escaped, or a fourth would be counted.
  EXPECT_EQ(std::count(event.begin(), event.end(), '\n'), 3);
}

// The count serves as a label by which the tests recognise which value a receiver got.
SkyValue value_with_count(std::uint64_t n) {
  core::SkyState sky;
  sky.tle_count = n;
  return publish_form(std::move(sky));
}

TEST(SnapshotCell, PublishReadAndSeenVersions) {
  auto [tx, rx] = SnapshotCell::create();
  EXPECT_EQ(rx.read(), nullptr);
  // An empty result means the value was taken, because a receiver exists. Without one, publish
  // returns the value to its caller, as the next test shows.
  EXPECT_FALSE(tx.publish(value_with_count(1)).has_value());
  EXPECT_EQ(rx.read()->state->tle_count, 1u);
  const auto seen_before = rx.seen_version();
  EXPECT_EQ(rx.read()->state->tle_count, 1u);
  EXPECT_EQ(rx.seen_version(), seen_before);  // read leaves it
  // Unlike read, this moves the seen version on, which decides whether a later wait has something
  // new to report.
  EXPECT_EQ(rx.read_and_mark_seen()->state->tle_count, 1u);
  EXPECT_NE(rx.seen_version(), seen_before);

  SkyReceiver copy = rx;  // subscribe: starts from the copied handle's seen version
  EXPECT_EQ(copy.seen_version(), rx.seen_version());
}

TEST(SnapshotCell, PublishWithoutSubscribersHandsTheValueBack) {
  auto [tx, rx] = SnapshotCell::create();
  { SkyReceiver gone = std::move(rx); }
  // The only receiver was moved into a scope that has ended, so nobody is left to take this value.
  const SkyValue v = value_with_count(7);
  const auto back = tx.publish(v);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, v);
}

// The task is spawned before run, which would otherwise find no work and return at once. An
// io_context that has run out of work stays stopped, so without restart a second call would do
// nothing and get would wait forever.
template <class T>
T run(net::io_context& io, net::awaitable<T> task) {
  auto f = net::co_spawn(io, std::move(task), net::use_future);
  io.restart();
  io.run();
  return f.get();
}

TEST(SnapshotCell, WaitForChangeCompletesAtOnceTimesOutOrReportsClosed) {
  net::io_context io;
  auto [tx, rx] = SnapshotCell::create();
  // Computes a new deadline per call; a shared one would already have passed for the later waits.
  const auto soon = [] { return steady_clock::now() + 50ms; };
  EXPECT_EQ(run(io, rx.wait_for_change_until(soon())), SkyReceiver::Wait::timed_out);
  tx.publish(value_with_count(1));
  tx.publish(value_with_count(2));
  // Two publishes in a row count as a single change. The wait also marks it as seen, so the next
  // wait times out instead of reporting the second publish separately.
  EXPECT_EQ(run(io, rx.wait_for_change_until(soon())), SkyReceiver::Wait::changed);
  EXPECT_EQ(run(io, rx.wait_for_change_until(soon())), SkyReceiver::Wait::timed_out);
  { SkySender last = std::move(tx); }
  EXPECT_TRUE(rx.closed());
  // With the sender gone and nothing unseen left, the wait reports the close and not a timeout.
  EXPECT_EQ(run(io, rx.wait_for_change_until(soon())), SkyReceiver::Wait::closed);
  // A value published before the close is still delivered first.
  EXPECT_EQ(rx.read()->state->tle_count, 2u);
}

TEST(SnapshotCell, PublishFromAnotherThreadWakesEveryWaiter) {
  // Eight waiters share two threads, so a wait has to suspend its coroutine; one that blocked its
  // thread would keep most of the others from starting.
  net::thread_pool pool(2);
  auto [tx, rx] = SnapshotCell::create();
  constexpr int waiters = 8;
  std::vector<std::future<SkyReceiver::Wait>> results;
  for (int i = 0; i < waiters; ++i) {
    // The receiver is passed as a parameter because parameters are copied into the coroutine's
    // frame. A captured one would vanish with the temporary lambda while the coroutine is still
    // waiting.
    results.push_back(net::co_spawn(
        pool,
        [](SkyReceiver r) -> net::awaitable<SkyReceiver::Wait> {
          co_return co_await r.wait_for_change_until(steady_clock::now() + 10s);
        }(rx),
        net::use_future));
  }
  // Without the pause, a waiter starting late could find the new version already there and return
  // without ever having been woken.
  std::this_thread::sleep_for(100ms);  // let them all go to sleep
  const auto published_at = steady_clock::now();
  std::thread([&tx] { tx.publish(value_with_count(5)); }).join();
  for (auto& r : results) EXPECT_EQ(r.get(), SkyReceiver::Wait::changed);
  // Five seconds is half the waiters' own deadline: generous for a slow machine, yet short enough
  // to show that they were woken by the publish.
  EXPECT_LT(steady_clock::now() - published_at, 5s);
  pool.join();
}

}  // namespace
}  // namespace orvane::app

namespace orvane::app {
namespace {

// The map's cap: the highest kept in list order; below the cap nothing changes and no count
// is added, so the snapshot of a usual sky stays as it was.
TEST(MapCap, KeepsTheHighestInListOrderAndCountsAll) {
  // Names come from the position in the list, S0, S1 and so on, so the expected text shows both
  // which satellites stayed and in what order.
  const auto sats = [](std::initializer_list<double> altitudes) {
    std::vector<core::SkySatellite> out;
    for (const double a : altitudes) out.push_back({"S" + std::to_string(out.size()), a, 0.0});
    return out;
  };
  const auto names = [](const std::vector<core::SkySatellite>& v) {
    std::string out;
    for (const auto& s : v) out += s.name + " ";
    return out;
  };
  // The count is empty while the list fits the limit, even exactly. Once satellites are dropped it
  // gives the number before the cut: from 10, 50, 30, 80 with limit 2, S1 and S3 stay and 4 is
  // counted. A limit of 0 keeps none but still counts 3.
  const struct {
    std::vector<core::SkySatellite> in;
    std::size_t limit;
    std::optional<std::uint64_t> counted;
    std::string kept;
  } cases[] = {
      {sats({10, 50, 30}), 3, std::nullopt, "S0 S1 S2 "},
      {sats({10, 50, 30}), 5, std::nullopt, "S0 S1 S2 "},
      {sats({10, 50, 30, 80}), 2, 4, "S1 S3 "},
      {sats({5, 5, 5, 5}), 2, 4, "S0 S1 "},  // ties: the first in the list
      {sats({1, 2, 3}), 0, 3, ""},
  };
  for (const auto& c : cases) {
    // The function shortens the list in place, so it works on a copy and c.in stays whole for the
    // messages.
    auto v = c.in;
    EXPECT_EQ(keep_highest_satellites(v, c.limit), c.counted) << names(c.in);
    EXPECT_EQ(names(v), c.kept) << names(c.in);
  }

  core::SkyState sky;
  sky.satellites = sats({10, 20});
  // Far more than the two satellites listed, so a writer that counted the list instead of using
  // this member would be noticed.
  sky.satellites_above_horizon = 1870;
  sky.tle_count = 5000;
  std::string stream, sorted;
  json::JsonWriter ws(stream), wg(sorted);
  write_sky_state(ws, sky);
  write_sky_state_sorted(wg, sky);
  // In the stream the count follows the satellites directly and comes before tle_count; in the
  // sorted text below it falls between satellites and stars.
  EXPECT_NE(stream.find(R"("azimuth_deg":0.0}],"satellites_above_horizon":1870,"tle_count":5000})"),
            std::string::npos)
      << stream;
  EXPECT_NE(sorted.find(R"("name":"S1"}],"satellites_above_horizon":1870,"stars":[])"),
            std::string::npos)
      << sorted;
  // Without a count the key must be missing altogether, not written as null, unlike a star's
  // missing name.
  sky.satellites_above_horizon.reset();
  stream.clear();
  json::JsonWriter plain(stream);
  write_sky_state(plain, sky);
  EXPECT_EQ(stream.find("satellites_above_horizon"), std::string::npos);
}

}  // namespace
}  // namespace orvane::app
