// The route table as the backend assembles it: methods, unknown paths, undecodable paths.
#include "http/router.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_backend.hpp"

namespace orvane::app::testing {
namespace {

using http::field;
using http::verb;

// HEAD must announce the type and length that GET would send, yet carry no body. The GET goes
// first because its body size is the expected Content-Length.
TEST(Router, HeadAnswersLikeGetWithoutBody) {
  TestBackend backend;
  for (const char* target : {"/api/v1/health", "/api/v1/observer"}) {
    const Reply get = backend.get(target);
    const Reply head = backend.request(verb::head, target);
    EXPECT_EQ(head.status, 200u) << target;
    EXPECT_EQ(head.header(field::content_type), "application/json") << target;
    EXPECT_EQ(head.header(field::content_length), std::to_string(get.body.size())) << target;
    EXPECT_TRUE(head.body.empty()) << target;
  }
}

// A known path with the wrong method gives 405 and lists the allowed ones; an unknown path gives
// 404 without Allow, whatever the method. Paths match exactly, so a trailing slash makes
// /api/v1/health/ unknown.
TEST(Router, WrongMethodAndUnknownPaths) {
  TestBackend backend;  // no page directory
  const struct {
    const char* method;
    const char* target;
    unsigned status;
    const char* allow;  // nullptr: no Allow header
  } cases[] = {
      {"POST", "/api/v1/health", 405, "GET,HEAD"},
      {"DELETE", "/api/v1/health", 405, "GET,HEAD"},
      {"DELETE", "/api/v1/observer", 405, "GET,HEAD,PUT"},
      {"BREW", "/api/v1/observer", 405, "GET,HEAD,PUT"},
      {"GET", "/", 404, nullptr},
      {"GET", "/index.html", 404, nullptr},
      {"GET", "/api/v1/nothing", 404, nullptr},
      {"GET", "/api/v1/health/", 404, nullptr},
      {"GET", "/v1/health", 404, nullptr},
      {"POST", "/", 404, nullptr},
  };
  for (const auto& c : cases) {
    // The method goes in as text so that a word like BREW can be sent too.
    const Reply r = backend.request_named(c.method, c.target, "", {});
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    EXPECT_TRUE(r.body.empty()) << c.method << " " << c.target;
    EXPECT_EQ(r.has(field::allow), c.allow != nullptr) << c.method << " " << c.target;
    if (c.allow) {
      EXPECT_EQ(r.header(field::allow), c.allow) << c.method << " " << c.target;
    }
  }
}

// Covers a bad hex digit, a percent sign with nothing after it, and bytes that are not UTF-8: a
// lone lead byte C3 and FF. These paths match no route either, so a 400 instead of 404 shows that
// decoding is judged first.
TEST(Router, UndecodablePathIsABadRequestWithAReason) {
  TestBackend backend;
  for (const char* target : {"/api/v1/%zz", "/api/v1/health%", "/api/%C3/x", "/%ff"}) {
    const Reply r = backend.get(target);
    EXPECT_EQ(r.status, 400u) << target;
    EXPECT_EQ(r.header(field::content_type), "text/plain; charset=utf-8") << target;
    EXPECT_FALSE(r.body.empty()) << target;
  }
}

// A calendar file is asked as ":name.ics" beside the JSON ":name": satellite names hold dots
// ("SL-16 R/B", "H-2A R/B(2)" have none, but "1998-067A.1" or "A.B" may), and only a final
// ".ics" may make a request the calendar's.
TEST(Router, SuffixedCaptureLeavesDottedNamesToThePlainOne) {
  Router router;
  const auto says = [](std::string what) {
    return PlainHandler([what](const Request& r) {
      return text_response(http::status::ok, what + " " + std::string(r.param("name")));
    });
  };
  router.get("/v1/sightings/:name.ics", says("calendar"));
  router.get("/v1/sightings.ics", says("all calendar"));
  router.get("/v1/sightings/:name", says("json"));
  router.get("/v1/sightings", says("all json"));
  const struct {
    const char* target;
    const char* answer;
  } cases[] = {
      {"/v1/sightings/ISS", "json ISS"},
      {"/v1/sightings/ISS.ics", "calendar ISS"},
      {"/v1/sightings/A.B", "json A.B"},
      {"/v1/sightings/A.B.ics", "calendar A.B"},
      {"/v1/sightings/x.ics.ics", "calendar x.ics"},
      {"/v1/sightings/ISS.ICS", "json ISS.ICS"},
      {"/v1/sightings/ISS.icsx", "json ISS.icsx"},
      {"/v1/sightings/ISS%20(ZARYA).ics", "calendar ISS (ZARYA)"},
      // A name that ends in ".ics" itself: its dot (or any letter of it) escaped.
      {"/v1/sightings/X%2Eics", "json X.ics"},
      {"/v1/sightings/X.%69cs", "json X.ics"},
      {"/v1/sightings/X%2Eics.ics", "calendar X.ics"},
      {"/v1/sightings/.ics", "calendar "},
      {"/v1/sightings/ics", "json ics"},
      {"/v1/sightings.ics", "all calendar "},
      {"/v1/sightings", "all json "},
      {"/v1/sightings.ics?at=x", "all calendar "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Request request;
    request.message.method(verb::get);
    request.message.target(c.target);
    auto resolved = router.resolve(request);
    const auto* handler = std::get_if<const Handler*>(&resolved);
    ASSERT_NE(handler, nullptr);
    const Response r = std::get<PlainHandler>(**handler)(request);
    EXPECT_EQ(std::get<std::string>(r.body), c.answer);
  }
  // Two routes of one path and method name it once in Allow.
  Request post;
  post.message.method(verb::post);
  post.message.target("/v1/sightings/ISS.ics");
  auto refused = router.resolve(post);
  ASSERT_TRUE(std::holds_alternative<Response>(refused));
  EXPECT_EQ(std::get<Response>(refused).headers[field::allow], "GET,HEAD");
}

}  // namespace
}  // namespace orvane::app::testing
