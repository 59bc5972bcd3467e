// The window end to end: the built route program started as the desktop
// starts it, with a temporary home and data folders and stub browsers (one on
// the search path, one through a desktop entry), handing over to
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
#include "integration/test_repo.h"

#if !defined(QUENMARTA_BINARY) || !defined(QUENMARTA_DRIVER_PLUGINS)
#error "QUENMARTA_BINARY and QUENMARTA_DRIVER_PLUGINS must name the built programs"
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
    for (const fs::path& folder :
         {Home(), DataHome(), ConfigHome(), Runtime(), SharedData() / "applications", Bin(), Opt(),
          Records(), Home() / ".mozilla/firefox"}) {
      fs::create_directories(folder);
    }
    fs::permissions(Runtime(), fs::perms::owner_all);
    // The desktop's own default-browser tools are stood in for: they may
    // take many seconds on a loaded machine, and the desktop is not ours
    // to change. They record their arguments.
    for (const char* tool : {"xdg-settings", "xdg-mime"}) {
      std::ofstream script(Bin() / tool);
      script << "#!/bin/sh\necho \"$0 $*\" >> '" << (folder_.path() / "xdg-calls").string()
             << "'\n";
      script.close();
      fs::permissions(Bin() / tool, fs::perms::owner_all);
    }
    firefox_ = WriteStub(Bin() / "firefox", "firefox");
    chrome_ = WriteStub(Opt() / "google-chrome", "google-chrome");
    std::ofstream(SharedData() / "applications/google-chrome.desktop")
        << "[Desktop Entry]\nType=Application\nName=Google Chrome\nExec=" << chrome_ << " %U\n";
    std::ofstream(Home() / ".mozilla/firefox/profiles.ini")
        << "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\nDefault=1\n";
    // The updater's first check is still waiting for the feed when the
    // window closes.
    server_.Serve(kFeedPath, Response::Hang());
  }

  fs::path Home() const { return folder_.path() / "home"; }
  fs::path DataHome() const { return folder_.path() / "data"; }
  fs::path ConfigHome() const { return folder_.path() / "config"; }
  fs::path Runtime() const { return folder_.path() / "runtime"; }
  fs::path SharedData() const { return folder_.path() / "shared"; }
  fs::path Bin() const { return folder_.path() / "bin"; }
  fs::path Opt() const { return folder_.path() / "opt"; }
  fs::path Records() const { return folder_.path() / "records"; }
  fs::path Report() const { return folder_.path() / "report"; }
  fs::path DataFolder() const { return DataHome() / "Quenmarta"; }

  // A stub browser that records its arguments in records/<record>, then
  // marks records/launched.
  std::string WriteStub(const fs::path& path, const std::string& record) const {
    std::ofstream script(path);
    const fs::path target = Records() / record;
    script << "#!/bin/sh\n"
           << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << target.string() << ".part'\n"
           << "printf '%s' \"${GLIBC_TUNABLES-unset}\" > '" << target.string() << ".tunables'\n"
           << "mv '" << target.string() << ".part' '" << target.string() << "'\n"
           << "touch '" << (Records() / "launched").string() << "'\n";
    script.close();
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  std::vector<std::string> Environment(const std::string& mode, const std::string& url = "",
                                       const std::string& close_when = "") const {
    std::vector<std::string> environment = {
        "HOME=" + Home().string(),
        "XDG_DATA_HOME=" + DataHome().string(),
        "XDG_CONFIG_HOME=" + ConfigHome().string(),
        "XDG_DATA_DIRS=" + SharedData().string(),
        "XDG_RUNTIME_DIR=" + Runtime().string(),
        "PATH=" + Bin().string() + ":/usr/bin:/bin",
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
    };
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
  TestHttpServer server_;
  std::string firefox_;
  std::string chrome_;
};

TEST_F(WindowSmokeTest, TheFirstStartFindsTheBrowsersAndATypedLinkOpensInOne) {
  const std::string url = "https://smoke.example/page?q=1";
  const ChildResult result =
      Run({"--ui"}, Environment("route", url, (Records() / "launched").string()));
  const auto report = ReadReport();
  ExpectClosedCleanly(result, report);

  // The updater was waiting for the feed when the window closed.
  EXPECT_EQ(server_.CountRequests(kFeedPath), 1u);

  // What the first start stored.
  testing::CapturedLog log("SqliteRepo");
  auto repo = std::make_shared<SqliteRepo>(std::make_shared<EventService>(), log.logger());
  repo->Init((DataFolder() / "app.db").string());
  repo->Ready().get();
  std::map<std::string, BrowserPtr> by_id;
  std::vector<std::string> commands;
  for (const BrowserPtr& browser : repo->GetBrowsers()) {
    by_id.emplace(browser->Id(), browser);
    commands.push_back(browser->Command);
  }
  EXPECT_THAT(commands, UnorderedElementsAre(firefox_, chrome_));
  const auto profiles = repo->GetProfiles();
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0]->Name, "default");
  const auto rules = repo->GetRules();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]->Pattern, Rule::kCatchAllPattern);
  std::vector<std::string> filters;
  for (const FilterPtr& filter : repo->GetFilters()) filters.push_back(filter->Name);
  EXPECT_EQ(filters.size(), 2u);
  EXPECT_THAT(filters, ::testing::Contains("Microsoft Teams"));

  // The link opened in the catch-all rule's browser, named on the button.
  // Only the Firefox stub has a profile; the catch-all rule's browser may be
  // either stub, and a browser never gets another browser's profile.
  ASSERT_TRUE(rules[0]->BrowserId.has_value());
  const BrowserPtr chosen = by_id.at(*rules[0]->BrowserId);
  ASSERT_EQ(report.count("button"), 1u);
  EXPECT_EQ(report.find("button")->second.detail, "Open in " + chosen->CosmeticName);
  EXPECT_EQ(report.count("clicked"), 1u);
  if (chosen->Command == firefox_) {
    EXPECT_THAT(Lines(ReadFile(Records() / "firefox")), ElementsAre("-P", "default", url));
  } else {
    EXPECT_THAT(Lines(ReadFile(Records() / "google-chrome")), ElementsAre(url));
  }
  // The window's program ran with its malloc tunable; the browser it
  // started has the user's environment, which had none.
  const std::string record = chosen->Command == firefox_ ? "firefox" : "google-chrome";
  EXPECT_EQ(ReadFile(Records() / (record + ".tunables")), "unset");

  // The browsers' native-messaging manifests and the default-browser entry
  // name the route program, not the window's.
  const std::string route = fs::canonical(QUENMARTA_BINARY).string();
  for (const fs::path& manifest :
       {Home() / ".mozilla/native-messaging-hosts/com.tarnovique.quenmarta.extension.json",
        ConfigHome() /
            "google-chrome/NativeMessagingHosts/com.tarnovique.quenmarta.extension.json"}) {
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
  // browser (the desktop entry is written).
  const fs::path entry = DataHome() / "applications/quenmarta.desktop";
  const ChildResult first = Run({}, Environment("wait-file", "", entry.string()));
  ExpectClosedCleanly(first, ReadReport());
  ASSERT_TRUE(fs::exists(entry)) << "the first start asks to become the default browser";
  fs::remove(entry);

  const ChildResult second = Run({"--ui", "https://ignored.example/"}, Environment("first-frame"));
  ExpectClosedCleanly(second, ReadReport());
  EXPECT_FALSE(fs::exists(entry)) << "asked a second time";
  EXPECT_TRUE(fs::is_empty(Records())) << "a browser was started";
  const std::string log_text = LogFiles();
  EXPECT_THAT(log_text, Not(HasSubstr("LaunchAsync")));
  EXPECT_THAT(log_text, HasSubstr("QuenmartaApp.InitAsync(--ui, https://ignored.example/)"));
}

}  // namespace
}  // namespace quenmarta
