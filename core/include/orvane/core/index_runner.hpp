#pragma once

// How a computation hands out independent pieces of work without owning any threads: the
// caller supplies the runner (inline, or a pool of its own).

#include <cstddef>
#include <type_traits>

namespace orvane::core {

// A non-owning reference to a callable taking an index; costs no allocation, so the search
// can hand work to other threads without touching the heap.
class IndexTask {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, IndexTask> &&
           std::is_invocable_v<F&, std::size_t>) IndexTask(F& f)
  noexcept  // NOLINT: implicit on purpose, like a function reference
      : object_(static_cast<void*>(&f)),
        call_([](void* o, std::size_t i) { (*static_cast<F*>(o))(i); }) {}
  void operator()(std::size_t i) const { call_(object_, i); }

 private:
  void* object_;
  void (*call_)(void*, std::size_t);
};

// Runs task(i) once for every i in [0, count), possibly several at a time on other threads,
// and returns when all have finished. The pass search gives its independent work (altitude
// samples, the refinement of separate passes) through this, so the computation itself owns
// no threads. The tasks must not throw.
class IndexRunner {
 public:
  virtual ~IndexRunner() = default;
  virtual void run(std::size_t count, IndexTask task) = 0;
};

// Runs everything on the calling thread, in index order.
class InlineRunner final : public IndexRunner {
 public:
  void run(std::size_t count, IndexTask task) override {
    for (std::size_t i = 0; i < count; ++i) task(i);
  }
};

}  // namespace orvane::core
