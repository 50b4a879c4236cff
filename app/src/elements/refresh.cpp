#include "elements/refresh.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#include <cstdlib>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "elements/download_thread.hpp"
#include "elements/omm_text.hpp"
#include "log/log.hpp"
#include "text/utf8_lossy.hpp"

namespace orvane::app {
namespace asio = boost::asio;
using std::chrono::milliseconds;

const char* to_string(TleSource source) {
  switch (source) {
    case TleSource::download:
      return "download";
    case TleSource::kept:
      return "kept";
    case TleSource::file:
      return "file";
    case TleSource::none:
      break;
  }
  return "none";
}

void seed_tle_list(TleList& list, std::vector<core::TleEntry> entries,
                   std::optional<TleStatus::Time> downloaded_utc,
                   std::optional<core::ElementFormat> format) {
  const std::size_t count = entries.size();
  list.entries = std::move(entries);
  list.update_status([&](TleStatus& s) {
    s.source = count > 0 ? TleSource::kept : TleSource::none;
    s.format = count > 0 ? format : std::nullopt;
    s.count = count;
    s.downloaded_utc = downloaded_utc;
  });
}

asio::awaitable<void> replace_tles(const TleListHandle& list, std::vector<core::TleEntry> entries) {
  {
    auto guard = co_await list->lock.async_lock();
    list->entries.swap(entries);
  }
  // `entries` now holds the previous list and goes away here, outside the lock.
}

asio::awaitable<std::size_t> count_tles(const TleListHandle& list) {
  auto guard = co_await list->lock.async_lock_shared();
  co_return list->entries.size();
}

std::optional<std::filesystem::path> elements_file_from_env() {
  const char* value = std::getenv(std::string(ELEMENTS_FILE_ENV).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

namespace {

// Closes the descriptor it holds.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string errno_reason(const std::filesystem::path& path, int error) {
  return fmt::format("{}: {}", path.string(),
                     std::error_code(error, std::generic_category()).message());
}

// The file's bytes, read from one descriptor: opened without waiting (a FIFO would wait for a
// writer), checked as opened, bounded in size and time.
std::expected<std::string, std::string> read_element_bytes(const std::filesystem::path& path,
                                                           const std::atomic<bool>* abort) {
  const auto deadline = std::chrono::steady_clock::now() + ELEMENTS_FILE_READ_TIME;
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(errno_reason(path, errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return std::unexpected(errno_reason(path, errno));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(fmt::format("{}: not a regular file", path.string()));
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > MAX_ELEMENTS_FILE_BYTES)
    return std::unexpected(fmt::format("{}: {} bytes, more than the limit of {} bytes",
                                       path.string(), size, MAX_ELEMENTS_FILE_BYTES));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  std::array<char, 65536> buffer{};
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline)
      return std::unexpected(
          fmt::format("{}: not read within {} s", path.string(), ELEMENTS_FILE_READ_TIME.count()));
    if (abort != nullptr && abort->load(std::memory_order_relaxed))
      return std::unexpected(fmt::format("{}: reading stopped", path.string()));
    const ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_reason(path, errno));
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (bytes.size() + static_cast<std::size_t>(n) > MAX_ELEMENTS_FILE_BYTES)
      return std::unexpected(fmt::format("{}: more than the limit of {} bytes", path.string(),
                                         MAX_ELEMENTS_FILE_BYTES));
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace

std::expected<std::vector<core::TleEntry>, std::string> read_elements_file(
    const std::filesystem::path& path, const std::atomic<bool>* abort) {
  std::expected<std::string, std::string> bytes = read_element_bytes(path, abort);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  core::ElementRead read = core::read_element_records(decode_utf8_lossy(*bytes), core::utc_now());
  for (const core::RefusedRecord& r : read.refused) {
    log::warn("element set refused", {{"path", path.string()},
                                      {"index", static_cast<std::uint64_t>(r.index)},
                                      {"name", r.label},
                                      {"reason", r.reason}});
  }
  if (auto why = mostly_refused(read))
    return std::unexpected(fmt::format("{}: {}", path.string(), *why));
  if (read.entries.empty()) {
    return std::unexpected(fmt::format("{}: no element sets in the file{}", path.string(),
                                       read.error ? "; " + *read.error : std::string()));
  }
  for (core::TleEntry& e : read.entries) e.groups = {std::string(FILE_GROUP)};
  return std::move(read.entries);
}

std::vector<core::TleEntry> merge_element_lists(
    std::span<const std::vector<core::TleEntry>* const> lists) {
  std::size_t total = 0;
  for (const auto* list : lists) total += list->size();
  std::vector<core::TleEntry> out;
  out.reserve(total);
  std::unordered_map<std::uint64_t, std::size_t> at;
  at.reserve(total);
  for (const auto* list : lists) {
    for (const core::TleEntry& e : *list) {
      const auto found = at.try_emplace(e.elements.catalog_number, out.size());
      if (found.second) {
        out.push_back(e);
        continue;
      }
      core::TleEntry& kept = out[found.first->second];
      for (const std::string& g : e.groups) {
        if (std::ranges::find(kept.groups, g) == kept.groups.end()) kept.groups.push_back(g);
      }
      if (e.elements.epoch_utc > kept.elements.epoch_utc) {
        kept.elements = e.elements;
        kept.name = e.name;
      }
    }
  }
  return out;
}

namespace {

using Clock = std::chrono::steady_clock;
using SteadyTime = Clock::time_point;

// One source's sets with each object once (the newest of its sets), as the merged list holds
// them: a file or an answer that lists an object twice counts it once.
std::vector<core::TleEntry> distinct_sets(std::vector<core::TleEntry> entries) {
  const std::vector<core::TleEntry>* one[] = {&entries};
  return merge_element_lists(one);
}

// What one round of the task did, for the list and its status.
struct Round {
  std::chrono::system_clock::time_point started;
  bool any_due = false;
  bool list_changed = false;
  bool downloaded = false;
  core::ElementFormat format = core::ElementFormat::omm_json;
};

// The file's size and time now; none when either cannot be read.
std::optional<std::pair<std::filesystem::file_time_type, std::uintmax_t>> file_seen_now(
    const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return std::pair(time, size);
}

// Reads each file in use whose size or time changed since it was read (on a thread of its
// own: a file on a slow disk must not hold a runtime worker). True when one gave element sets.
asio::awaitable<bool> read_changed_files(SourceSchedule& schedule) {
  bool changed = false;
  for (ElementSource* s : schedule.files()) {
    const std::filesystem::path path(s->status.name);
    const auto seen = file_seen_now(path);
    // Unchanged since it was read (or found unreadable), or still missing: nothing new.
    if (seen && seen == s->file_seen) continue;
    if (!seen && !s->file_seen && s->status.error) continue;
    s->file_seen = seen;
    s->status.last_attempt_utc = std::chrono::system_clock::now();
    auto work = [path](const std::atomic<bool>& abort) { return read_elements_file(path, &abort); };
    using FileResult = std::expected<std::vector<core::TleEntry>, std::string>;
    FileResult read = co_await run_on_own_thread<FileResult>(std::move(work));
    if (read) {
      log::info("element file read", {{"path", path.string()}, {"count", read->size()}});
      s->entries = distinct_sets(std::move(*read));
      s->status.count = s->entries.size();
      s->status.error.reset();
      s->status.last_success_utc = s->status.last_attempt_utc;
      s->error_logged.reset();
      changed = true;
    } else {
      s->status.error = read.error();
      if (s->error_logged != read.error())
        log::error("element file not read", {{"error", read.error()}});
      s->error_logged = read.error();
    }
  }
  co_return changed;
}

// Hands one failed download to the schedule and logs it; a refusing service's words are
// logged once per run of refusals (`refusal_logged`), not every six hours.
void note_failure(SourceSchedule& schedule, ElementSource& s, const FetchFailure& failure,
                  std::optional<std::string>& refusal_logged) {
  if (failure.kind == FetchFailure::Kind::no_data) {
    schedule.not_found(s, failure.message, Clock::now());
    log::warn("element service has no data",
              {{"query", s.query}, {"service_text", failure.service_text}});
    return;
  }
  const bool refused = failure.kind == FetchFailure::Kind::refused;
  const milliseconds delay =
      schedule.failed(s, failure.message, refused, failure.retry_after, Clock::now());
  const double next_in_s = static_cast<double>(delay.count()) / 1000.0;
  if (refused && refusal_logged != failure.service_text) {
    log::error("TLE fetch failed", {{"error", failure.message},
                                    {"service_text", failure.service_text},
                                    {"next_attempt_in_s", next_in_s}});
    refusal_logged = failure.service_text;
  } else {
    log::error("TLE fetch failed", {{"error", failure.message}, {"next_attempt_in_s", next_in_s}});
  }
}

// The sources due, one request at a time; a refusal ends the round (every source is put off).
asio::awaitable<void> download_due(SourceSchedule& schedule, std::vector<ElementSource*> due,
                                   const FetchOptions& base, Round& round,
                                   std::optional<std::string>& refusal_logged) {
  for (ElementSource* s : due) {
    s->status.last_attempt_utc = std::chrono::system_clock::now();
    FetchOptions fetch = base;  // named locals: see the g++ 12 note
    fetch.query = s->query;
    std::string group = s->group;
    FetchResult result = co_await fetch_group(std::move(fetch), std::move(group));
    if (result) {
      schedule.succeeded(*s, distinct_sets(std::move(result->entries)), Clock::now());
      round.downloaded = true;
      round.format = result->format;
      round.list_changed = true;
      continue;
    }
    note_failure(schedule, *s, result.error(), refusal_logged);
    if (s->refused) break;
  }
  const bool refused_now =
      std::ranges::any_of(due, [](const ElementSource* s) { return s->refused; });
  if (!due.empty() && !refused_now) refusal_logged.reset();
}

// The sources' lists merged and swapped in; a download is handed to on_downloaded. The merged
// list's size.
asio::awaitable<std::size_t> publish(const TleListHandle& list, const SourceSchedule& schedule,
                                     const Round& round, const RefreshOptions& options) {
  std::vector<core::TleEntry> merged = merge_element_lists(schedule.lists(false));
  const std::size_t count = merged.size();
  if (round.downloaded) log::info("TLEs refreshed", {{"count", count}});
  if (round.downloaded && options.on_downloaded) {
    const std::vector<core::TleEntry> kept = merge_element_lists(schedule.lists(true));
    options.on_downloaded(omm_json_text(kept, /*with_groups=*/true));
  }
  co_await replace_tles(list, std::move(merged));
  co_return count;
}

// The status: the whole list's, then each source's.
void record_status(TleList& list, const SourceSchedule& schedule, const Round& round,
                   std::size_t count, bool downloaded_once) {
  const std::optional<SteadyTime> next_due = schedule.next_due();
  const SteadyTime after = Clock::now();
  const std::vector<SourceStatus> sources = schedule.statuses();
  const bool file_sets = std::ranges::any_of(
      sources, [](const SourceStatus& s) { return s.kind == SourceKind::file && s.count > 0; });
  list.update_status([&](TleStatus& st) {
    if (round.list_changed) {
      st.count = count;
      if (downloaded_once) {
        st.source = TleSource::download;
      } else if (st.source != TleSource::kept) {
        // Nothing downloaded and nothing kept: whatever is listed came from the file.
        st.source = count > 0 && file_sets ? TleSource::file : TleSource::none;
      }
    }
    if (round.downloaded) {
      st.format = round.format;
      st.downloaded_utc = round.started;
    }
    if (st.count == 0) st.format.reset();
    if (round.any_due) std::tie(st.last_error, st.refused) = schedule.failure();
    st.next_attempt_utc =
        next_due ? std::optional(std::chrono::system_clock::now() +
                                 std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                     std::max(*next_due - after, SteadyTime::duration::zero())))
                 : std::nullopt;
    st.sources = sources;
  });
}

}  // namespace

asio::awaitable<void> run_tle_refresh(TleListHandle list, RefreshOptions options) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  SourceSchedule schedule(options.timing());
  std::uint64_t sources_version = 0;
  bool first_pass = true;
  bool downloaded_once = false;
  std::optional<std::string> refusal_logged;

  for (;;) {
    const SteadyTime now = Clock::now();
    Round round;

    // The user's choice: new sources are due at once; sources dropped keep what they had.
    const std::pair<ElementSources, std::uint64_t> wanted = list->sources();
    if (first_pass || wanted.second != sources_version) {
      sources_version = wanted.second;
      const bool reordered = schedule.follow(wanted.first, now);
      round.list_changed = !first_pass && reordered;
    }
    if (first_pass) {
      first_pass = false;
      std::vector<core::TleEntry> seeded;
      {
        auto guard = co_await list->lock.async_lock_shared();
        seeded = list->entries;
      }
      if (!seeded.empty())
        schedule.seed(seeded, list->status().downloaded_utc, now + options.first_attempt_after);
    }

    if (co_await read_changed_files(schedule)) round.list_changed = true;

    std::vector<ElementSource*> due = schedule.due(now);
    if (round.list_changed && !due.empty()) {
      // The file's sets are in use while the downloads run (the first can take a while).
      Round early;
      early.list_changed = true;
      const std::size_t early_count = co_await publish(list, schedule, early, options);
      record_status(*list, schedule, early, early_count, downloaded_once);
    }
    round.started = std::chrono::system_clock::now();
    round.any_due = !due.empty();
    // The sources are listed from the start, the first download under way included.
    list->update_status([&](TleStatus& st) {
      if (round.any_due) {
        st.last_attempt_utc = round.started;
        st.next_attempt_utc = round.started;  // under way
      }
      st.sources = schedule.statuses();
    });
    co_await download_due(schedule, std::move(due), options.fetch, round, refusal_logged);

    std::size_t count = 0;
    if (round.list_changed) {
      count = co_await publish(list, schedule, round, options);
      if (round.downloaded) downloaded_once = true;
    }
    record_status(*list, schedule, round, count, downloaded_once);

    // The catalogue's sizes follow a good download, for the groups the list is made of, when
    // one is due (at most weekly).
    if (round.downloaded) {
      SatcatOptions satcat = options.satcat;  // a named local: see the g++ 12 note
      satcat.groups = wanted.first.groups;
      co_await refresh_satcat(*options.satcat_cell, options.fetch, satcat);
    }

    // Until the next source is due, looking for changes every check_every.
    timer.expires_after(schedule.wait(Clock::now(), options.check_every));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<void> run_tle_refresh(TleListHandle list) {
  // A named local: see the g++ 12 note in concurrency/runtime.hpp.
  RefreshOptions options{fetch_options_from_env(), TLE_REFRESH_INTERVAL};
  co_await run_tle_refresh(std::move(list), std::move(options));
}

void start_tle_refresh(const asio::any_io_executor& executor, TleListHandle list,
                       std::optional<RefreshOptions> options) {
  if (!options) options = RefreshOptions{fetch_options_from_env(), TLE_REFRESH_INTERVAL};
  asio::co_spawn(executor, run_tle_refresh(std::move(list), std::move(*options)),
                 [](std::exception_ptr e) {
                   if (!e) return;
                   try {
                     std::rethrow_exception(e);
                   } catch (const boost::system::system_error& error) {
                     if (error.code() == asio::error::operation_aborted)
                       return;  // the runtime is stopping
                     log::error("TLE refresh task ended", {{"error", error.what()}});
                   } catch (const std::exception& error) {
                     log::error("TLE refresh task ended", {{"error", error.what()}});
                   }
                 });
}

TleListHandle start_tle_refresh(const asio::any_io_executor& executor,
                                std::optional<RefreshOptions> options) {
  auto list = std::make_shared<TleList>();
  start_tle_refresh(executor, list, std::move(options));
  return list;
}

std::optional<std::chrono::seconds> read_element_retry(std::string_view text) {
  int seconds = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, seconds);
  if (ec != std::errc{} || ptr != end || seconds < 1 || seconds > 3600) return std::nullopt;
  return std::chrono::seconds(seconds);
}

std::chrono::seconds element_retry_from_env() {
  const char* value = std::getenv(std::string(ELEMENT_RETRY_ENV).c_str());
  if (value == nullptr || *value == '\0') return ELEMENT_RETRY_DEFAULT;
  if (const auto seconds = read_element_retry(value)) return *seconds;
  log::error("invalid element retry wait, using the default",
             {{"variable", ELEMENT_RETRY_ENV},
              {"value", value},
              {"error", "not a whole number of seconds from 1 to 3600"},
              {"default", std::to_string(ELEMENT_RETRY_DEFAULT.count())}});
  return ELEMENT_RETRY_DEFAULT;
}

}  // namespace orvane::app
