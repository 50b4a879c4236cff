/*
 * Checks which pages may be granted which permission: own_origins turns one base URL into the list
 * of origins that count as the app's own, and judge_permission weighs a request's kind and page
 * address against that list. The refused pages are mostly near misses, each off by a port, a
 * scheme, a longer host or a user part.
 */
#include "shell/permission.hpp"

#include <gtest/gtest.h>

namespace orvane::app {
namespace {

TEST(Permission, NotificationsForOurOwnPageOnly) {
  const auto ours = own_origins("http://localhost:13742");
  ASSERT_EQ(ours, (std::vector<std::string>{"http://localhost:13742", "http://127.0.0.1:13742"}));
  // Path and letter case do not affect a grant. The last row asks from an own page, so its kind
  // alone causes the refusal.
  const struct {
    PermissionKind kind;
    const char* page;
    PermissionVerdict verdict;
  } cases[] = {
      {PermissionKind::notification, "http://localhost:13742/", PermissionVerdict::grant},
      {PermissionKind::notification, "http://127.0.0.1:13742/index.html", PermissionVerdict::grant},
      {PermissionKind::notification, "HTTP://LOCALHOST:13742/", PermissionVerdict::grant},
      {PermissionKind::notification, "http://localhost:8080/", PermissionVerdict::refuse},
      {PermissionKind::notification, "https://localhost:13742/", PermissionVerdict::refuse},
      {PermissionKind::notification, "http://localhost.evil.example:13742/",
       PermissionVerdict::refuse},
      {PermissionKind::notification, "http://user@localhost:13742/", PermissionVerdict::refuse},
      {PermissionKind::notification, "https://example.org/", PermissionVerdict::refuse},
      {PermissionKind::notification, "", PermissionVerdict::refuse},
      {PermissionKind::other, "http://localhost:13742/", PermissionVerdict::refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge_permission(c.kind, c.page, ours), c.verdict) << c.page;
  }
}

}  // namespace
}  // namespace orvane::app
