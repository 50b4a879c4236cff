/*
 * Checks when each source of satellite elements is to be asked next and which entries it keeps,
 * without any network or real clock. A test names the sources with follow(), takes pointers to the
 * due ones from due(), and reports an outcome through succeeded(), not_found() or failed(). What
 * the schedule made of it is then read from next_due(), due(), statuses(), failure() or wait().
 * Times are passed in as offsets from t0, so a wait of hours costs nothing and limits can be
 * tested to the millisecond.
 */
#include "elements/source_schedule.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace orvane::app;
using namespace std::chrono_literals;
using orvane::core::TleEntry;
using Time = SourceSchedule::SteadyTime;

namespace {

// The expected times below come from these two values: 6 h between regular downloads and 1 min
// after a first network failure.
const ScheduleTiming timing{.interval = 6h, .retry_first = 1min};
const Time t0{};

// Builds the least an entry needs here. The groups matter only when a kept list is split by
// seed().
TleEntry entry(std::uint64_t number, std::vector<std::string> groups = {}) {
  TleEntry e;
  e.name = "SAT " + std::to_string(number);
  e.elements.catalog_number = number;
  e.groups = std::move(groups);
  return e;
}

ElementSources sources(std::vector<std::string> groups, std::vector<std::uint64_t> watch = {},
                       std::optional<std::filesystem::path> file = std::nullopt) {
  return {std::move(groups), std::move(watch), std::move(file)};
}

std::vector<std::string> names(const std::vector<ElementSource*>& list) {
  std::vector<std::string> out;
  for (const ElementSource* s : list) out.push_back(s->status.name);
  return out;
}

}  // namespace

TEST(SourceSchedule, NewSourcesAreDueAtOnceAndFilesAreNeverDownloaded) {
  SourceSchedule schedule(timing);
  EXPECT_TRUE(schedule.follow(sources({"visual", "stations"}, {25544}, "/tmp/mine.tle"), t0));
  // Groups come first, then watched numbers, each in the order given. Other tests index into due()
  // and statuses() by this order.
  EXPECT_EQ(names(schedule.due(t0)), (std::vector<std::string>{"visual", "stations", "25544"}));
  EXPECT_EQ(names(schedule.files()), (std::vector<std::string>{"/tmp/mine.tle"}));
  // The file does appear here, as the last source, though due() leaves it out.
  const std::vector<SourceStatus> status = schedule.statuses();
  ASSERT_EQ(status.size(), 4u);
  EXPECT_EQ(std::string(to_string(status[2].kind)), "watch");
  EXPECT_EQ(std::string(to_string(status[3].kind)), "file");
  EXPECT_EQ(schedule.next_due(), t0);
}

// Each outcome of one attempt, and when the source is due next.
TEST(SourceSchedule, EachOutcomePlansTheNextAttempt) {
  struct Case {
    const char* what;
    int network_failures;  // in a row before the last outcome
    enum { success, no_data, network, refusal } last;
    std::optional<std::chrono::seconds> retry_after;
    std::chrono::milliseconds due_after;
  };
  // Network waits grow from 1 min to 4 min at the third failure in a row and are capped at the 6 h
  // interval, as the row with 30 earlier failures shows. A refusal waits the full interval at
  // once, and longer if the service asks: 8 h beats 6 h.
  const Case cases[] = {
      {"success", 0, Case::success, {}, 6h},
      {"success after failures", 5, Case::success, {}, 6h},
      {"unknown number", 0, Case::no_data, {}, 6h},
      {"first network failure", 0, Case::network, {}, 1min},
      {"third network failure", 2, Case::network, {}, 4min},
      {"many network failures", 30, Case::network, {}, 6h},
      {"refusal", 3, Case::refusal, {}, 6h},
      {"refusal asking for longer", 0, Case::refusal, 8h, 8h},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SourceSchedule schedule(timing);
    schedule.follow(sources({"visual"}), t0);
    // Taken once and kept, because after its first outcome the source is no longer due at t0 and
    // due() would not return it.
    ElementSource& s = *schedule.due(t0).at(0);
    // Every failure is reported at t0, so due_after is the last wait alone and not a sum of waits.
    for (int i = 0; i < c.network_failures; ++i)
      schedule.failed(s, "connection refused", false, std::nullopt, t0);
    switch (c.last) {
      case Case::success:
        schedule.succeeded(s, {entry(1)}, t0);
        break;
      case Case::no_data:
        schedule.not_found(s, "no GP data found", t0);
        break;
      case Case::network:
        schedule.failed(s, "connection refused", false, std::nullopt, t0);
        break;
      case Case::refusal:
        schedule.failed(s, "HTTP 403", true, c.retry_after, t0);
        break;
    }
    EXPECT_EQ(schedule.next_due(), t0 + c.due_after);
    // A source is not due a millisecond early and is due exactly on time, so the limit is
    // inclusive.
    EXPECT_TRUE(schedule.due(t0 + c.due_after - 1ms).empty());
    EXPECT_EQ(schedule.due(t0 + c.due_after).size(), 1u);
  }
}

// A network failure counts from 1 again after a success: the next failure waits a minute.
TEST(SourceSchedule, ASuccessEndsTheBackOff) {
  SourceSchedule schedule(timing);
  schedule.follow(sources({"visual"}), t0);
  ElementSource& s = *schedule.due(t0).at(0);
  for (int i = 0; i < 4; ++i) schedule.failed(s, "timeout", false, std::nullopt, t0);
  schedule.succeeded(s, {entry(1)}, t0);
  // failed() returns the wait it planned. Without the reset this would be the fifth failure in a
  // row and wait longer than a minute.
  EXPECT_EQ(schedule.failed(s, "timeout", false, std::nullopt, t0), 1min);
  EXPECT_EQ(s.entries.size(), 1u) << "a failure keeps what the source gave before";
}

// The service refuses the client, not a query: every source waits, even one due sooner.
TEST(SourceSchedule, ARefusalPutsEverySourceOff) {
  SourceSchedule schedule(timing);
  schedule.follow(sources({"visual", "stations"}, {25544}, "/tmp/mine.tle"), t0);
  ElementSource& visual = *schedule.due(t0).at(0);
  // The 12 h asked for exceed the 6 h interval, and they apply to "stations" and 25544 too, which
  // were due at t0.
  schedule.failed(visual, "HTTP 429", true, 12h, t0);
  EXPECT_TRUE(schedule.due(t0 + 12h - 1ms).empty());
  // Two groups and one number; the file is not downloaded and so is not among them.
  EXPECT_EQ(schedule.due(t0 + 12h).size(), 3u);
  const auto [error, refused] = schedule.failure();
  EXPECT_EQ(error, "HTTP 429");
  EXPECT_TRUE(refused);
}

TEST(SourceSchedule, AnUnknownNumberIsNoFailureOfTheList) {
  SourceSchedule schedule(timing);
  schedule.follow(sources({"visual"}, {99999}), t0);
  std::vector<ElementSource*> due = schedule.due(t0);
  schedule.succeeded(*due[0], {entry(1)}, t0);
  // The answer is noted on the source itself, while failure() stays empty, so one mistyped number
  // does not make the whole list look failed.
  schedule.not_found(*due[1], "no GP data found", t0);
  EXPECT_EQ(schedule.failure().first, std::nullopt);
  EXPECT_TRUE(schedule.statuses()[1].not_found);
}

// A watched number keeps only itself, whatever else the service sends along.
TEST(SourceSchedule, AWatchedNumberKeepsOnlyItself) {
  SourceSchedule schedule(timing);
  schedule.follow(sources({}, {25544}), t0);
  ElementSource& s = *schedule.due(t0).at(0);
  schedule.succeeded(s, {entry(25544), entry(48274)}, t0);
  ASSERT_EQ(s.entries.size(), 1u);
  EXPECT_EQ(s.entries[0].elements.catalog_number, 25544u);
  // The count follows what was kept, not the two entries received.
  EXPECT_EQ(s.status.count, 1u);
}

// A source dropped and chosen again is not asked again before its time.
TEST(SourceSchedule, ADroppedSourceKeepsItsScheduleWhenItComesBack) {
  SourceSchedule schedule(timing);
  schedule.follow(sources({"visual", "stations"}), t0);
  for (ElementSource* s : schedule.due(t0)) schedule.succeeded(*s, {entry(1)}, t0);
  // follow() returns whether the set of sources changed; repeating the same set below returns
  // false.
  EXPECT_TRUE(schedule.follow(sources({"visual"}), t0 + 1h));
  EXPECT_EQ(schedule.lists(false).size(), 1u);
  EXPECT_TRUE(schedule.follow(sources({"visual", "stations", "starlink"}), t0 + 2h));
  // "visual" and "stations" succeeded at t0 and are planned for t0 + 6h, so at t0 + 2h only the
  // new source is due. Forgetting "stations" when it was dropped would make it due here as well.
  EXPECT_EQ(names(schedule.due(t0 + 2h)), (std::vector<std::string>{"starlink"}));
  EXPECT_FALSE(schedule.follow(sources({"visual", "stations", "starlink"}), t0 + 3h));
}

// A kept list is split among the sources that gave it; an entry of no group goes to the
// first group, and a watched number takes only its own entry of the group "watch".
TEST(SourceSchedule, AKeptListIsSplitAmongItsSources) {
  SourceSchedule schedule(timing);
  schedule.follow(sources({"visual", "stations"}, {25544, 20580}), t0);
  // Entry 25544 is counted twice, under "stations" and under its own number. Entry 3 belongs to
  // "watch" but its number is not watched, so no source takes it.
  const std::vector<TleEntry> kept = {entry(1, {"visual"}), entry(2, {}),
                                      entry(25544, {"stations", "watch"}), entry(3, {"watch"})};
  // The last argument is when the sources that got entries are due next. 20580 got none and stays
  // due at t0.
  EXPECT_TRUE(schedule.seed(kept, std::nullopt, t0 + 2h));
  const std::vector<SourceStatus> status = schedule.statuses();
  ASSERT_EQ(status.size(), 4u);
  EXPECT_EQ(status[0].count, 2u);  // visual: 1 and the entry of no group
  EXPECT_EQ(status[1].count, 1u);  // stations: 25544
  EXPECT_EQ(status[2].count, 1u);  // 25544
  EXPECT_EQ(status[3].count, 0u);  // 20580: not kept, so due at once
  EXPECT_EQ(names(schedule.due(t0)), (std::vector<std::string>{"20580"}));
  // All four, since 20580 has not been asked in the meantime and is still due.
  EXPECT_EQ(schedule.due(t0 + 2h).size(), 4u);
}

TEST(SourceSchedule, TheWaitIsBoundedByTheCheckPeriod) {
  SourceSchedule schedule(timing);
  EXPECT_EQ(schedule.wait(t0, 3s), 3s);  // nothing to download: only look for changes
  schedule.follow(sources({"visual"}), t0);
  // The source has been due since t0, an hour ago. The wait is 1 ms and not zero or negative.
  EXPECT_EQ(schedule.wait(t0 + 1h, 3s), 1ms);  // overdue
  // An empty list still counts as a success and plans the next download for t0 + 6h.
  schedule.succeeded(*schedule.due(t0).at(0), {}, t0);
  // 1.5 s remain, less than the check period, so the wait ends exactly when the source is due; at
  // t0 six hours remain and the 3 s period wins.
  EXPECT_EQ(schedule.wait(t0 + 6h - 1500ms, 3s), 1500ms);
  EXPECT_EQ(schedule.wait(t0, 3s), 3s);
}
