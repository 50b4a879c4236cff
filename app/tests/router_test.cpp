// The route table as the backend assembles it: methods, unknown paths, undecodable paths.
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

}  // namespace
}  // namespace orvane::app::testing
