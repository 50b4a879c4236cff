/*
 * Hands the newest sky value from publisher to waiting coroutines through one shared,
 * mutex-guarded record. Handles count themselves in when constructed or copied and out in
 * release(); a move transfers the count and leaves a null impl_, so a moved-from handle counts for
 * nothing. A publish swaps the value, raises the version and rings the registered wakers, and a
 * receiver sleeps only while its seen_ equals that version. Values are not queued: a receiver that
 * last saw version 2 and wakes at version 5 reads only the fifth value.
 */
#include "sky/snapshot_cell.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>
#include <vector>

namespace orvane::app {

namespace net = boost::asio;

namespace detail {

// A waiting receiver's doorbell. The buffer of one coalesces rings: a ring that finds the
// bell already ringing is dropped, and the receiver checks the version when it wakes anyway.
struct SkyWaker {
  explicit SkyWaker(const net::any_io_executor& ex) : bell(ex, 1) {}
  void ring() { bell.try_send(boost::system::error_code{}); }
  net::experimental::concurrent_channel<void(boost::system::error_code)> bell;
};

struct SnapshotCellImpl {
  std::mutex mutex;
  SkyValue value;
  std::uint64_t version = 0;
  std::size_t senders = 0;
  std::size_t receivers = 0;
  bool closed = false;
  // Holds a waker from its receiver's first sleep until that receiver's release(), so rings also
  // arrive between waits.
  std::vector<std::shared_ptr<SkyWaker>> wakers;

  // Called with the mutex held. Ringing only posts the receiver's wake-up, so this is short
  // and never runs a receiver's code inline.
  void ring_all() {
    for (auto& w : wakers) w->ring();
  }
};

}  // namespace detail

std::pair<SkySender, SkyReceiver> SnapshotCell::create() {
  auto impl = std::make_shared<detail::SnapshotCellImpl>();
  return {SkySender(impl), SkyReceiver(impl)};
}

// ---- SkySender ----

SkySender::SkySender(std::shared_ptr<detail::SnapshotCellImpl> impl) : impl_(std::move(impl)) {
  std::lock_guard lock(impl_->mutex);
  ++impl_->senders;
}

SkySender::SkySender(const SkySender& other) : impl_(other.impl_) {
  if (!impl_) return;
  std::lock_guard lock(impl_->mutex);
  ++impl_->senders;
}

SkySender& SkySender::operator=(const SkySender& other) {
  // The temporary is counted before the old handle is released, so assigning between two handles
  // of one cell cannot drop senders to zero, which would close the cell for good.
  if (this != &other) *this = SkySender(other);
  return *this;
}

SkySender& SkySender::operator=(SkySender&& other) noexcept {
  if (this != &other) {
    release();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

SkySender::~SkySender() { release(); }

void SkySender::release() noexcept {
  // Declared before the lock, so it is destroyed after it: the mutex is still alive when unlocked,
  // even if this was the last reference to the cell.
  auto impl = std::move(impl_);
  if (!impl) return;
  std::lock_guard lock(impl->mutex);
  if (--impl->senders == 0) {
    impl->closed = true;
    impl->ring_all();
  }
}

std::optional<SkyValue> SkySender::publish(SkyValue value) const {
  if (!impl_) return value;
  SkyValue old;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->receivers == 0) return value;
    old = std::exchange(impl_->value, std::move(value));
    ++impl_->version;
    impl_->ring_all();
  }
  // `old` (possibly the last reference to a large snapshot) is freed here, outside the lock.
  return std::nullopt;
}

// ---- SkyReceiver ----

SkyReceiver::SkyReceiver(std::shared_ptr<detail::SnapshotCellImpl> impl) : impl_(std::move(impl)) {
  std::lock_guard lock(impl_->mutex);
  ++impl_->receivers;
  // Only later publishes count as a change; on a new cell this is 0, and the first publish makes
  // the version 1.
  seen_ = impl_->version;
}

// waker_ is left null, so the copy makes its own on its first wait. One ring satisfies one
// receive, so a shared bell would leave one of the two asleep.
SkyReceiver::SkyReceiver(const SkyReceiver& other) : impl_(other.impl_), seen_(other.seen_) {
  if (!impl_) return;
  std::lock_guard lock(impl_->mutex);
  ++impl_->receivers;
}

SkyReceiver::SkyReceiver(SkyReceiver&& other) noexcept
    : impl_(std::move(other.impl_)), seen_(other.seen_), waker_(std::move(other.waker_)) {}

SkyReceiver& SkyReceiver::operator=(const SkyReceiver& other) {
  if (this != &other) *this = SkyReceiver(other);
  return *this;
}

SkyReceiver& SkyReceiver::operator=(SkyReceiver&& other) noexcept {
  if (this != &other) {
    release();
    impl_ = std::move(other.impl_);
    seen_ = other.seen_;
    waker_ = std::move(other.waker_);
  }
  return *this;
}

SkyReceiver::~SkyReceiver() { release(); }

void SkyReceiver::release() noexcept {
  auto impl = std::move(impl_);
  auto waker = std::move(waker_);
  if (!impl) return;
  std::lock_guard lock(impl->mutex);
  --impl->receivers;
  if (waker) std::erase(impl->wakers, waker);
}

SkyValue SkyReceiver::read() const {
  if (!impl_) return nullptr;
  std::lock_guard lock(impl_->mutex);
  return impl_->value;
}

SkyValue SkyReceiver::read_and_mark_seen() {
  if (!impl_) return nullptr;
  std::lock_guard lock(impl_->mutex);
  seen_ = impl_->version;
  return impl_->value;
}

bool SkyReceiver::closed() const {
  if (!impl_) return true;
  std::lock_guard lock(impl_->mutex);
  return impl_->closed;
}

net::awaitable<SkyReceiver::Wait> SkyReceiver::wait_for_change_until(
    std::chrono::steady_clock::time_point deadline) {
  using namespace net::experimental::awaitable_operators;
  if (!impl_) co_return Wait::closed;
  const auto executor = co_await net::this_coro::executor;
  for (;;) {
    {
      std::lock_guard lock(impl_->mutex);
      // Tested before closed, so a final publish is still reported: with seen_ 4, version 5 and
      // the cell closed, this call returns changed and the next one closed.
      if (impl_->version != seen_) {
        seen_ = impl_->version;
        co_return Wait::changed;
      }
      if (impl_->closed) co_return Wait::closed;
      // Registered under the same lock as the check above, so no publish can slip between.
      if (!waker_) {
        waker_ = std::make_shared<detail::SkyWaker>(executor);
        impl_->wakers.push_back(waker_);
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) co_return Wait::timed_out;
    net::steady_timer timer(executor, deadline);
    // as_tuple delivers errors as values, so the cancelled loser of the race below does not throw.
    // Neither result is inspected; the loop decides again from the version, and a leftover ring
    // costs just one extra turn.
    auto rung = waker_->bell.async_receive(net::as_tuple(net::use_awaitable));
    auto expired = timer.async_wait(net::as_tuple(net::use_awaitable));
    co_await (std::move(rung) || std::move(expired));
  }
}

net::awaitable<bool> SkyReceiver::wait_for_change() {
  const Wait w = co_await wait_for_change_until(std::chrono::steady_clock::time_point::max());
  co_return w == Wait::changed;
}

}  // namespace orvane::app
