// The window end to end: the built route program started as the desktop
// starts it, on a temporary machine laid out as Debian lays it out (stand-ins
// for Firefox ESR and Chromium, programs that merely hold a browser's name),
// handing over to
// quenmarta-ui under the offscreen platform. A driver plugin inside the
// window types a link and clicks "Open in …" as a user would, then closes
// the window; its report and the files the program left are checked.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/binary/child_process.h"
#include "host/update/test_http_server.h"
#include "infrastructure/data/sqlite_repo.h"
#include "infrastructure/services/debian_machine.h"
#include "integration/test_repo.h"

#if !defined(QUENMARTA_BINARY) || !defined(QUENMARTA_DRIVER_PLUGINS)
#error "QUENMARTA_BINARY and QUENMARTA_DRIVER_PLUGINS must name the built programs"
#endif

namespace quenmarta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildResult;
using testing::DebianMachine;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Lines;
using ::testing::Not;
using testing::ReadFile;
using testing::RunChild;
using ::testing::UnorderedElementsAre;
using update_testing::Response;
using update_testing::TestHttpServer;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's leak check runs at exit and takes its own time.
constexpr auto kCloseLimit = 3s;
#elif defined(__SANITIZE_THREAD__)
// Everything runs several times slower under ThreadSanitizer: the program
// ended 1.1 s after its window closed, where the worker pool alone is given
// 500 ms to go idle.
constexpr auto kCloseLimit = 3s;
#else
constexpr auto kCloseLimit = 1s;
#endif

constexpr char kFeedPath[] = "/releases/linux-x64/releases.json";

// One line of the driver's report: the event, its time, the rest.
struct Event {
  std::chrono::steady_clock::time_point at;
  std::string detail;
};

class WindowSmokeTest : public ::testing::Test {
 protected:
  WindowSmokeTest() {
    fs::create_directories(Runtime());
    fs::permissions(Runtime(), fs::perms::owner_all);
    // The desktop's own default-browser tools are stood in for: they may
    // take many seconds on a loaded machine, and the desktop is not ours
    // to change. They record their arguments.
    for (const char* tool : {"xdg-settings", "xdg-mime"}) {
      DebianMachine::Executable(
          machine_.UsrBin() / tool,
          "#!/bin/sh\necho \"$0 $*\" >> '" + (folder_.path() / "xdg-calls").string() + "'\n");
    }
    // Firefox ESR was the default web browser before Quenmarta.
    machine_.SetDefaultBrowser("firefox-esr.desktop");
    // Firefox keeps using its legacy folder; the XDG one holds another list.
    DebianMachine::Write(
        Home() / ".mozilla/firefox/profiles.ini",
        "[Profile0]\nName=Work #2; home\nIsRelative=1\nPath=abc.work\nDefault=1\n");
    DebianMachine::Write(machine_.ConfigHome() / "mozilla/firefox/profiles.ini",
                         "[Profile0]\nName=elsewhere\nIsRelative=1\nPath=xyz.elsewhere\n");
    DebianMachine::Write(machine_.ConfigHome() / "chromium/Local State",
                         R"({"profile":{"info_cache":{"Default":{"name":"Person 1"}}}})");
    // The updater's first check is still waiting for the feed when the
    // window closes.
    server_.Serve(kFeedPath, Response::Hang());
  }

  fs::path Home() const { return machine_.Home(); }
  fs::path DataHome() const { return machine_.DataHome(); }
  fs::path Runtime() const { return folder_.path() / "runtime"; }
  fs::path Records() const { return machine_.Records(); }
  fs::path Report() const { return folder_.path() / "report"; }
  fs::path DataFolder() const { return machine_.DataFolder(); }

  // `answer` ("yes", "no" or "" for none) is clicked in the default-browser
  // question before the mode's steps.
  std::vector<std::string> Environment(const std::string& mode, const std::string& url = "",
                                       const std::string& close_when = "",
                                       const std::string& answer = "") const {
    // The machine's folders only: its own browsers, desktop entries and
    // settings are never seen.
    std::vector<std::string> environment = machine_.Environment();
    environment.insert(environment.end(),
                       {
                           "XDG_RUNTIME_DIR=" + Runtime().string(),
                           "QUENMARTA_DEBUG=true",
                           "QUENMARTA_UPDATE_FEED=" + server_.Url("/releases/linux-x64"),
                           "QT_QPA_PLATFORM=offscreen",
                           "QT_QUICK_BACKEND=software",
                           "QT_PLUGIN_PATH=" + std::string(QUENMARTA_DRIVER_PLUGINS),
                           "QT_QPA_GENERIC_PLUGINS=quenmartadriver",
                           "QUENMARTA_DRIVER_REPORT=" + Report().string(),
                           "QUENMARTA_DRIVER_MODE=" + mode,
                           "QUENMARTA_DRIVER_URL=" + url,
                           "QUENMARTA_DRIVER_CLOSE_WHEN=" + close_when,
                           "QUENMARTA_DRIVER_ANSWER=" + answer,
                       });
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) {
        environment.push_back(name + std::string("=") + value);
      }
    }
    return environment;
  }

  ChildResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    fs::remove(Report());
    return RunChild(QUENMARTA_BINARY, args, env, "");
  }

  std::multimap<std::string, Event> ReadReport() const {
    std::multimap<std::string, Event> events;
    for (const std::string& line : Lines(ReadFile(Report()))) {
      std::istringstream fields(line);
      std::string name;
      long long ns = 0;
      fields >> name >> ns;
      std::string rest;
      std::getline(fields >> std::ws, rest);
      events.emplace(
          name, Event{std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)), rest});
    }
    return events;
  }

  std::string LogFiles() const {
    std::string text;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(DataFolder() / "Logs", error)) {
      if (entry.path().extension() == ".log") text += ReadFile(entry.path());
    }
    return text;
  }

  // Checks the run ended well: exit code 0, no failed step, the first frame
  // shown, and the process gone within kCloseLimit of the window's closing.
  void ExpectClosedCleanly(const ChildResult& result,
                           const std::multimap<std::string, Event>& report) const {
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(report.count("failed"), 0u) << ReadFile(Report()) << result.err;
    EXPECT_EQ(report.count("frame"), 1u) << ReadFile(Report());
    ASSERT_EQ(report.count("close"), 1u) << ReadFile(Report()) << result.err;
    const auto closing = report.find("close")->second.at;
    EXPECT_LT(result.ended - closing, kCloseLimit)
        << std::chrono::duration_cast<std::chrono::milliseconds>(result.ended - closing).count()
        << " ms from closing to exit";
  }

  testing::TempFolder folder_;
  DebianMachine machine_{folder_.path() / "machine"};
  TestHttpServer server_;
};

TEST_F(WindowSmokeTest, TheFirstStartFindsTheBrowsersAndATypedLinkOpensInOne) {
  const std::string url = "https://smoke.example/page?q=1";
  const ChildResult result =
      Run({"--ui"}, Environment("route", url, (Records() / "launched").string(), "yes"));
  const auto report = ReadReport();
  ExpectClosedCleanly(result, report);

  // The updater was waiting for the feed when the window closed.
  EXPECT_EQ(server_.CountRequests(kFeedPath), 1u);

  // The window closed its database: app.db alone, copied without its
  // write-ahead log, holds what the first start stored.
  {
    const fs::path copy = folder_.path() / "copy" / "app.db";
    fs::create_directories(copy.parent_path());
    fs::copy_file(DataFolder() / "app.db", copy);
    testing::CapturedLog copy_log("SqliteRepo");
    SqliteRepo alone(std::make_shared<EventService>(), copy_log.logger(),
                     SqliteRepoMode{.read_only_fallback = true});
    alone.Init(copy.string());
    ASSERT_NO_THROW(alone.Ready().get());
    EXPECT_EQ(alone.GetBrowsers().size(), 2u);
    EXPECT_EQ(alone.GetRules().size(), 1u);
    EXPECT_EQ(alone.GetFilters().size(), 2u);
  }

  // What the first start stored: the two installed browsers, each once,
  // as their desktop entries name them, with their profiles' whole names.
  testing::CapturedLog log("SqliteRepo");
  auto repo = std::make_shared<SqliteRepo>(std::make_shared<EventService>(), log.logger());
  repo->Init((DataFolder() / "app.db").string());
  repo->Ready().get();
  std::map<std::string, BrowserPtr> by_id;
  std::vector<std::string> browsers;
  for (const BrowserPtr& browser : repo->GetBrowsers()) {
    by_id.emplace(browser->Id(), browser);
    browsers.push_back(browser->CosmeticName + " " + browser->Command);
  }
  const std::string firefox = machine_.FirefoxProgram().string();
  const std::string chromium = machine_.ChromiumProgram().string();
  EXPECT_THAT(browsers,
              UnorderedElementsAre("Firefox ESR " + firefox, "Chromium Web Browser " + chromium));
  std::vector<std::string> profiles;
  for (const ProfilePtr& profile : repo->GetProfiles()) {
    ASSERT_TRUE(by_id.contains(profile->BrowserId));
    profiles.push_back(by_id.at(profile->BrowserId)->Command + " " + profile->Name);
  }
  EXPECT_THAT(profiles, UnorderedElementsAre(firefox + " Work #2; home", chromium + " Default"));
  const auto rules = repo->GetRules();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]->Pattern, Rule::kCatchAllPattern);
  std::vector<std::string> filters;
  for (const FilterPtr& filter : repo->GetFilters()) filters.push_back(filter->Name);
  EXPECT_EQ(filters.size(), 2u);
  EXPECT_THAT(filters, ::testing::Contains("Microsoft Teams"));

  // The catch-all rule opens links in the default browser from before
  // Quenmarta, named on the button; the link opened there.
  ASSERT_TRUE(rules[0]->BrowserId.has_value());
  ASSERT_TRUE(by_id.contains(*rules[0]->BrowserId));
  EXPECT_EQ(by_id.at(*rules[0]->BrowserId)->Command, firefox);
  ASSERT_EQ(report.count("button"), 1u);
  EXPECT_EQ(report.find("button")->second.detail, "Open in Firefox ESR");
  EXPECT_EQ(report.count("clicked"), 1u);
  EXPECT_THAT(Lines(ReadFile(Records() / "firefox-esr")), ElementsAre("-P", "Work #2; home", url));
  // The window's program ran with its malloc tunable; the browser it
  // started has the user's environment, which had none.
  EXPECT_EQ(ReadFile(Records() / "firefox-esr.tunables"), "unset");
  // Nothing else was started.
  std::vector<std::string> records;
  for (const auto& entry : fs::directory_iterator(Records())) {
    records.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(records, UnorderedElementsAre("firefox-esr", "firefox-esr.tunables", "launched"));

  // The browsers' native-messaging manifests and the default-browser entry
  // name the route program, not the window's.
  const std::string route = fs::canonical(QUENMARTA_BINARY).string();
  for (const fs::path& manifest :
       {Home() / ".mozilla/native-messaging-hosts/com.tarnovique.quenmarta.extension.json",
        machine_.ConfigHome() /
            "chromium/NativeMessagingHosts/com.tarnovique.quenmarta.extension.json"}) {
    EXPECT_THAT(ReadFile(manifest), HasSubstr("\"path\": \"" + route + "\"")) << manifest;
  }
  EXPECT_THAT(ReadFile(DataHome() / "applications/quenmarta.desktop"),
              HasSubstr("Exec=" + route + " %u"));
  EXPECT_THAT(ReadFile(folder_.path() / "xdg-calls"),
              HasSubstr("xdg-settings set default-web-browser quenmarta.desktop"));

  const std::string log_text = LogFiles();
  EXPECT_THAT(log_text, HasSubstr("[DBG] HandleStarted()"));
  EXPECT_THAT(log_text, HasSubstr("[INF] Checking for updates..."));
  EXPECT_THAT(log_text, HasSubstr("LaunchAsync(" + url + ")"));
}

TEST_F(WindowSmokeTest, BareAndUiStartsShowTheWindowRouteNothingAndAskOnce) {
  // The desktop's menu item starts the program without arguments.
  // It stays open until the first start has asked to become the default
  // browser, the user said yes and the desktop entry is written.
  const fs::path entry = DataHome() / "applications/quenmarta.desktop";
  const ChildResult first = Run({}, Environment("wait-file", "", entry.string(), "yes"));
  ExpectClosedCleanly(first, ReadReport());
  ASSERT_TRUE(fs::exists(entry)) << "the first start asks to become the default browser";
  EXPECT_EQ(ReadReport().count("answered"), 1u);
  fs::remove(entry);

  const ChildResult second = Run({"--ui", "https://ignored.example/"}, Environment("first-frame"));
  ExpectClosedCleanly(second, ReadReport());
  EXPECT_FALSE(fs::exists(entry)) << "registered a second time";
  // The question was put once in the two starts.
  const std::string asked = "Asking whether Quenmarta should become the default browser";
  const std::string logged = LogFiles();
  EXPECT_NE(logged.find(asked), std::string::npos);
  EXPECT_EQ(logged.find(asked), logged.rfind(asked)) << "asked a second time";
  EXPECT_TRUE(fs::is_empty(Records())) << "a browser was started";
  const std::string log_text = LogFiles();
  EXPECT_THAT(log_text, Not(HasSubstr("LaunchAsync")));
  EXPECT_THAT(log_text, HasSubstr("QuenmartaApp.InitAsync(--ui, https://ignored.example/)"));
}

}  // namespace
}  // namespace quenmarta
