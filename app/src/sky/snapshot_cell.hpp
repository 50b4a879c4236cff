#pragma once

// The latest-snapshot cell: one value (the newest published sky), a version that moves on
// every publish, and a wake-up for everyone waiting for the next one.
//
// Publishing handles (SkySender) and subscribing handles (SkyReceiver) share the cell. The
// cell is closed once the last SkySender is gone; a publish with no SkyReceiver left hands the
// value back. Each SkyReceiver remembers the version it has seen; a copy starts from the
// version of the handle it was copied from.
//
// Nothing here blocks a worker thread: the internal mutex only guards a pointer swap and a
// few counters, and waiting suspends the coroutine. The publisher never waits for readers:
// a publish stores the value and posts wake-ups; each reader copies the (shared, immutable)
// value on its own time. One SkyReceiver is used by one task at a time.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "orvane/core/sky.hpp"

namespace orvane::app {

// A snapshot as it is handed out: the record and its two wire forms, written once when the
// snapshot is published so every reader sends the same bytes.
struct PublishedSky {
  std::shared_ptr<const core::SkyState> state;
  // The whole server-sent event: "event: sky\ndata: {...}\n\n", keys in declaration order;
  // "data: err\n\n" when the snapshot could not be written.
  std::shared_ptr<const std::string> event;
  // Compact JSON with every object's keys sorted, for GET; null when it could not be written.
  std::shared_ptr<const std::string> sorted_json;
};

using SkyValue = std::shared_ptr<const PublishedSky>;

namespace detail {
struct SnapshotCellImpl;
struct SkyWaker;
}  // namespace detail

class SkySender {
 public:
  SkySender() = default;
  SkySender(const SkySender& other);
  SkySender(SkySender&& other) noexcept = default;
  SkySender& operator=(const SkySender& other);
  SkySender& operator=(SkySender&& other) noexcept;
  ~SkySender();

  // Stores the value, moves the version on and wakes every waiter. When no SkyReceiver exists
  // nothing changes and the value comes back.
  std::optional<SkyValue> publish(SkyValue value) const;

  bool valid() const { return impl_ != nullptr; }

 private:
  friend struct SnapshotCell;
  explicit SkySender(std::shared_ptr<detail::SnapshotCellImpl> impl);
  void release() noexcept;
  std::shared_ptr<detail::SnapshotCellImpl> impl_;
};

class SkyReceiver {
 public:
  enum class Wait { changed, closed, timed_out };

  SkyReceiver() = default;
  SkyReceiver(const SkyReceiver& other);  // subscribe: same cell, same seen version
  SkyReceiver(SkyReceiver&& other) noexcept;
  SkyReceiver& operator=(const SkyReceiver& other);
  SkyReceiver& operator=(SkyReceiver&& other) noexcept;
  ~SkyReceiver();

  // The current value (null before the first publish); the seen version stays as it is.
  SkyValue read() const;
  // The current value, and the current version marked seen, under one access.
  SkyValue read_and_mark_seen();

  // Completes at once (marking the current version seen) when the version differs from the
  // seen one; otherwise reports `closed` when the cell is closed; otherwise sleeps until a
  // publish, the close, or `deadline`, and decides again.
  boost::asio::awaitable<Wait> wait_for_change_until(
      std::chrono::steady_clock::time_point deadline);
  // Without a deadline: true on a change, false once the cell is closed.
  boost::asio::awaitable<bool> wait_for_change();

  bool closed() const;
  std::uint64_t seen_version() const { return seen_; }
  bool valid() const { return impl_ != nullptr; }

 private:
  friend struct SnapshotCell;
  explicit SkyReceiver(std::shared_ptr<detail::SnapshotCellImpl> impl);
  void release() noexcept;
  std::shared_ptr<detail::SnapshotCellImpl> impl_;
  std::uint64_t seen_ = 0;
  std::shared_ptr<detail::SkyWaker>
      waker_;  // made on the first wait, on the waiting task's executor
};

struct SnapshotCell {
  // An empty, open cell with one handle of each kind.
  static std::pair<SkySender, SkyReceiver> create();
};

}  // namespace orvane::app
