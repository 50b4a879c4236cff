#include "elements/refresh.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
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

milliseconds next_refresh_delay(const RefreshOptions& options, const RefreshOutcome& outcome) {
  if (outcome.ok) return options.interval;
  if (outcome.refused) {
    const milliseconds asked = outcome.retry_after.value_or(std::chrono::seconds(0));
    return std::max(options.interval, asked);
  }
  // 1, 2, 4 ... times the first wait; past 2^20 the cap has long been reached anyway.
  const unsigned doublings = std::min(outcome.failures_in_a_row, 21u) - 1;
  const auto wait = options.retry_first * (std::int64_t{1} << doublings);
  return std::min(wait, options.interval);
}

std::optional<std::filesystem::path> elements_file_from_env() {
  const char* value = std::getenv(std::string(ELEMENTS_FILE_ENV).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::expected<std::vector<core::TleEntry>, std::string> read_elements_file(
    const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", path.string(), ec.message()));
  if (!fs::is_regular_file(st))
    return std::unexpected(fmt::format("{}: not a regular file", path.string()));
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", path.string(), ec.message()));
  if (size > MAX_ELEMENTS_FILE_BYTES)
    return std::unexpected(fmt::format("{}: {} bytes, more than the limit of {} bytes",
                                       path.string(), size, MAX_ELEMENTS_FILE_BYTES));
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(size));
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(size)))
    return std::unexpected(fmt::format("{}: could not be read", path.string()));
  core::ElementRead read = core::read_element_text(decode_utf8_lossy(bytes));
  for (const core::RefusedRecord& r : read.refused) {
    log::warn("element set refused", {{"path", path.string()},
                                      {"index", static_cast<std::uint64_t>(r.index)},
                                      {"name", r.label},
                                      {"reason", r.reason}});
  }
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

using SteadyTime = std::chrono::steady_clock::time_point;

// One group, watched number or file: what it gave the list last and when it is due.
struct Source {
  SourceStatus status;
  std::string group;  // what its element sets are listed as in
  std::string query;  // empty for the file
  std::vector<core::TleEntry> entries;
  SteadyTime next_due{};
  unsigned failures_in_a_row = 0;
  bool refused = false;  // its last attempt was refused
  // The file's size and time when it was last read, so an unchanged file is not read again.
  std::optional<std::pair<std::filesystem::file_time_type, std::uintmax_t>> file_seen;
  std::optional<std::string> error_logged;

  bool from_service() const { return !query.empty(); }
};

std::string source_key(std::string_view kind, std::string_view name) {
  return fmt::format("{}:{}", kind, name);
}

std::vector<std::string> wanted_keys(const ElementSources& wanted) {
  std::vector<std::string> keys;
  for (const auto& g : wanted.groups) keys.push_back(source_key("group", g));
  for (const auto n : wanted.watch) keys.push_back(source_key("watch", std::to_string(n)));
  if (wanted.file) keys.push_back(source_key("file", wanted.file->string()));
  return keys;
}

Source make_source(std::string_view key) {
  Source s;
  const auto colon = key.find(':');
  s.status.kind = std::string(key.substr(0, colon));
  s.status.name = std::string(key.substr(colon + 1));
  if (s.status.kind == "group") {
    s.group = s.status.name;
    s.query = group_query(s.status.name);
  } else if (s.status.kind == "watch") {
    s.group = std::string(WATCH_GROUP);
    s.query = catalog_number_query(std::stoull(s.status.name));
  } else {
    s.group = std::string(FILE_GROUP);
  }
  return s;
}

// The task's own record of every source met in this run, and the ones wanted now.
struct Sources {
  std::map<std::string, Source> known;
  std::vector<std::string> order;

  std::vector<const std::vector<core::TleEntry>*> lists(bool service_only) const {
    std::vector<const std::vector<core::TleEntry>*> out;
    for (const auto& key : order) {
      const Source& s = known.at(key);
      if (!service_only || s.from_service()) out.push_back(&s.entries);
    }
    return out;
  }
};

// A seeded (kept) list is split among the wanted sources it holds, so that each keeps its
// part until its own download replaces it. Entries listed in no group (read from text alone)
// belong to the first group.
bool seed_sources(Sources& sources, const std::vector<core::TleEntry>& seeded,
                  const TleStatus& status, SteadyTime due) {
  bool any = false;
  for (const auto& key : sources.order) {
    Source& s = sources.known.at(key);
    if (!s.from_service()) continue;
    const bool first_group = s.status.kind == "group" && key == sources.order.front();
    for (const core::TleEntry& e : seeded) {
      const bool listed = std::ranges::find(e.groups, s.group) != e.groups.end();
      const bool match = s.status.kind == "watch"
                             ? listed && std::to_string(e.elements.catalog_number) == s.status.name
                             : listed || (first_group && e.groups.empty());
      if (!match) continue;
      core::TleEntry own = e;
      own.groups = {s.group};
      s.entries.push_back(std::move(own));
    }
    if (s.entries.empty()) continue;
    any = true;
    s.next_due = due;
    s.status.count = s.entries.size();
    s.status.last_success_utc = status.downloaded_utc;
  }
  return any;
}

}  // namespace

asio::awaitable<void> run_tle_refresh(TleListHandle list, RefreshOptions options) {
  using Clock = std::chrono::steady_clock;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  Sources sources;
  std::uint64_t sources_version = 0;
  bool first_pass = true;
  bool downloaded_once = false;
  // A refusing service's words are logged once per run of refusals, not every six hours.
  std::optional<std::string> refusal_logged;

  for (;;) {
    const SteadyTime now = Clock::now();
    bool list_changed = false;

    // The user's choice: new sources are due at once; sources dropped keep what they had
    // (and their schedule) in case they come back.
    const std::pair<ElementSources, std::uint64_t> wanted = list->sources();
    if (first_pass || wanted.second != sources_version) {
      sources_version = wanted.second;
      std::vector<std::string> order = wanted_keys(wanted.first);
      for (const auto& key : order) {
        if (!sources.known.contains(key)) {
          Source made = make_source(key);
          made.next_due = now;
          sources.known.emplace(key, std::move(made));
        }
      }
      list_changed = !first_pass && order != sources.order;
      sources.order = std::move(order);
    }
    if (first_pass) {
      first_pass = false;
      std::vector<core::TleEntry> seeded;
      {
        auto guard = co_await list->lock.async_lock_shared();
        seeded = list->entries;
      }
      const SteadyTime due = now + options.first_attempt_after;
      if (!seeded.empty()) seed_sources(sources, seeded, list->status(), due);
    }

    // The local file, when its size or time changed since it was read.
    for (const auto& key : sources.order) {
      Source& s = sources.known.at(key);
      if (s.from_service()) continue;
      const std::filesystem::path path(s.status.name);
      std::error_code ec;
      std::optional<std::pair<std::filesystem::file_time_type, std::uintmax_t>> seen;
      const std::uintmax_t size = std::filesystem::file_size(path, ec);
      if (!ec) {
        const auto time = std::filesystem::last_write_time(path, ec);
        if (!ec) seen.emplace(time, size);
      }
      // Unchanged since it was read (or found unreadable), or still missing: nothing new.
      if (seen && seen == s.file_seen) continue;
      if (!seen && !s.file_seen && s.status.error) continue;
      s.file_seen = seen;
      s.status.last_attempt_utc = std::chrono::system_clock::now();
      auto work = [path](const std::atomic<bool>&) { return read_elements_file(path); };
      using FileResult = std::expected<std::vector<core::TleEntry>, std::string>;
      FileResult read = co_await run_on_own_thread<FileResult>(std::move(work));
      if (read) {
        log::info("element file read", {{"path", path.string()}, {"count", read->size()}});
        s.entries = std::move(*read);
        s.status.count = s.entries.size();
        s.status.error.reset();
        s.status.last_success_utc = s.status.last_attempt_utc;
        s.error_logged.reset();
        list_changed = true;
      } else {
        s.status.error = read.error();
        if (s.error_logged != read.error())
          log::error("element file not read", {{"error", read.error()}});
        s.error_logged = read.error();
      }
    }

    // The sources due now, one request at a time.
    std::vector<std::string> due;
    for (const auto& key : sources.order) {
      const Source& s = sources.known.at(key);
      if (s.from_service() && s.next_due <= now) due.push_back(key);
    }
    bool downloaded = false;
    core::ElementFormat format = core::ElementFormat::omm_json;
    const auto round_started = std::chrono::system_clock::now();
    if (!due.empty()) {
      list->update_status([&](TleStatus& st) {
        st.last_attempt_utc = round_started;
        st.next_attempt_utc = round_started;  // under way
      });
    }
    for (const auto& key : due) {
      Source& s = sources.known.at(key);
      s.status.last_attempt_utc = std::chrono::system_clock::now();
      FetchOptions fetch = options.fetch;  // named locals: see the g++ 12 note
      fetch.query = s.query;
      std::string group = s.group;
      FetchResult result = co_await fetch_group(std::move(fetch), std::move(group));
      RefreshOutcome outcome;
      s.refused = false;
      if (result) {
        outcome.ok = true;
        s.failures_in_a_row = 0;
        if (s.status.kind == "watch") {
          // The number asked for, even should the service add others.
          const std::string& number = s.status.name;
          std::erase_if(result->entries, [&](const core::TleEntry& e) {
            return std::to_string(e.elements.catalog_number) != number;
          });
        }
        s.entries = std::move(result->entries);
        s.status.count = s.entries.size();
        s.status.error.reset();
        s.status.not_found = false;
        s.status.last_success_utc = s.status.last_attempt_utc;
        downloaded = true;
        format = result->format;
        list_changed = true;
        s.next_due = Clock::now() + next_refresh_delay(options, outcome);
        continue;
      }
      const FetchFailure& failure = result.error();
      s.status.error = failure.message;
      s.status.not_found = failure.kind == FetchFailure::Kind::no_data;
      if (failure.kind == FetchFailure::Kind::no_data) {
        // Nothing to retry soon: the service's data changes at most every two hours.
        s.failures_in_a_row = 0;
        s.next_due = Clock::now() + options.interval;
        log::warn("element service has no data",
                  {{"query", s.query}, {"service_text", failure.service_text}});
        continue;
      }
      outcome.refused = failure.kind == FetchFailure::Kind::refused;
      s.refused = outcome.refused;
      outcome.retry_after = failure.retry_after;
      s.failures_in_a_row = outcome.refused ? 0 : s.failures_in_a_row + 1;
      outcome.failures_in_a_row = s.failures_in_a_row;
      const milliseconds delay = next_refresh_delay(options, outcome);
      s.next_due = Clock::now() + delay;
      const double next_in_s = static_cast<double>(delay.count()) / 1000.0;
      if (outcome.refused && refusal_logged != failure.service_text) {
        log::error("TLE fetch failed", {{"error", failure.message},
                                        {"service_text", failure.service_text},
                                        {"next_attempt_in_s", next_in_s}});
        refusal_logged = failure.service_text;
      } else {
        log::error("TLE fetch failed",
                   {{"error", failure.message}, {"next_attempt_in_s", next_in_s}});
      }
      if (outcome.refused) {
        // The service refuses this client, not one query: nobody asks before it allows.
        for (const auto& other : sources.order) {
          Source& o = sources.known.at(other);
          if (o.from_service()) o.next_due = std::max(o.next_due, s.next_due);
        }
        break;
      }
    }
    if (!due.empty()) {
      const bool refused_now = std::ranges::any_of(
          due, [&](const std::string& key) { return sources.known.at(key).refused; });
      if (!refused_now) refusal_logged.reset();
    }

    std::size_t count = 0;
    if (list_changed) {
      std::vector<const std::vector<core::TleEntry>*> all = sources.lists(false);
      std::vector<core::TleEntry> merged = merge_element_lists(all);
      count = merged.size();
      if (downloaded) log::info("TLEs refreshed", {{"count", count}});
      if (downloaded && options.on_downloaded) {
        std::vector<const std::vector<core::TleEntry>*> service = sources.lists(true);
        const std::vector<core::TleEntry> kept = merge_element_lists(service);
        options.on_downloaded(omm_json_text(kept, /*with_groups=*/true));
      }
      co_await replace_tles(list, std::move(merged));
      if (downloaded) downloaded_once = true;
    }

    // The status: the whole list's, then each source's.
    std::optional<SteadyTime> next_due;
    for (const auto& key : sources.order) {
      const Source& s = sources.known.at(key);
      if (s.from_service() && (!next_due || s.next_due < *next_due)) next_due = s.next_due;
    }
    const SteadyTime after = Clock::now();
    list->update_status([&](TleStatus& st) {
      if (list_changed) {
        st.count = count;
        if (downloaded_once) st.source = TleSource::download;
      }
      if (downloaded) {
        st.format = format;
        st.downloaded_utc = round_started;
      }
      if (st.count == 0) st.format.reset();
      if (!due.empty()) {
        st.last_error.reset();
        st.refused = false;
        for (const auto& key : sources.order) {
          const Source& s = sources.known.at(key);
          if (!s.from_service() || !s.status.error || s.status.not_found) continue;
          if (!st.last_error) st.last_error = s.status.error;
          if (s.refused) st.refused = true;
        }
      }
      st.next_attempt_utc =
          next_due ? std::optional(std::chrono::system_clock::now() +
                                   std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                       std::max(*next_due - after, SteadyTime::duration::zero())))
                   : std::nullopt;
      st.sources.clear();
      for (const auto& key : sources.order) st.sources.push_back(sources.known.at(key).status);
    });

    // The catalogue's sizes follow a good download, for the groups the list is made of, when
    // one is due (at most weekly).
    if (downloaded) {
      SatcatOptions satcat = options.satcat;  // a named local: see the g++ 12 note
      satcat.groups = wanted.first.groups;
      co_await refresh_satcat(list->satcat, options.fetch, satcat);
    }

    // Until the next source is due, looking for changes every check_every.
    milliseconds wait = options.check_every;
    if (next_due) {
      const auto until = std::chrono::ceil<milliseconds>(*next_due - Clock::now());
      wait = std::clamp(until, milliseconds(1), options.check_every);
    }
    timer.expires_after(wait);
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
