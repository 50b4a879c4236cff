#pragma once

// The server's open connections, so that their number stays under the descriptor limit: past
// the cap, the connection that has waited longest for a request makes room for the new one, or
// else the oldest one still sending its head (a client that never finishes a head must not
// lock everyone out until its time limit runs out).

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

  // What a connection is doing.
  enum class Phase {
    idle,          // waiting for a request (a fresh one, or kept alive between two)
    reading_head,  // a request has begun, its head is not complete
    busy,          // reading a body, being answered, streaming
  };

  // Counts a new connection in. When `max_connections` are open the connection that has been
  // idle longest is closed to make room, or else the one that began its head longest ago; when
  // every connection is busy, nullopt: the caller closes the new one at once. Either is logged
  // at WARN, at most once per `warn_every`.
  std::optional<std::uint64_t> admit(Slot slot, std::size_t max_connections,
                                     std::chrono::milliseconds warn_every);
  void set_phase(std::uint64_t id, Phase phase);

  // The connection now carries an event stream, which holds it until the client leaves. At
  // most `max_streams` do, so that streams alone never fill the connection cap: past it, the
  // oldest stream whose client has not taken a write for `slow_after` (a slow reader) is
  // closed, else the oldest stream. Logged at WARN, at most once per `warn_every`.
  void begin_stream(std::uint64_t id, std::size_t max_streams, std::chrono::milliseconds slow_after,
                    std::chrono::milliseconds warn_every);
  // A stream's write waits for its client / has gone out.
  void set_writing(std::uint64_t id, bool writing);
  void remove(std::uint64_t id);

  std::size_t size() const;

 private:
  struct Entry {
    Slot slot;
    Phase phase = Phase::idle;  // a new connection waits for its first request
    Clock::time_point phase_since = Clock::now();
    std::optional<Clock::time_point> stream_since;  // set while it carries a stream
    std::optional<Clock::time_point> writing_since;
  };
  // A flood of connections must not become a flood of log lines: one line per period, with
  // the count of the ones it stands for.
  struct Warning {
    std::optional<Clock::time_point> last;
    std::uint64_t since_last = 0;
  };
  void warn_full(Warning& warning, const char* message, std::size_t limit,
                 std::chrono::milliseconds every);

  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::uint64_t next_id_ = 1;
  Warning connections_warning_;
  Warning streams_warning_;
};

}  // namespace orvane::app
