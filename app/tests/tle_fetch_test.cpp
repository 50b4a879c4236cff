#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "elements/download_thread.hpp"
#include "elements/fetch.hpp"
#include "fixture_element_service.hpp"
#include "test_backend.hpp"

namespace asio = boost::asio;
using namespace orvane::app;
using namespace std::chrono_literals;

namespace {

template <class T>
T run_to_end(asio::awaitable<T> task) {
  asio::io_context ctx;
  std::optional<T> out;
  std::exception_ptr error;
  asio::co_spawn(ctx, std::move(task), [&](std::exception_ptr e, T value) {
    error = e;
    if (!e) out = std::move(value);
  });
  ctx.run();
  if (error) std::rethrow_exception(error);
  return std::move(*out);
}

FetchOptions options_for(const std::string& base) {
  FetchOptions o;
  o.base = base;
  o.connect_timeout = 2s;
  o.total_timeout = 1500ms;
  o.max_body_bytes = 256 * 1024;
  return o;
}

// One attempt listed in the default group, as the refresh task makes it for "visual".
asio::awaitable<FetchResult> fetch_tles(FetchOptions options) {
  std::string group(ELEMENT_SERVICE_GROUP);  // named locals: see the g++ 12 note
  FetchResult result = co_await fetch_group(std::move(options), std::move(group));
  co_return result;
}

// The answer's text as it came (decoded), downloaded on a thread of its own.
using FetchTextResult = std::expected<std::string, FetchFailure>;
asio::awaitable<FetchTextResult> fetch_element_text(FetchOptions options) {
  auto work = [options = std::move(options)](const std::atomic<bool>& abort) -> FetchTextResult {
    FetchAnswerResult answer = download_element_answer(options, abort);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return std::move(answer->text);
  };
  FetchTextResult result = co_await run_on_own_thread<FetchTextResult>(std::move(work));
  co_return result;
}

const std::string replacement = "\xEF\xBF\xBD";

class TleFetch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fixture_ = new orvane::test::FixtureElementService(); }
  static void TearDownTestSuite() {
    delete fixture_;
    fixture_ = nullptr;
  }
  static orvane::test::FixtureElementService* fixture_;
};
orvane::test::FixtureElementService* TleFetch::fixture_ = nullptr;

}  // namespace

TEST_F(TleFetch, ReadsTheServiceListDatedToday) {
  const FetchResult result = run_to_end(fetch_tles(options_for(fixture_->base())));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->format, orvane::core::ElementFormat::omm_json);
  // The eleven of the TLE answer and the two numbered above 99999 that only OMM carries.
  ASSERT_EQ(result->entries.size(), 13u);
  EXPECT_EQ(result->entries[11].elements.catalog_number, 100001u);
  EXPECT_EQ(result->entries[12].elements.catalog_number, 123456789u);
  const orvane::core::TleEntry& iss = result->entries.front();
  EXPECT_EQ(iss.name, "ISS (ZARYA)");
  EXPECT_EQ(iss.elements.catalog_number, 25544u);
  EXPECT_DOUBLE_EQ(iss.elements.inclination_deg, 51.64);
  EXPECT_NEAR(iss.elements.mean_motion_rev_per_day, 15.5, 1e-9);
  const auto age = std::chrono::system_clock::now() - iss.elements.epoch_utc;
  EXPECT_LT(std::chrono::abs(age), 5min) << "the fixture dates its element sets to the request";
}

// Every answer of the service that is not a usable body is a failed attempt with a reason
// that says what went wrong, and a kind that decides when to ask again; the usable ones parse.
// An answer without a single element set (an empty body, a captive portal's page) is a
// failure too: it must never pass for a service that tracks nothing.
TEST_F(TleFetch, AnswersAndTheirOutcomes) {
  using Kind = FetchFailure::Kind;
  struct Case {
    std::string mode;
    std::optional<std::size_t> entries;  // none: a failure
    Kind kind = Kind::network;
    std::string error_mentions;
  };
  const Case cases[] = {
      {"status500", std::nullopt, Kind::network, "HTTP status 500"},
      {"status503", std::nullopt, Kind::network, "HTTP status 503"},
      {"status404", std::nullopt, Kind::network, "HTTP status 404"},
      {"stall", std::nullopt, Kind::network, "time limit"},
      {"stall-body", std::nullopt, Kind::network, "time limit"},
      {"oversize", std::nullopt, Kind::network, "exceeds the limit of 262144 bytes"},
      {"empty", std::nullopt, Kind::network,
       "no element sets in the answer (0 bytes, text/plain; charset=utf-8)"},
      {"portal", std::nullopt, Kind::network,
       "no element sets in the answer (217 bytes, text/html"},
      {"refused", std::nullopt, Kind::refused, "HTTP status 403"},
      {"status429", std::nullopt, Kind::refused, "HTTP status 429"},
      {"redirect", 13u, Kind::network, ""},
      {"badutf8", 13u, Kind::network, ""},
      // Two broken records refused, the others kept.
      {"badrecord", 13u, Kind::network, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const auto started = std::chrono::steady_clock::now();
    const FetchResult result = run_to_end(fetch_tles(options_for(fixture_->base(c.mode))));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    if (c.entries) {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(result->entries.size(), *c.entries);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, c.kind);
      EXPECT_NE(result.error().message.find(c.error_mentions), std::string::npos)
          << result.error().message;
      EXPECT_EQ(result.error().message.find('\n'), std::string::npos);
    }
  }
}

// The same element sets as TLE text and as OMM JSON, asked for over the wire at one moment:
// equal to the last bit, so they propagate alike; the OMM answer alone has the newer numbers.
TEST(TleFetchForms, TleAndOmmOfTheSameElementSetsAreEqual) {
  orvane::test::FixtureElementService fixture({"--now", "2026-12-16T21:59:58.5"});
  const FetchResult omm = run_to_end(fetch_tles(options_for(fixture.base())));
  ASSERT_TRUE(omm) << omm.error().message;
  const auto [status, tle_text] = orvane::test::FixtureElementService::request(
      fixture.base() + "/NORAD/elements/gp.php?GROUP=visual&FORMAT=tle", std::nullopt);
  ASSERT_EQ(status, 200);
  const auto tle = orvane::core::parse_tle_text(tle_text);
  ASSERT_EQ(tle.size(), 11u);
  ASSERT_EQ(omm->entries.size(), 13u);
  for (std::size_t i = 0; i < tle.size(); ++i) {
    EXPECT_EQ(omm->entries[i].name, tle[i].name);
    EXPECT_EQ(omm->entries[i].elements, tle[i].elements) << tle[i].name;
    // The feed says where each came from; bare text knows no group.
    EXPECT_EQ(omm->entries[i].groups, std::vector<std::string>{"visual"}) << tle[i].name;
  }
}

// What an answer's text gives, whatever form it is in; the service's own texts for "nothing"
// are failures that say so.
TEST(ParseElementAnswer, FormsAndTheServiceTexts) {
  const std::string tle =
      "ISS (ZARYA)\n1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927\n"
      "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537\n";
  const std::string record =
      R"j({"OBJECT_NAME":"NEW","NORAD_CAT_ID":270001,"EPOCH":"2026-12-16T00:00:00","MEAN_MOTION":15,)j"
      R"j("ECCENTRICITY":0.001,"INCLINATION":51,"RA_OF_ASC_NODE":0,"ARG_OF_PERICENTER":0,)j"
      R"j("MEAN_ANOMALY":0,"BSTAR":0})j";
  // Another satellite's record dated `epoch`.
  const auto dated = [&](const std::string& epoch) {
    std::string r = record;
    r.replace(r.find("270001"), 6, "270002");
    r.replace(r.find("2026-12-16T00:00:00"), 19, epoch);
    return r;
  };
  struct Case {
    std::string text;
    std::optional<orvane::core::ElementFormat> format;  // none: a failure
    std::size_t entries = 0;
    std::size_t refused = 0;
    std::string error_mentions;
  };
  using orvane::core::ElementFormat;
  const Case cases[] = {
      {tle, ElementFormat::tle, 1, 0, ""},
      {"[" + record + "," + R"j({"OBJECT_NAME":"BAD","NORAD_CAT_ID":5})j" + "]",
       ElementFormat::omm_json, 1, 1, ""},
      {"NORAD_CAT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,"
       "ARG_OF_PERICENTER,MEAN_ANOMALY,BSTAR\n5,2026-12-16T00:00:00,15,0.001,51,0,0,0,0\n",
       ElementFormat::omm_csv, 1, 0, ""},
      {"No GP data found", std::nullopt, 0, 0, "no element sets in the answer (16 bytes"},
      {R"j(Invalid query: "GROUP=x&FORMAT=json")j", std::nullopt, 0, 0, "no element sets"},
      {"[]", std::nullopt, 0, 0, "no element sets"},
      {"[" + record, std::nullopt, 0, 0, "broken JSON at byte"},
      {R"j([{"OBJECT_NAME":"BAD","NORAD_CAT_ID":5}])j", std::nullopt, 0, 0, "no element sets"},
      // Epochs no element set can have: outside what an instant holds (once wrapped to 1816),
      // before the first satellite, more than a day after the answer came (10 years ahead: once
      // the newest copy of its number, overriding the real one from every source).
      {"[" + record + "," + dated("9999-12-31T00:00:00") + "]", ElementFormat::omm_json, 1, 1, ""},
      {"[" + record + "," + dated("1957-10-03T23:59:59") + "]", ElementFormat::omm_json, 1, 1, ""},
      {"[" + record + "," + dated("2036-12-16T00:00:00") + "]", ElementFormat::omm_json, 1, 1, ""},
      {"[" + record + "," + dated("2026-12-19T00:00:00") + "]", ElementFormat::omm_json, 2, 0, ""},
      {"[" + record + "," + dated("1957-10-04T00:00:00") + "]", ElementFormat::omm_json, 2, 0, ""},
      {tle + "ISS AHEAD\n1 25544U 98067A   36264.51782528 -.00002182  00000-0 -11606-4 0  2928\n"
             "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537\n",
       ElementFormat::tle, 1, 1, ""},
      // More than half refused: the answer is not taken (half is).
      {"[" + record + "," + dated("2036-12-16T00:00:00") + "," + dated("1900-01-01T00:00:00") + "]",
       std::nullopt, 0, 0, "2 of 3 element sets refused (the first: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Received on 2026-12-18 at noon.
    const FetchResult r = parse_element_answer(ElementAnswer{
        c.text, c.text.size(), "text/plain",
        orvane::core::UtcInstant{std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + 12h}});
    if (c.format) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->format, *c.format);
      EXPECT_EQ(r->entries.size(), c.entries);
      EXPECT_EQ(r->refused, c.refused);
    } else {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().message.find(c.error_mentions), std::string::npos) << r.error().message;
    }
  }
}

// A refusal carries the service's own words, as one readable line, and its Retry-After in
// either form; without the header there is none.
TEST(TleFetchRefusal, ServiceTextAndRetryAfter) {
  struct Case {
    std::string retry_after;  // the fixture's header; empty: none sent
    std::optional<std::chrono::seconds> parsed;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"7200", 7200s},
      {"Fri, 31 Dec 2100 23:59:59 GMT", std::nullopt},  // far away: only checked for being set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retry_after);
    std::vector<std::string> args = {"--mode", "refused"};
    if (!c.retry_after.empty()) args.insert(args.end(), {"--retry-after", c.retry_after});
    orvane::test::FixtureElementService fixture(args);
    const FetchResult result = run_to_end(fetch_tles(options_for(fixture.base())));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().service_text,
              "Too many requests from your address. The data is updated every 2 hours; please "
              "ask at most once per update.");
    if (c.retry_after.empty()) {
      EXPECT_FALSE(result.error().retry_after);
    } else if (c.parsed) {
      EXPECT_EQ(result.error().retry_after, c.parsed);
    } else {
      ASSERT_TRUE(result.error().retry_after);
      EXPECT_GT(*result.error().retry_after, 24h * 365 * 50);
    }
  }
}

TEST_F(TleFetch, IllFormedUtf8BecomesReplacementCharacters) {
  const FetchTextResult text =
      run_to_end(fetch_element_text(options_for(fixture_->base("badutf8"))));
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_NE(text->find("FIXTURE LEO 1 " + replacement + "(BAD" + replacement + ")\""),
            std::string::npos);
  const FetchResult entries = run_to_end(fetch_tles(options_for(fixture_->base("badutf8"))));
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->entries[1].name, "FIXTURE LEO 1 " + replacement + "(BAD" + replacement + ")");
}

TEST_F(TleFetch, NobodyListening) {
  // A port that was just free: bind-and-release is racy in theory, fine on loopback here.
  const FetchResult result = run_to_end(fetch_tles(options_for("http://127.0.0.1:1")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, FetchFailure::Kind::network);
  EXPECT_NE(result.error().message.find(
                "http://127.0.0.1:1/NORAD/elements/gp.php?GROUP=visual&FORMAT=json"),
            std::string::npos)
      << result.error().message;
}

// The runtime keeps running while a download hangs: a timer on the same single thread fires
// on time throughout.
TEST_F(TleFetch, DownloadNeverBlocksTheRuntime) {
  asio::io_context ctx;
  int ticks = 0;
  bool done = false;
  asio::co_spawn(ctx, fetch_tles(options_for(fixture_->base("stall"))),
                 [&](std::exception_ptr, FetchResult r) {
                   done = true;
                   EXPECT_FALSE(r);
                 });
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer t(co_await asio::this_coro::executor);
        while (!done) {
          t.expires_after(100ms);
          co_await t.async_wait(asio::use_awaitable);
          ++ticks;
        }
      },
      asio::detached);
  ctx.run();
  EXPECT_GE(ticks, 8) << "1.5 s of stall should leave room for about 15 ticks";
}

TEST_F(TleFetch, CancellingTheWaitAbortsTheTransfer) {
  asio::io_context ctx;
  asio::cancellation_signal cancel;
  std::optional<FetchResult> result;
  FetchOptions o = options_for(fixture_->base("stall"));
  o.total_timeout = 60s;
  asio::co_spawn(ctx, fetch_tles(o),
                 asio::bind_cancellation_slot(
                     cancel.slot(), [&](std::exception_ptr, FetchResult r) { result = r; }));
  asio::steady_timer t(ctx, 300ms);
  t.async_wait([&](boost::system::error_code) { cancel.emit(asio::cancellation_type::terminal); });
  const auto started = std::chrono::steady_clock::now();
  ctx.run();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_NE(result->error().message.find("cancelled"), std::string::npos)
      << result->error().message;
}

TEST(ElementServiceBase, AcceptsHttpAndHttpsOnly) {
  struct Case {
    const char* text;
    const char* base;  // null: refused
  };
  const Case cases[] = {
      {"https://celestrak.org", "https://celestrak.org"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://127.0.0.1:8080/mirror/", "http://127.0.0.1:8080/mirror"},
      {"HTTPS://Example.org", "HTTPS://Example.org"},
      {"ftp://example.org", nullptr},
      {"celestrak.org", nullptr},
      {"https://", nullptr},
      {"https:///path", nullptr},
      {"https://exa mple.org", nullptr},
      {"https://example.org/?x=1", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto got = check_element_service_base(c.text);
    if (c.base) {
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(*got, c.base);
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
}

TEST(ElementServiceBase, FromTheEnvironment) {
  auto& log = orvane::app::testing::LogCapture::instance();
  unsetenv("ORVANE_ELEMENT_SERVICE_BASE");
  EXPECT_EQ(element_service_base_from_env(), "https://celestrak.org");
  setenv("ORVANE_ELEMENT_SERVICE_BASE", "http://127.0.0.1:9/", 1);
  EXPECT_EQ(element_service_base_from_env(), "http://127.0.0.1:9");
  log.clear();
  setenv("ORVANE_ELEMENT_SERVICE_BASE", "gopher://example.org", 1);
  EXPECT_EQ(element_service_base_from_env(), "https://celestrak.org");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ERROR"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("value=gopher://example.org"), std::string::npos) << lines[0];
  unsetenv("ORVANE_ELEMENT_SERVICE_BASE");
}
