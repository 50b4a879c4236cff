#pragma once

// The server's open connections, so that their number stays under the descriptor limit: past
// the cap, the connection that has waited longest for a request makes room for the new one.

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace orvane::app {

class ConnectionTable {
 public:
  using Clock = std::chrono::steady_clock;

  // One connection's entry. `close` runs on the connection's own executor, so it may touch
  // the socket without a lock.
  struct Slot {
    boost::asio::any_io_executor executor;
    std::function<void()> close;
  };

  // Counts a new connection in. When `max_connections` are open the connection that has been
  // waiting for a request longest is closed to make room; when every connection is busy
  // (reading a request, being answered, streaming), nullopt: the caller closes the new one at
  // once. Either is logged at WARN, at most once per `warn_every`.
  std::optional<std::uint64_t> admit(Slot slot, std::size_t max_connections,
                                     std::chrono::milliseconds warn_every);
  // The connection waits for a request (a fresh one, or kept alive between two) / works.
  void set_idle(std::uint64_t id, bool idle);
  void remove(std::uint64_t id);

  std::size_t size() const;

 private:
  struct Entry {
    Slot slot;
    bool idle = true;  // a new connection waits for its first request
    Clock::time_point idle_since = Clock::now();
  };
  void warn_full(const char* message, std::size_t limit, std::chrono::milliseconds every);

  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::uint64_t next_id_ = 1;
  std::optional<Clock::time_point> last_warning_;
  std::uint64_t refused_since_warning_ = 0;
};

}  // namespace orvane::app
