#pragma once

// Handlers that compute (rather than copy a snapshot) run their work on the compute pool, so
// the I/O threads stay free to read, route and write. Moving a handler there is one line:
//
//   co_return co_await respond_on_compute(pool, [&] { return build_the_answer(...); });
//
// (in this code base as two lines with a named local: see the g++ 12 note in
// concurrency/runtime.hpp). Locks and inputs taken before the call stay held while the work
// runs; the lambda may capture the handler's locals by reference. The handlers that search
// the TLE list go through answer_on_compute below.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <type_traits>
#include <utility>

#include "concurrency/compute_pool.hpp"
#include "http/message.hpp"

namespace orvane::app {

// Seconds a client is asked to wait when the pool's queue is full.
inline constexpr int compute_busy_retry_after_s = 2;

// 503 with the reason and Retry-After: the compute pool's queue is full.
Response compute_busy_response();

// `work()` (returning a Response) on `pool`; 503 (compute_busy_response) when its queue is
// full. An exception from `work` reaches the caller, as if the work had run inline.
template <class Work>
net::awaitable<Response> respond_on_compute(ComputePool& pool, Work work) {
  std::optional<Response> answer = co_await run_on_compute(pool, std::move(work));
  if (!answer) {
    Response busy = compute_busy_response();
    co_return busy;
  }
  Response done = std::move(*answer);
  co_return done;
}

// The shape of every request that searches the TLE list (`list`: its fair async
// reader-writer `lock` guarding its `entries`): `read_query(raw query)` first, its refusal
// answered at once; then the read lock, held until `answer(query, entries, runner)` has built
// the response on `pool` (503 when the pool is full). The search hands its batches to
// `runner`: the pool's threads, handing out nothing more once the program stops or the client
// hangs up (the threads are then free for the next search within the tasks already begun).
//
// A long search (over every satellite) asks for ListHold::copy: it works on its own copy of
// the entries and gives the read lock back as soon as the copy is made. Holding it for the
// whole search would let a refresh waiting to swap the list (a writer, which readers queue
// behind) hold up every other search and the sky until the long one ends.
enum class ListHold { whole_search, copy };

template <class List, class ReadQuery, class Answer>
net::awaitable<Response> answer_on_compute(const Request& request, List& list, ComputePool& pool,
                                           ReadQuery read_query, Answer answer,
                                           ListHold hold = ListHold::whole_search) {
  const auto query = read_query(request.query);
  if (!query) co_return error_response(query.error());
  [[maybe_unused]] auto read_lock = co_await list.lock.async_lock_shared();
  auto work = [&](const std::atomic<bool>& stop) {
    StoppableRunner runner(pool, stop, request.hung_up.get());
    std::optional<std::remove_cvref_t<decltype(list.entries)>> copy;
    if (hold == ListHold::copy) {
      copy.emplace(list.entries);
      if constexpr (requires { read_lock.release(); }) read_lock.release();
    }
    Response built = answer(*query, copy ? *copy : list.entries, runner);
    // Cut short: what was built is not the answer (nobody is left to read it, either).
    if (runner.stopped())
      return text_response(http::status::service_unavailable, "the search was stopped");
    return built;
  };
  Response done = co_await respond_on_compute(pool, std::move(work));
  co_return done;
}

}  // namespace orvane::app
