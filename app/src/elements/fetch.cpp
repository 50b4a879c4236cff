/*
 * Builds element queries, downloads the answer over HTTP with libcurl and turns it into element
 * sets or a typed failure. fetch_group puts the blocking steps into one piece of work for a
 * download thread: download_element_answer runs the transfer, parse_element_answer reads the text,
 * and each entry is then marked with the group. During the transfer on_body and on_progress work
 * on one Transfer owned by the caller, and a callback stops curl through its return value. The
 * base address is checked when it is read from the environment; the download itself joins base and
 * query as they stand.
 */
#include "elements/fetch.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>

#include "elements/download_thread.hpp"
#include "log/log.hpp"
#include "text/ascii.hpp"
#include "text/utf8_lossy.hpp"

namespace orvane::app {
namespace asio = boost::asio;

namespace {

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text::ascii_iequals(text.substr(0, prefix.size()), prefix);
}

// State the two curl callbacks share with download_element_answer. The abort pointer must be set
// before the transfer starts, because on_progress reads through it without a null check.
struct Transfer {
  std::string body;
  std::size_t limit = 0;
  bool over_limit = false;
  const std::atomic<bool>* abort = nullptr;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Compared by subtraction so that no sum can overflow; the body never grows past the limit, so
  // the difference cannot wrap either. With a limit of 10 and 8 bytes held, a piece of 2 is taken
  // and a piece of 3 ends the transfer.
  if (n > t->limit - t->body.size()) {
    t->over_limit = true;
    return 0;  // curl ends the transfer with a write error
  }
  t->body.append(data, n);
  return n;
}

// curl calls this repeatedly while the transfer runs, even when no data arrives. A result of 1
// makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK, so a stalled download can still be
// cancelled.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<const Transfer*>(user);
  return t->abort->load(std::memory_order_relaxed) || download_threads().exiting() ? 1 : 0;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

std::string group_query(std::string_view group) {
  return fmt::format("/NORAD/elements/gp.php?GROUP={}&FORMAT=json", group);
}

std::string catalog_number_query(std::uint64_t number) {
  return fmt::format("/NORAD/elements/gp.php?CATNR={}&FORMAT=json", number);
}

std::expected<std::string, std::string> check_element_service_base(std::string_view text) {
  std::size_t host_at = 0;
  if (starts_with_ci(text, "https://"))
    host_at = 8;
  else if (starts_with_ci(text, "http://"))
    host_at = 7;
  else
    return std::unexpected("must start with http:// or https://");
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and count as
  // control characters.
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
      return std::unexpected("contains white space or a control character");
  }
  std::string base(text);
  while (base.size() > host_at && base.back() == '/') base.pop_back();
  if (base.size() == host_at || base[host_at] == '/') return std::unexpected("has no host");
  // The query path is appended to the base later; after a ? or # it would no longer be taken as a
  // path.
  if (base.find_first_of("?#", host_at) != std::string::npos)
    return std::unexpected("must not carry a query or fragment");
  return base;
}

std::string element_service_base_from_env() {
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

namespace {

FetchFailure network_failure(std::string message) {
  return FetchFailure{.kind = FetchFailure::Kind::network, .message = std::move(message)};
}

// What a refusing service says about itself, fit for one log line: tags dropped, white space
// folded, cut at a length a person reads.
std::string service_words(std::string_view body) {
  constexpr std::size_t max_chars = 300;
  std::string out;
  bool in_tag = false;
  // A gap is only remembered and then written before the next visible character, so runs fold into
  // one space and none starts or ends the text: "<p>Try<br>later</p>" gives "Try later".
  bool space = false;
  for (char c : body) {
    if (c == '<') in_tag = true;
    if (in_tag) {
      if (c == '>') {
        in_tag = false;
        space = true;
      }
      continue;
    }
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
    if (out.size() >= max_chars) {
      out += "...";
      break;
    }
  }
  // Decoded last, because the limit counts bytes and the cut can fall inside a multi-byte
  // character.
  return decode_utf8_lossy(out);
}

}  // namespace

FetchAnswerResult download_element_answer(const FetchOptions& options,
                                          const std::atomic<bool>& abort) {
  download_threads();  // libcurl initialised
  const std::string url = options.base + options.query;
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return std::unexpected(network_failure("could not create an HTTP client"));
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
  // Lets curl refuse a body whose announced length is already too large; on_body counts what
  // really arrives, which also covers answers that announce no length.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // curl leaves progress calls off by default, and without them on_progress would not run and
  // abort would go unseen.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // A stop by on_body reaches this point as a plain write error, so the flag is what tells an
    // oversized body from other failures.
    if (t.over_limit || rc == CURLE_FILESIZE_EXCEEDED)
      return std::unexpected(network_failure(fmt::format(
          "{}: response body exceeds the limit of {} bytes", url, options.max_body_bytes)));
    if (rc == CURLE_ABORTED_BY_CALLBACK && abort.load())
      return std::unexpected(network_failure(fmt::format("{}: download cancelled", url)));
    const std::string detail =
        text::one_line(error_text[0] != '\0' ? error_text : curl_easy_strerror(rc));
    if (rc == CURLE_OPERATION_TIMEDOUT)
      return std::unexpected(
          network_failure(fmt::format("{}: time limit reached: {}", url, detail)));
    return std::unexpected(network_failure(fmt::format("{}: {}", url, detail)));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // An HTTP error status still counts as a completed transfer for curl, so it is sorted out here,
  // with the refusal's body at hand to quote.
  if (status == 403 || status == 429) {
    FetchFailure refused{
        .kind = FetchFailure::Kind::refused,
        .message = fmt::format("{}: HTTP status {}: refused by the service", url, status),
        .service_text = service_words(t.body)};
    // Seconds or an HTTP date, turned into seconds by curl; 0 when absent or unreadable.
    curl_off_t retry_after_s = 0;
    if (curl_easy_getinfo(c, CURLINFO_RETRY_AFTER, &retry_after_s) == CURLE_OK && retry_after_s > 0)
      refused.retry_after = std::chrono::seconds(retry_after_s);
    return std::unexpected(std::move(refused));
  }
  // An error page of the service must not pass for an empty element list.
  if (status < 200 || status > 299)
    return std::unexpected(network_failure(fmt::format("{}: HTTP status {}", url, status)));
  ElementAnswer answer;
  // Counted before the UTF-8 decoding below, which can change the length.
  answer.bytes = t.body.size();
  const char* content_type = nullptr;
  // The string belongs to the curl handle and goes away with it, so the answer takes its own text;
  // curl gives null when the service named no type.
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type)
    answer.content_type = text::one_line(content_type);
  answer.text = decode_utf8_lossy(t.body);
  return answer;
}

// Needs a strict majority: 3 refused of 5 is reported (6 > 5), 2 of 4 is not (4 > 4 fails). With
// no entry kept it returns nothing and leaves that case to the caller's own message. Past the test
// at least one record was refused, so front() has an element.
std::optional<std::string> mostly_refused(const core::ElementRead& read) {
  const std::size_t refused = read.refused.size();
  const std::size_t total = refused + read.entries.size();
  if (read.entries.empty() || refused * 2 <= total) return std::nullopt;
  const core::RefusedRecord& first = read.refused.front();
  return fmt::format("{} of {} element sets refused (the first: {}: {}); the list is kept", refused,
                     total, first.label.empty() ? "no name" : first.label, first.reason);
}

FetchResult parse_element_answer(const ElementAnswer& answer) {
  core::ElementRead read = core::read_element_records(answer.text, answer.received);
  for (const core::RefusedRecord& r : read.refused) {
    log::warn(
        "element set refused",
        {{"index", static_cast<std::uint64_t>(r.index)}, {"name", r.label}, {"reason", r.reason}});
  }
  if (auto why = mostly_refused(read)) return std::unexpected(network_failure(std::move(*why)));
  if (read.entries.empty()) {
    const std::string why = read.error ? "; " + *read.error : std::string();
    // The service's own answer to a query it has nothing for, as opposed to a page that is
    // not the service at all.
    const std::string words = service_words(answer.text.substr(0, 400));
    // These openings decide between no_data and network, and so how the next attempt is planned.
    // They are compared after tags are dropped and white space folded, so simple markup around the
    // words does not hide them.
    if (words.starts_with("No GP data found") || words.starts_with("Invalid query")) {
      return std::unexpected(FetchFailure{
          .kind = FetchFailure::Kind::no_data,
          .message = fmt::format(
              "no element sets in the answer ({} bytes, {}): {}", answer.bytes,
              answer.content_type.empty() ? "no content type" : answer.content_type, words),
          .service_text = words});
    }
    return std::unexpected(network_failure(
        fmt::format("no element sets in the answer ({} bytes, {}{})", answer.bytes,
                    answer.content_type.empty() ? "no content type" : answer.content_type, why)));
  }
  return FetchedElements{std::move(read.entries), read.format, read.refused.size()};
}

// Parsing a large answer takes a while too, so it stays off the runtime's workers as well.
asio::awaitable<FetchResult> fetch_group(FetchOptions options, std::string group) {
  // The work owns its options and group because it runs on another thread; only abort is reached
  // by reference.
  auto work = [options = std::move(options),
               group = std::move(group)](const std::atomic<bool>& abort) -> FetchResult {
    FetchAnswerResult answer = download_element_answer(options, abort);
    if (!answer) return std::unexpected(std::move(answer.error()));
    FetchResult entries = parse_element_answer(*answer);
    if (entries) {
      for (core::TleEntry& e : entries->entries) e.groups = {group};
    }
    return entries;
  };
  FetchResult result = co_await run_on_own_thread<FetchResult>(std::move(work));
  co_return result;
}

}  // namespace orvane::app
