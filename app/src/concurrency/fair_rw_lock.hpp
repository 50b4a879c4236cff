#pragma once

// A reader-writer lock for coroutines on the shared runtime. Waiters are served strictly in
// arrival order, so the refresh task's swap is never starved by a steady stream of snapshot
// builds and pass searches, and nobody ever blocks a worker thread: a waiter suspends and
// its wake-up is posted to its own executor.

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orvane::app {

class FairRwLock {
  struct Impl;

 public:
  enum class Mode { shared, exclusive };

  // Held access. Releases on destruction, also when the owning coroutine is destroyed or
  // unwinds with an exception; a default-constructed or moved-from guard holds nothing.
  template <Mode M>
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : impl_(std::move(other.impl_)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        impl_ = std::move(other.impl_);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    bool owns_lock() const noexcept { return impl_ != nullptr; }
    explicit operator bool() const noexcept { return owns_lock(); }

    // Gives the access back early; the guard then holds nothing.
    void release() noexcept {
      if (auto impl = std::move(impl_)) Impl::release(impl, M);
    }

   private:
    friend class FairRwLock;
    explicit Guard(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    // Keeps the lock's state alive while access is held, so a guard outliving its lock
    // (a completion still queued at shutdown) stays harmless.
    std::shared_ptr<Impl> impl_;
  };

  using SharedGuard = Guard<Mode::shared>;
  using UniqueGuard = Guard<Mode::exclusive>;

  FairRwLock();
  ~FairRwLock();
  FairRwLock(const FairRwLock&) = delete;
  FairRwLock& operator=(const FairRwLock&) = delete;

  // Completes with (error_code, SharedGuard). A cancelled wait leaves the queue and
  // completes with operation_aborted (with use_awaitable: throws); the waiters behind it
  // move up at once.
  template <class Token = boost::asio::use_awaitable_t<>>
  auto async_lock_shared(Token&& token = {}) {
    return initiate<Mode::shared>(std::forward<Token>(token));
  }

  // Completes with (error_code, UniqueGuard); otherwise as async_lock_shared.
  template <class Token = boost::asio::use_awaitable_t<>>
  auto async_lock(Token&& token = {}) {
    return initiate<Mode::exclusive>(std::forward<Token>(token));
  }

  // Immediate access, or nothing when it would have to wait (the queue counts: a reader
  // never gets in ahead of a waiting writer this way either).
  std::optional<SharedGuard> try_lock_shared();
  std::optional<UniqueGuard> try_lock();

  struct Stats {
    std::size_t readers = 0;  // holding shared access
    bool writer = false;      // holding exclusive access
    std::size_t waiting = 0;  // queued
  };
  Stats stats() const;

 private:
  // One queued wait. The queue owns it until it is granted, cancelled or abandoned.
  struct Waiter {
    Mode mode;
    std::uint64_t id = 0;  // tells a live waiter from a later one at the same address
    Waiter* next = nullptr;
    Waiter* prev = nullptr;
    explicit Waiter(Mode m) : mode(m) {}
    virtual ~Waiter() = default;
    // Posts the completion with the access it has been granted (impl) or with
    // operation_aborted (null impl).
    virtual void complete(std::shared_ptr<Impl> impl) = 0;
  };

  struct Impl {
    mutable std::mutex mutex;
    std::size_t readers = 0;
    bool writer = false;
    std::size_t waiting = 0;
    std::uint64_t next_id = 1;
    Waiter* head = nullptr;
    Waiter* tail = nullptr;

    // Admits what the queue head allows: one writer, or every reader up to the next writer.
    // Returns the admitted waiters as a chain (linked through next) to complete outside
    // the mutex.
    Waiter* admit_locked();
    void push_locked(Waiter* w);
    void unlink_locked(Waiter* w);
    bool compatible_now_locked(Mode mode) const;

    static void release(const std::shared_ptr<Impl>& impl, Mode mode) noexcept;
    static void complete_chain(const std::shared_ptr<Impl>& impl, Waiter* chain) noexcept;
    // Called from a cancellation slot: the waiter leaves the queue if it is still in it.
    static void cancel(const std::shared_ptr<Impl>& impl, const Waiter* w,
                       std::uint64_t id) noexcept;
  };

  template <Mode M, class Handler>
  struct WaiterFor final : Waiter {
    Handler handler;
    explicit WaiterFor(Handler&& h) : Waiter(M), handler(std::move(h)) {}

    void complete(std::shared_ptr<Impl> impl) override {
      auto ex = boost::asio::get_associated_executor(handler);
      boost::system::error_code ec;
      Guard<M> guard;
      if (impl)
        guard = Guard<M>(std::move(impl));
      else
        ec = boost::asio::error::operation_aborted;
      // If the posted completion is destroyed without running (runtime shut down), the
      // guard inside it is destroyed too and the access goes back to the lock.
      boost::asio::post(ex, [h = std::move(handler), ec, g = std::move(guard)]() mutable {
        boost::asio::get_associated_cancellation_slot(h).clear();
        std::move(h)(ec, std::move(g));
      });
    }
  };

  struct CancelHandler {
    std::weak_ptr<Impl> impl;
    const Waiter* waiter;  // never dereferenced: only looked for in the queue
    std::uint64_t id;
    void operator()(boost::asio::cancellation_type type) const {
      if (type == boost::asio::cancellation_type::none) return;
      if (auto locked = impl.lock()) Impl::cancel(locked, waiter, id);
    }
  };

  template <Mode M, class Token>
  auto initiate(Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, Guard<M>)>(
        [impl = impl_](auto handler) {
          using H = std::decay_t<decltype(handler)>;
          auto slot = boost::asio::get_associated_cancellation_slot(handler);
          auto* w = new WaiterFor<M, H>(std::move(handler));
          Waiter* admitted = nullptr;
          {
            std::lock_guard lock(impl->mutex);
            impl->push_locked(w);
            admitted = impl->admit_locked();
            if (admitted == nullptr && slot.is_connected())
              slot.template emplace<CancelHandler>(CancelHandler{impl, w, w->id});
          }
          Impl::complete_chain(impl, admitted);
        },
        token);
  }

  std::shared_ptr<Impl> impl_;
};

}  // namespace orvane::app
