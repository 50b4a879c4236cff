// The sky endpoints and the event stream through the real server, in-process.

#include <algorithm>
#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "fixture_element_service.hpp"
#include "sky/snapshot.hpp"
#include "test_backend.hpp"

namespace orvane::app::testing {
namespace {

using namespace std::chrono;
using http::field;

// A client of the event stream that reads only when told to, so a test can make it slow.
class StreamClient {
 public:
  // One piece of the stream between blank lines. A piece that is neither a sky event nor a
  // keep-alive still gets an entry with both flags false, so an index into messages() counts
  // whatever the server sent, in order.
  struct Message {
    std::string text;         // without the blank line; empty when not kept
    bool sky = false;         // "event: sky"
    bool keep_alive = false;  // ":"
    std::string timestamp;    // the sky event's timestamp_utc
  };

  // `keep_text`: keep every message's text (off for clients that take in megabytes).
  explicit StreamClient(unsigned short port, int receive_buffer_bytes = 0, bool keep_text = true)
      : socket_(io_), keep_text_(keep_text) {
    // The socket is opened by hand because the receive buffer has to be set before connect(): TCP
    // settles its window scaling in the handshake, and a size set later may not hold the sender
    // back as intended.
    socket_.open(tcp::v4());
    if (receive_buffer_bytes > 0)
      socket_.set_option(net::socket_base::receive_buffer_size(receive_buffer_bytes));
    socket_.connect(tcp::endpoint(net::ip::address_v4::loopback(), port));
    http::request<http::empty_body> req{http::verb::get, "/api/v1/sky/stream", 11};
    req.set(field::host, "127.0.0.1:" + std::to_string(port));
    http::write(socket_, req);
    // Beast's response parser has a default body limit. The event stream has no end and some tests
    // take in many megabytes, so the limit is lifted.
    parser_.body_limit(std::numeric_limits<std::uint64_t>::max());
    // The parser keeps a reference to this callback, not a copy, which is why it is a member and
    // not a lambda written here.
    parser_.on_chunk_body(on_chunk_);
    // Only the header is read. Body bytes that came along with it stay in buffer_ and are parsed
    // by the first read_until(), so messages() is empty right after construction.
    http::read_header(socket_, buffer_, parser_);
  }

  const http::response_header<>& head() const { return parser_.get().base(); }

  // Reads until `done()` holds or the time is up; false on time-out or when the stream ends.
  // A time-out leaves the connection as it was.
  bool read_until(const std::function<bool()>& done, steady_clock::duration limit) {
    const auto deadline = steady_clock::now() + limit;
    while (!done()) {
      // The time left is worked out again for each read, so `limit` bounds the whole call and not
      // the gap between two chunks.
      const auto left = deadline - steady_clock::now();
      if (left <= 0s) return false;
      // Still empty after run_for() means that the read has not completed, which is how a time-out
      // is told from an error.
      std::optional<beast::error_code> ec;
      http::async_read_some(socket_, buffer_, parser_,
                            [&](beast::error_code e, std::size_t) { ec = e; });
      // An io_context that ran out of work stays stopped, and run_for() would return at once
      // without this restart.
      io_.restart();
      io_.run_for(left);
      if (!ec) {
        // The pending read holds references to `ec` and to the parser. It is cancelled and its
        // handler run to the end before returning, or the handler would later write to a local
        // variable that is gone.
        socket_.cancel();
        io_.restart();
        io_.run();
        // Data may have been taken in just before the cancel, so the condition gets a last look.
        if (done()) return true;
        return false;
      }
      if (*ec) return false;
    }
    return true;
  }

  const std::vector<Message>& messages() const { return messages_; }
  std::size_t sky_count() const {
    return std::count_if(messages_.begin(), messages_.end(),
                         [](const Message& m) { return m.sky; });
  }
  std::size_t keep_alive_count() const {
    return std::count_if(messages_.begin(), messages_.end(),
                         [](const Message& m) { return m.keep_alive; });
  }
  // In order of arrival. A sky event in which no timestamp was found gives an empty string, so the
  // size equals sky_count().
  std::vector<std::string> timestamps() const {
    std::vector<std::string> out;
    for (const auto& m : messages_) {
      if (m.sky) out.push_back(m.timestamp);
    }
    return out;
  }
  const std::string& received() const { return received_; }  // everything, when keep_text

  // `n` is the total since the connection was made, not a number of further events; a caller who
  // wants five more passes sky_count() + 5.
  bool wait_for_events(std::size_t n, steady_clock::duration limit) {
    return read_until([&] { return sky_count() >= n; }, limit);
  }

 private:
  // Chunks need not match messages. If "event: sky\nda" arrives first and "ta: {}\n\n:\n\n" next,
  // the first call only stores its bytes in pending_ and the second yields a sky event and a
  // keep-alive.
  void take(std::string_view data) {
    if (keep_text_) received_.append(data);
    pending_.append(data);
    std::size_t start = 0;
    for (auto end = pending_.find("\n\n"); end != std::string::npos;
         end = pending_.find("\n\n", start)) {
      Message m;
      // A view into pending_, valid because pending_ is not changed until the loop is over.
      const std::string_view text(pending_.data() + start, end - start);
      m.sky = text.starts_with("event: sky\ndata: ");
      m.keep_alive = text == ":";
      if (m.sky) {
        // Found by text search instead of parsing, which keeps megabyte snapshots cheap to take
        // in. It relies on compact JSON, with no space after the colon.
        constexpr std::string_view key = "\"timestamp_utc\":\"";
        const auto at = text.find(key);
        if (at != std::string_view::npos) {
          const auto from = at + key.size();
          m.timestamp = std::string(text.substr(from, text.find('"', from) - from));
        }
      }
      if (keep_text_) m.text = std::string(text);
      messages_.push_back(std::move(m));
      start = end + 2;
    }
    // Finished messages are removed in one go, leaving the unfinished tail for the next chunk.
    pending_.erase(0, start);
  }

  net::io_context io_;
  tcp::socket socket_;
  bool keep_text_;
  beast::flat_buffer buffer_;
  http::response_parser<http::empty_body> parser_;
  std::string received_;
  std::string pending_;
  std::vector<Message> messages_;
  // Returning the full size tells the parser that the chunk is used up. The lambda holds `this`,
  // so the client has to stay where it was built.
  std::function<std::size_t(std::uint64_t, std::string_view, beast::error_code&)> on_chunk_ =
      [this](std::uint64_t, std::string_view data, beast::error_code&) {
        take(data);
        return data.size();
      };
};

// Gives the keys in document order, each followed by a space: {"a":{"b":1},"c":[2]} becomes "a c
// ". Parsing with nlohmann::json would not do, since its default object sorts the keys and the
// order is what the tests check.
std::string top_level_keys(std::string_view json_text) {
  // The document is compact JSON; its top-level keys are the strings right after '{' or ','
  // at depth 1.
  std::string keys;
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < json_text.size(); ++i) {
    const char c = json_text[i];
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      // A string value at depth 1 follows ':' and is passed over. At i == 0 the depth is 0, so
      // json_text[i - 1] is not reached.
      if (depth == 1 && (json_text[i - 1] == '{' || json_text[i - 1] == ',')) {
        const auto end = json_text.find('"', i + 1);
        keys += std::string(json_text.substr(i + 1, end - i - 1)) + " ";
      }
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return keys;
}

// Enough stars that a snapshot is about a megabyte on the wire.
std::vector<core::Star> many_stars(int n) {
  // Every fifth star is named, starting with i = 0, so both named and nameless stars occur. The
  // steps of 7.3 and 3.1 degrees wrap at 360 and 178, which spreads the stars widely and keeps the
  // second angle from -89 up to below 89.
  std::vector<core::Star> stars;
  for (int i = 0; i < n; ++i) {
    stars.push_back(
        {i + 1, i % 5 == 0 ? std::optional<std::string>("Star " + std::to_string(i)) : std::nullopt,
         std::fmod(i * 7.3, 360.0), -89.0 + std::fmod(i * 3.1, 178.0), 6.0});
  }
  return stars;
}

// A running server together with a copy of its AppState, through which a test can publish
// snapshots itself. The holder is shared with the on_state callback, so it lives as long as either
// of them needs it.
struct Backend {
  std::shared_ptr<std::optional<AppState>> state = std::make_shared<std::optional<AppState>>();
  std::unique_ptr<TestBackend> server;

  // The state's parts run on the backend's runtime (the tracker's strand among them): this copy
  // goes before the runtime does, as every copy of the program's own does.
  ~Backend() { state->reset(); }

  explicit Backend(BackendOptions options) {
    // Set before the TestBackend is built, since the options are moved into it. publish() and the
    // tests using it depend on this callback having filled the holder.
    options.on_state = [s = state](const AppState& st) { *s = st; };
    server = std::make_unique<TestBackend>(std::move(options));
  }
  // Sends a snapshot with empty lists and the given timestamp. It dereferences the held state, so
  // the server must have delivered it already.
  void publish(std::uint64_t tle_count, std::string timestamp) {
    core::SkyState sky;
    sky.observer = core::default_observer();
    sky.timestamp_utc = std::move(timestamp);
    sky.tle_count = tle_count;
    (*state)->sky_tx.publish(publish_form(std::move(sky)));
  }
};

// For tests that decide themselves when a snapshot appears: with the publisher off, publish() is
// their source of snapshots.
BackendOptions manual_cell(milliseconds keep_alive = STREAM_KEEP_ALIVE) {
  BackendOptions o;
  o.start_sky_publisher = false;
  o.stars = std::vector<core::Star>{};
  o.stream_keep_alive = keep_alive;
  return o;
}

// For tests that need the real publisher, with one snapshot per `period`.
BackendOptions publishing(milliseconds period, std::vector<core::Star> stars = {}) {
  BackendOptions o;
  o.stars = std::move(stars);
  o.sky.period = period;
  return o;
}

// Asks up to 200 times, 10 ms apart, so it gives up after two seconds plus the time of the
// requests.
bool wait_for_first_snapshot(const TestBackend& server) {
  for (int i = 0; i < 200; ++i) {
    if (server.get("/api/v1/sky").status == 200) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(SkyEndpoints, ServiceUnavailableBeforeTheFirstSnapshotThenTheSameBytesOnEveryPath) {
  Backend b(manual_cell());
  for (const char* path : {"/api/v1/sky", "/api/v1/sky/celestials", "/api/v1/sky/satellites"}) {
    const Reply r = b.server->get(path);
    EXPECT_EQ(r.status, 503u) << path;
    EXPECT_TRUE(r.body.empty()) << path;
  }
  b.publish(3, "2025-01-02T03:04:05+00:00");
  const Reply sky = b.server->get("/api/v1/sky");
  EXPECT_EQ(sky.status, 200u);
  EXPECT_EQ(sky.header(field::content_type), "application/json");
  // The whole body is compared, so this pins the sorted key order of GET as well as the number
  // format. The stream writes the same content in another order.
  EXPECT_EQ(
      sky.body,
      R"j({"celestials":[],"observer":{"elevation_m":320.0,"latitude_deg":33.749,"longitude_deg":-84.388,)j"
      R"j("name":"Atlanta, GA"},"satellites":[],"stars":[],"timestamp_utc":"2025-01-02T03:04:05+00:00",)j"
      R"j("tle_count":3})j");
  for (const char* path : {"/api/v1/sky/celestials", "/api/v1/sky/satellites"}) {
    EXPECT_EQ(b.server->get(path).body, sky.body) << path;
  }
}

TEST(SkyStream, ClientBeforeTheFirstSnapshotWaitsThenGetsItAtOnce) {
  Backend b(manual_cell());
  StreamClient client(b.server->port());
  EXPECT_EQ(client.head().result_int(), 200u);
  EXPECT_EQ(client.head()[field::content_type], "text/event-stream");
  EXPECT_EQ(client.head()[field::cache_control], "no-cache");
  // A time-out is the expected result here: the connection stays open without an event.
  // read_until() leaves it usable, so the same client can receive the snapshot published below.
  EXPECT_FALSE(client.wait_for_events(1, 300ms));
  EXPECT_TRUE(client.received().empty());
  const auto published_at = steady_clock::now();
  b.publish(1, "2025-01-02T03:04:05+00:00");
  ASSERT_TRUE(client.wait_for_events(1, 5s));
  EXPECT_LT(steady_clock::now() - published_at, 1s);
  // Compared byte for byte: the event name, a single data line with keys in declaration order, and
  // the closing blank line.
  EXPECT_EQ(
      client.received(),
      "event: sky\ndata: "
      R"j({"observer":{"name":"Atlanta, GA","latitude_deg":33.749,"longitude_deg":-84.388,"elevation_m":320.0},)j"
      R"j("timestamp_utc":"2025-01-02T03:04:05+00:00","celestials":[],"stars":[],"satellites":[],"tle_count":1})j"
      "\n\n");
}

TEST(SkyStream, FirstEventAtOnceInDeclarationOrderWithTheContentGetHasSorted) {
  // One snapshot only (the next is a minute away), so the stream and GET show the same one.
  Backend b(publishing(60s, many_stars(300)));
  ASSERT_TRUE(wait_for_first_snapshot(*b.server));
  const auto connected_at = steady_clock::now();
  StreamClient client(b.server->port());
  ASSERT_TRUE(client.wait_for_events(1, 5s));
  EXPECT_LT(steady_clock::now() - connected_at, 2s);

  // 17 is the length of the prefix: "event: sky\n" has 11 characters and "data: " has 6.
  const std::string data = client.messages().at(0).text.substr(17);
  // A line break inside the JSON would end the data field early for an event-stream reader.
  EXPECT_EQ(data.find('\n'), std::string::npos);
  EXPECT_EQ(top_level_keys(data), "observer timestamp_utc celestials stars satellites tle_count ");
  const Reply sky = b.server->get("/api/v1/sky");
  EXPECT_EQ(top_level_keys(sky.body),
            "celestials observer satellites stars timestamp_utc tle_count ");
  const auto streamed = nlohmann::json::parse(data);
  // Parsed objects compare by content, so the differing key order of the two texts does not
  // matter.
  EXPECT_EQ(streamed, nlohmann::json::parse(sky.body));
  EXPECT_GT(streamed["stars"].size(), 50u);
  std::size_t named = 0;
  std::size_t unnamed = 0;
  for (const auto& star : streamed["stars"]) {
    // A nameless star must carry "name": null; leaving the key out would fail here.
    ASSERT_TRUE(star.contains("name"));
    (star["name"].is_null() ? unnamed : named) += 1;
  }
  EXPECT_GT(named, 0u);
  EXPECT_GT(unnamed, 0u);
}

TEST(SkyStream, OneEventPerTickWithIncreasingTimestamps) {
  Backend b(publishing(100ms));
  StreamClient client(b.server->port());
  ASSERT_TRUE(client.wait_for_events(6, 10s));
  const auto stamps = client.timestamps();
  // Text comparison orders these timestamps because they share one format. Six events span about
  // half a second, so stamps in whole seconds would repeat and fail the strict comparison.
  for (std::size_t i = 1; i < stamps.size(); ++i) EXPECT_LT(stamps[i - 1], stamps[i]);
  EXPECT_EQ(client.keep_alive_count(), 0u);
}

TEST(SkyStream, KeepAliveWhenNothingIsPublished) {
  Backend b(manual_cell(200ms));
  b.publish(0, "2025-01-02T03:04:05+00:00");
  StreamClient client(b.server->port());
  const auto connected_at = steady_clock::now();
  ASSERT_TRUE(client.read_until([&] { return client.keep_alive_count() >= 3; }, 5s));
  // Three silences make 600 ms. The bound is 50 ms lower because the server may begin counting
  // before the constructor returns and connected_at is taken.
  EXPECT_GE(steady_clock::now() - connected_at, 550ms);  // one per 200 ms of silence, not sooner
  EXPECT_EQ(client.sky_count(), 1u);
  EXPECT_TRUE(client.messages().at(0).sky);
  EXPECT_TRUE(client.messages().at(1).keep_alive);
}

TEST(SkyStream, PublisherStoppedByTheClockLeavesTheLastSnapshotAndKeepAlives) {
  BackendOptions options = publishing(50ms);
  options.stream_keep_alive = 200ms;
  // Two good snapshots (two readings each), then the clock reads 1969.
  auto readings = std::make_shared<std::atomic<int>>(0);
  options.sky.clock = [readings] {
    return (*readings)++ < 4 ? core::utc_now() : sys_time<nanoseconds>(-1s);
  };
  // Cleared before the backend starts, so an error line of an earlier test cannot count and the
  // one expected here cannot be wiped.
  LogCapture::instance().clear();
  Backend b(std::move(options));
  const auto reported = [] {
    for (const auto& line : LogCapture::instance().lines()) {
      if (line.find("ERROR") != std::string::npos && line.find("clock") != std::string::npos)
        return true;
    }
    return false;
  };
  for (int i = 0; i < 500 && !reported(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(reported());
  // Four good readings plus the one before 1970: the publisher did not read the clock again after
  // reporting the error.
  EXPECT_EQ(*readings, 5);

  StreamClient client(b.server->port());
  ASSERT_TRUE(client.read_until([&] { return client.keep_alive_count() >= 2; }, 5s));
  EXPECT_EQ(client.sky_count(), 1u);  // the last snapshot, then only keep-alives
  const Reply sky = b.server->get("/api/v1/sky");
  EXPECT_EQ(sky.status, 200u);
  EXPECT_EQ(nlohmann::json::parse(sky.body)["timestamp_utc"], client.timestamps().at(0));
}

TEST(SkyStream, DisconnectingOneClientLeavesTheOtherStreaming) {
  Backend b(publishing(100ms));
  auto leaving = std::make_unique<StreamClient>(b.server->port());
  StreamClient staying(b.server->port());
  ASSERT_TRUE(leaving->wait_for_events(2, 10s));
  ASSERT_TRUE(staying.wait_for_events(2, 10s));
  // Destroying the client closes its socket in the middle of the stream.
  leaving.reset();
  const std::size_t before = staying.sky_count();
  ASSERT_TRUE(staying.wait_for_events(before + 5, 10s));
}

TEST(SkyStream, SlowClientSkipsToTheNewestAndHoldsUpNobody) {
  // Snapshots of about a megabyte every 100 ms: a client that stops reading fills the socket
  // buffers within a few ticks, after which its writes wait while the others go on.
  Backend b(publishing(100ms, many_stars(20000)));
  // The small receive buffer makes the server's writes stall sooner, and the text is not kept
  // because the snapshots are large.
  StreamClient slow(b.server->port(), 64 * 1024, false);
  StreamClient quick(b.server->port(), 0, false);
  ASSERT_TRUE(slow.wait_for_events(1, 10s));
  ASSERT_TRUE(quick.wait_for_events(1, 10s));
  const std::size_t slow_before = slow.sky_count();

  // The quick client keeps reading for 10 s while the slow one reads nothing.
  const auto stall_end = steady_clock::now() + 10s;
  // The condition is a clock, looked at after each read, so the client reads until the stall is
  // over. The 11 s limit is only a backstop and the result is not needed.
  quick.read_until([&] { return steady_clock::now() >= stall_end; }, 11s);
  EXPECT_GE(quick.sky_count(), 50u);  // about 100 at 10 a second: the publisher kept its pace
  const std::string newest_at_resume = quick.timestamps().back();

  // The slow client drains what was already on its way, then gets the newest snapshot.
  ASSERT_TRUE(slow.read_until(
      [&] { return slow.sky_count() > 0 && slow.timestamps().back() >= newest_at_resume; }, 20s));
  // About 100 snapshots were published during the stall. Up to 10 allows for what already sat in
  // the buffers and the newest one.
  EXPECT_LE(slow.sky_count() - slow_before, 10u)
      << "the snapshots in between were queued for the slow client";
  const auto stamps = slow.timestamps();
  for (std::size_t i = 1; i < stamps.size(); ++i) EXPECT_LT(stamps[i - 1], stamps[i]);
}

TEST(SkyStream, SatellitesFromTheElementServiceReachTheStream) {
  // Declared before the backend, so it is destroyed after it and can answer for as long as the
  // backend may ask.
  test::FixtureElementService service;
  BackendOptions options = publishing(200ms);
  options.tle_refresh = RefreshOptions{FetchOptions{.base = service.base()}};
  Backend b(std::move(options));
  StreamClient client(b.server->port());
  // The first snapshot is usually built before the download is in; a later one has the list.
  ASSERT_TRUE(client.read_until(
      [&] {
        // Only the latest message is examined. read_until() stops as soon as this holds, so
        // messages().back() is still the matching event when it is parsed below.
        const auto& m = client.messages();
        return !m.empty() && m.back().sky &&
               m.back().text.find("\"satellites\":[{") != std::string::npos;
      },
      20s));
  const auto last = nlohmann::json::parse(client.messages().back().text.substr(17));
  EXPECT_GT(last["tle_count"].get<int>(), 0);
  // The snapshot lists only satellites above the horizon, while tle_count counts the element sets,
  // so the list may be shorter.
  EXPECT_LE(last["satellites"].size(), last["tle_count"].get<std::size_t>());
  for (const auto& sat : last["satellites"]) EXPECT_GT(sat["altitude_deg"].get<double>(), 0.0);
}

}  // namespace
}  // namespace orvane::app::testing
