/*
 * Plans when each source of element sets is asked next and holds what each one last gave. follow
 * sets which sources are wanted and in what order; due names those to ask now, and the caller
 * reports each result through succeeded, not_found or failed, which set the next time. The state
 * lives in known_, while order_ lists the wanted keys that the other methods walk. Local files
 * share the bookkeeping but are left out of the timing.
 */
#include "elements/source_schedule.hpp"

#include <algorithm>

#include "elements/fetch.hpp"

namespace orvane::app {
using std::chrono::milliseconds;

const char* to_string(SourceKind kind) {
  switch (kind) {
    case SourceKind::group:
      return "group";
    case SourceKind::watch:
      return "watch";
    case SourceKind::file:
      break;
  }
  return "file";
}

// With a first wait of 60 s and an interval of 21600 s, failures wait 60, 120, 240 s and so on;
// the ninth waits 15360 s, and the tenth would wait 30720 s but is cut to 21600 s. A refusal waits
// at least the interval, and longer if the service asks for more.
milliseconds next_refresh_delay(const ScheduleTiming& timing, const RefreshOutcome& outcome) {
  if (outcome.ok) return timing.interval;
  if (outcome.refused) {
    const milliseconds asked = outcome.retry_after.value_or(std::chrono::seconds(0));
    return std::max(timing.interval, asked);
  }
  // 1, 2, 4 ... times the first wait; past 2^20 the cap has long been reached anyway.
  const unsigned doublings = std::min(std::max(outcome.failures_in_a_row, 1u), 21u) - 1;
  const auto wait = timing.retry_first * (std::int64_t{1} << doublings);
  return std::min(wait, timing.interval);
}

namespace {

ElementSource make_group(const std::string& group) {
  ElementSource s;
  s.status.kind = SourceKind::group;
  s.status.name = group;
  s.group = group;
  s.query = group_query(group);
  return s;
}

ElementSource make_watch(std::uint64_t number) {
  ElementSource s;
  s.status.kind = SourceKind::watch;
  s.status.name = std::to_string(number);
  s.number = number;
  // All watched numbers share this group, so an entry is tied to its source by the number, not by
  // the group alone.
  s.group = std::string(WATCH_GROUP);
  s.query = catalog_number_query(number);
  return s;
}

ElementSource make_file(const std::filesystem::path& path) {
  ElementSource s;
  s.status.kind = SourceKind::file;
  s.status.name = path.string();
  s.group = std::string(FILE_GROUP);
  return s;
}

}  // namespace

// Brings the schedule in line with the wanted sources and tells whether the list or its order
// changed. A new source is due at once. One that is already known keeps its entries, errors and
// next time, even if it was dropped in between, so switching a group off and on does not cause
// another download.
bool SourceSchedule::follow(const ElementSources& wanted, SteadyTime now) {
  std::vector<Key> order;
  const auto add = [&](ElementSource made) {
    Key key{made.status.kind, made.status.name};
    if (!known_.contains(key)) {
      made.next_due = now;
      known_.emplace(key, std::move(made));
    }
    order.push_back(std::move(key));
  };
  for (const std::string& g : wanted.groups) add(make_group(g));
  for (const std::uint64_t n : wanted.watch) add(make_watch(n));
  if (wanted.file) add(make_file(*wanted.file));
  const bool changed = order != order_;
  order_ = std::move(order);
  return changed;
}

// Works on the sources in order_, so follow must have run before. Sources for which nothing
// matches keep the time they had.
bool SourceSchedule::seed(const std::vector<core::TleEntry>& seeded,
                          std::optional<SourceStatus::Time> downloaded_utc, SteadyTime due) {
  bool any = false;
  for (const Key& key : order_) {
    ElementSource& s = known_.at(key);
    if (!s.from_service()) continue;
    // Entries without any group are credited to the first source, provided that it is a group;
    // otherwise they are left out.
    const bool first_group = s.status.kind == SourceKind::group && key == order_.front();
    for (const core::TleEntry& e : seeded) {
      const bool listed = std::ranges::find(e.groups, s.group) != e.groups.end();
      const bool match = s.status.kind == SourceKind::watch
                             ? listed && e.elements.catalog_number == s.number
                             : listed || (first_group && e.groups.empty());
      if (!match) continue;
      core::TleEntry own = e;
      // Each source gets its own copy, marked with its group only. An entry listed in two groups
      // goes to both, and when one of them is dropped later its name goes with it instead of
      // lingering in the other's copy.
      own.groups = {s.group};
      s.entries.push_back(std::move(own));
    }
    if (s.entries.empty()) continue;
    any = true;
    s.next_due = due;
    s.status.count = s.entries.size();
    s.status.last_success_utc = downloaded_utc;
  }
  return any;
}

// The pointers lead into known_, and the outcome methods change the source through them. The
// result is not updated afterwards: a source put off by a later refusal is still in it, and only
// its next_due shows the delay.
std::vector<ElementSource*> SourceSchedule::due(SteadyTime now) {
  std::vector<ElementSource*> out;
  for (const Key& key : order_) {
    ElementSource& s = known_.at(key);
    if (s.from_service() && s.next_due <= now) out.push_back(&s);
  }
  return out;
}

std::vector<ElementSource*> SourceSchedule::files() {
  std::vector<ElementSource*> out;
  for (const Key& key : order_) {
    ElementSource& s = known_.at(key);
    if (!s.from_service()) out.push_back(&s);
  }
  return out;
}

milliseconds SourceSchedule::succeeded(ElementSource& s, std::vector<core::TleEntry> entries,
                                       SteadyTime now) {
  if (s.status.kind == SourceKind::watch) {
    // The number asked for, even should the service add others.
    std::erase_if(entries,
                  [&](const core::TleEntry& e) { return e.elements.catalog_number != s.number; });
  }
  s.refused = false;
  s.failures_in_a_row = 0;
  s.entries = std::move(entries);
  s.status.count = s.entries.size();
  s.status.error.reset();
  s.status.not_found = false;
  // Takes over the attempt's time, so the caller must set last_attempt_utc before reporting the
  // success.
  s.status.last_success_utc = s.status.last_attempt_utc;
  const milliseconds delay = next_refresh_delay(timing_, RefreshOutcome{.ok = true});
  s.next_due = now + delay;
  return delay;
}

milliseconds SourceSchedule::not_found(ElementSource& s, std::string message, SteadyTime now) {
  // Nothing to retry soon: the service's data changes at most every two hours.
  s.refused = false;
  // Not a failure of the network, so the doubling starts afresh. The entries and count from
  // earlier answers stay.
  s.failures_in_a_row = 0;
  s.status.error = std::move(message);
  s.status.not_found = true;
  s.next_due = now + timing_.interval;
  return timing_.interval;
}

milliseconds SourceSchedule::failed(ElementSource& s, std::string message, bool refused,
                                    std::optional<std::chrono::seconds> retry_after,
                                    SteadyTime now) {
  s.status.error = std::move(message);
  s.status.not_found = false;
  s.refused = refused;
  // A refusal ends the run of failures, so a network failure after it waits the first, short time
  // again.
  s.failures_in_a_row = refused ? 0 : s.failures_in_a_row + 1;
  const RefreshOutcome outcome{.ok = false,
                               .refused = refused,
                               .retry_after = retry_after,
                               .failures_in_a_row = s.failures_in_a_row};
  const milliseconds delay = next_refresh_delay(timing_, outcome);
  s.next_due = now + delay;
  if (refused) {
    // The service refuses this client, not one query: nobody asks before it allows.
    for (const Key& key : order_) {
      ElementSource& o = known_.at(key);
      // Taking the later time only ever puts a source off. If the refused one may ask again in 8
      // hours, a source due in 1 hour moves to 8, while one due in 10 stays.
      if (o.from_service()) o.next_due = std::max(o.next_due, s.next_due);
    }
  }
  return delay;
}

std::optional<SourceSchedule::SteadyTime> SourceSchedule::next_due() const {
  std::optional<SteadyTime> next;
  for (const Key& key : order_) {
    const ElementSource& s = known_.at(key);
    if (s.from_service() && (!next || s.next_due < *next)) next = s.next_due;
  }
  return next;
}

milliseconds SourceSchedule::wait(SteadyTime now, milliseconds check_every) const {
  const std::optional<SteadyTime> next = next_due();
  if (!next) return check_every;
  // Rounded up so that the caller does not wake just before the source is due: 0.4 ms left gives 1
  // ms. A time already past also gives 1 ms, and 10 s left with a check every 3 s gives 3 s.
  // check_every must be at least 1 ms for the clamp to be valid.
  const auto until = std::chrono::ceil<milliseconds>(*next - now);
  return std::clamp(until, milliseconds(1), check_every);
}

// Points at the stored entries without copying them, so the result must be used before a later
// success replaces them. The order is that of the wanted sources.
std::vector<const std::vector<core::TleEntry>*> SourceSchedule::lists(bool service_only) const {
  std::vector<const std::vector<core::TleEntry>*> out;
  for (const Key& key : order_) {
    const ElementSource& s = known_.at(key);
    if (!service_only || s.from_service()) out.push_back(&s.entries);
  }
  return out;
}

std::vector<SourceStatus> SourceSchedule::statuses() const {
  std::vector<SourceStatus> out;
  out.reserve(order_.size());
  for (const Key& key : order_) out.push_back(known_.at(key).status);
  return out;
}

// Gives the first error in source order, and whether any source stands refused. Local files and
// numbers the service does not know are passed over, as neither means that the service is failing.
std::pair<std::optional<std::string>, bool> SourceSchedule::failure() const {
  std::pair<std::optional<std::string>, bool> out{std::nullopt, false};
  for (const Key& key : order_) {
    const ElementSource& s = known_.at(key);
    if (!s.from_service() || !s.status.error || s.status.not_found) continue;
    if (!out.first) out.first = s.status.error;
    if (s.refused) out.second = true;
  }
  return out;
}

}  // namespace orvane::app
