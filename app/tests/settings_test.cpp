/*
 * Tests settings from the inside out: JSON text to a Settings value and back, the XDG folder
 * lookup, atomic file replacement, SettingsStore working on real folders, and last the HTTP API of
 * an in-process backend. Tests that touch the disk get their own TempDir and plant files with
 * write_file, so the code under test is not what prepares its own input. The fixed texts all_off
 * and remember_on link the layers: the same bytes are parser input, file content and expected HTTP
 * answer. LogCapture is shared by the whole process and has to be cleared before a test looks for
 * its own log line.
 */
#include "settings/settings.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>

#include "settings/atomic_file.hpp"
#include "settings/store.hpp"
#include "settings/xdg.hpp"
#include "test_backend.hpp"

namespace orvane::app::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using http::field;
using http::verb;

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class TempDir {
 public:
  // mkdtemp overwrites the six X characters in place, so the name has to be a writable array and
  // not a pointer to a literal. If it fails the constructor throws, and the test ends instead of
  // working in a folder that does not exist.
  TempDir() {
    char name[] = "/tmp/orvane-settings-XXXXXX";
    if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor, which would
  // end the whole test program. Links are removed as links, so a test that plants a link to a
  // device does not touch the device.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // The folders of a user whose XDG variables point here; none of them exists yet.
  SettingsDirs dirs() const { return {path_ / "config" / "orvane", path_ / "cache" / "orvane"}; }

 private:
  // The object owns this folder and deletes it when destroyed. Pass a TempDir by reference, as
  // with_dirs does: a copy would take the folder away from the original when the copy ends.
  fs::path path_;
};

// A file that cannot be opened reads as an empty string, exactly like an empty file. Where the
// difference matters, check fs::exists as well.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A plain write, not an atomic one, used to plant files as some other program or an interrupted
// run might have left them. The temporary stream closes at the end of the statement, so the
// content is in the file before the next line runs. The path must have a parent folder, which is
// created when needed.
void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Lists folders as well as files at every depth, but not the root itself. A root that does not
// exist gives an empty list, so an empty result can mean either an empty folder or none.
std::vector<fs::path> files_under(const fs::path& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(e.path());
  return out;
}

// The exact bytes that default settings are written as, so member order and the lack of spaces
// both matter. Other tests edit this text by position: they drop the last character to reopen the
// object, insert after the first brace, and replace the first "5", which is the value of
// minutes_before. Changing the text means checking those edits too.
constexpr std::string_view all_off =
    R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":5,"visible_only":false}})";
// Differs from all_off in one switch only. It serves as a request body, as a settings file and as
// the expected answer.
constexpr std::string_view remember_on =
    R"({"remember_location":true,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":5,"visible_only":false}})";

// Each row pairs a body with a fragment of the message it must cause. Only the fragment is
// compared, so the words around it may change. A new refused row should break a single rule, or it
// will not be clear which check the row covers.
TEST(SettingsJson, ReadsCompleteObjectsAndNamesTheMemberAtFault) {
  const struct {
    std::string body;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {std::string(all_off), nullptr},
      {R"({"remember_location":true,"offline_elements":true,"alerts":{"enabled":true,"satellites":[" ISS (ZARYA) ","25544"],"minutes_before":60,"visible_only":true}})",
       nullptr},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":1,"visible_only":false}})",
       nullptr},
      {"", "not valid JSON"},
      {"[]", "must be a JSON object"},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":5,"visible_only":false},"theme":"dark"})",
       "unknown member \"theme\""},
      {R"({"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":5,"visible_only":false}})",
       "missing member \"remember_location\""},
      {R"({"remember_location":"yes","offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":5,"visible_only":false}})",
       "\"remember_location\" must be true or false"},
      {R"({"remember_location":false,"offline_elements":1,"alerts":{"enabled":false,"satellites":[],"minutes_before":5,"visible_only":false}})",
       "\"offline_elements\" must be true or false"},
      {R"({"remember_location":false,"offline_elements":false,"alerts":true})",
       "\"alerts\" must be an object"},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":5,"visible_only":false,"sound":true}})",
       "unknown member \"alerts.sound\""},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":5}})",
       "missing member \"alerts.visible_only\""},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":null,"satellites":[],"minutes_before":5,"visible_only":false}})",
       "\"alerts.enabled\" must be true or false"},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":"ISS","minutes_before":5,"visible_only":false}})",
       "\"alerts.satellites\" must be an array"},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":["ISS",25544],"minutes_before":5,"visible_only":false}})",
       "\"alerts.satellites[1]\" must be a string"},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":["   "],"minutes_before":5,"visible_only":false}})",
       "\"alerts.satellites[0]\" must have 1 to 100 characters"},
      // The observer name's rule: C0 and C1 controls, bidirectional overrides and isolates.
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":["A\u0007B"],"minutes_before":5,"visible_only":false}})",
       "\"alerts.satellites[0]\" must not contain control or text-direction characters (found "
       "U+0007)"},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":["ISS","ISS\u202e evil"],"minutes_before":5,"visible_only":false}})",
       "\"alerts.satellites[1]\" must not contain control or text-direction characters (found "
       "U+202E)"},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":["A\u0085B"],"minutes_before":5,"visible_only":false}})",
       "(found U+0085)"},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":["x\u2067y"],"minutes_before":5,"visible_only":false}})",
       "(found U+2067)"},
      // Right-to-left script itself is fine.
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":["\u05d0\u05d1"],"minutes_before":5,"visible_only":false}})",
       nullptr},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":["1","2","3","4","5","6","7","8","9","10","11","12","13","14","15","16","17","18","19","20","21"],"minutes_before":5,"visible_only":false}})",
       "\"alerts.satellites\" must hold at most 20 entries"},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":0,"visible_only":false}})",
       "\"alerts.minutes_before\" must be a whole number from 1 to 60"},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":61,"visible_only":false}})",
       "\"alerts.minutes_before\" must be a whole number from 1 to 60"},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":5.5,"visible_only":false}})",
       "\"alerts.minutes_before\" must be a whole number from 1 to 60"},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":"5","visible_only":false}})",
       "\"alerts.minutes_before\" must be a whole number from 1 to 60"},
      // A number with an integral value is whole however it is written; huge ones stay out of
      // range and a value JSON cannot hold is not JSON.
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":5.0,"visible_only":false}})",
       nullptr},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":6e1,"visible_only":false}})",
       nullptr},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":60.000001,"visible_only":false}})",
       "\"alerts.minutes_before\" must be a whole number from 1 to 60"},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":1e300,"visible_only":false}})",
       "\"alerts.minutes_before\" must be a whole number from 1 to 60"},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":18446744073709551621,"visible_only":false}})",
       "\"alerts.minutes_before\" must be a whole number from 1 to 60"},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":-5.0,"visible_only":false}})",
       "\"alerts.minutes_before\" must be a whole number from 1 to 60"},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":1e999,"visible_only":false}})",
       "not valid JSON"},
      // A member twice: which one would count? Refused, at any depth, as a repeated query field.
      {R"({"remember_location":true,"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":5,"visible_only":false}})",
       "duplicate member \"remember_location\""},
      {R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":5,"minutes_before":6,"visible_only":false}})",
       "duplicate member \"minutes_before\""},
  };
  for (const auto& c : cases) {
    const auto read = settings_from_json(c.body);
    if (c.error == nullptr) {
      // Asserted rather than expected, since the next step dereferences the result. The streamed
      // read.error() is evaluated only when the assertion fails, so it is not touched on a result
      // that holds a value.
      ASSERT_TRUE(read.has_value()) << c.body << ": " << read.error();
      // What is read is written back the same way (names trimmed).
      EXPECT_EQ(settings_from_json(settings_to_json(*read)), read) << c.body;
    } else {
      ASSERT_FALSE(read.has_value()) << c.body;
      EXPECT_NE(read.error().find(c.error), std::string::npos) << c.body << ": " << read.error();
    }
  }
  // The round trip above compares a parsed value with itself after writing, so it would pass even
  // if names kept their spaces. This checks the trimmed text itself: " ISS (ZARYA) " has to become
  // "ISS (ZARYA)".
  const auto trimmed = settings_from_json(
      R"({"remember_location":true,"offline_elements":false,"alerts":{"enabled":true,"satellites":[" ISS (ZARYA) "],"minutes_before":5,"visible_only":false}})");
  ASSERT_TRUE(trimmed.has_value());
  EXPECT_EQ(trimmed->alerts.satellites, std::vector<std::string>{"ISS (ZARYA)"});
  // Ties the constant to the defaults of the struct. If a default changes, for example the 5
  // minutes, this fails first and explains the failures in the tests that compare with all_off.
  EXPECT_EQ(settings_to_json(Settings{}), all_off);
  // An input of 5.0 has to be written back as 5. Comparing with all_off byte for byte shows that
  // the value is kept as a whole number and not in the form it was typed.
  const auto whole = settings_from_json(
      R"({"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":5.0,"visible_only":false}})");
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(settings_to_json(*whole), all_off);
}

// The Tonight and transit alerts came after the first settings files: a body or a file
// without them keeps what was there, and they are written only when on, so a file with them
// off reads the same in a program that does not know them.
TEST(SettingsJson, TheAddedAlertsAreOptionalAndWrittenOnlyWhenOn) {
  // Splices text in just before the brace that closes "alerts". In the format string doubled
  // braces stand for literal ones and the single pair takes the argument, so the added text must
  // be empty or begin with a comma: for ,"transits":true the body ends in
  // "visible_only":false,"transits":true}}.
  const auto alerts = [](std::string_view added) {
    return fmt::format(
        R"({{"remember_location":false,"offline_elements":false,"alerts":{{"enabled":false,"satellites":[],"minutes_before":5,"visible_only":false{}}}}})",
        added);
  };
  // A base with both added alerts on. The first two rows parse the same text, once over the
  // defaults and once over this base, and must give off/off and 3.5/true. That shows an absent
  // member takes its value from the base and not from the default.
  Settings both_on;
  both_on.alerts.tonight_max_mag = 3.5;
  both_on.alerts.transits = true;
  const struct {
    std::string body;
    Settings base;
    // Expected results of an accepted row. For a refused row this column and the next are not
    // looked at, because the loop moves on after checking the message.
    std::optional<double> tonight_max_mag;
    bool transits;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {alerts(""), Settings{}, std::nullopt, false, nullptr},
      {alerts(""), both_on, 3.5, true, nullptr},
      {alerts(R"(,"tonight_max_mag":null)"), both_on, std::nullopt, true, nullptr},
      {alerts(R"(,"transits":false)"), both_on, 3.5, false, nullptr},
      {alerts(R"(,"tonight_max_mag":-5,"transits":true)"), Settings{}, -5.0, true, nullptr},
      {alerts(R"(,"tonight_max_mag":8)"), Settings{}, 8.0, false, nullptr},
      {alerts(R"(,"tonight_max_mag":8.01)"), Settings{}, std::nullopt, false,
       "\"alerts.tonight_max_mag\" must be null or a number from -5 to 8"},
      {alerts(R"(,"tonight_max_mag":-6)"), Settings{}, std::nullopt, false,
       "\"alerts.tonight_max_mag\" must be null or a number from -5 to 8"},
      {alerts(R"(,"tonight_max_mag":"3")"), Settings{}, std::nullopt, false,
       "\"alerts.tonight_max_mag\" must be null or a number from -5 to 8"},
      {alerts(R"(,"transits":"yes")"), Settings{}, std::nullopt, false,
       "\"alerts.transits\" must be true or false"},
      // Taken out before the strict check, which still names anything unknown.
      {alerts(R"(,"transits":true,"sound":true)"), Settings{}, std::nullopt, false,
       "unknown member \"alerts.sound\""},
  };
  for (const auto& c : cases) {
    const auto read = settings_from_json(c.body, c.base);
    if (c.error != nullptr) {
      ASSERT_FALSE(read.has_value()) << c.body;
      EXPECT_NE(read.error().find(c.error), std::string::npos) << c.body << ": " << read.error();
      continue;
    }
    ASSERT_TRUE(read.has_value()) << c.body << ": " << read.error();
    EXPECT_EQ(read->alerts.tonight_max_mag, c.tonight_max_mag) << c.body;
    EXPECT_EQ(read->alerts.transits, c.transits) << c.body;
    // The three original switches are off in each of these bodies, so anything_on can only be true
    // because of the added alerts. A magnitude limit alone is enough, and so is transits alone.
    EXPECT_EQ(anything_on(*read), c.tonight_max_mag.has_value() || c.transits) << c.body;
    // Read back without c.base, so a value that was on but not written would be lost here, and one
    // that was off has to come back as off.
    EXPECT_EQ(settings_from_json(settings_to_json(*read)), read) << c.body;
  }
  // Fixes the written order as well: both members follow visible_only, the magnitude first.
  EXPECT_EQ(settings_to_json(both_on), alerts(R"(,"tonight_max_mag":3.5,"transits":true)"));
}

// The environment is passed in as a lookup function, so the rows do not depend on the variables of
// the user who runs the tests and do not change them.
TEST(SettingsDirs, FollowTheXdgRules) {
  const struct {
    std::map<std::string, std::string> env;
    // No value means that no usable folder was found. The two are worked out separately: with
    // XDG_CONFIG_HOME set and no HOME, there is a config folder but no cache folder.
    std::optional<fs::path> config, cache;
  } cases[] = {
      {{{"HOME", "/home/ada"}}, "/home/ada/.config/orvane", "/home/ada/.cache/orvane"},
      {{{"HOME", "/home/ada"}, {"XDG_CONFIG_HOME", "/x/conf"}, {"XDG_CACHE_HOME", "/x/cache"}},
       "/x/conf/orvane",
       "/x/cache/orvane"},
      // Empty and relative values are ignored.
      {{{"HOME", "/home/ada"}, {"XDG_CONFIG_HOME", ""}, {"XDG_CACHE_HOME", "rel/cache"}},
       "/home/ada/.config/orvane",
       "/home/ada/.cache/orvane"},
      {{{"XDG_CONFIG_HOME", "/x/conf"}}, "/x/conf/orvane", std::nullopt},
      {{{"HOME", "relative"}}, std::nullopt, std::nullopt},
      {{}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Keeps apart the two states getenv can report: null for a variable that is not set and a
    // pointer to "" for one set to nothing. The pointer refers to a string held by c.env, which
    // outlives the call.
    const auto dirs = settings_dirs_from_env([&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(dirs.config, c.config);
    EXPECT_EQ(dirs.cache, c.cache);
  }
}

TEST(AtomicWrite, ReplacesWholeAndLeavesNoTemporaryFile) {
  TempDir tmp;
  const fs::path file = tmp.path() / "a" / "b" / "settings.json";
  // The first write has to create the folders a and b as well as the file; the second finds a file
  // already there and must replace it. Both ways through the function are needed for the checks
  // below.
  ASSERT_TRUE(write_file_atomically(file, "first").has_value());
  ASSERT_TRUE(write_file_atomically(file, "second").has_value());
  EXPECT_EQ(read_file(file), "second");
  // The whole listing must be this one file, so a temporary file left by either write would show
  // up here whatever its name.
  EXPECT_EQ(files_under(file.parent_path()), std::vector<fs::path>{file});
  // Masking with perms::all keeps just the nine read, write and execute bits. The file must come
  // out as 0600 and its folder as 0700, so that other users can read neither the settings nor the
  // location.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(AtomicWrite, ACrashAfterTheTemporaryFileLeavesTheOldFileIntact) {
  TempDir tmp;
  const fs::path file = tmp.path() / "settings.json";
  ASSERT_TRUE(write_file_atomically(file, std::string(remember_on)).has_value());
  // The statement runs in a child process. _Exit ends the child without running destructors, so
  // the child's copy of tmp does not delete the folder the parent still has to inspect. Exit code
  // 3 also shows that the hook was reached: a write that failed earlier would return, and the test
  // would then fail.
  EXPECT_EXIT(
      {
        AtomicWriteHooks crash;
        crash.before_rename = [](const fs::path&) { std::_Exit(3); };
        (void)write_file_atomically(file, "{\"half\":", crash);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(read_file(file), remember_on);
  // And the store reads it as it was.
  write_file(tmp.path() / "config" / "orvane" / "settings.json", read_file(file));
  // The file is first copied to config/orvane, where the store looks for it. A true
  // remember_location shows that the old content was really parsed, as the default is false.
  SettingsStore store(tmp.dirs());
  EXPECT_TRUE(store.current().remember_location);
}

TEST(AtomicWrite, AFailedWriteKeepsTheOldFileAndSaysWhy) {
  TempDir tmp;
  const fs::path file = tmp.path() / "settings.json";
  ASSERT_TRUE(write_file_atomically(file, "old").has_value());
  // A folder where a file is expected: the rename cannot succeed.
  const fs::path blocked = tmp.path() / "blocked";
  fs::create_directories(blocked / "inside");
  const auto failed = write_file_atomically(blocked, "new");
  ASSERT_FALSE(failed.has_value());
  // The message has to contain the target path, so that the user can tell which file could not be
  // written.
  EXPECT_NE(failed.error().find(blocked.string()), std::string::npos) << failed.error();
  // A fourth entry would be the temporary file of the failed write, which has to be cleaned up on
  // the error path too.
  EXPECT_EQ(files_under(tmp.path()).size(), 3u);  // settings.json, blocked, blocked/inside
  EXPECT_EQ(read_file(file), "old");
}

TEST(SettingsStore, AnUnusableFileIsSetAsideAndTheDefaultsApply) {
  const struct {
    const char* name;
    // A std::string and not a C string, because the binary row begins with a NUL byte and would
    // otherwise be empty. Its length of 3 is given explicitly for the same reason.
    std::string content;
  } cases[] = {
      {"not json", "{\"remember_location\":tr"},
      {"wrong type",
       R"({"remember_location":1,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":5,"visible_only":false}})"},
      {"unknown member", std::string(remember_on).insert(1, "\"x\":1,")},
      {"empty", ""},
      {"binary", std::string("\0\xff\xfe", 3)},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const fs::path file = *tmp.dirs().config / "settings.json";
    write_file(file, c.content);
    // The captured lines belong to the whole process. Without this, a warning from an earlier row
    // or test would still be in the list when this row is searched.
    LogCapture::instance().clear();
    SettingsStore store(tmp.dirs());
    EXPECT_EQ(store.current(), Settings{}) << c.name;
    EXPECT_FALSE(fs::exists(file)) << c.name;
    // The content must survive byte for byte under the name with ".bad" added, so that the user
    // can repair it by hand. The suffix is appended to a copy of the path, which leaves file as it
    // was for the log check below.
    EXPECT_EQ(read_file(fs::path(file) += ".bad"), c.content) << c.name;
    const auto lines = LogCapture::instance().lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find("WARN") != std::string::npos && l.find(file.string()) != std::string::npos;
    })) << c.name;
  }
}

// Walks one store through its switches in order, each step starting from the files the step before
// left behind. Steps therefore cannot be moved or removed on their own.
TEST(SettingsStore, AFileExistsOnlyWhileASwitchIsOn) {
  TempDir tmp;
  const auto dirs = tmp.dirs();
  SettingsStore store(dirs);
  const fs::path settings_file = *dirs.config / "settings.json";
  const fs::path observer_file = *dirs.config / "observer.json";
  const fs::path kept_file = *dirs.cache / "elements.json";

  // Off and staying off: nothing is created, not even the folders.
  ASSERT_TRUE(store.update(Settings{}).has_value());
  // With its switch off, a request to save is a success that writes nothing. Callers can therefore
  // pass on each new observer or download without asking first whether it is to be kept.
  ASSERT_TRUE(store.save_observer("{}").has_value());
  ASSERT_TRUE(store.keep_elements({"text", std::chrono::system_clock::now()}).has_value());
  EXPECT_TRUE(files_under(tmp.path()).empty());

  // A satellite list alone is not a switch.
  Settings chosen;
  chosen.alerts.satellites = {"ISS"};
  ASSERT_TRUE(store.update(chosen).has_value());
  EXPECT_TRUE(files_under(tmp.path()).empty());

  chosen.remember_location = true;
  chosen.offline_elements = true;
  ASSERT_TRUE(store.update(chosen).has_value());
  // The text need not be a valid observer. The store keeps it as it is and hands back the same
  // bytes; judging it is left to the caller.
  ASSERT_TRUE(store.save_observer("{\"saved\":1}").has_value());
  ASSERT_TRUE(store
                  .keep_elements({"ISS\n1 ...\n2 ...\n",
                                  std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000))})
                  .has_value());
  // Compared as parsed values, so this step does not depend on how the file is laid out.
  EXPECT_EQ(settings_from_json(read_file(settings_file)), chosen);
  EXPECT_EQ(store.saved_observer(), "{\"saved\":1}");
  const auto kept = store.kept_elements();
  ASSERT_TRUE(kept.has_value());
  // The line breaks in the text have to survive being stored inside JSON. The time was chosen as a
  // whole number of seconds, so the exact comparison below does not depend on fractions being
  // kept.
  EXPECT_EQ(kept->text, "ISS\n1 ...\n2 ...\n");
  EXPECT_EQ(kept->downloaded_at, std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000)));

  // A file follows its own switch; the settings file stays while any switch is on.
  chosen.offline_elements = false;
  ASSERT_TRUE(store.update(chosen).has_value());
  EXPECT_FALSE(fs::exists(kept_file));
  EXPECT_TRUE(fs::exists(observer_file));

  // Swaps one switch for another in a single update. The location file has to go with its switch,
  // while settings.json must stay because alerts are now on.
  chosen.remember_location = false;
  chosen.alerts.enabled = true;
  ASSERT_TRUE(store.update(chosen).has_value());
  EXPECT_FALSE(fs::exists(observer_file));
  EXPECT_TRUE(fs::exists(settings_file));

  // All off: the file goes; a new store reads the defaults.
  chosen.alerts.enabled = false;
  // The satellite list still holds "ISS" here, but a list does not count as a switch, so the file
  // is removed all the same. The new store below therefore starts with an empty list.
  ASSERT_TRUE(store.update(chosen).has_value());
  EXPECT_FALSE(fs::exists(settings_file));
  EXPECT_EQ(SettingsStore(dirs).current(), Settings{});
}

// With neither folder known, a change that would need a file is refused as a whole: the error
// names the variable the user can set, and the current settings remain the defaults rather than
// claiming something that was not kept.
TEST(SettingsStore, NoFolderMeansAClearRefusal) {
  SettingsStore store(SettingsDirs{});
  Settings on;
  on.remember_location = true;
  const auto refused = store.update(on);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("XDG_CONFIG_HOME"), std::string::npos);
  EXPECT_EQ(store.current(), Settings{});
}

TEST(SettingsStore, BadKeptFilesAreSetAside) {
  TempDir tmp;
  const auto dirs = tmp.dirs();
  write_file(
      *dirs.config / "settings.json",
      R"({"remember_location":true,"offline_elements":true,"alerts":{"enabled":false,"satellites":[],"minutes_before":5,"visible_only":false}})");
  // Valid JSON of the wrong kind: the time is a word instead of a number. The settings file beside
  // it is good and has offline_elements on, so a refusal can only come from this file.
  write_file(*dirs.cache / "elements.json", R"({"downloaded_unix_s":"soon","elements":""})");
  SettingsStore store(dirs);
  EXPECT_FALSE(store.kept_elements().has_value());
  EXPECT_TRUE(fs::exists(*dirs.cache / "elements.json.bad"));
}

// A copy set aside as unusable may hold the location: readable by the user alone, whichever
// build set it aside, and gone with the rest when the user opts out.
TEST(SettingsStore, SetAsideFilesArePrivateAndGoWithTheirSwitch) {
  TempDir tmp;
  const auto dirs = tmp.dirs();
  const fs::path observer_file = *dirs.config / "observer.json";
  const fs::path settings_bad = *dirs.config / "settings.json.bad";
  const fs::path kept_bad = *dirs.cache / "elements.json.bad";
  write_file(*dirs.config / "settings.json", remember_on);
  // Left by an older build, as it left them: readable by anyone.
  write_file(settings_bad, R"({"remember_location":true,"time_zone":"Europe/London")");
  write_file(kept_bad, "{}");
  write_file(observer_file, R"({"name":"Home","latitude_deg":51.5,"longitude_deg":-0.1)");
  for (const fs::path& p : {settings_bad, kept_bad, observer_file})
    fs::permissions(p, fs::perms(0644));
  // Reduces a file's permissions to the nine ordinary bits, so they can be compared with octal
  // numbers such as 0600.
  const auto mode = [](const fs::path& p) {
    return static_cast<unsigned>(fs::status(p).permissions()) & 0777u;
  };

  // Just constructing the store has to tighten the copies already lying there from 0644 to 0600.
  // No update is needed for that.
  SettingsStore store(dirs);
  EXPECT_EQ(mode(settings_bad), 0600u);
  EXPECT_EQ(mode(kept_bad), 0600u);
  ASSERT_TRUE(store.saved_observer().has_value());  // read as it is; the caller judges it
  // The observer text lacks its closing brace, but the store has returned it unchanged, so the
  // test plays the caller who rejects it. The file was planted as 0644, and the copy set aside
  // must still end up as 0600.
  store.set_aside_observer("not an observer");
  const fs::path observer_bad = *dirs.config / "observer.json.bad";
  ASSERT_TRUE(fs::exists(observer_bad));
  EXPECT_EQ(mode(observer_bad), 0600u);

  // All switches off removes the set-aside copies along with the files proper. observer.json was
  // already moved away above; it is in the list to show that nothing brings it back.
  ASSERT_TRUE(store.update(Settings{}).has_value());
  for (const fs::path& p : {observer_bad, settings_bad, kept_bad, observer_file})
    EXPECT_FALSE(fs::exists(p)) << p;
}

// A kill between a temporary file's creation and its rename leaves it behind; it may hold a
// location. Ours (a regular file named as our writes name them) go at start and with their
// switch; nothing else is touched.
TEST(SettingsStore, StaleTemporaryFilesAreRemoved) {
  TempDir tmp;
  const auto dirs = tmp.dirs();
  const fs::path config = *dirs.config;
  const fs::path cache = *dirs.cache;
  const struct {
    fs::path path;
    // True when the name is a dot, one of the store's own file names, another dot and exactly six
    // letters or digits, and the file lies in the folder where that name belongs. Each false row
    // breaks just one of these conditions.
    bool ours;
  } at_start[] = {
      {config / ".observer.json.Ab12Cd", true},
      {config / ".settings.json.zZ9aB1", true},
      {cache / ".elements.json.QwErTy", true},
      {config / ".observer.json.Ab12C", false},    // too short
      {config / ".observer.json.Ab12Cde", false},  // too long
      {config / ".observer.json.Ab12C!", false},   // not mkstemp's letters
      {config / "observer.json.Ab12Cd", false},    // no leading dot
      {config / ".notes.json.Ab12Cd", false},      // not a file of ours
      {cache / ".observer.json.Ab12Cd", false},    // not in its folder
  };
  for (const auto& f : at_start) write_file(f.path, "{\"name\":\"Home\"}");
  // Both names below fit the pattern, with six valid characters at the end, so only their type
  // protects them. The link points to a regular file that exists, which means a check that
  // followed links would wrongly take it for a leftover.
  fs::create_directories(config / ".observer.json.Dir123");
  fs::create_symlink(config / "observer.json.Ab12Cd", config / ".observer.json.Lnk123");

  auto store = std::make_unique<SettingsStore>(dirs);
  for (const auto& f : at_start) EXPECT_EQ(fs::exists(f.path), !f.ours) << f.path;
  EXPECT_TRUE(fs::is_directory(config / ".observer.json.Dir123"));
  EXPECT_TRUE(fs::is_symlink(config / ".observer.json.Lnk123"));

  // Each switch turned off takes its own temporaries with it.
  Settings on;
  // All three switches start on, so that the loop below can turn off one at a time and see which
  // temporary file goes with it.
  on.remember_location = on.offline_elements = on.alerts.enabled = true;
  ASSERT_TRUE(store->update(on).has_value());
  const struct {
    fs::path stale;
    void (*turn_off)(Settings&);
  } switches[] = {
      {config / ".observer.json.K1LL3d", [](Settings& s) { s.remember_location = false; }},
      {cache / ".elements.json.K1LL3d", [](Settings& s) { s.offline_elements = false; }},
      {config / ".settings.json.K1LL3d", [](Settings& s) { s.alerts.enabled = false; }},
  };
  // Changes build up over the rounds: first the location goes off, then offline elements, then
  // alerts. Only after the third round is no switch left on, and that is when leftovers of
  // settings.json may go. Reordering the rows would break this for the settings row.
  Settings next = on;
  for (const auto& sw : switches) {
    write_file(sw.stale, "{}");
    ASSERT_TRUE(store->update(next).has_value());  // still on: a write may be under way
    EXPECT_TRUE(fs::exists(sw.stale)) << sw.stale;
    sw.turn_off(next);
    const auto applied = store->update(next);
    ASSERT_TRUE(applied.has_value());
    EXPECT_FALSE(applied->not_saved) << *applied->not_saved;
    EXPECT_FALSE(fs::exists(sw.stale)) << sw.stale;
  }
}

// Opening a FIFO waits for a writer; start-up must not. Whatever is not a regular file is set
// aside (the name in our folder, not what it points to) and the defaults apply.
TEST(SettingsStore, OnlyRegularFilesAreRead) {
  const struct {
    const char* what;
    std::string_view file;  // in the config folder
    // Creates the odd object at the given path. An ASSERT inside one of these functions only
    // leaves that function, not the test, but the failure is still recorded.
    void (*make)(const fs::path&);
  } cases[] = {
      {"FIFO as settings", "settings.json",
       [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"FIFO as the saved observer", "observer.json",
       [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to a device", "settings.json",
       [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"folder", "settings.json", [](const fs::path& p) { fs::create_directories(p / "x"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const auto dirs = tmp.dirs();
    fs::create_directories(*dirs.config);
    // The store has to have remember_location on for the saved observer to matter, so that row
    // needs a good settings file next to its FIFO.
    if (c.file != "settings.json") write_file(*dirs.config / "settings.json", remember_on);
    const fs::path path = *dirs.config / c.file;
    c.make(path);
    // symlink_status looks at the name itself. For the link row it says link, not character
    // device, which is what the comparison at the end relies on.
    const auto type_before = fs::symlink_status(path).type();

    // Start-up runs on another thread, so that a store stuck opening a FIFO becomes a failure
    // after five seconds rather than a test run that hangs.
    auto started = std::async(std::launch::async, [&] {
      SettingsStore store(dirs);
      return std::pair(store.current(), store.saved_observer());
    });
    if (started.wait_for(5s) != std::future_status::ready) {
      // Let the reader go, so that the test ends.
      const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      // A non-blocking open for writing succeeds only if a reader has the FIFO open. Opening and
      // closing it gives the stuck reader its writer and then an end of file. This has to happen
      // before continue, because the future from std::async waits for its thread when destroyed.
      if (fd >= 0) ::close(fd);
      ADD_FAILURE() << "reading the settings waits on " << path;
      continue;
    }
    const auto [settings, observer] = started.get();
    // Holds for all rows, for different reasons: either the settings fell back to the defaults,
    // which remember no location, or the observer file itself was not a regular file.
    EXPECT_FALSE(observer.has_value());
    if (c.file == "settings.json") {
      EXPECT_EQ(settings, Settings{});
    }
    // Asks about the name and not its target. A plain fs::exists would follow a link and could say
    // no while the name is still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    // The same type under the ".bad" name shows that the object was renamed as it stood, and not
    // opened and copied. For the link, copying would have meant reading from /dev/zero, which has
    // no end.
    EXPECT_EQ(fs::symlink_status(fs::path(path) += ".bad").type(), type_before);
  }
  EXPECT_TRUE(fs::exists("/dev/zero"));
}

// A settings change that took effect while a file following it could not: the change
// stands, and the result says what was not saved.
TEST(SettingsStore, ASideFileThatCannotFollowIsReported) {
  TempDir tmp;
  const auto dirs = tmp.dirs();
  // A non-empty folder where a file should be: as root, the only sure way to make a write or a
  // removal fail.
  fs::create_directories(*dirs.cache / "elements.json" / "x");
  // This obstacle is for the second half of the test: a folder with something in it cannot be
  // removed the way a file can, so turning everything off has to stumble over it.
  fs::create_directories(*dirs.config / "observer.json" / "x");
  SettingsStore store(dirs);
  // Hands the store element sets while the switch is still off, which succeeds without writing.
  // The update below then has something to save at once, and runs into the folder in its place.
  ASSERT_TRUE(
      store.note_download({"ISS\n1 ...\n2 ...\n", std::chrono::system_clock::now()}).has_value());

  Settings next;
  next.offline_elements = true;
  auto applied = store.update(next);
  ASSERT_TRUE(applied.has_value());
  ASSERT_TRUE(applied->not_saved.has_value());
  EXPECT_NE(applied->not_saved->find("the element sets could not be kept"), std::string::npos)
      << *applied->not_saved;
  // The switch counts as on although the cache file could not be written. The failure is in
  // not_saved, and has_value stays true: callers have to look at both.
  EXPECT_EQ(store.current(), next);

  next = Settings{};
  applied = store.update(next);
  ASSERT_TRUE(applied.has_value());
  ASSERT_TRUE(applied->not_saved.has_value());
  EXPECT_NE(applied->not_saved->find("observer.json"), std::string::npos) << *applied->not_saved;
  EXPECT_EQ(store.current(), next);
  // One file that cannot be removed must not keep the others: settings.json is gone even though
  // observer.json is still in the way.
  EXPECT_FALSE(fs::exists(*dirs.config / "settings.json"));
}

// The element sources: optional members, each checked; left out, the current ones stay.
TEST(SettingsJson, ElementSourcesAreOptionalAndChecked) {
  // Drops the closing brace of the whole object, so that more members can follow "alerts". For
  // "watch":[1] the lambda below gives a text ending in "visible_only":false},"watch":[1]}.
  const std::string head = std::string(all_off).substr(0, all_off.size() - 1);
  const auto with = [&](std::string_view members) {
    return head + "," + std::string(members) + "}";
  };
  // Builds "1,2,3" and so on up to 201. The numbers are all different and in range, so the list
  // can only be refused for its length, one over the limit of 200, and not for a repeated number.
  const std::string many = [] {
    std::string list;
    for (int i = 1; i <= 201; ++i) list += (i > 1 ? "," : "") + std::to_string(i);
    return list;
  }();
  const struct {
    std::string body;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {with(R"("groups":["stations","visual"],"watch":[25544,123456789])"), nullptr},
      {with(R"("groups":["gnss","last-30-days","starlink","amateur","weather"])"), nullptr},
      {with(R"("watch":[1,999999999],"elements_file":"/home/me/elements.txt")"), nullptr},
      {with(R"("elements_file":null)"), nullptr},
      {with(R"("watch":[25544.0])"), nullptr},
      {with(R"("groups":["visual","cubesats"])"), "unknown group \"cubesats\" in \"groups\""},
      {with(R"("groups":["Visual"])"), "unknown group \"Visual\""},
      {with(R"("groups":[])"), "\"groups\" must be an array of one or more group names"},
      {with(R"("groups":"visual")"), "\"groups\" must be an array"},
      {with(R"("groups":["visual",7])"), "\"groups[1]\" must be a string"},
      {with(R"("groups":["visual","visual"])"), "group \"visual\" appears twice"},
      {with(R"("watch":[0])"), "\"watch[0]\" must be a catalogue number from 1 to 999999999"},
      {with(R"("watch":[1000000000])"), "\"watch[0]\" must be a catalogue number"},
      {with(R"("watch":[5,"25544"])"), "\"watch[1]\" must be a catalogue number"},
      {with(R"("watch":[5.5])"), "\"watch[0]\" must be a catalogue number"},
      {with(R"("watch":[7,7])"), "catalogue number 7 appears twice in \"watch\""},
      {with(R"("watch":[)" + many + "]"), "\"watch\" must hold at most 200 catalogue numbers"},
      {with(R"("watch":null)"), "\"watch\" must be an array"},
      {with(R"("elements_file":"elements.txt")"), "\"elements_file\" must be null or an absolute"},
      {with(R"("elements_file":"/tmp/a\nb")"), "\"elements_file\" must be null or an absolute"},
      {with(R"("elements_file":5)"), "\"elements_file\" must be null or an absolute"},
  };
  for (const auto& c : cases) {
    const auto read = settings_from_json(c.body);
    if (c.error == nullptr) {
      ASSERT_TRUE(read.has_value()) << c.body << ": " << read.error();
      EXPECT_EQ(settings_from_json(settings_to_json(*read)), read) << c.body;
    } else {
      ASSERT_FALSE(read.has_value()) << c.body;
      EXPECT_NE(read.error().find(c.error), std::string::npos) << c.body << ": " << read.error();
    }
  }

  // A client that does not send them leaves them as they are; the defaults are not written.
  Settings base;
  base.groups = {"stations", "visual"};
  base.watch = {25544};
  base.elements_file = "/srv/elements.json";
  // all_off mentions none of the three members, so each has to come from base. Parsed without a
  // base, the same text would give the defaults.
  const auto kept = settings_from_json(all_off, base);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->groups, base.groups);
  EXPECT_EQ(kept->watch, base.watch);
  EXPECT_EQ(kept->elements_file, base.elements_file);
  EXPECT_EQ(
      settings_to_json(*kept),
      head +
          R"(,"groups":["stations","visual"],"watch":[25544],"elements_file":"/srv/elements.json"})");
  // Leaving a member out keeps it, so the way back to a default is to send that default. Here
  // groups and watch are sent with their default values and disappear from the written text, while
  // elements_file, which was not sent, stays.
  const auto back = settings_from_json(with(R"("groups":["visual"],"watch":[])"), base);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(settings_to_json(*back), head + R"(,"elements_file":"/srv/elements.json"})");
}

// The API, on an in-process backend whose XDG folders sit in a temporary folder.
BackendOptions with_dirs(const TempDir& tmp) {
  // Declare the TempDir before the backend that uses these options. Locals are destroyed in
  // reverse order, so the backend then stops before its folders are deleted.
  BackendOptions options;
  options.settings_dirs = tmp.dirs();
  return options;
}

// Sends the JSON content type, without which the settings route answers 415. Tests that want to
// see that refusal call request directly.
Reply put_json(const TestBackend& b, std::string_view target, std::string body) {
  return b.request(verb::put, target, std::move(body), {{field::content_type, "application/json"}});
}

TEST(SettingsApi, GetPutAndRefusals) {
  TempDir tmp;
  TestBackend backend(with_dirs(tmp));
  const Reply initial = backend.get("/api/v1/settings");
  EXPECT_EQ(initial.status, 200u);
  EXPECT_EQ(initial.header(field::content_type), "application/json");
  EXPECT_EQ(initial.body, all_off);

  // Turns "minutes_before":5 into 90, above the limit of 60. The search for "5" finds the right
  // place because no earlier character of the text is a 5.
  const Reply bad = put_json(backend, "/api/v1/settings",
                             std::string(all_off).replace(all_off.find("5"), 1, "90"));
  EXPECT_EQ(bad.status, 400u);
  EXPECT_NE(bad.body.find("alerts.minutes_before"), std::string::npos) << bad.body;
  const Reply twice = put_json(backend, "/api/v1/settings",
                               std::string(all_off).insert(1, R"("remember_location":true,)"));
  EXPECT_EQ(twice.status, 400u);
  EXPECT_EQ(twice.body, "duplicate member \"remember_location\"");
  EXPECT_EQ(backend.request(verb::put, "/api/v1/settings", std::string(all_off)).status, 415u);
  EXPECT_EQ(backend.request(verb::post, "/api/v1/settings", std::string(all_off)).status, 405u);
  // Checked after all the refusals at once: not one of them may have created a file or even a
  // folder.
  EXPECT_TRUE(files_under(tmp.path()).empty());

  const Reply on = put_json(backend, "/api/v1/settings", std::string(remember_on));
  EXPECT_EQ(on.status, 200u);
  EXPECT_EQ(on.body, remember_on);
  EXPECT_EQ(backend.get("/api/v1/settings").body, remember_on);
  // Turning remember_location on keeps the location in use at once.
  EXPECT_EQ(
      read_file(*tmp.dirs().config / "observer.json"),
      R"({"name":"Atlanta, GA","latitude_deg":33.749,"longitude_deg":-84.388,"elevation_m":320.0})");

  // The added alerts: refused with the member named, kept by a body that leaves them out.
  const std::string with_alerts =
      std::string(remember_on)
          .replace(remember_on.find(R"("visible_only":false)"), 20,
                   R"("visible_only":false,"tonight_max_mag":3.5,"transits":true)");
  // with_alerts is remember_on with two members added after visible_only. Replacing the five
  // characters ":3.5," by ":9," gives a magnitude of 9, above the limit of 8, and leaves the rest
  // of the body valid.
  const Reply too_faint =
      put_json(backend, "/api/v1/settings",
               std::string(with_alerts).replace(with_alerts.find(":3.5,"), 5, ":9,"));
  EXPECT_EQ(too_faint.status, 400u);
  EXPECT_NE(too_faint.body.find("alerts.tonight_max_mag"), std::string::npos) << too_faint.body;
  EXPECT_EQ(put_json(backend, "/api/v1/settings", with_alerts).body, with_alerts);
  // An older client that sends only the members it knows gets the added alerts back in the answer,
  // so its PUT has not switched them off.
  EXPECT_EQ(put_json(backend, "/api/v1/settings", std::string(remember_on)).body, with_alerts);
  EXPECT_NE(read_file(*tmp.dirs().config / "settings.json").find(R"("transits":true)"),
            std::string::npos);
}

TEST(SettingsApi, AFolderThatCannotBeWrittenIsA500WithTheReason) {
  TempDir tmp;
  // A plain file in place of the "config" folder stops the folders below it from being created,
  // even for root, whom permission bits would not stop.
  write_file(tmp.path() / "config", "a file where the folder should be");
  TestBackend backend(with_dirs(tmp));
  const Reply r = put_json(backend, "/api/v1/settings", std::string(remember_on));
  EXPECT_EQ(r.status, 500u);
  EXPECT_NE(r.body.find("could not be saved"), std::string::npos) << r.body;
  // Unlike a side file that cannot follow, a settings file that cannot be written undoes the whole
  // change: the settings in force are still the defaults.
  EXPECT_EQ(backend.get("/api/v1/settings").body, all_off);
}

// Written exactly as the API answers it, with 35.0 and not 35, because the tests compare it byte
// for byte with both answers and the saved file.
constexpr std::string_view home_json =
    R"({"name":"Home","latitude_deg":51.5,"longitude_deg":-0.12,"elevation_m":35.0})";

// The observer (or the settings) did change, so 200; but the user asked for it to be kept and
// hears that it was not. A save that works, or none asked for, leaves the answer as it was.
TEST(SettingsApi, AFailedSaveIsReportedToTheCaller) {
  TempDir tmp;
  TestBackend backend(with_dirs(tmp));
  // remember_location is still off, so nothing was to be saved and the answer is the observer
  // alone, without a "saved" member.
  const Reply plain = put_json(backend, "/api/v1/observer", std::string(home_json));
  EXPECT_EQ(plain.status, 200u);
  EXPECT_EQ(plain.body, home_json);

  fs::create_directories(*tmp.dirs().config / "observer.json" / "x");
  // Turning the switch on tries to save the location in use, which fails on the folder just
  // planted at observer.json. The setting itself is stored, hence 200.
  const Reply on = put_json(backend, "/api/v1/settings", std::string(remember_on));
  EXPECT_EQ(on.status, 200u);
  // The report is added to the usual answer as two more members: the closing brace is dropped and
  // "saved" and "reason" follow. Only the start of the reason is fixed, as the rest depends on the
  // system's error.
  const std::string not_saved_prefix =
      std::string(remember_on.substr(0, remember_on.size() - 1)) +
      R"(,"saved":false,"reason":"the location could not be saved: )";
  EXPECT_TRUE(on.body.starts_with(not_saved_prefix)) << on.body;
  // The report belongs to the one answer that caused it. A later GET shows the plain settings,
  // with the switch on.
  EXPECT_EQ(backend.get("/api/v1/settings").body, remember_on);

  const Reply put = put_json(backend, "/api/v1/observer", std::string(home_json));
  EXPECT_EQ(put.status, 200u);
  EXPECT_EQ(put.header(field::content_type), "application/json");
  const std::string observer_prefix =
      std::string(home_json.substr(0, home_json.size() - 1)) +
      R"(,"saved":false,"reason":"the location could not be saved: )";
  EXPECT_TRUE(put.body.starts_with(observer_prefix)) << put.body;
  EXPECT_NE(put.body.find("observer.json"), std::string::npos) << put.body;
  EXPECT_TRUE(put.body.ends_with("\"}")) << put.body;
  EXPECT_EQ(backend.get("/api/v1/observer").body, home_json);

  // With the obstacle gone the next PUT must save normally. The answer loses its report and the
  // file holds the same text, so an earlier failure leaves no mark.
  fs::remove_all(*tmp.dirs().config / "observer.json");
  EXPECT_EQ(put_json(backend, "/api/v1/observer", std::string(home_json)).body, home_json);
  EXPECT_EQ(read_file(*tmp.dirs().config / "observer.json"), home_json);
}

TEST(SettingsApi, RememberedLocationSurvivesARestart) {
  TempDir tmp;
  {
    // The inner block ends the first backend before the second one starts on the same folders, so
    // whatever the second knows must have come from the disk.
    TestBackend first(with_dirs(tmp));
    ASSERT_EQ(put_json(first, "/api/v1/settings", std::string(remember_on)).status, 200u);
    ASSERT_EQ(put_json(first, "/api/v1/observer", std::string(home_json)).status, 200u);
  }
  {
    TestBackend second(with_dirs(tmp));
    EXPECT_EQ(second.get("/api/v1/observer").body, home_json);
    EXPECT_EQ(second.get("/api/v1/settings").body, remember_on);
    // Turned off, the saved location goes, and the next start is Atlanta again.
    ASSERT_EQ(put_json(second, "/api/v1/settings", std::string(all_off)).status, 200u);
    // Only the contents are checked: the folder itself may remain once it has been used. A run
    // that never turned anything on has to meet the stricter check in the last test.
    EXPECT_TRUE(files_under(*tmp.dirs().config).empty());
  }
  TestBackend third(with_dirs(tmp));
  EXPECT_EQ(
      third.get("/api/v1/observer").body,
      R"({"name":"Atlanta, GA","latitude_deg":33.749,"longitude_deg":-84.388,"elevation_m":320.0})");
}

// Groups and watched numbers are kept in the settings file while remembering is on, and the
// refresh task hears of them at once; an unknown group is refused by name and changes nothing.
TEST(SettingsApi, ElementSourcesSurviveARestartAndReachTheFeed) {
  TempDir tmp;
  // Inserted before the final brace, so the new members come after "alerts". The groups are
  // deliberately not in alphabetical order, to show that the order sent is kept.
  const std::string chosen =
      std::string(remember_on)
          .insert(remember_on.size() - 1,
                  R"(,"groups":["visual","stations"],"watch":[100003,999999])");
  TleListHandle tles;
  const auto with_feed = [&] {
    BackendOptions options = with_dirs(tmp);
    // Takes a handle to the backend's own element list, so the test can look at the sources the
    // feed works with and not just at what the API reports. Each backend that starts replaces the
    // handle, and tles has to outlive them both.
    options.on_state = [&](const AppState& state) { tles = state.tles; };
    return options;
  };
  {
    TestBackend first(with_feed());
    const Reply bad = put_json(
        first, "/api/v1/settings",
        std::string(remember_on).insert(remember_on.size() - 1, R"(,"groups":["visual","moon"])"));
    EXPECT_EQ(bad.status, 400u);
    EXPECT_NE(bad.body.find("unknown group \"moon\""), std::string::npos) << bad.body;
    // The refused body also asked for remember_location to be on. Seeing all_off here proves that
    // its valid members were not applied either.
    EXPECT_EQ(first.get("/api/v1/settings").body, all_off);

    const Reply ok = put_json(first, "/api/v1/settings", chosen);
    ASSERT_EQ(ok.status, 200u) << ok.body;
    EXPECT_EQ(ok.body, chosen);
    const ElementSources wanted = tles->sources().first;
    EXPECT_EQ(wanted.groups, (std::vector<std::string>{"visual", "stations"}));
    EXPECT_EQ(wanted.watch, (std::vector<std::uint64_t>{100003, 999999}));
    // A client that knows nothing of them leaves them be.
    ASSERT_EQ(put_json(first, "/api/v1/settings", std::string(remember_on)).status, 200u);
    EXPECT_EQ(first.get("/api/v1/settings").body, chosen);
  }
  {
    TestBackend second(with_feed());
    EXPECT_EQ(second.get("/api/v1/settings").body, chosen);
    // No PUT has been sent to this backend, so the sources must have reached the feed from the
    // settings file at start-up.
    EXPECT_EQ(tles->sources().first.watch, (std::vector<std::uint64_t>{100003, 999999}));
  }
}

TEST(SettingsApi, ABadSavedObserverIsSetAsideAndTheDefaultApplies) {
  TempDir tmp;
  write_file(*tmp.dirs().config / "settings.json", remember_on);
  // Well-formed JSON with the right members, but a latitude of 123 degrees lies beyond the pole.
  // It has to be refused for its value, after the store has read the text without objection.
  write_file(*tmp.dirs().config / "observer.json",
             R"({"name":"Nowhere","latitude_deg":123.0,"longitude_deg":0.0,"elevation_m":0.0})");
  TestBackend backend(with_dirs(tmp));
  // The 22 characters run up to and including the comma after the name, so the whole name is
  // compared and a longer one beginning the same way would not pass.
  EXPECT_EQ(backend.get("/api/v1/observer").body.substr(0, 22), R"({"name":"Atlanta, GA",)");
  EXPECT_TRUE(fs::exists(*tmp.dirs().config / "observer.json.bad"));
}

TEST(SettingsApi, WithNothingChosenARunWritesNoFile) {
  TempDir tmp;
  {
    TestBackend backend(with_dirs(tmp));
    EXPECT_EQ(put_json(backend, "/api/v1/observer", std::string(home_json)).status, 200u);
    EXPECT_EQ(put_json(backend, "/api/v1/settings", std::string(all_off)).status, 200u);
    EXPECT_EQ(backend.get("/api/v1/settings").status, 200u);
  }
  // Looked at after the backend is gone, so that anything written while it shuts down would count
  // as well. The outer folders must not exist at all, which is stricter than finding no files in
  // them.
  EXPECT_FALSE(fs::exists(tmp.path() / "config"));
  EXPECT_FALSE(fs::exists(tmp.path() / "cache"));
}

}  // namespace
}  // namespace orvane::app::testing
