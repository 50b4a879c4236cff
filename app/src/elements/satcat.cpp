/*
 * Reads radar cross-sections out of the service's JSON answers, merges them into a shared table,
 * and turns that table into text that can be kept and read back. refresh_satcat drives the work:
 * it picks the groups due, downloads them one by one on another thread, parses each answer and
 * publishes a fresh copy of the table after each group. The asked and answered times in that
 * table, set against the two waits in the options, decide when a group comes up again. In an
 * answer, an unusable size becomes unknown and a record without a number is skipped, while a text
 * of another shape is refused as a whole.
 */
#include "elements/satcat.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "elements/download_thread.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"

namespace orvane::app {
namespace asio = boost::asio;

namespace {

using Json = nlohmann::json;

// Both 25544 and "25544" give 25544. Nothing comes of -5, 25544.0, an empty text, "25544 " with
// its trailing blank, or digits that overflow 64 bits, since the text must be consumed to its end.
std::optional<std::uint64_t> catalog_number_of(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // The reader stores non-negative whole numbers as unsigned, so this is for values held as
  // signed; the check keeps a negative one from wrapping into a huge number.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  if (v.is_string()) {
    const auto& text = v.get_ref<const std::string&>();
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return n;
  }
  return std::nullopt;
}

std::optional<double> size_of(const Json& v) {
  double x = 0.0;
  if (v.is_number()) {
    x = v.get<double>();
  } else if (v.is_string()) {
    const auto& text = v.get_ref<const std::string&>();
    // from_chars also accepts "nan" and "inf". A NaN would slip through both range comparisons
    // below, so finiteness has to be tested as well.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Outside these no object is tracked as one satellite; the magnitude estimated from such a
  // size would be nonsense (1e300 m^2 gave -743).
  if (!std::isfinite(x) || x <= MIN_RCS_M2 || x >= MAX_RCS_M2) return std::nullopt;
  return x;
}

// The top-level values of a JSON array as texts, cut without reading them (strings and nesting
// followed), so that one value the reader refuses (a number past a double's range) costs its
// record only. None when the text is not one array.
std::optional<std::vector<std::string_view>> array_values(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t i = 0;
  while (i < text.size() && blank(text[i])) ++i;
  if (i == text.size() || text[i] != '[') return std::nullopt;
  ++i;
  std::vector<std::string_view> values;
  std::size_t start = i;
  // Counts the brackets open inside the current value: only a comma or a closing bracket at depth
  // 0 ends it. The kinds of brackets are not matched against each other, because each piece still
  // goes through the JSON reader, which refuses a mismatch.
  int depth = 0;
  bool in_string = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    } else if (depth == 0 && (c == ',' || c == ']')) {
      std::string_view value = text.substr(start, i - start);
      while (!value.empty() && blank(value.front())) value.remove_prefix(1);
      // "[]" gives no values, while "[1,]" gives "1" and an empty text; the empty one later fails
      // to parse and is counted as skipped.
      if (!value.empty() || c == ',' || !values.empty()) values.push_back(value);
      start = i + 1;
      if (c == ']') break;
    } else if (c == '}') {
      return std::nullopt;
    }
  }
  if (i == text.size()) return std::nullopt;  // unterminated
  for (++i; i < text.size(); ++i) {
    if (!blank(text[i])) return std::nullopt;
  }
  return values;
}

std::int64_t unix_s(SatcatClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

std::expected<RcsByNumber, std::string> parse_satcat_records(std::string_view text) {
  // With exceptions off, a text that does not parse comes back as a discarded value instead of
  // throwing, and a single out-of-range number is enough for that.
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    // One record at a time: a record that does not read is skipped, the others kept.
    const auto values = array_values(text);
    if (!values) return std::unexpected("not JSON");
    doc = Json::array();
    std::size_t skipped = 0;
    for (const std::string_view value : *values) {
      Json record = Json::parse(value, nullptr, false);
      if (record.is_discarded())
        ++skipped;
      else
        doc.push_back(std::move(record));
    }
    log::warn("satellite catalogue records skipped",
              {{"count", static_cast<std::uint64_t>(skipped)},
               {"of", static_cast<std::uint64_t>(values->size())},
               {"reason", "not JSON"}});
  }
  if (!doc.is_array()) return std::unexpected("not an array of records");
  RcsByNumber out;
  for (const Json& record : doc) {
    if (!record.is_object()) return std::unexpected("a record that is not an object");
    const auto number = record.find("NORAD_CAT_ID");
    if (number == record.end()) continue;
    const auto n = catalog_number_of(*number);
    if (!n) continue;
    const auto rcs = record.find("RCS");
    // A number listed twice takes the size of its last record, even if that one is unknown. A
    // record without RCS still makes an entry, with no size.
    out[*n] = rcs == record.end() ? std::nullopt : size_of(*rcs);
  }
  return out;
}

// Writes the answered times but not the asked ones, so a failed attempt is not remembered in the
// kept text.
std::string satcat_table_json(const SatcatTable& table) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.key("answered").begin_object();
  for (const auto& [group, when] : table.answered) w.member(group, unix_s(when));
  w.end_object();
  // Sorted, so a kept file reads the same from one run to the next.
  std::map<std::uint64_t, std::optional<double>> sorted(table.rcs_m2.begin(), table.rcs_m2.end());
  w.key("rcs").begin_object();
  for (const auto& [number, rcs] : sorted) w.member(std::to_string(number), rcs);
  w.end_object();
  w.end_object();
  return out;
}

// Stricter than the reader of answers: one bad key or time refuses the whole table. A size out of
// range, however, only becomes unknown.
std::expected<SatcatTable, std::string> parse_satcat_table(std::string_view text) {
  const Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::unexpected("not a JSON object");
  const auto answered = doc.find("answered");
  const auto rcs = doc.find("rcs");
  if (answered == doc.end() || !answered->is_object() || rcs == doc.end() || !rcs->is_object())
    return std::unexpected("not a kept satellite catalogue");
  SatcatTable table;
  for (const auto& [group, when] : answered->items()) {
    if (!when.is_number_integer()) return std::unexpected("a group's time is not whole seconds");
    table.answered[group] = SatcatClock::time_point(std::chrono::seconds(when.get<std::int64_t>()));
    // The kept text has no asked times, so the last answer stands in for the last request. Without
    // this the group would look never asked and be due at once after every restart.
    table.asked[group] = table.answered[group];
  }
  for (const auto& [key, value] : rcs->items()) {
    // Wrapping the key as a JSON string sends it through the digits-as-text branch, so keys follow
    // the same rules as numbers in an answer.
    const auto n = catalog_number_of(Json(key));
    if (!n) return std::unexpected("a key that is not a catalogue number");
    table.rcs_m2[*n] = size_of(value);
  }
  return table;
}

std::vector<std::string> satcat_groups_due(const SatcatTable& table, const SatcatOptions& options,
                                           SatcatClock::time_point now) {
  std::vector<std::string> due;
  for (const std::string& group : options.groups) {
    const auto asked = table.asked.find(group);
    if (asked == table.asked.end()) {
      due.push_back(group);
      continue;
    }
    const auto answered = table.answered.find(group);
    // A success stamps both times alike, a failure only moves asked on. With the default waits, a
    // group answered on day 0 is due on day 7; if that request fails, asked is day 7 and answered
    // still day 0, so it is due again on day 8.
    const bool last_ok = answered != table.answered.end() && answered->second >= asked->second;
    const auto wait = last_ok ? options.interval : options.retry_after;
    // A time in the future (a clock set back) counts as long ago.
    if (asked->second > now || now - asked->second >= wait) due.push_back(group);
  }
  return due;
}

FetchAnswerResult download_satcat_answer(const FetchOptions& options, std::string_view group,
                                         const std::atomic<bool>& abort) {
  // The same client and rules as the element download; only the path differs. Groups come
  // from the fixed list the settings accept, so they need no escaping.
  FetchOptions satcat = options;
  // Replaces the query in a copy, leaving the caller's options as they were for the element
  // download.
  satcat.query = fmt::format("{}?GROUP={}&FORMAT=json", SATCAT_PATH, group);
  return download_element_answer(satcat, abort);
}

// The arguments are references held across suspensions, so the cell and both option objects must
// outlive the coroutine.
asio::awaitable<void> refresh_satcat(SatcatCell& cell, const FetchOptions& fetch,
                                     const SatcatOptions& options) {
  // One time for the whole round, used for both asked and answered, so that a success compares as
  // not older than its request.
  const auto started = SatcatClock::now();
  const std::vector<std::string> due = satcat_groups_due(*cell.table(), options, started);
  if (due.empty()) co_return;
  std::optional<std::string> first_error;
  bool changed = false;
  for (const std::string& group : due) {
    // Captures copies, so the download thread holds no reference to this coroutine's arguments or
    // loop variable.
    auto work = [fetch, group](const std::atomic<bool>& abort) -> FetchAnswerResult {
      return download_satcat_answer(fetch, group, abort);
    };
    FetchAnswerResult answer = co_await run_on_own_thread<FetchAnswerResult>(std::move(work));
    std::expected<RcsByNumber, std::string> records =
        answer ? parse_satcat_records(answer->text) : std::unexpected(answer.error().message);
    if (answer && !records) {
      records = std::unexpected(fmt::format("{}{}?GROUP={}: {} ({} bytes)", fetch.base, SATCAT_PATH,
                                            group, records.error(), answer->bytes));
    }
    // A new table each time: readers keep theirs for as long as they look at it.
    auto next = std::make_shared<SatcatTable>(*cell.table());
    // Set before the outcome is looked at: a failed group must count as asked too, or it would be
    // due again in the next round.
    next->asked[group] = started;
    if (records) {
      // Numbers missing from this answer keep their earlier size, but a listed number without a
      // usable size overwrites a known one with unknown.
      for (auto& [number, rcs] : *records) next->rcs_m2[number] = rcs;
      next->answered[group] = started;
      changed = true;
      log::info("satellite catalogue read",
                {{"group", group}, {"count", static_cast<std::uint64_t>(records->size())}});
    } else {
      log::warn("satellite catalogue failed", {{"group", group}, {"error", records.error()}});
      if (!first_error) first_error = records.error();
    }
    // Published after a failure as well, since the new asked time has to reach the cell.
    cell.set_table(std::move(next));
  }
  // Reached only when some group was due; with no failure in the round this clears an earlier
  // error.
  cell.set_error(first_error);
  if (!changed || !options.keep) co_return;
  // Written (and synced) on a download thread, like the element sets: never on the runtime's.
  auto keep = [keep = options.keep, text = satcat_table_json(*cell.table())](
                  const std::atomic<bool>&) -> std::expected<void, std::string> {
    keep(text);
    return {};
  };
  std::expected<void, std::string> kept =
      co_await run_on_own_thread<std::expected<void, std::string>>(std::move(keep));
  // A failure to keep the text is only logged: the table in the cell stays in use and the cell's
  // error is left alone.
  if (!kept) log::warn("satellite catalogue not kept", {{"error", kept.error()}});
}

}  // namespace orvane::app
