// The built quenmarta program as a black box: it runs as a child process
// with a temporary home folder, over a database prepared through the
// program's own repository, and opens links in stub browsers (shell
// scripts) that record their arguments.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "application/env.h"
#include "application/native_messaging.h"
#include "domain/hash.h"
#include "host/binary/child_process.h"
#include "host/update/install_layout.h"
#include "host/update/semantic_version.h"
#include "host/update/sha256.h"
#include "infrastructure/child_server.h"
#include "infrastructure/data/sqlite_connection.h"
#include "infrastructure/services/debian_machine.h"
#include "infrastructure/system/proc.h"
#include "integration/test_repo.h"

#ifndef QUENMARTA_BINARY
#error "QUENMARTA_BINARY must name the built quenmarta executable"
#endif

namespace quenmarta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildResult;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Lines;
using ::testing::Not;
using testing::ReadFile;
using testing::RunChild;

std::string Frame(std::string_view json) {
  const auto length = static_cast<std::int32_t>(json.size());
  std::string frame(4, '\0');
  std::memcpy(frame.data(), &length, 4);
  return frame + std::string(json);
}

// Splits a stream of framed messages; fails the test on anything else.
std::vector<std::string> Unframe(std::string_view bytes) {
  std::vector<std::string> messages;
  while (bytes.size() >= 4) {
    std::int32_t length = 0;
    std::memcpy(&length, bytes.data(), 4);
    bytes.remove_prefix(4);
    if (length < 0 || static_cast<std::size_t>(length) > bytes.size()) {
      ADD_FAILURE() << "a frame of " << length << " bytes where " << bytes.size() << " remain";
      return messages;
    }
    messages.emplace_back(bytes.substr(0, static_cast<std::size_t>(length)));
    bytes.remove_prefix(static_cast<std::size_t>(length));
  }
  EXPECT_TRUE(bytes.empty()) << "bytes outside any frame on standard output";
  return messages;
}

// The lines of the program's debug output that are not log entries
// ("[hh:mm:ss LVL] ...") nor the stub browsers' own output.
std::vector<std::string> PlainErrorLines(const std::string& err) {
  static const std::regex log_entry(R"(^\[\d\d:\d\d:\d\d [A-Z]{3}\] .*)");
  std::vector<std::string> lines;
  for (const std::string& line : Lines(err)) {
    if (!std::regex_match(line, log_entry) && line != "stub browser output") lines.push_back(line);
  }
  return lines;
}

class QuenmartaBinaryTest : public ::testing::Test {
 protected:
  QuenmartaBinaryTest() {
    ::signal(SIGPIPE, SIG_IGN);
    for (const fs::path& folder : {Home(), DataHome(), ConfigHome(), Bin(), Records()}) {
      fs::create_directories(folder);
    }
    chrome_stub_ = WriteStub("chrome-stub");
    firefox_stub_ = WriteStub("firefox-stub");
    PrepareDatabase();
  }

  fs::path Home() const { return machine_.Home(); }
  fs::path DataHome() const { return machine_.DataHome(); }
  fs::path ConfigHome() const { return machine_.ConfigHome(); }
  fs::path Bin() const { return folder_.path() / "bin"; }
  fs::path Records() const { return folder_.path() / "records"; }
  fs::path DataFolder() const { return DataHome() / "Quenmarta"; }

  // A stub browser: records its arguments one per line in a file of its
  // own (moved into place when complete) and writes to standard output,
  // which must never reach the program's reply stream.
  std::string WriteStub(const std::string& name) {
    const fs::path path = Bin() / name;
    std::ofstream script(path);
    script << "#!/bin/sh\n"
           // A run under a file-size limit (a full disk) still records.
           << "ulimit -f unlimited 2> /dev/null\n"
           << "record='" << (Records() / name).string() << "'.$$\n"
           << "printf '%s\\n' \"$@\" > \"$record.part\"\n"
           << "mv \"$record.part\" \"$record\"\n"
           << "echo 'stub browser output'\n";
    script.close();
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  // The browsers, profiles, rules and filter of the tests, stored through
  // the repository the program itself uses, in the file it opens.
  void PrepareDatabase() {
    testing::CapturedLog log("SqliteRepo");
    auto events = std::make_shared<EventService>();
    auto repo = std::make_shared<SqliteRepo>(events, log.logger());
    repo->Init((DataFolder() / "app.db").string());
    repo->Ready().get();

    auto chrome = std::make_shared<Browser>("Chrome Stub", BrowserType::Chrome, chrome_stub_);
    auto firefox = std::make_shared<Browser>("Firefox Stub", BrowserType::Firefox, firefox_stub_);
    repo->Add(std::vector<BrowserPtr>{chrome, firefox});
    auto work = std::make_shared<Profile>("Profile 1", "Work", chrome->Id());
    auto person = std::make_shared<Profile>("Default", "Person 1", chrome->Id());
    auto personal = std::make_shared<Profile>("personal", "Personal", firefox->Id());
    repo->Add(std::vector<ProfilePtr>{work, person, personal});
    ASSERT_TRUE(repo->Add(std::make_shared<Rule>(0, 30, "work.example", PatternType::Contains,
                                                 RuleType::Url, chrome->Id(), work->Id)));
    ASSERT_TRUE(repo->Add(std::make_shared<Rule>(0, 20, "home.example", PatternType::Contains,
                                                 RuleType::Url, firefox->Id(), personal->Id)));
    repo->Add(std::make_shared<Filter>(0, 1, true, "Drop utm_source", "([?&])utm_source=[^&#]*&?",
                                       PatternType::Regex, "$1"));
    ASSERT_EQ(repo->GetRules().size(), 2u);
  }

  std::vector<std::string> Environment(bool debug = false) const {
    // The machine's folders only: its own browsers, desktop entries and
    // settings are never seen.
    std::vector<std::string> environment = machine_.Environment();
    if (debug) environment.push_back("QUENMARTA_DEBUG=true");
    // Sanitizer builds take their settings from the test run.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) {
        environment.push_back(name + std::string("=") + value);
      }
    }
    return environment;
  }

  ChildResult Run(const std::vector<std::string>& args, const std::string& input = "",
                  bool debug = false) {
    return RunChild(QUENMARTA_BINARY, args, Environment(debug), input);
  }

  // The stub browsers' records by stub name, waiting (bounded) until
  // `count` have been written: the browsers are started detached.
  std::multimap<std::string, std::vector<std::string>> WaitForLaunches(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (true) {
      std::multimap<std::string, std::vector<std::string>> records;
      for (const auto& entry : fs::directory_iterator(Records())) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".part")) continue;
        records.emplace(name.substr(0, name.find('.')), Lines(ReadFile(entry.path())));
      }
      if (records.size() >= count || std::chrono::steady_clock::now() > deadline) return records;
      std::this_thread::sleep_for(20ms);
    }
  }

  // Records after a while in which any launch would have arrived.
  std::size_t LaunchesAfterAPause() const {
    std::this_thread::sleep_for(300ms);
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(Records()), fs::directory_iterator()));
  }

  // The browser that was the default before this program, as
  // tools/make-default-browser leaves it: a stub behind a desktop entry,
  // named in the data folder.
  void SetEarlierDefault() {
    const std::string default_stub = WriteStub("default-stub");
    fs::create_directories(DataHome() / "applications");
    std::ofstream(DataHome() / "applications" / "stub-default.desktop")
        << "[Desktop Entry]\nType=Application\nName=Default Stub\nExec=" << default_stub
        << " --new-tab %u\n";
    fs::create_directories(DataFolder());
    std::ofstream(DataFolder() / "previous-default-browser") << "stub-default.desktop";
  }

  void ClearRecords() const {
    for (const auto& entry : fs::directory_iterator(Records())) fs::remove(entry.path());
  }

  std::string LogFiles() const {
    std::string text;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(DataFolder() / "Logs", error)) {
      if (entry.path().extension() == ".log") text += ReadFile(entry.path());
    }
    return text;
  }

  testing::TempFolder folder_;
  testing::DebianMachine machine_{folder_.path() / "machine"};
  std::string chrome_stub_;
  std::string firefox_stub_;
  const NativeHostIdentity identity_ = NativeHostIdentity::ForThisProcess();
};

TEST_F(QuenmartaBinaryTest, LinksOpenInTheirRulesBrowsersAndProfilesAfterTheFilters) {
  const ChildResult result =
      Run({"https://work.example/a?utm_source=news&b=1", "https://home.example/b"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_THAT(result.out, IsEmpty());
  const auto launches = WaitForLaunches(2);
  ASSERT_EQ(launches.size(), 2u) << result.err;
  EXPECT_THAT(launches.find("chrome-stub")->second,
              ElementsAre("--profile-directory=Profile 1", "https://work.example/a?b=1"));
  EXPECT_THAT(launches.find("firefox-stub")->second,
              ElementsAre("-P", "Personal", "https://home.example/b"));

  const std::string log = LogFiles();
  EXPECT_THAT(log, HasSubstr("[INF] LaunchAsync(https://work.example/a?utm_source=news&b=1, "
                             "https://home.example/b)"));
  EXPECT_THAT(log, HasSubstr("[INF] Filtered URL: https://work.example/a?utm_source=news&b=1 -> "
                             "https://work.example/a?b=1"));
  EXPECT_THAT(log, HasSubstr("[INF] Opening Chrome Stub with URL: https://work.example/a?b=1"));
  EXPECT_THAT(log, HasSubstr("[INF] Opening Firefox Stub with URL: https://home.example/b"));
}

// Rows a user or a damaged file can leave behind: each counts as not
// matching (or, for a filter, as changing nothing) and is logged once; the
// links still open.
TEST_F(QuenmartaBinaryTest, RowsThatCannotBeUsedNeverStopTheLinks) {
  {
    testing::CapturedLog log("SqliteRepo");
    auto events = std::make_shared<EventService>();
    auto repo = std::make_shared<SqliteRepo>(events, log.logger());
    repo->Init((DataFolder() / "app.db").string());
    repo->Ready().get();
    const std::string chrome = Hash::ComputeSha1(chrome_stub_);
    const std::string firefox = Hash::ComputeSha1(firefox_stub_);
    for (const auto& [pattern, kind] : std::vector<std::pair<std::string, PatternType>>{
             {"a(b", PatternType::Regex}, {"*[beta*", PatternType::Glob}}) {
      ASSERT_TRUE(repo->Add(
          std::make_shared<Rule>(0, 100, pattern, kind, RuleType::Url, chrome, std::nullopt)));
    }
    ASSERT_TRUE(repo->Add(std::make_shared<Rule>(0, 50, "numbered.example", PatternType::Contains,
                                                 RuleType::Url, firefox, std::nullopt)));
    repo->Add(std::make_shared<Filter>(0, 9, true, "Broken", "[", PatternType::Regex, "x"));
  }
  {
    // A rule type number that no kind has, written as another version
    // might have written it.
    SqliteConnection db((DataFolder() / "app.db").string(), SQLITE_OPEN_READWRITE);
    ASSERT_EQ(db.Execute(R"(UPDATE "Rule" SET "Type" = '7' WHERE "Pattern" = 'numbered.example')"),
              1);
  }

  const ChildResult result = Run({"https://numbered.example/x", "https://home.example/b"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const auto launches = WaitForLaunches(2);
  ASSERT_EQ(launches.size(), 2u) << result.err;
  std::vector<std::string> urls;
  for (const auto& [stub, arguments] : launches) {
    EXPECT_EQ(stub, "firefox-stub");
    urls.push_back(arguments.back());
  }
  EXPECT_THAT(urls, ::testing::UnorderedElementsAre("https://numbered.example/x",
                                                    "https://home.example/b"));

  const std::string log = LogFiles();
  for (const std::string_view entry :
       {"[ERR] Rule 3 counts as not matching: Invalid pattern 'a(b'",
        "[ERR] Rule 4 counts as not matching: Invalid pattern '.*[beta.*'",
        "[ERR] Filter 2 changes nothing: Invalid pattern '['"}) {
    EXPECT_THAT(log, HasSubstr(std::string(entry)));
    EXPECT_EQ(log.find(entry), log.rfind(entry)) << log;
  }
}

// An error that still ends the launch reaches the log file with the links,
// and the exit status says so.
// A database that cannot be read at all: the user is told why, and the
// links open in the browser that was the default before, through its
// desktop entry, when that is known and is not this program; otherwise
// nothing opens and the run fails.
TEST_F(QuenmartaBinaryTest, AnUnreadableDatabaseIsNotifiedAndTheLinksGoToTheEarlierDefault) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::remove(DataFolder() / (std::string("app.db") + suffix));
  }
  std::ofstream(DataFolder() / "app.db") << std::string(8192, 'x');
  const std::string default_stub = WriteStub("default-stub");
  fs::create_directories(DataHome() / "applications");
  std::ofstream(DataHome() / "applications" / "stub-default.desktop")
      << "[Desktop Entry]\nType=Application\nName=Default Stub\nExec=" << default_stub
      << " --new-tab %u\n";
  std::ofstream(DataHome() / "applications" / "ours.desktop")
      << "[Desktop Entry]\nType=Application\nName=Ours\nExec=" << QUENMARTA_BINARY << " %u\n";
  struct Case {
    std::string previous;
    std::size_t launches;
    std::string outcome;
  };
  for (const Case& c :
       {Case{"", 0, "No link was opened: no earlier default browser is known."},
        Case{"ours.desktop", 0, "No link was opened: no earlier default browser is known."},
        Case{"stub-default.desktop", 2, "Opened in Default Stub without the rules."}}) {
    SCOPED_TRACE(c.previous);
    for (const auto& entry : fs::directory_iterator(Records())) fs::remove(entry.path());
    fs::remove(DataFolder() / "previous-default-browser");
    fs::remove_all(DataFolder() / "Logs");
    if (!c.previous.empty()) std::ofstream(DataFolder() / "previous-default-browser") << c.previous;

    const ChildResult result =
        Run({"https://work.example/a", "https://home.example/b"}, "", /*debug=*/true);
    const std::string log = LogFiles();
    EXPECT_THAT(log, HasSubstr("[ERR] Could not read the rules: file is not a database"));
    // The notification, as the notifier logs it.
    EXPECT_THAT(log, HasSubstr("NotifyAsync(Could not read the rules, file is not a database"));
    EXPECT_THAT(log, HasSubstr(c.outcome));
    if (c.launches == 0) {
      EXPECT_NE(result.exit_code, 0);
      EXPECT_THAT(log, HasSubstr("[ERR] Could not launch https://work.example/a, "
                                 "https://home.example/b: "));
      EXPECT_EQ(LaunchesAfterAPause(), 0u);
    } else {
      EXPECT_EQ(result.exit_code, 0) << result.err;
      const auto launches = WaitForLaunches(c.launches);
      ASSERT_EQ(launches.size(), c.launches) << result.err;
      std::vector<std::vector<std::string>> arguments;
      for (const auto& [stub, args] : launches) {
        EXPECT_EQ(stub, "default-stub");
        arguments.push_back(args);
      }
      EXPECT_THAT(arguments, ::testing::UnorderedElementsAre(
                                 ElementsAre("--new-tab", "https://work.example/a"),
                                 ElementsAre("--new-tab", "https://home.example/b")));
    }
  }
}

// A data folder the program cannot write to (a read-only mount; a full disk,
// here a file-size limit of 0), holding a file that an older version stored
// (one migration short) while the window has it open: routing only reads,
// so the links still open by the rules; the log files are skipped.
TEST_F(QuenmartaBinaryTest, AReadOnlyOrFullDataFolderStillRoutesByTheRules) {
  {
    SqliteConnection db((DataFolder() / "app.db").string(), SQLITE_OPEN_READWRITE);
    // A file from before the later migrations: no index of rules by
    // priority, no profile marked as its browser's default.
    db.Execute(R"(DROP INDEX "IX_Rule_Priority")");
    db.Execute(R"(DROP INDEX "IX_Rule_Priority_Covering")");
    db.Execute(R"(ALTER TABLE "Profile" DROP COLUMN "IsDefault")");
    ASSERT_EQ(db.Execute(R"(DELETE FROM "Migration" WHERE "Id" IN (2, 3, 4))"), 3);
  }
  // The window's connection keeps the write-ahead log and its shared memory.
  SqliteConnection window((DataFolder() / "app.db").string(), SQLITE_OPEN_READWRITE);
  window.Execute(R"(UPDATE "Config" SET "Value" = "Value")");
  ASSERT_TRUE(fs::exists(DataFolder() / "app.db-shm"));
  struct Case {
    std::string name;
    std::string file;
    std::vector<std::string> prefix;
  };
  const std::string folder = DataFolder().string();
  const std::vector<Case> cases = {
      // Writing past 0 bytes fails (EFBIG, with SIGXFSZ ignored), as on a
      // full disk; a soft limit, which the stubs lift again.
      {"full",
       "/bin/sh",
       {"-c", "trap '' XFSZ; ulimit -S -f 0 && exec \"$@\"", "sh", QUENMARTA_BINARY}},
      // The same limit with SIGXFSZ at its default: the program ignores the
      // signal itself, so the writes fail the same way instead of ending it.
      {"full, the signal at its default",
       "/bin/sh",
       {"-c", "ulimit -S -f 0 && exec \"$@\"", "sh", QUENMARTA_BINARY}},
      // A bind mount of the folder over itself, read-only, in a mount
      // namespace of its own: it holds for root too, where permissions
      // would not.
      {"read-only",
       "/usr/bin/unshare",
       {"-rm", "/bin/sh", "-c", "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"", folder,
        QUENMARTA_BINARY}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == "read-only" &&
        RunChild(c.file, {"-rm", "/bin/sh", "-c", "mount --bind -o ro \"$0\" \"$0\"", folder},
                 Environment(), "")
                .exit_code != 0) {
      GTEST_SKIP() << "no read-only mount can be made here (unshare -rm needs user "
                      "namespaces); the full-disk case ran";
    }
    for (const auto& entry : fs::directory_iterator(Records())) fs::remove(entry.path());
    fs::remove_all(DataFolder() / "Logs");
    std::vector<std::string> args = c.prefix;
    args.push_back("https://work.example/a");
    args.push_back("https://home.example/b");
    const ChildResult result = RunChild(c.file, args, Environment(/*debug=*/true), "");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const auto launches = WaitForLaunches(2);
    ASSERT_EQ(launches.size(), 2u) << result.err;
    EXPECT_THAT(launches.find("chrome-stub")->second,
                ElementsAre("--profile-directory=Profile 1", "https://work.example/a"));
    EXPECT_THAT(launches.find("firefox-stub")->second,
                ElementsAre("-P", "Personal", "https://home.example/b"));
    EXPECT_THAT(result.err, HasSubstr("The database cannot be written"));
    EXPECT_THAT(result.err, Not(HasSubstr("Could not read the rules")));
    EXPECT_THAT(LogFiles(), IsEmpty());
  }
}

TEST_F(QuenmartaBinaryTest, AnEmptyArgumentIsHandedToTheLauncherAsAUrl) {
  const ChildResult result = Run({"", "https://home.example/c"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const auto launches = WaitForLaunches(1);
  ASSERT_EQ(launches.size(), 1u) << result.err;
  EXPECT_THAT(launches.find("firefox-stub")->second,
              ElementsAre("-P", "Personal", "https://home.example/c"));
  const std::string log = LogFiles();
  EXPECT_THAT(log, HasSubstr("[INF] LaunchAsync(, https://home.example/c)"));
  EXPECT_THAT(log, HasSubstr("[WRN] No match for URL: \n"));
}

// A copy of the program beside a stand-in for the window's program, which
// records its arguments: window-mode starts become that program before the
// data folder is touched.
class UiHandOverTest : public QuenmartaBinaryTest {
 protected:
  UiHandOverTest() {
    fs::create_directories(Installed());
    fs::copy_file(QUENMARTA_BINARY, Installed() / "quenmarta");
    fs::permissions(Installed() / "quenmarta", fs::perms::owner_all);
  }

  fs::path Installed() const { return folder_.path() / "installed"; }
  fs::path EmptyDataHome() const { return folder_.path() / "empty-data"; }

  void InstallWindowProgram() const {
    std::ofstream script(Installed() / "quenmarta-ui");
    script << "#!/bin/sh\n"
           << "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '"
           << (Records() / "window").string() << "'\n"
           << "printf '%s' \"${GLIBC_TUNABLES-unset}\" > '"
           << (folder_.path() / "window-tunables").string() << "'\n"
           << "exit 5\n";
    script.close();
    fs::permissions(Installed() / "quenmarta-ui", fs::perms::owner_all);
  }

  ChildResult RunInstalled(const std::vector<std::string>& args,
                           const std::vector<std::string>& extra_environment = {}) {
    std::vector<std::string> environment = Environment();
    for (std::string& variable : environment) {
      if (variable.starts_with("XDG_DATA_HOME="))
        variable = "XDG_DATA_HOME=" + EmptyDataHome().string();
    }
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
    return RunChild((Installed() / "quenmarta").string(), args, environment, "");
  }
};

TEST_F(UiHandOverTest, WindowStartsBecomeTheWindowsProgramBeforeTheDataFolderIsTouched) {
  InstallWindowProgram();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> received;
  };
  for (const Case& c : {Case{{}, {}}, Case{{"--ui"}, {"[--ui]"}},
                        Case{{"https://work.example/a", "--ui", "--x y"},
                             {"[https://work.example/a]", "[--ui]", "[--x y]"}}}) {
    SCOPED_TRACE(c.args.size());
    fs::remove(Records() / "window");
    const ChildResult result = RunInstalled(c.args);
    // The window's program's own exit code.
    EXPECT_EQ(result.exit_code, 5) << result.err;
    EXPECT_THAT(result.err, IsEmpty());
    const std::string received = ReadFile(Records() / "window");
    EXPECT_EQ(Lines(received), c.received);
    EXPECT_FALSE(fs::exists(EmptyDataHome())) << "the data folder was made before the hand-over";
    // The window's program starts with its heap on huge pages.
    EXPECT_EQ(ReadFile(folder_.path() / "window-tunables"), "glibc.malloc.hugetlb=1");
  }
  EXPECT_EQ(LaunchesAfterAPause(), 1u) << "only the window's record";
}

TEST_F(UiHandOverTest, TheWindowsMallocTunableJoinsTheUsersOwnAndNeverOverridesThem) {
  InstallWindowProgram();
  struct Case {
    std::string users;
    std::string received;
  };
  for (const Case& c :
       {Case{"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        Case{"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},
        Case{"", "glibc.malloc.hugetlb=1"}}) {
    SCOPED_TRACE(c.users);
    const ChildResult result = RunInstalled({"--ui"}, {"GLIBC_TUNABLES=" + c.users});
    EXPECT_EQ(result.exit_code, 5) << result.err;
    EXPECT_EQ(ReadFile(folder_.path() / "window-tunables"), c.received);
  }
}

TEST_F(UiHandOverTest, AMissingWindowProgramIsOneClearLineAndNothingElse) {
  const ChildResult result = RunInstalled({"--ui", "https://work.example/a"});
  EXPECT_EQ(result.exit_code, 127);
  const auto plain = PlainErrorLines(result.err);
  ASSERT_EQ(plain.size(), 1u) << result.err;
  EXPECT_THAT(plain[0], HasSubstr("settings window"));
  EXPECT_THAT(plain[0], HasSubstr((Installed() / "quenmarta-ui").string()));
  EXPECT_THAT(result.out, IsEmpty());
  EXPECT_EQ(LaunchesAfterAPause(), 0u);
  EXPECT_FALSE(fs::exists(EmptyDataHome()));
}

TEST_F(QuenmartaBinaryTest, TheVersionQueryPrintsTheVersionAndTouchesNothing) {
  const std::string log = LogFiles();
  const ChildResult result = Run({"--version"}, "", true);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, Env::Version() + "\n");
  EXPECT_THAT(PlainErrorLines(result.err), IsEmpty());
  EXPECT_EQ(LaunchesAfterAPause(), 0u);
  EXPECT_EQ(LogFiles(), log);
}

TEST_F(QuenmartaBinaryTest, TheHelpPrintsTheRunModesAndOptionsAndTouchesNothing) {
  const std::string log = LogFiles();
  const ChildResult result = Run({"--help"}, "", true);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_THAT(result.out, ::testing::StartsWith("Usage: quenmarta [URL...]\n"));
  for (const char* part : {"Run modes:", "native-messaging host", "Options:", "--ui ", "--version ",
                           "--help ", "QUENMARTA_DEBUG"}) {
    EXPECT_THAT(result.out, HasSubstr(part));
  }
  EXPECT_THAT(PlainErrorLines(result.err), IsEmpty());
  EXPECT_EQ(LogFiles(), log);
}

TEST_F(QuenmartaBinaryTest, ArgumentsThatAllBeginWithADashLaunchNothing) {
  const ChildResult result = Run({"-psn_0_12345", "--new-window"}, "", true);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_THAT(result.out, IsEmpty());
  EXPECT_THAT(PlainErrorLines(result.err), IsEmpty());
  EXPECT_EQ(LaunchesAfterAPause(), 0u);
  const std::string log = LogFiles();
  EXPECT_THAT(log, HasSubstr("[DBG] QuenmartaApp.InitAsync(-psn_0_12345, --new-window)"));
  EXPECT_THAT(log, Not(HasSubstr("LaunchAsync")));
}

TEST_F(QuenmartaBinaryTest, TheFirefoxFormIsServedWithFramedRepliesAlone) {
  const std::string manifest =
      (Home() / ".mozilla/native-messaging-hosts" / NativeMessageService::kManifestFileName)
          .string();
  const ChildResult result = Run({manifest, identity_.firefox_extension_id},
                                 Frame(R"({"Url":"https://work.example/nm"})") +
                                     Frame(R"({"url":"https://home.example/nm2"})"),
                                 true);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // Debug logging and the stub browsers' output all went elsewhere.
  EXPECT_THAT(Unframe(result.out), ElementsAre(R"({"Ok":true,"Url":"https://work.example/nm"})",
                                               R"({"Ok":true,"Url":"https://home.example/nm2"})"));
  EXPECT_THAT(result.err, HasSubstr("stub browser output"));
  const auto launches = WaitForLaunches(2);
  ASSERT_EQ(launches.size(), 2u) << result.err;
  EXPECT_THAT(launches.find("chrome-stub")->second,
              ElementsAre("--profile-directory=Profile 1", "https://work.example/nm"));
  EXPECT_THAT(launches.find("firefox-stub")->second,
              ElementsAre("-P", "Personal", "https://home.example/nm2"));
  const std::string log = LogFiles();
  EXPECT_THAT(log, HasSubstr("Received request from browser for URL: https://work.example/nm"));
  EXPECT_THAT(log, HasSubstr("[DBG] The browser is finished talking to us."));
}

TEST_F(QuenmartaBinaryTest, TheChromeFormWithOurExtensionIsServed) {
  const ChildResult result =
      Run({"chrome-extension://" + identity_.chromium_extension_id + "/", "--parent-window=0"},
          Frame(R"({"Url":"https://work.example/from-chrome"})") + Frame("{}"), true);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_THAT(Unframe(result.out),
              ElementsAre(R"({"Ok":true,"Url":"https://work.example/from-chrome"})",
                          R"({"Ok":false,"Url":""})"));
  const auto launches = WaitForLaunches(1);
  ASSERT_EQ(launches.size(), 1u) << result.err;
  EXPECT_THAT(launches.find("chrome-stub")->second,
              ElementsAre("--profile-directory=Profile 1", "https://work.example/from-chrome"));
  EXPECT_THAT(LogFiles(), Not(HasSubstr("does not match")));
}

TEST_F(QuenmartaBinaryTest, AnotherChromeExtensionIsNotServed) {
  const std::string other(32, identity_.chromium_extension_id[0] == 'b' ? 'c' : 'b');
  const ChildResult result = Run({"chrome-extension://" + other + "/"},
                                 Frame(R"({"Url":"https://work.example/foreign"})"));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_THAT(result.out, IsEmpty());
  EXPECT_EQ(LaunchesAfterAPause(), 0u);
  const std::string log = LogFiles();
  EXPECT_THAT(log, HasSubstr("[WRN] Warning: Chrome Extension ID does not match"));
  EXPECT_THAT(log, Not(HasSubstr("https://work.example/foreign")));
}

TEST_F(QuenmartaBinaryTest, TheLogFilesAreWrittenInTheDataFolder) {
  const ChildResult result = Run({"https://nowhere.example/"}, "", true);
  // No rule takes the link and no earlier default is known: the run fails.
  EXPECT_NE(result.exit_code, 0) << result.err;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(DataFolder() / "Logs")) {
    files.push_back(entry.path());
  }
  ASSERT_EQ(files.size(), 1u);
  // One file per local day, named yyyyMMdd.log.
  EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(\d{8}\.log)")))
      << files[0];
  const std::string log = ReadFile(files[0]);
  EXPECT_THAT(log, HasSubstr("[DBG] QuenmartaApp.InitAsync(https://nowhere.example/)"));
  EXPECT_THAT(log, HasSubstr("[INF] LaunchAsync(https://nowhere.example/)"));
  EXPECT_THAT(log, HasSubstr("[WRN] No match for URL: https://nowhere.example/"));
  // The same entries went to the debug output, standard error.
  EXPECT_THAT(result.err, HasSubstr("LaunchAsync(https://nowhere.example/)"));
  EXPECT_THAT(result.out, IsEmpty());
  EXPECT_EQ(LaunchesAfterAPause(), 0u);
}

// Look-alike command lines: links that contain a native-messaging origin or
// our host's name are opened as links, never answered as a browser.
TEST_F(QuenmartaBinaryTest, LinksThatLookLikeAHostStartAreOpened) {
  const std::string chrome_like =
      "https://home.example/?next=chrome-extension://" + identity_.chromium_extension_id + "/";
  const std::string firefox_like_1 =
      "https://home.example/" + std::string(NativeMessageService::kHostName) + ".json";
  const std::string firefox_like_2 = "https://home.example/" + identity_.firefox_extension_id;
  struct Case {
    std::vector<std::string> args;
  };
  for (const Case& c : {Case{{chrome_like}}, Case{{firefox_like_1, firefox_like_2}}}) {
    for (const auto& entry : fs::directory_iterator(Records())) fs::remove(entry.path());
    const ChildResult result = Run(c.args, Frame(R"({"Url":"https://work.example/nm"})"));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_THAT(result.out, IsEmpty()) << c.args[0];
    const auto launches = WaitForLaunches(c.args.size());
    std::vector<std::string> opened;
    for (const auto& [stub, args] : launches) {
      EXPECT_EQ(stub, "firefox-stub");
      if (!args.empty()) opened.push_back(args.back());
    }
    std::sort(opened.begin(), opened.end());
    std::vector<std::string> expected = c.args;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(opened, expected) << result.err;
  }
}

// A link carrying line breaks and terminal escapes cannot forge a log
// entry or reach the terminal raw.
TEST_F(QuenmartaBinaryTest, ControlCharactersOfALinkAreEscapedInTheLog) {
  const std::string forged = "2031-01-01 00:00:00.000 +00:00 [ERR] forged entry";
  const std::string url = "https://nowhere.example/a\n" + forged + "\r\x1b[2J\x1b]0;t\x07";
  const ChildResult result = Run({url}, "", true);
  // No rule takes the link and no earlier default is known: the run fails.
  EXPECT_NE(result.exit_code, 0) << result.err;
  const std::string shown = "https://nowhere.example/a\\n" + forged + "\\r\\x1b[2J\\x1b]0;t\\x07";
  const std::string log = LogFiles();
  EXPECT_THAT(log, HasSubstr("[INF] LaunchAsync(" + shown + ")"));
  EXPECT_THAT(log, HasSubstr("[WRN] No match for URL: " + shown));
  for (const std::string& line : Lines(log)) {
    EXPECT_FALSE(line.starts_with(forged)) << line;
  }
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  EXPECT_EQ(result.err.find('\x1b'), std::string::npos);
  EXPECT_EQ(result.err.find('\r'), std::string::npos);
}

// Many processes opening links at the same moment on a data folder that
// holds no database yet (only the earlier default browser, as
// tools/make-default-browser leaves it): every one migrates or finds the
// migrations done, and every link opens in the earlier default.
TEST_F(QuenmartaBinaryTest, ProcessesStartingTogetherOnANewDataFolderLoseNoLink) {
  constexpr int kProcesses = 24;
  const fs::path data_home = folder_.path() / "fresh-data";
  const std::string default_stub = WriteStub("default-stub");
  fs::create_directories(data_home / "applications");
  std::ofstream(data_home / "applications" / "stub-default.desktop")
      << "[Desktop Entry]\nType=Application\nName=Default Stub\nExec=" << default_stub
      << " --new-tab %u\n";
  fs::create_directories(data_home / "Quenmarta");
  std::ofstream(data_home / "Quenmarta" / "previous-default-browser") << "stub-default.desktop";
  const fs::path outputs = folder_.path() / "outputs";
  fs::create_directories(outputs);
  std::vector<std::string> environment = Environment();
  for (std::string& variable : environment) {
    if (variable.starts_with("XDG_DATA_HOME=")) variable = "XDG_DATA_HOME=" + data_home.string();
  }
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  std::vector<pid_t> pids;
  for (int i = 0; i < kProcesses; ++i) {
    const std::string out = (outputs / (std::to_string(i) + ".txt")).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::string file = QUENMARTA_BINARY;
    std::string url = "https://race.example/" + std::to_string(i);
    char* argv[] = {file.data(), url.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, file.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    pids.push_back(pid);
  }
  for (int i = 0; i < kProcesses; ++i) {
    int status = 0;
    while (::waitpid(pids[i], &status, 0) < 0 && errno == EINTR) {
    }
    const std::string output = ReadFile(outputs / (std::to_string(i) + ".txt"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << i << ": " << output;
    EXPECT_THAT(output, Not(HasSubstr("Failed to initialize database"))) << i;
  }

  std::string log;
  for (const auto& entry : fs::directory_iterator(data_home / "Quenmarta" / "Logs")) {
    log += ReadFile(entry.path());
  }
  for (int i = 0; i < kProcesses; ++i) {
    EXPECT_THAT(log,
                HasSubstr("No match for URL: https://race.example/" + std::to_string(i) + "\n"));
  }
  std::vector<std::string> opened;
  for (const auto& [stub, args] : WaitForLaunches(kProcesses)) {
    EXPECT_EQ(stub, "default-stub");
    if (!args.empty()) opened.push_back(args.back());
  }
  EXPECT_EQ(opened.size(), static_cast<std::size_t>(kProcesses));
  // Each migration was recorded once.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((data_home / "Quenmarta" / "app.db").c_str(), &db, SQLITE_OPEN_READONLY,
                            nullptr),
            SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, R"(SELECT "Id" FROM "Migration" ORDER BY "Id")", -1, &statement,
                               nullptr),
            SQLITE_OK);
  std::vector<int> ids;
  while (sqlite3_step(statement) == SQLITE_ROW) ids.push_back(sqlite3_column_int(statement, 0));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  EXPECT_THAT(ids, ElementsAre(0, 1, 2, 3, 4));
}

// A message near the size limit: the log shows the URL cut, the launch
// that the system refuses (one argument beyond its limit) is logged with
// the reason, and the URL is not copied over and over on its way (the peak
// memory stays within a few times the message: 5.8 times for 8 MiB today,
// 11.6 times before the copies were cut).
TEST_F(QuenmartaBinaryTest, AVeryLargeMessageIsAnsweredWholeAndLoggedCut) {
  constexpr std::size_t kUrlBytes = 8u << 20;
  const std::string url = "https://work.example/?q=" + std::string(kUrlBytes, 'a');
  const std::string message = R"({"Url":")" + url + R"("})";
  const ChildResult result =
      Run({"chrome-extension://" + identity_.chromium_extension_id + "/"}, Frame(message), true);
  EXPECT_EQ(result.exit_code, 0) << result.err.substr(0, 4096);
  const auto replies = Unframe(result.out);
  ASSERT_EQ(replies.size(), 1u);
  // Not opened, and no more than a browser accepts: the URL cut to fit.
  const std::string head = R"({"Ok":false,"Url":")";
  EXPECT_EQ(replies[0].size(), ApplicationJsonContext::kMaxReplyBytes);
  EXPECT_EQ(replies[0], head + url.substr(0, replies[0].size() - head.size() - 2) + R"("})");

  const std::string log = LogFiles();
  EXPECT_LT(log.size(), 256u * 1024) << "the log holds the URL whole";
  EXPECT_THAT(log, HasSubstr("[cut, " + std::to_string(url.size()) + " bytes in all]"));
  EXPECT_THAT(log,
              HasSubstr("[ERR] Could not start " + chrome_stub_ + ": " + std::strerror(E2BIG)));
  EXPECT_LT(result.err.size(), 256u * 1024);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's shadow memory and quarantine say nothing of the program's.
  GTEST_SKIP() << "peak memory is not measured under a sanitizer";
#else
  EXPECT_LT(result.max_rss_kib, static_cast<long>(7 * message.size() / 1024))
      << "peak resident memory in KiB for a message of " << message.size() << " bytes";
#endif
}

// "Ok" says whether the link was handed to a browser; every framed
// message is answered, in order.
TEST_F(QuenmartaBinaryTest, RepliesSayOkOnlyForLinksHandedToABrowser) {
  // A link of 128 KiB or more is one argument longer than Linux passes.
  const std::string too_long = "https://work.example/?q=" + std::string(128 * 1024, 'a');
  fs::remove(firefox_stub_);
  struct Case {
    std::string message;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {R"({"Url":"https://work.example/ok"})", R"({"Ok":true,"Url":"https://work.example/ok"})"},
      {R"({"Url":"https://nowhere.example/"})", R"({"Ok":false,"Url":"https://nowhere.example/"})"},
      // The rule's browser is gone.
      {R"({"Url":"https://home.example/"})", R"({"Ok":false,"Url":"https://home.example/"})"},
      {R"({"Url":")" + too_long + R"("})", R"({"Ok":false,"Url":")" + too_long + R"("})"},
      {"not json", R"({"Ok":false,"Url":""})"},
      {"", R"({"Ok":false,"Url":""})"},
      {"null", R"({"Ok":false,"Url":""})"},
      {R"({"Url":null})", R"({"Ok":false,"Url":""})"},
      {"{}", R"({"Ok":false,"Url":""})"},
  };
  std::string input;
  for (const Case& c : cases) input += Frame(c.message);
  const ChildResult result =
      Run({"chrome-extension://" + identity_.chromium_extension_id + "/"}, input);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const auto replies = Unframe(result.out);
  ASSERT_EQ(replies.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(replies[i], cases[i].reply) << cases[i].message.substr(0, 80);
  }
  const auto launches = WaitForLaunches(1);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_THAT(launches.begin()->second,
              ElementsAre("--profile-directory=Profile 1", "https://work.example/ok"));
}

// A virtual X server (Xvfb) whose active window has the WM_CLASS value
// `instance_and_class` (two NUL-terminated strings),
// for as long as the object lives.
class ActiveXWindow {
 public:
  explicit ActiveXWindow(std::string_view instance_and_class)
      : xvfb_({"Xvfb", "-displayfd", "1", "-nolisten", "tcp"}) {
    // Xvfb writes its display number once it accepts clients.
    const std::string number = xvfb_.ReadLine();
    if (number.empty()) throw std::runtime_error("Xvfb gave no display number");
    display_ = ":" + number;

    connection_ = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) throw std::runtime_error("no X connection");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(instance_and_class.size()),
                        instance_and_class.data());
    const char name[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
    if (atom == nullptr) throw std::runtime_error("no atom");
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, screen->root, atom->atom,
                        XCB_ATOM_WINDOW, 32, 1, &window);
    free(atom);
    // A round trip: the properties are set once it returns.
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }
  ~ActiveXWindow() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
  }
  ActiveXWindow(const ActiveXWindow&) = delete;
  ActiveXWindow& operator=(const ActiveXWindow&) = delete;

  const std::string& display() const { return display_; }

 private:
  testing::ChildServer xvfb_;
  std::string display_;
  xcb_connection_t* connection_ = nullptr;
};

// The application a link comes from is read from the X server (the program
// links or loads libxcb, however it is itself linked) and its rules win.
TEST_F(QuenmartaBinaryTest, ApplicationRulesMatchTheActiveXWindowsClass) {
  {
    SqliteConnection db((DataFolder() / "app.db").string(), SQLITE_OPEN_READWRITE);
    ASSERT_EQ(db.Execute(R"(INSERT INTO "Rule" ("Priority", "Pattern", "PatternType", "Type",
                                                "BrowserId", "ProfileId")
                            VALUES (40, 'XTerm', 'Contains', '1', ?, NULL))",
                         {Hash::ComputeSha1(firefox_stub_)}),
              1);
  }
  const ActiveXWindow x(std::string_view("xterm\0XTerm\0", 12));
  std::vector<std::string> environment = Environment();
  environment.push_back("DISPLAY=" + x.display());
  const ChildResult result =
      RunChild(QUENMARTA_BINARY, {"https://work.example/a"}, environment, "");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const auto launches = WaitForLaunches(1);
  ASSERT_EQ(launches.size(), 1u) << result.err;
  EXPECT_EQ(launches.begin()->first, "firefox-stub");
  EXPECT_THAT(launches.begin()->second, ElementsAre("-P", "Personal", "https://work.example/a"));
  EXPECT_THAT(LogFiles(), HasSubstr("with URL: https://work.example/a from app 'XTerm'"));
}

// Links that no rule takes (a data folder where the window never ran, a
// database file emptied to 0 bytes, rules without a catch-all) open in the
// browser that was the default before, and the user is told why; with no
// such browser the user is told that nothing opened, and the run fails.
TEST_F(QuenmartaBinaryTest, LinksNoRuleTakesOpenInTheEarlierDefaultAndTheUserIsTold) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
  };
  const auto remove_database = [this] {
    for (const char* suffix : {"", "-wal", "-shm"}) {
      fs::remove(DataFolder() / (std::string("app.db") + suffix));
    }
  };
  const std::vector<Case> cases = {
      {"never ran", remove_database},
      {"empty file",
       [&] {
         remove_database();
         std::ofstream(DataFolder() / "app.db");
       }},
      {"no catch-all", [] {}},
  };
  for (const Case& c : cases) {
    for (const bool earlier_default : {true, false}) {
      SCOPED_TRACE(c.name + (earlier_default ? ", earlier default" : ", no earlier default"));
      remove_database();
      PrepareDatabase();
      c.prepare();
      ClearRecords();
      fs::remove_all(DataFolder() / "Logs");
      fs::remove(DataFolder() / "previous-default-browser");
      if (earlier_default) SetEarlierDefault();

      const ChildResult result = Run({"https://nowhere.example/a"}, "", /*debug=*/true);
      const std::string log = LogFiles();
      EXPECT_THAT(log, HasSubstr("[WRN] No match for URL: https://nowhere.example/a"));
      // The notification, as the notifier logs it.
      EXPECT_THAT(log, HasSubstr("NotifyAsync(No rule takes the link, No rule matches the link."));
      if (earlier_default) {
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_THAT(log, HasSubstr("Opened in Default Stub without the rules."));
        const auto launches = WaitForLaunches(1);
        ASSERT_EQ(launches.size(), 1u) << result.err;
        EXPECT_EQ(launches.begin()->first, "default-stub");
        EXPECT_THAT(launches.begin()->second,
                    ElementsAre("--new-tab", "https://nowhere.example/a"));
      } else {
        EXPECT_NE(result.exit_code, 0);
        EXPECT_THAT(log, HasSubstr("No link was opened: no earlier default browser is known."));
        EXPECT_EQ(LaunchesAfterAPause(), 0u);
      }
    }
  }
}

// The browser a rule names was uninstalled: its links open in the earlier
// default, and the notification names the missing browser.
TEST_F(QuenmartaBinaryTest, ALinkWhoseBrowserIsMissingOpensInTheEarlierDefault) {
  fs::remove(firefox_stub_);
  SetEarlierDefault();
  const ChildResult result =
      Run({"https://home.example/b", "https://work.example/a"}, "", /*debug=*/true);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const auto launches = WaitForLaunches(2);
  ASSERT_EQ(launches.size(), 2u) << result.err;
  EXPECT_THAT(launches.find("default-stub")->second,
              ElementsAre("--new-tab", "https://home.example/b"));
  EXPECT_THAT(launches.find("chrome-stub")->second,
              ElementsAre("--profile-directory=Profile 1", "https://work.example/a"));
  const std::string log = LogFiles();
  EXPECT_THAT(log, HasSubstr("NotifyAsync(Could not open Firefox Stub, Firefox Stub is missing: '" +
                             firefox_stub_ + "' was not found."));
  EXPECT_THAT(log, HasSubstr("Opened in Default Stub instead."));
}

// An update staged by the window whose program never answers its version
// query: a link from an installed copy of the program opens at once, and
// the update is left for the window to apply.
TEST_F(QuenmartaBinaryTest, AStagedUpdateNeverDelaysALink) {
  const InstallLayout layout(DataFolder() / "app");
  const std::optional<SemanticVersion> version = SemanticVersion::Parse(Env::Version());
  ASSERT_TRUE(version.has_value()) << Env::Version();
  const fs::path installed = layout.VersionFolder(*version) / InstallLayout::kExecutable;
  fs::create_directories(installed.parent_path());
  fs::copy_file(QUENMARTA_BINARY, installed);
  fs::create_directory_symlink(version->ToString(), layout.CurrentLink());

  // The new release's program hangs on every start.
  const fs::path tree = folder_.path() / "release";
  const fs::path program = tree / InstallLayout::kExecutable;
  fs::create_directories(program.parent_path());
  std::ofstream(program) << "#!/bin/sh\nexec /bin/sleep 60\n";
  fs::permissions(program, fs::perms::owner_all);
  const std::string file = "quenmarta-99.0.0-linux-x64.tar.gz";
  fs::create_directories(layout.StagedFolder());
  ASSERT_TRUE(
      Proc::Run("tar", {"-czf", (layout.StagedFolder() / file).string(), "-C", tree.string(), "."})
          .Success);
  const std::string package = ReadFile(layout.StagedFolder() / file);
  const StagedUpdate staged{"99.0.0", file, package.size(), Sha256::Of(package)};
  staged.Write(layout);

  // The tools the start-up step unpacks with, and nothing else of the
  // machine's.
  fs::create_directories(machine_.UsrBin());
  for (const char* tool : {"tar", "gzip"}) {
    fs::create_symlink(fs::path("/bin") / tool, machine_.UsrBin() / tool);
  }

  const auto start = std::chrono::steady_clock::now();
  const ChildResult result =
      RunChild(installed.string(), {"https://work.example/a"}, Environment(), "");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const auto launches = WaitForLaunches(1);
  ASSERT_EQ(launches.size(), 1u) << result.err;
  EXPECT_THAT(launches.find("chrome-stub")->second,
              ElementsAre("--profile-directory=Profile 1", "https://work.example/a"));
  // The version query alone may take 10 s; the route needs a few ms.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(StagedUpdate::Read(layout), staged) << result.err;
}

// A link that is only white space is refused before the rules see it, even
// by a rule that takes every link, and the extension is answered "Ok":
// false, as for an empty one.
TEST_F(QuenmartaBinaryTest, ABlankLinkFromTheExtensionIsRefused) {
  {
    SqliteConnection db((DataFolder() / "app.db").string(), SQLITE_OPEN_READWRITE);
    ASSERT_EQ(db.Execute(R"(INSERT INTO "Rule" ("Priority", "Pattern", "PatternType", "Type",
                                                "BrowserId", "ProfileId")
                            VALUES (-1, '.*', 'Regex', '0', ?, NULL))",
                         {Hash::ComputeSha1(chrome_stub_)}),
              1);
  }
  const ChildResult result =
      Run({"chrome-extension://" + identity_.chromium_extension_id + "/"},
          Frame(R"({"Url":"   "})") + Frame(R"({"Url":"\t\u3000"})") + Frame(R"({"Url":""})") +
              Frame(R"({"Url":"https://nowhere.example/"})"));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_THAT(
      Unframe(result.out),
      ElementsAre(R"({"Ok":false,"Url":"   "})", R"({"Ok":false,"Url":"\t\u3000"})",
                  R"({"Ok":false,"Url":""})", R"({"Ok":true,"Url":"https://nowhere.example/"})"));
  const auto launches = WaitForLaunches(1);
  ASSERT_EQ(launches.size(), 1u) << result.err;
  ASSERT_EQ(launches.begin()->first, "chrome-stub");
  EXPECT_EQ(launches.begin()->second.back(), "https://nowhere.example/");
  EXPECT_EQ(LaunchesAfterAPause(), 1u);
}

}  // namespace
}  // namespace quenmarta
