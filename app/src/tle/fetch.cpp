#include "tle/fetch.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/context_as.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "log/log.hpp"
#include "tle/utf8_lossy.hpp"

namespace orvane::app {
namespace asio = boost::asio;

namespace {

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

// Error texts end up in one log line each.
std::string one_line(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The download threads. Exit tears down libcurl's and the TLS library's global state, so
// threads still out then are asked to stop and joined first (joined, not just counted: their
// thread-exit handlers touch that state too). Made right after curl_global_init, so its
// destructor runs before the exit handlers that init registered.
class DownloadThreads {
 public:
  template <class Body>
  void launch(Body body) {
    std::lock_guard lock(mutex_);
    // Threads that have finished their work only have their exit left: joining them is quick.
    std::erase_if(threads_, [](Entry& e) {
      if (!e.done->load()) return false;
      e.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([body = std::move(body), done]() mutable {
      body();
      done->store(true);
    });
    threads_.push_back(Entry{std::move(thread), std::move(done)});
  }
  bool exiting() const { return exiting_.load(std::memory_order_relaxed); }
  ~DownloadThreads() {
    exiting_.store(true);  // a transfer notices within about a second (curl's progress callback)
    std::lock_guard lock(mutex_);
    for (Entry& e : threads_) e.thread.join();
  }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::vector<Entry> threads_;
  std::atomic<bool> exiting_{false};
};

DownloadThreads& download_threads() {
  static DownloadThreads* threads = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    static DownloadThreads instance;
    return &instance;
  }();
  return *threads;
}

// State shared by the curl callbacks and download_element_answer. Curl holds a bare pointer to it
// during the transfer, and `abort` must be set before that starts because on_progress dereferences
// it without a check.
struct Transfer {
  std::string body;
  std::size_t limit = 0;
  bool over_limit = false;
  const std::atomic<bool>* abort = nullptr;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // The body never grows past the limit, so the subtraction cannot wrap, whereas adding n to the
  // size could. With a limit of 100 and 90 bytes held, a block of 10 is taken and one of 11 ends
  // the transfer.
  if (n > t->limit - t->body.size()) {
    t->over_limit = true;
    return 0;  // curl ends the transfer with a write error
  }
  t->body.append(data, n);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<const Transfer*>(user);
  // A non-zero return makes curl stop with CURLE_ABORTED_BY_CALLBACK. Either a cancelled wait or
  // the exit of the process causes it.
  return t->abort->load(std::memory_order_relaxed) || download_threads().exiting() ? 1 : 0;
}

// Lets the unique_ptr below release the handle on every return path.
struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

std::expected<std::string, std::string> check_element_service_base(std::string_view text) {
  std::size_t host_at = 0;
  if (starts_with_ci(text, "https://"))
    host_at = 8;
  else if (starts_with_ci(text, "http://"))
    host_at = 7;
  else
    return std::unexpected("must start with http:// or https://");
  for (char c : text) {
    // The cast keeps bytes from 0x80 up from counting as control characters where char is signed.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
      return std::unexpected("contains white space or a control character");
  }
  std::string base(text);
  while (base.size() > host_at && base.back() == '/') base.pop_back();
  if (base.size() == host_at || base[host_at] == '/') return std::unexpected("has no host");
  // The query path is appended to the base, so after a "?" it would become part of that query, and
  // after a "#" it would not be sent at all.
  if (base.find_first_of("?#", host_at) != std::string::npos)
    return std::unexpected("must not carry a query or fragment");
  return base;
}

std::string element_service_base_from_env() {
  // getenv needs a terminated string, which a string_view does not promise, hence the temporary.
  // The returned pointer refers to the environment, not to that temporary.
  const char* value = std::getenv(std::string(ELEMENT_SERVICE_ENV).c_str());
  if (value == nullptr || *value == '\0') return std::string(ELEMENT_SERVICE_BASE);
  auto checked = check_element_service_base(value);
  if (!checked) {
    log::error("invalid element service base, using the default",
               {{"variable", ELEMENT_SERVICE_ENV},
                {"value", value},
                {"error", checked.error()},
                {"default", ELEMENT_SERVICE_BASE}});
    return std::string(ELEMENT_SERVICE_BASE);
  }
  return *checked;
}

FetchOptions fetch_options_from_env() {
  FetchOptions options;
  options.base = element_service_base_from_env();
  return options;
}

FetchTextResult download_element_text(const FetchOptions& options, const std::atomic<bool>& abort) {
  download_threads();  // libcurl initialised
  const std::string url = options.base + std::string(ELEMENT_SERVICE_QUERY);
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return std::unexpected("could not create an HTTP client");
  CURL* c = handle.get();

  Transfer t;
  t.limit = options.max_body_bytes;
  t.abort = &abort;
  char error_text[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL,
                   1L);  // time limits without SIGALRM: we are one thread of many
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // the limit then applies to the decoded body
  curl_easy_setopt(c, CURLOPT_USERAGENT, "orvane");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    if (t.over_limit || rc == CURLE_FILESIZE_EXCEEDED)
      return std::unexpected(fmt::format("{}: response body exceeds the limit of {} bytes", url,
                                         options.max_body_bytes));
    if (rc == CURLE_ABORTED_BY_CALLBACK && abort.load())
      return std::unexpected(fmt::format("{}: download cancelled", url));
    const std::string detail =
        one_line(error_text[0] != '\0' ? error_text : curl_easy_strerror(rc));
    if (rc == CURLE_OPERATION_TIMEDOUT)
      return std::unexpected(fmt::format("{}: time limit reached: {}", url, detail));
    return std::unexpected(fmt::format("{}: {}", url, detail));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // An error page of the service must not pass for an empty element list.
  if (status < 200 || status > 299)
    return std::unexpected(fmt::format("{}: HTTP status {}", url, status));
  return decode_utf8_lossy(t.body);
}

namespace {

// A job out on a thread of its own, waiting to resume its coroutine.
struct ThreadJob {
  std::mutex mutex;
  bool abandoned = false;
  std::shared_ptr<std::atomic<bool>> abort = std::make_shared<std::atomic<bool>>(false);
  virtual ~ThreadJob() = default;
  // The runtime is going away: drop the waiting handler (and with it the coroutine) and
  // every handle on the runtime, so the thread finds nobody to resume when it ends.
  virtual void abandon() = 0;
};

// The jobs of one runtime (execution context). Its shutdown comes before the scheduler's,
// so a job abandoned here never posts into a runtime that is being torn down.
class ThreadJobs : public asio::execution_context::service {
 public:
  using key_type = ThreadJobs;
  static inline asio::execution_context::id id;

  explicit ThreadJobs(asio::execution_context& context)
      : asio::execution_context::service(context) {}

  void add(const std::shared_ptr<ThreadJob>& job) {
    std::lock_guard lock(mutex_);
    std::erase_if(jobs_, [](const std::weak_ptr<ThreadJob>& j) { return j.expired(); });
    jobs_.push_back(job);
  }

 private:
  void shutdown() override {
    std::vector<std::weak_ptr<ThreadJob>> jobs;
    {
      std::lock_guard lock(mutex_);
      jobs.swap(jobs_);
    }
    for (auto& weak : jobs) {
      if (auto job = weak.lock()) job->abandon();
    }
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<ThreadJob>> jobs_;
};

// Runs `work(abort)` on a thread of its own and resumes the awaiting coroutine with its
// result on the coroutine's executor. Cancelling the wait sets `abort`.
//
// g++ 12 destroys some temporaries of a co_await expression twice, so the coroutines here
// keep every non-trivial value in a named local and await only plain calls on them.
template <class Result, class Work>
asio::awaitable<Result> run_on_own_thread(Work work) {
  auto initiation = [work = std::move(work)](auto handler) mutable {
    using Handler = decltype(handler);
    // Keeps the runtime from running out of work (and io_context::run from returning)
    // while the thread is out.
    using Executor = std::decay_t<decltype(asio::prefer(
        asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked))>;

    struct Job final : ThreadJob {
      std::optional<Handler> handler;
      std::optional<Executor> resume_on;
      Work work;
      Job(Handler&& h, Work&& w)
          : handler(std::move(h)),
            resume_on(asio::prefer(asio::get_associated_executor(*handler),
                                   asio::execution::outstanding_work.tracked)),
            work(std::move(w)) {}

      void finish(Result result) {
        std::lock_guard lock(mutex);
        if (abandoned) return;
        asio::post(*resume_on, [h = std::move(*handler), r = std::move(result)]() mutable {
          asio::get_associated_cancellation_slot(h).clear();
          std::move(h)(std::move(r));
        });
        handler.reset();
        resume_on.reset();
      }
      void abandon() override {
        abort->store(true);
        std::optional<Handler> dropped;
        {
          std::lock_guard lock(mutex);
          abandoned = true;
          if (handler) {
            dropped.emplace(std::move(*handler));
            handler.reset();
          }
          resume_on.reset();
        }
      }
    };

    auto job = std::make_shared<Job>(std::move(handler), std::move(work));
    auto slot = asio::get_associated_cancellation_slot(*job->handler);
    if (slot.is_connected()) {
      slot.assign([abort = job->abort](asio::cancellation_type type) {
        if (type != asio::cancellation_type::none) abort->store(true);
      });
    }
    asio::use_service<ThreadJobs>(
        asio::query(*job->resume_on, asio::execution::context_as<asio::execution_context&>))
        .add(job);
    try {
      download_threads().launch([job]() mutable {
        Result result;
        try {
          result = job->work(*job->abort);
        } catch (const std::exception& e) {
          result = std::unexpected(one_line(e.what()));
        }
        job->finish(std::move(result));
        job.reset();
      });
    } catch (const std::exception& e) {
      job->finish(
          std::unexpected(fmt::format("could not start the download: {}", one_line(e.what()))));
    }
  };
  Result result = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(Result)>(
      std::move(initiation), asio::use_awaitable);
  co_return result;
}

}  // namespace

asio::awaitable<FetchTextResult> fetch_element_text(FetchOptions options) {
  auto work = [options = std::move(options)](const std::atomic<bool>& abort) {
    return download_element_text(options, abort);
  };
  FetchTextResult result = co_await run_on_own_thread<FetchTextResult>(std::move(work));
  co_return result;
}

// Parsing a large answer takes a while too, so it stays off the runtime's workers as well.
asio::awaitable<FetchResult> fetch_tles(FetchOptions options) {
  auto work = [options = std::move(options)](const std::atomic<bool>& abort) -> FetchResult {
    FetchTextResult text = download_element_text(options, abort);
    if (!text) return std::unexpected(std::move(text.error()));
    return core::parse_tle_text(*text);
  };
  FetchResult result = co_await run_on_own_thread<FetchResult>(std::move(work));
  co_return result;
}

asio::awaitable<FetchResult> fetch_tles() {
  FetchOptions options = fetch_options_from_env();
  FetchResult result = co_await fetch_tles(std::move(options));
  co_return result;
}

}  // namespace orvane::app
