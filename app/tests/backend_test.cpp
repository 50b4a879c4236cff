/*
 * Drives the HTTP backend with real requests and compares status, headers and body, mostly as
 * exact text. Each test constructs its own TestBackend, and the tests that expect the built-in
 * observer rely on a fresh backend starting with it. Two things are shared by the whole process:
 * the APP_VERSION environment variable and the LogCapture singleton. A test that sets the variable
 * therefore unsets it at the end, and a test that reads the log clears it just before the action
 * whose lines it wants.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "orvane/version.hpp"
#include "test_backend.hpp"

namespace orvane::app::testing {
namespace {

using http::field;
using http::verb;

// Compared byte for byte with the response, so member order, the lack of spaces and the trailing
// .0 of 320.0 are all part of what is checked.
constexpr std::string_view default_observer_json =
    R"({"name":"Atlanta, GA","latitude_deg":33.749,"longitude_deg":-84.388,"elevation_m":320.0})";

// One backend answers the whole table while the variable changes between requests, so a version
// read once at startup would fail from the second row on. The last row unsets the variable again,
// to show that an earlier value is not remembered.
TEST(Health, VersionComesFromTheEnvironmentAtEachRequest) {
  TestBackend backend;
  // Unset or not Unicode: the program's own version, the one --version prints.
  const std::string own_version_body = R"({"service":"orvane-app","status":"ok","version":")" +
                                       std::string(program_version) + R"("})";
  // The row with quotes checks JSON escaping: the value nightly "7" has to come back with a
  // backslash before each quote, or the body would not be valid JSON.
  const struct {
    const char* app_version;  // nullptr: unset
    std::string body;
  } cases[] = {
      {nullptr, own_version_body},
      {"2.4.1", R"({"service":"orvane-app","status":"ok","version":"2.4.1"})"},
      {"nightly \"7\"", R"({"service":"orvane-app","status":"ok","version":"nightly \"7\""})"},
      {"\xff\xfe", own_version_body},  // not Unicode
      {nullptr, own_version_body},
  };
  for (const auto& c : cases) {
    // The environment has to be changed before the request below is sent. The final argument 1
    // makes setenv overwrite the value left by the previous row.
    if (c.app_version) {
      ::setenv("APP_VERSION", c.app_version, 1);
    } else {
      ::unsetenv("APP_VERSION");
    }
    const Reply r = backend.get("/api/v1/health");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.header(field::content_type), "application/json");
    EXPECT_EQ(r.body, c.body);
  }
  ::unsetenv("APP_VERSION");
}

TEST(HostCheck, OnlyThisBackendsOwnNameIsServed) {
  TestBackend backend;
  const std::string port = std::to_string(backend.port());
  // The name is matched without regard to case, but the port has to be there and match exactly.
  // The row with "localhost:1" + port puts a digit in front: with port 40123 it sends
  // localhost:140123, which a comparison of endings alone would let through. Likewise
  // localhost.evil.example fails a comparison of beginnings.
  const struct {
    std::string host;
    unsigned status;
  } cases[] = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"LocalHost:" + port, 200},
      {"evil.example:" + port, 403},
      {"localhost", 403},
      {"127.0.0.1", 403},
      {"localhost:1" + port, 403},
      {"127.0.0.2:" + port, 403},
      {"localhost.evil.example:" + port, 403},
      {"", 403},
  };
  for (const auto& c : cases) {
    const Reply r = backend.request(verb::get, "/api/v1/health", "", {{field::host, c.host}});
    EXPECT_EQ(r.status, c.status) << "Host: " << c.host;
    if (c.status == 403) {
      // The reason names what is served, never what was asked for.
      EXPECT_EQ(r.header(field::content_type), "text/plain; charset=utf-8") << c.host;
      // An exact comparison, so a refused host name echoed anywhere in the text would fail here.
      EXPECT_EQ(r.body,
                "this server answers only requests for localhost:" + port + " or 127.0.0.1:" + port)
          << c.host;
    }
  }
  // Applies to the writing route as well: nothing changes.
  const Reply put = backend.request(
      verb::put, "/api/v1/observer",
      R"({"name":"X","latitude_deg":1,"longitude_deg":1,"elevation_m":1})",
      {{field::host, "evil.example:" + port}, {field::content_type, "application/json"}});
  // The body and content type are acceptable in themselves, so the 403 can only come from the Host
  // header. The GET that follows shows that the observer was not stored despite the refusal.
  EXPECT_EQ(put.status, 403u);
  EXPECT_EQ(backend.get("/api/v1/observer").body, default_observer_json);
}

TEST(Observer, GetAnswersTheBuiltInObserver) {
  TestBackend backend;
  const Reply r = backend.get("/api/v1/observer");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header(field::content_type), "application/json");
  EXPECT_EQ(r.body, default_observer_json);
}

TEST(Observer, PutValidatesAndChangesNothingOnError) {
  TestBackend backend;
  const std::string json = "application/json";
  // Pastes its arguments into the JSON unquoted, so each caller decides the type: "5" makes the
  // name a number, while R"("A")" makes it the string "A". That is how the rows produce members of
  // the wrong type.
  const auto body = [](std::string name, std::string lat, std::string lon, std::string elev) {
    return R"({"name":)" + name + R"(,"latitude_deg":)" + lat + R"(,"longitude_deg":)" + lon +
           R"(,"elevation_m":)" + elev + "}";
  };
  // Rows run in order against one backend, and the refusals come before the accepted rows. The 413
  // row holds 17 * 1024 = 17408 letters, above the 16384 named in the reply, and also lacks three
  // members, so the size has to be judged before the members are. Limits are tested from both
  // sides: latitude 90 is accepted and 90.0001 refused, elevation -500 accepted and -501 refused.
  const struct {
    std::string content_type;
    std::string body;
    unsigned status;
    std::string reason_mentions;  // for 4xx; the stored observer JSON for 200
  } cases[] = {
      {json, "not json", 400, "JSON"},
      {json, "[1,2]", 400, "object"},
      {json, "", 400, "JSON"},
      {json, R"({"latitude_deg":1,"longitude_deg":1,"elevation_m":1})", 400, "\"name\""},
      {json, body("5", "1", "1", "1"), 400, "\"name\""},
      {json, body(R"(" \t ")", "1", "1", "1"), 400, "\"name\""},
      {json, body('"' + std::string(101, 'x') + '"', "1", "1", "1"), 400, "\"name\""},
      // Control and text-direction characters: C0 (NUL, ESC, TAB inside), DEL, C1, the
      // bidirectional overrides and isolates.
      {json, body(R"("Ev\u0000il")", "1", "1", "1"), 400, "U+0000"},
      {json, body(R"("\u001b[31mRed")", "1", "1", "1"), 400, "U+001B"},
      {json, body(R"("Tab\there")", "1", "1", "1"), 400, "U+0009"},
      {json, body(R"("Del\u007f")", "1", "1", "1"), 400, "U+007F"},
      {json, body(R"("C1\u0085x")", "1", "1", "1"), 400, "U+0085"},
      {json, body(R"("abc\u202Efdp.exe")", "1", "1", "1"), 400, "U+202E"},
      {json, body(R"("x\u202Ay")", "1", "1", "1"), 400, "U+202A"},
      {json, body(R"("x\u2066y\u2069")", "1", "1", "1"), 400, "U+2066"},
      {json, R"({"name":"A","longitude_deg":1,"elevation_m":1})", 400, "\"latitude_deg\""},
      {json, body(R"("A")", R"("33")", "1", "1"), 400, "\"latitude_deg\""},
      {json, body(R"("A")", "true", "1", "1"), 400, "\"latitude_deg\""},
      {json, body(R"("A")", "90.0001", "1", "1"), 400, "\"latitude_deg\""},
      {json, body(R"("A")", "-91", "1", "1"), 400, "\"latitude_deg\""},
      {json, body(R"("A")", "1", "180.5", "1"), 400, "\"longitude_deg\""},
      {json, body(R"("A")", "1", "null", "1"), 400, "\"longitude_deg\""},
      {json, body(R"("A")", "1", "1", "9000.1"), 400, "\"elevation_m\""},
      {json, body(R"("A")", "1", "1", "-501"), 400, "\"elevation_m\""},
      {json, body(R"("A")", "1", "1", "1e400"), 400, "JSON"},  // overflows: not a finite number
      // Unknown members are refused by name, as the settings refuse them.
      {json, R"({"zip":"30301","name":"A","latitude_deg":1,"longitude_deg":1,"elevation_m":1})",
       400, "unknown member \"zip\""},
      // A member twice: which one would count? Refused, as a repeated query field is.
      {json, R"({"name":"A","latitude_deg":1,"longitude_deg":1,"elevation_m":1,"latitude_deg":89})",
       400, "duplicate member \"latitude_deg\""},
      // Invisible characters and separators: two names that look alike must be alike.
      {json, body(R"("I\u200bSS")", "1", "1", "1"), 400, "U+200B"},
      {json, body(R"("A\u2028B")", "1", "1", "1"), 400, "U+2028"},
      {json, body(R"("\ufeffHome")", "1", "1", "1"), 400, "U+FEFF"},
      {json, body(R"("Home\udb40\udc01")", "1", "1", "1"), 400, "U+E0001"},
      {json, body(R"("x\u061cy")", "1", "1", "1"), 400, "U+061C"},
      {"text/plain", body(R"("A")", "1", "1", "1"), 415, "application/json"},
      {"", body(R"("A")", "1", "1", "1"), 415, "application/json"},
      {json, R"({"name":")" + std::string(17 * 1024, 'x') + R"("})", 413, "16384"},
      // Accepted: limits included, names trimmed, integers read as floats.
      {json, body(R"("  Paris  ")", "48.8566", "2.3522", "35"), 200,
       R"({"name":"Paris","latitude_deg":48.8566,"longitude_deg":2.3522,"elevation_m":35.0})"},
      {"Application/JSON; charset=utf-8", body(R"("South Pole")", "-90", "-180", "-500"), 200,
       R"({"name":"South Pole","latitude_deg":-90.0,"longitude_deg":-180.0,"elevation_m":-500.0})"},
      {json, R"({"name":"\u00c9","latitude_deg":90,"longitude_deg":180,"elevation_m":9000})", 200,
       R"({"name":"É","latitude_deg":90.0,"longitude_deg":180.0,"elevation_m":9000.0})"},
      // Right-to-left scripts themselves are fine; only the invisible controls are refused.
      {json, body(R"("\u05ea\u05dc \u05d0\u05d1\u05d9\u05d1")", "32", "34.8", "5"), 200,
       R"({"name":"תל אביב","latitude_deg":32.0,"longitude_deg":34.8,"elevation_m":5.0})"},
  };
  // What a GET should answer at this point: the built-in observer at first, then the body of the
  // last accepted PUT. Updating it only on a 200 lets one check after each row prove both that
  // accepted values are kept and that refused ones leave no trace.
  std::string stored(default_observer_json);
  for (const auto& c : cases) {
    std::vector<std::pair<field, std::string>> headers;
    // An empty content type in the table means that no such header is passed, which is a different
    // case from a wrong one such as text/plain.
    if (!c.content_type.empty()) headers.emplace_back(field::content_type, c.content_type);
    const Reply r = backend.request(verb::put, "/api/v1/observer", c.body, headers);
    // Cut to 80 bytes so that a failure of the 17 KiB row does not flood the test output.
    const std::string what = c.body.substr(0, 80);
    EXPECT_EQ(r.status, c.status) << what;
    if (c.status == 200) {
      EXPECT_EQ(r.header(field::content_type), "application/json");
      EXPECT_EQ(r.body, c.reason_mentions) << what;
      stored = c.reason_mentions;
    } else {
      EXPECT_EQ(r.header(field::content_type), "text/plain; charset=utf-8") << what;
      // Refusals are matched by fragment only, so their wording may change as long as the member,
      // character or limit at fault is still named.
      EXPECT_NE(r.body.find(c.reason_mentions), std::string::npos) << what << " -> " << r.body;
    }
    EXPECT_EQ(backend.get("/api/v1/observer").body, stored) << what;
  }
}

TEST(Observer, NameLengthCountsCharactersNotBytes) {
  TestBackend backend;
  // Each é takes two bytes in UTF-8, so this is 100 characters in 200 bytes. A limit of 100
  // counted in bytes would refuse it.
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "é";
  const auto put = [&](const std::string& name) {
    return backend.request(
        verb::put, "/api/v1/observer",
        R"({"name":")" + name + R"(","latitude_deg":0,"longitude_deg":0,"elevation_m":0})",
        {{field::content_type, "application/json"}});
  };
  EXPECT_EQ(put(hundred).status, 200u);
  EXPECT_EQ(put(hundred + "é").status, 400u);
  // Untrimmed, this name has 102 characters. It passes only if the ideographic space in front and
  // the no-break space behind are removed before the length is counted.
  EXPECT_EQ(put("\u3000" + hundred + "\u00a0").status, 200u);  // Unicode spaces are trimmed too
}

// The second backend is given the port the first one holds. Its failure has to arrive through
// ended() and the log, not by ending the process, and the first backend must go on answering.
TEST(Startup, PortAlreadyTakenReportsBindAndLeavesTheProcessUp) {
  TestBackend first;
  LogCapture::instance().clear();
  TestBackend second({}, first.port());
  // The wait is bounded, so a backend that never gives up fails the test instead of hanging it. It
  // also comes before the log is read, because the bind error may not be there until the run has
  // ended.
  ASSERT_EQ(second.ended().wait_for(std::chrono::seconds(10)), std::future_status::ready);

  const auto lines = LogCapture::instance().lines();
  const std::string addr =
      "embedded backend listening addr=127.0.0.1:" + std::to_string(first.port());
  // The first backend listens on the same address, so a line of its own would match too. Clearing
  // the log before the second one starts keeps it out of this search.
  const auto listening =
      std::ranges::find_if(lines, [&](const std::string& l) { return l.find(addr) != l.npos; });
  const auto bind = std::ranges::find_if(lines, [](const std::string& l) {
    return l.find("ERROR") != l.npos && l.find("bind: ") != l.npos;
  });
  // Both searches must have succeeded before positions are compared: an end iterator would make
  // the order check below meaningless.
  ASSERT_NE(listening, lines.end());
  ASSERT_NE(bind, lines.end());
  EXPECT_LT(listening - lines.begin(), bind - lines.begin());

  EXPECT_EQ(first.get("/api/v1/health").status, 200u);
}

TEST(RequestLog, EveryRequestIsLoggedWithStatusAndLatency) {
  TestBackend backend;
  LogCapture::instance().clear();
  backend.get("/api/v1/observer");
  const auto lines = LogCapture::instance().lines();
  // Both fragments must occur in the same line, so a URI logged by one message and a status logged
  // by another do not add up to a match.
  const auto has = [&](std::string_view a, std::string_view b) {
    return std::ranges::any_of(
        lines, [&](const std::string& l) { return l.find(a) != l.npos && l.find(b) != l.npos; });
  };
  EXPECT_TRUE(has("DEBUG orvane_app_lib: started processing request", "uri=/api/v1/observer"));
  // The latency varies from run to run, so only its key is matched, directly after the status.
  EXPECT_TRUE(has("finished processing request", "status=200 latency_ms="));
}

}  // namespace
}  // namespace orvane::app::testing
