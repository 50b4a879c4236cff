/*
 * Keeps a first-in, first-out queue of waiting coroutines beside a count of readers and a writer
 * flag, all guarded by one mutex. Releasing access or cancelling a wait calls admit_locked, which
 * moves as many waiters as now fit from the head onto a private chain, already counted as holders.
 * That chain is completed and freed once the mutex is dropped, because completing a waiter builds
 * a guard whose release would lock the same mutex.
 */
#include "concurrency/fair_rw_lock.hpp"

namespace orvane::app {

FairRwLock::FairRwLock() : impl_(std::make_shared<Impl>()) {}

FairRwLock::~FairRwLock() {
  // Whoever still waits gets operation_aborted rather than a silently vanished coroutine.
  Waiter* chain = nullptr;
  {
    std::lock_guard lock(impl_->mutex);
    chain = impl_->head;
    // With the queue emptied under the mutex, a later cancel finds no match and a later release
    // admits nobody, so these nodes are freed only here.
    impl_->head = impl_->tail = nullptr;
    impl_->waiting = 0;
  }
  while (chain != nullptr) {
    Waiter* next = chain->next;
    chain->complete(nullptr);
    delete chain;
    chain = next;
  }
}

bool FairRwLock::Impl::compatible_now_locked(Mode mode) const {
  return mode == Mode::shared ? !writer : (!writer && readers == 0);
}

void FairRwLock::Impl::push_locked(Waiter* w) {
  w->id = next_id++;
  w->next = nullptr;
  w->prev = tail;
  if (tail != nullptr)
    tail->next = w;
  else
    head = w;
  tail = w;
  ++waiting;
}

void FairRwLock::Impl::unlink_locked(Waiter* w) {
  if (w->prev != nullptr)
    w->prev->next = w->next;
  else
    head = w->next;
  if (w->next != nullptr)
    w->next->prev = w->prev;
  else
    tail = w->prev;
  w->next = w->prev = nullptr;
  --waiting;
}

FairRwLock::Waiter* FairRwLock::Impl::admit_locked() {
  Waiter* first = nullptr;
  Waiter* last = nullptr;
  // With nothing held and reader, reader, writer, reader queued, both leading readers are admitted
  // and readers becomes 2; the writer then fails the test and the last reader stays behind it.
  while (head != nullptr && compatible_now_locked(head->mode)) {
    Waiter* w = head;
    // Unlinking clears next, which is then free to link the chain of admitted waiters.
    unlink_locked(w);
    if (w->mode == Mode::shared)
      ++readers;
    else
      writer = true;
    if (last != nullptr)
      last->next = w;
    else
      first = w;
    last = w;
    if (w->mode == Mode::exclusive) break;
  }
  return first;
}

void FairRwLock::Impl::complete_chain(const std::shared_ptr<Impl>& impl, Waiter* chain) noexcept {
  while (chain != nullptr) {
    Waiter* next = chain->next;
    chain->complete(impl);
    delete chain;
    chain = next;
  }
}

void FairRwLock::Impl::release(const std::shared_ptr<Impl>& impl, Mode mode) noexcept {
  Waiter* admitted = nullptr;
  {
    std::lock_guard lock(impl->mutex);
    if (mode == Mode::shared)
      --impl->readers;
    else
      impl->writer = false;
    admitted = impl->admit_locked();
  }
  complete_chain(impl, admitted);
}

void FairRwLock::Impl::cancel(const std::shared_ptr<Impl>& impl, const Waiter* target,
                              std::uint64_t id) noexcept {
  Waiter* found = nullptr;
  Waiter* admitted = nullptr;
  {
    std::lock_guard lock(impl->mutex);
    for (Waiter* w = impl->head; w != nullptr; w = w->next) {
      // Only queued nodes are read here; target may already be freed and its address reused by a
      // newer waiter, which the id tells apart.
      if (w == target && w->id == id) {
        found = w;
        break;
      }
    }
    if (found == nullptr) return;  // already admitted: its completion is on the way
    impl->unlink_locked(found);
    // A cancelled writer at the head may have been holding back the readers behind it.
    admitted = impl->admit_locked();
  }
  found->complete(nullptr);
  delete found;
  complete_chain(impl, admitted);
}

std::optional<FairRwLock::SharedGuard> FairRwLock::try_lock_shared() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->head != nullptr || !impl_->compatible_now_locked(Mode::shared)) return std::nullopt;
  ++impl_->readers;
  return SharedGuard(impl_);
}

std::optional<FairRwLock::UniqueGuard> FairRwLock::try_lock() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->head != nullptr || !impl_->compatible_now_locked(Mode::exclusive)) return std::nullopt;
  impl_->writer = true;
  return UniqueGuard(impl_);
}

FairRwLock::Stats FairRwLock::stats() const {
  std::lock_guard lock(impl_->mutex);
  return Stats{impl_->readers, impl_->writer, impl_->waiting};
}

}  // namespace orvane::app
