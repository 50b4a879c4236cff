// Where the window saves a download: a safe name, the Downloads folder, and a fresh name
// beside a file that is already there.
#include "shell/downloads.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace orvane::app {
namespace {

// Exercises the steps of saving a download one by one: cleaning the suggested name, choosing the
// folder, then finding a path not yet in use. Most cases pass plain strings and a predicate over a
// fixed set, so only the last test, which needs a real symlink, writes to disk.
TEST(Downloads, SuggestedNamesMadeSafe) {
  const struct {
    const char* suggested;
    const char* name;
  } cases[] = {
      {"iss-zarya-passes.ics", "iss-zarya-passes.ics"},
      {"Passes tonight.ics", "Passes tonight.ics"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\win.ini", "win.ini"},
      {"a/b/", "download"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"  .hidden.ics", "hidden.ics"},
      {"tab\there\nnewline.ics", "tabherenewline.ics"},
      {"trailing.ics   ", "trailing.ics"},
      {"S\xc3\xa3o Paulo.ics", "S\xc3\xa3o Paulo.ics"},
      {"broken\xff.ics", "broken\xef\xbf\xbd.ics"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.name) << c.suggested;
}

TEST(Downloads, LongNamesKeepTheirExtensionAndWholeCharacters) {
  std::string long_name;
  for (int i = 0; i < 150; ++i) long_name += "\xc3\xa9";  // 300 bytes of "é"
  const std::string name = safe_download_name(long_name + ".ics");
  EXPECT_LE(name.size(), max_download_name_bytes);
  // The cut has to fall between characters: half of a two-byte "é" before the extension would fail
  // here.
  EXPECT_TRUE(name.ends_with("\xc3\xa9.ics")) << name;
  // With one-byte characters a cut can land anywhere, so the limit is met exactly; the two-byte
  // name above may end a byte short.
  const std::string plain = safe_download_name(std::string(300, 'a') + "." + std::string(40, 'x'));
  EXPECT_EQ(plain.size(), max_download_name_bytes);
}

TEST(Downloads, TheDownloadsFolder) {
  EXPECT_EQ(downloads_folder("/home/u/Telechargements", "/home/u").value(),
            "/home/u/Telechargements");
  EXPECT_EQ(downloads_folder("", "/home/u").value(), "/home/u/Downloads");
  // A relative setting is no folder to write into.
  EXPECT_EQ(downloads_folder("Downloads", "/home/u").value(), "/home/u/Downloads");
  // With neither an absolute setting nor an absolute home there is no folder, and the result is
  // empty.
  EXPECT_FALSE(downloads_folder("", "").has_value());
  EXPECT_FALSE(downloads_folder("", "relative").has_value());
}

TEST(Downloads, NeverOverAFileThatIsThere) {
  const std::set<std::string> there = {"/d/passes.ics", "/d/passes (1).ics", "/d/README",
                                       "/d/.ics"};
  const NameTaken taken = [&](const std::filesystem::path& p) { return there.contains(p); };
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"passes.ics", "/d/passes (2).ics"},
      {"tonight.ics", "/d/tonight.ics"},
      {"README", "/d/README (1)"},
      {".ics", "/d/.ics (1)"},
  };
  // Numbers start at 1 and go before the extension: "passes.ics" and "passes (1).ics" are taken,
  // giving "passes (2).ics". A name that is only ".ics" counts as having no extension, so its
  // number goes at the end.
  for (const auto& c : cases)
    EXPECT_EQ(unused_download_path("/d", c.name, taken).value(), c.path) << c.name;
  // When every candidate is taken, the search must give up with an empty result instead of looping
  // forever.
  EXPECT_FALSE(unused_download_path("/d", "x.ics", [](const auto&) { return true; }).has_value());
}

TEST(Downloads, ADanglingLinkCountsAsThere) {
  const auto dir = std::filesystem::temp_directory_path() / "orvane-downloads-test";
  // Clears what an interrupted run may have left; create_symlink throws if the link already
  // exists.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "passes.ics") << "kept";
  // The target is never created, so a check that follows links, as std::filesystem::exists does,
  // would report this name as free.
  std::filesystem::create_symlink(dir / "nowhere", dir / "passes (1).ics");
  EXPECT_EQ(unused_download_path(dir, "passes.ics").value(), dir / "passes (2).ics");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::app
