// The page files served at "/" beside the API: types, caching, redirects, the root's bounds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_backend.hpp"

namespace orvane::app::testing {
namespace {

namespace fs = std::filesystem;
using http::field;

// Builds a small page distribution on disk for each test, with a file next to the root and links
// that lead out of it, so that serving and refusing can be tried on real paths.
class StaticFilesTest : public ::testing::Test {
 protected:
  static void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  void SetUp() override {
    // The process id and the test's name keep test processes that run side by side out of each
    // other's folders.
    base_ = fs::temp_directory_path() /
            ("orvane-static-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process id may have left; create_symlink fails when
    // its target name already exists.
    fs::remove_all(base_);
    // The root lies one level below base_, so secret.txt is a real file that "/../secret.txt"
    // would reach if the server followed it.
    root_ = base_ / "static";
    write(root_ / "index.html", "<!doctype html><title>Orvane</title>");
    write(root_ / "favicon.svg", "<svg/>");
    write(root_ / "zipcodes.json", R"({"00601":[18.1806,-66.75]})");
    write(root_ / "_app/immutable/assets/2.css", "body{}");
    write(root_ / "_app/immutable/nodes/2.js", "export{}");
    write(root_ / "_app/blob.bin", "\x01\x02");
    write(root_ / "api/extra.json", "[]");
    write(root_ / "evil.example/index.html", "<p>");
    // 204803 bytes, three more than a multiple of 1024, so a copy in round blocks ends with a
    // short one.
    big_ = std::string(200 * 1024 + 3, 'a');
    // Puts a digit at each 997th byte: offset 0 gets '0', 997 gets '7', 1994 gets '4'. Blocks that
    // were swapped or repeated would then no longer match, which plain 'a's would hide.
    for (std::size_t i = 0; i < big_.size(); i += 997) big_[i] = static_cast<char>('0' + i % 10);
    write(root_ / "big.js", big_);
    write(base_ / "secret.txt", "outside");
    fs::create_symlink(base_ / "secret.txt", root_ / "link-out.txt");
    fs::create_symlink(base_, root_ / "dir-out");
    // This link stays inside the root and must be served, so the limit depends on where a link
    // leads and not on its being a link.
    fs::create_symlink(root_ / "favicon.svg", root_ / "link-in.svg");
  }
  // remove_all deletes the links themselves and does not follow them, so dir-out, which points
  // back at base_, causes no loop.
  void TearDown() override { fs::remove_all(base_); }

  fs::path base_;
  fs::path root_;
  std::string big_;
};

TEST_F(StaticFilesTest, ServesTheDistribution) {
  BackendOptions options;
  options.frontend_dir = root_;
  TestBackend backend(options);
  const struct {
    const char* method;
    const char* target;
    unsigned status;
    const char* content_type;  // nullptr: none
    bool no_cache;
    const char* body;  // nullptr: don't compare
  } cases[] = {
      {"GET", "/", 200, "text/html", true, "<!doctype html><title>Orvane</title>"},
      {"GET", "/index.html", 200, "text/html", true, "<!doctype html><title>Orvane</title>"},
      {"HEAD", "/", 200, "text/html", true, ""},
      {"GET", "/favicon.svg", 200, "image/svg+xml", false, "<svg/>"},
      {"GET", "/zipcodes.json", 200, "application/json", false, nullptr},
      {"GET", "/_app/immutable/assets/2.css", 200, "text/css", false, "body{}"},
      {"GET", "/_app/immutable/nodes/2.js", 200, "text/javascript", false, "export{}"},
      {"GET", "/_app/blob.bin", 200, "application/octet-stream", false, "\x01\x02"},
      {"GET", "/_app/%69mmutable/nodes/2.js", 200, "text/javascript", false,
       "export{}"},  // decoded
      {"GET", "/link-in.svg", 200, "image/svg+xml", false, "<svg/>"},
      {"GET", "/api/extra.json", 200, "application/json", false, "[]"},  // not an API route
      {"GET", "/_app/", 404, nullptr, false, ""},
      {"GET", "/unknown", 404, nullptr, false, ""},
      {"GET", "/api/v1/nothing", 404, nullptr, false, ""},
      {"POST", "/", 405, nullptr, false, ""},
      {"DELETE", "/favicon.svg", 405, nullptr, false, ""},
      {"GET", "/api/v1/health", 200, "application/json", false, nullptr},  // API first
  };
  for (const auto& c : cases) {
    const Reply r = backend.request_named(c.method, c.target, "", {});
    const std::string what = std::string(c.method) + " " + c.target;
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.has(field::content_type), c.content_type != nullptr) << what;
    if (c.content_type) {
      EXPECT_EQ(r.header(field::content_type), c.content_type) << what;
    }
    // Checked in both directions: the page itself must carry the header, and other files and
    // errors must not have it at all.
    EXPECT_EQ(r.has(field::cache_control), c.no_cache) << what;
    if (c.no_cache) {
      EXPECT_EQ(r.header(field::cache_control), "no-cache") << what;
    }
    if (c.body) {
      EXPECT_EQ(r.body, c.body) << what;
    }
    if (c.status == 405) {
      EXPECT_EQ(r.header(field::allow), "GET,HEAD") << what;
    }
  }
}

TEST_F(StaticFilesTest, DirectoriesRedirectToTheirSlashForm) {
  BackendOptions options;
  options.frontend_dir = root_;
  TestBackend backend(options);
  // The query moves behind the added slash, so "/_app?v=2" becomes "/_app/?v=2". A browser reads a
  // Location that starts with two slashes as another host, so "//evil.example" must come back with
  // one.
  const struct {
    const char* target;
    const char* location;
  } cases[] = {
      {"/_app", "/_app/"},
      {"/_app/immutable", "/_app/immutable/"},
      {"/_app?v=2", "/_app/?v=2"},
      {"//evil.example", "/evil.example/"},  // never a protocol-relative address
  };
  for (const auto& c : cases) {
    const Reply r = backend.get(c.target);
    EXPECT_EQ(r.status, 307u) << c.target;
    EXPECT_EQ(r.header(field::location), c.location) << c.target;
    EXPECT_TRUE(r.body.empty()) << c.target;
  }
}

TEST_F(StaticFilesTest, NothingOutsideTheRootIsReachable) {
  BackendOptions options;
  options.frontend_dir = root_;
  TestBackend backend(options);
  // The test client sends the target exactly as written, so dot segments and percent escapes
  // arrive at the server unresolved. If a path were cut at the decoded %00, it would name
  // index.html and give 200.
  for (const char* target :
       {"/../secret.txt", "/_app/../../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E/secret.txt",
        "/_app/%2e%2e/%2e%2e/secret.txt", "/..%2Fsecret.txt", "/_app/..%2F..%2Fsecret.txt",
        "/%2Fetc%2Fpasswd", "/link-out.txt", "/dir-out/secret.txt", "/dir-out/",
        "/index.html%00.js", "/..\\secret.txt"}) {
    const Reply r = backend.get(target);
    EXPECT_EQ(r.status, 404u) << target;
    // "outside" is the content of secret.txt, so this also catches a 404 that carries the file's
    // text.
    EXPECT_EQ(r.body.find("outside"), std::string::npos) << target;
  }
}

TEST_F(StaticFilesTest, LargeFilesArriveWhole) {
  BackendOptions options;
  options.frontend_dir = root_;
  TestBackend backend(options);
  const Reply r = backend.get("/big.js");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header(field::content_length), std::to_string(big_.size()));
  // Compared inside EXPECT_TRUE, so a mismatch does not print both 200 KB strings.
  EXPECT_TRUE(r.body == big_);
}

TEST_F(StaticFilesTest, MissingDirectoryMeansNoFallback) {
  BackendOptions options;
  // This folder is never created. The backend must still start and answer its API, with 404 for
  // the page.
  options.frontend_dir = root_ / "absent";
  TestBackend backend(options);
  EXPECT_EQ(backend.get("/").status, 404u);
  EXPECT_EQ(backend.get("/api/v1/health").status, 200u);
}

}  // namespace
}  // namespace orvane::app::testing
