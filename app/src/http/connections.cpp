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
      auto oldest = entries_.end();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.idle &&
            (oldest == entries_.end() || it->second.idle_since < oldest->second.idle_since))
          oldest = it;
      }
      if (oldest == entries_.end()) {
        warn_full("connection limit reached, every connection busy: new connection closed",
                  max_connections, warn_every);
        return std::nullopt;
      }
      evicted.emplace(std::move(oldest->second.slot));
      entries_.erase(oldest);
      warn_full("connection limit reached: the longest-idle connection closed", max_connections,
                warn_every);
    }
    id = next_id_++;
    entries_.emplace(id, Entry{std::move(slot)});
  }
  if (evicted) boost::asio::post(evicted->executor, std::move(evicted->close));
  return id;
}

void ConnectionTable::set_idle(std::uint64_t id, bool idle) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;  // already closed to make room
  it->second.idle = idle;
  if (idle) it->second.idle_since = Clock::now();
}

void ConnectionTable::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

std::size_t ConnectionTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// Under the lock. A flood of connections must not become a flood of log lines.
void ConnectionTable::warn_full(const char* message, std::size_t limit,
                                std::chrono::milliseconds every) {
  ++refused_since_warning_;
  const auto now = Clock::now();
  if (last_warning_ && now - *last_warning_ < every) return;
  log::warn(message, {{"limit", limit}, {"since_last_warning", refused_since_warning_}});
  last_warning_ = now;
  refused_since_warning_ = 0;
}

}  // namespace orvane::app
