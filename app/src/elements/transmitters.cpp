/*
 * Turns the service's JSON records into transmitters grouped by catalogue number, writes and reads
 * the form kept between runs, and runs the loop that refreshes the shared table. A refresh passes
 * the wanted and due checks, downloads on another thread, parses, then swaps a new table into the
 * cell, so readers holding the old one are undisturbed. Kept text goes back through the same
 * record parser as a download. Timing rests on two instants in the table: a success sets both to
 * the same value, a failure moves only the time of asking.
 */
#include "elements/transmitters.hpp"

#include <fmt/format.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "elements/download_thread.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "text/utf8_lossy.hpp"

namespace orvane::app {
namespace asio = boost::asio;

namespace {

using Json = nlohmann::json;

constexpr std::int64_t max_hz = 300'000'000'000;

// A frequency field: null or absent is none; a whole positive number of hertz up to 300 GHz is
// taken; anything else makes the record unusable.
std::optional<std::optional<std::int64_t>> hz_of(const Json& record, const char* key) {
  // The outer optional is empty for an unusable field, the inner one for a missing frequency, so
  // the returns below spell out the inner type.
  const auto it = record.find(key);
  if (it == record.end() || it->is_null()) return std::optional<std::int64_t>();
  double d = 0.0;
  if (it->is_number_integer()) {
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(max_hz))
      return std::nullopt;
    const auto n = it->get<std::int64_t>();
    if (n < 1 || n > max_hz) return std::nullopt;
    return std::optional<std::int64_t>(n);
  }
  if (!it->is_number_float()) return std::nullopt;
  d = it->get<double>();
  // A float passes only when it is whole: 145800000.0 is taken, 145800000.5 is not. The range
  // check must come before the cast, which is undefined for values that do not fit.
  if (!std::isfinite(d) || std::trunc(d) != d || d < 1 || d > static_cast<double>(max_hz))
    return std::nullopt;
  return std::optional<std::int64_t>(static_cast<std::int64_t>(d));
}

// Text fields come from elsewhere and are shown on the page: repaired, one line, bounded.
std::string text_of(const Json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return {};
  std::string text = decode_utf8_lossy(it->get_ref<const std::string&>());
  // Bytes of multi-byte characters are 0x80 and above; without the unsigned cast a signed char
  // would make them negative and they would be blanked as control characters.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  // The limit counts bytes and can split a multi-byte character, so the text is decoded a second
  // time to repair its end.
  if (text.size() > 200) text.resize(200);
  return decode_utf8_lossy(text);
}

// Every record returned has norad_id set to 1 or more; the code that groups records by number
// relies on this when it dereferences the optional.
std::optional<Transmitter> transmitter_of(const Json& record) {
  Transmitter t;
  t.uuid = text_of(record, "uuid");
  if (t.uuid.empty()) return std::nullopt;
  const auto number = record.find("norad_cat_id");
  if (number == record.end() || !number->is_number_integer() || number->get<std::int64_t>() < 1)
    return std::nullopt;
  t.norad_id = number->get<std::uint64_t>();
  const auto dl = hz_of(record, "downlink_low");
  const auto dh = hz_of(record, "downlink_high");
  const auto ul = hz_of(record, "uplink_low");
  const auto uh = hz_of(record, "uplink_high");
  if (!dl || !dh || !ul || !uh) return std::nullopt;
  t.link = core::RadioLink{*dl, *dh, *ul, *uh, false};
  if (const auto invert = record.find("invert"); invert != record.end() && invert->is_boolean())
    t.link.invert = invert->get<bool>();
  if (const auto alive = record.find("alive"); alive != record.end() && alive->is_boolean())
    t.alive = alive->get<bool>();
  t.description = text_of(record, "description");
  t.mode = text_of(record, "mode");
  t.type = text_of(record, "type");
  t.status = text_of(record, "status");
  return t;
}

std::int64_t unix_s(TransmitterClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

std::expected<std::vector<Transmitter>, std::string> parse_transmitter_records(
    std::string_view text) {
  const Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::unexpected("not JSON");
  if (!doc.is_array()) return std::unexpected("not an array of records");
  std::vector<Transmitter> out;
  std::size_t skipped = 0;
  for (const Json& record : doc) {
    // One element that is not an object fails the whole answer, while an object with unusable
    // fields is only counted and left out. An empty array is a success with no records.
    if (!record.is_object()) return std::unexpected("a record that is not an object");
    if (auto t = transmitter_of(record))
      out.push_back(std::move(*t));
    else
      ++skipped;
  }
  if (skipped > 0)
    log::warn("transmitter records skipped", {{"count", static_cast<std::uint64_t>(skipped)},
                                              {"of", static_cast<std::uint64_t>(doc.size())}});
  return out;
}

// Uses the field names transmitter_of reads, so the text can be parsed back. The time of asking is
// not written: after a reload a failed attempt is forgotten and the wait counts from the last
// answer.
std::string transmitter_table_json(const TransmitterTable& table) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.key("answered");
  if (table.answered)
    w.value(unix_s(*table.answered));
  else
    w.null();
  w.key("transmitters").begin_array();
  // By catalogue number, so a kept file reads the same from one run to the next.
  std::vector<std::uint64_t> numbers;
  for (const auto& [n, list] : table.by_norad_id) numbers.push_back(n);
  std::ranges::sort(numbers);
  for (const auto n : numbers) {
    for (const Transmitter& t : table.by_norad_id.at(n)) {
      w.begin_object()
          .member("uuid", t.uuid)
          .member("description", t.description)
          .member("alive", t.alive)
          .member("type", t.type)
          .member("uplink_low", t.link.uplink_low_hz)
          .member("uplink_high", t.link.uplink_high_hz)
          .member("downlink_low", t.link.downlink_low_hz)
          .member("downlink_high", t.link.downlink_high_hz)
          .member("mode", t.mode)
          .member("invert", t.link.invert)
          .member("norad_cat_id", n)
          .member("status", t.status)
          .end_object();
    }
  }
  w.end_array().end_object();
  return out;
}

std::expected<TransmitterTable, std::string> parse_transmitter_table(std::string_view text) {
  const Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::unexpected("not a JSON object");
  const auto answered = doc.find("answered");
  const auto list = doc.find("transmitters");
  if (answered == doc.end() || list == doc.end() || !list->is_array())
    return std::unexpected("not a kept transmitter list");
  TransmitterTable table;
  if (answered->is_number_integer()) {
    table.answered =
        TransmitterClock::time_point(std::chrono::seconds(answered->get<std::int64_t>()));
    // Equal times make transmitters_due treat the reloaded list as a success; with a null
    // "answered" both stay empty and the list is due at once.
    table.asked = table.answered;
  } else if (!answered->is_null()) {
    return std::unexpected("\"answered\" is not whole seconds");
  }
  auto records = parse_transmitter_records(list->dump());
  if (!records) return std::unexpected(records.error());
  for (Transmitter& t : *records) table.by_norad_id[*t.norad_id].push_back(std::move(t));
  return table;
}

std::string transmitter_service_base_from_env() {
  const char* value = std::getenv(std::string(TRANSMITTER_SERVICE_ENV).c_str());
  if (value == nullptr || *value == '\0') return std::string(TRANSMITTER_SERVICE_BASE);
  auto checked = check_element_service_base(value);
  if (!checked) {
    log::error("invalid transmitter service base, using the default",
               {{"variable", TRANSMITTER_SERVICE_ENV},
                {"value", value},
                {"error", checked.error()},
                {"default", TRANSMITTER_SERVICE_BASE}});
    return std::string(TRANSMITTER_SERVICE_BASE);
  }
  return *checked;
}

bool transmitters_due(const TransmitterTable& table, const TransmitterOptions& options,
                      TransmitterClock::time_point now) {
  if (!table.asked) return true;
  // A success stores one instant in both fields, a failure advances only asked. With the default
  // waits, a list asked and answered on day 0 is due on day 7; if that attempt fails, answered is
  // older than asked and the next is due on day 8.
  const bool last_ok = table.answered && *table.answered >= *table.asked;
  const auto wait = last_ok ? options.interval : options.retry_after;
  return *table.asked > now || now - *table.asked >= wait;
}

asio::awaitable<void> refresh_transmitters(TransmitterCell& cell, FetchOptions fetch,
                                           const TransmitterOptions& options) {
  const auto started = TransmitterClock::now();
  if (!options.wanted || !options.wanted()) co_return;
  if (!transmitters_due(*cell.table(), options, started)) co_return;
  fetch.base = options.base;
  fetch.query = std::string(TRANSMITTER_QUERY);
  auto work = [fetch](const std::atomic<bool>& abort) -> FetchAnswerResult {
    return download_element_answer(fetch, abort);
  };
  FetchAnswerResult answer = co_await run_on_own_thread<FetchAnswerResult>(std::move(work));
  std::expected<std::vector<Transmitter>, std::string> records =
      answer ? parse_transmitter_records(answer->text) : std::unexpected(answer.error().message);
  if (answer && !records)
    records = std::unexpected(fmt::format("{}{}: {} ({} bytes)", fetch.base, TRANSMITTER_QUERY,
                                          records.error(), answer->bytes));
  // Published tables are const and shared, so changes go into a copy. After a failure it keeps the
  // old records and only the time of asking is new; without storing that, the loop would ask again
  // at its next check.
  auto next = std::make_shared<TransmitterTable>(*cell.table());
  next->asked = started;
  if (!records) {
    log::warn("transmitters failed", {{"error", records.error()}});
    cell.set_table(std::move(next));
    cell.set_error(records.error());
    co_return;
  }
  next->by_norad_id.clear();
  for (Transmitter& t : *records) next->by_norad_id[*t.norad_id].push_back(std::move(t));
  next->answered = started;
  log::info("transmitters read", {{"count", static_cast<std::uint64_t>(records->size())}});
  cell.set_table(next);
  cell.set_error(std::nullopt);
  if (!options.keep) co_return;
  // The text is built here and moved into the work, so the callback runs on the other thread
  // without touching the table, and a slow one does not hold up this executor.
  auto keep = [keep = options.keep, text = transmitter_table_json(*next)](
                  const std::atomic<bool>&) -> std::expected<void, std::string> {
    keep(text);
    return {};
  };
  std::expected<void, std::string> kept =
      co_await run_on_own_thread<std::expected<void, std::string>>(std::move(keep));
  if (!kept) log::warn("transmitters not kept", {{"error", kept.error()}});
}

asio::awaitable<void> run_transmitter_refresh(std::shared_ptr<TransmitterCell> cell,
                                              FetchOptions fetch, TransmitterOptions options) {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  // The cell and options live in this coroutine's frame, so the references handed to each refresh
  // stay valid while it is suspended. The timer is set only after a refresh finishes, so rounds of
  // this loop do not overlap and a slow download lengthens the gap.
  for (;;) {
    co_await refresh_transmitters(*cell, fetch, options);
    timer.expires_after(TRANSMITTER_CHECK_EVERY);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace orvane::app
