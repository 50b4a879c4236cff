/*
 * Tracks the open connections under one mutex and, when a limit is reached, makes room by closing
 * an existing one. The id from admission is the handle for later calls, which do nothing once the
 * entry has gone, since a connection can be evicted while its own code still runs. Eviction
 * removes the entry under the lock, then posts the close function to that connection's executor
 * after the lock is released.
 */
#include "http/connections.hpp"

#include <boost/asio/post.hpp>

#include "log/log.hpp"

namespace orvane::app {

std::optional<std::uint64_t> ConnectionTable::admit(Slot slot, std::size_t max_connections,
                                                    std::chrono::milliseconds warn_every) {
  std::optional<Slot> evicted;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= max_connections) {
      // An idle one first, else one still sending its head; the oldest of its kind.
      auto victim = entries_.end();
      // Idle beats an unfinished head whatever their ages: idle for 1 s is chosen over a head 30 s
      // old. Within one phase the earlier phase_since wins. Busy ones are skipped, so with all
      // busy the newcomer is refused.
      const auto rank = [](Phase p) { return p == Phase::idle ? 0 : 1; };
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        const Entry& e = it->second;
        if (e.phase == Phase::busy) continue;
        if (victim == entries_.end()) {
          victim = it;
          continue;
        }
        const Entry& v = victim->second;
        if (rank(e.phase) < rank(v.phase) || (e.phase == v.phase && e.phase_since < v.phase_since))
          victim = it;
      }
      if (victim == entries_.end()) {
        warn_full(connections_warning_,
                  "connection limit reached, every connection busy: new connection closed",
                  max_connections, warn_every);
        return std::nullopt;
      }
      const bool was_idle = victim->second.phase == Phase::idle;
      evicted.emplace(std::move(victim->second.slot));
      entries_.erase(victim);
      warn_full(connections_warning_,
                was_idle ? "connection limit reached: the longest-idle connection closed"
                         : "connection limit reached: the oldest unfinished request head closed",
                max_connections, warn_every);
    }
    // Ids go up and are not reused, so a late call from an evicted connection cannot reach the one
    // that took its place.
    id = next_id_++;
    entries_.emplace(id, Entry{std::move(slot)});
  }
  // post does not run the function inline, and the lock is already free, so a close that calls
  // back into this table does not deadlock.
  if (evicted) boost::asio::post(evicted->executor, std::move(evicted->close));
  return id;
}

void ConnectionTable::set_phase(std::uint64_t id, Phase phase) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;  // already closed to make room
  if (it->second.phase == phase) return;
  it->second.phase = phase;
  it->second.phase_since = Clock::now();
}

void ConnectionTable::begin_stream(std::uint64_t id, std::size_t max_streams,
                                   std::chrono::milliseconds slow_after,
                                   std::chrono::milliseconds warn_every) {
  std::optional<Slot> evicted;
  {
    std::lock_guard lock(mutex_);
    const auto self = entries_.find(id);
    if (self == entries_.end()) return;  // already closed to make room
    const auto now = Clock::now();
    // Marked before counting, so the new stream is included: with a limit of 2 and two others
    // running, the count is 3 and one other is closed. The new one is skipped as a victim, so
    // alone it stays even at a limit of 0.
    self->second.stream_since = now;
    std::size_t streams = 0;
    auto victim = entries_.end();
    bool victim_slow = false;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      const Entry& e = it->second;
      if (!e.stream_since) continue;
      ++streams;
      if (it == self) continue;
      // Slow means a write has been pending for at least slow_after. A slow stream is closed
      // before one that is not, even an older one; among equals the earliest start goes.
      const bool slow = e.writing_since && now - *e.writing_since >= slow_after;
      const bool better = victim == entries_.end() || (slow && !victim_slow) ||
                          (slow == victim_slow && *e.stream_since < *victim->second.stream_since);
      if (better) {
        victim = it;
        victim_slow = slow;
      }
    }
    if (streams <= max_streams || victim == entries_.end()) return;
    evicted.emplace(std::move(victim->second.slot));
    entries_.erase(victim);
    warn_full(streams_warning_,
              victim_slow ? "stream limit reached: the oldest slow stream closed"
                          : "stream limit reached: the oldest stream closed",
              max_streams, warn_every);
  }
  boost::asio::post(evicted->executor, std::move(evicted->close));
}

void ConnectionTable::set_writing(std::uint64_t id, bool writing) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  if (writing) {
    it->second.writing_since = Clock::now();
  } else {
    it->second.writing_since.reset();
  }
}

void ConnectionTable::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

std::size_t ConnectionTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// Under the lock.
void ConnectionTable::warn_full(Warning& warning, const char* message, std::size_t limit,
                                std::chrono::milliseconds every) {
  // Suppressed warnings are counted too: with a spacing of 10 s and events at 0, 1, 2 and 12 s,
  // the first logs 1 and the last logs 3.
  ++warning.since_last;
  const auto now = Clock::now();
  if (warning.last && now - *warning.last < every) return;
  log::warn(message, {{"limit", limit}, {"since_last_warning", warning.since_last}});
  warning.last = now;
  warning.since_last = 0;
}

}  // namespace orvane::app
