// A link's whole road on this machine: browsers and profiles found by the
// Linux browser service, stored in a real database file with rules and
// filters, and links opened by the URL launcher in real child processes (stub
// browsers that write down the arguments they were given).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "application/tasks.h"
#include "application/url_launcher.h"
#include "domain/hash.h"
#include "infrastructure/services/linux/linux_browser_service.h"
#include "test_repo.h"

namespace quenmarta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Optional;
using Note = std::pair<std::string, std::string>;

class NoteRecorder final : public INotifies {
 public:
  void Notify(std::string title, std::string body) override {
    std::lock_guard lock(mutex_);
    notes_.emplace_back(std::move(title), std::move(body));
  }
  std::vector<Note> notes() {
    std::lock_guard lock(mutex_);
    return notes_;
  }

 private:
  std::mutex mutex_;
  std::vector<Note> notes_;
};

class TerminalDesktop final : public IDesktopService {
 public:
  std::string GetLastActiveAppName() override { return "Terminal"; }
};

class EndToEndTest : public ::testing::Test {
 protected:
  EndToEndTest() {
    // OpenSSL keeps the state of its one-time initialisation with the thread
    // that first hashes; on a worker thread that exits it is reported as a
    // leak. Initialise it here, on the main thread, which outlives the check.
    Hash::ComputeSha1("");
    // Two stub browsers in a folder of their own, found as the service finds
    // installed browsers.
    Stub("chromium");
    Stub("firefox");
    Write("config/chromium/Local State",
          R"({"profile":{"info_cache":{"Default":{"name":"Person 1"},)"
          R"("Profile 1":{"name":"Work"}}}})");
    Write("home/.mozilla/firefox/profiles.ini",
          "[Profile0]\nName=default-release\nPath=abc.default-release\n\n"
          "[Profile1]\nName=work\nPath=def.work\n");
    LinuxFolders folders;
    folders.executables = {Path("bin")};
    folders.applications = {Path("applications")};
    folders.config = Path("config");
    folders.home = Path("home");
    service_ = std::make_shared<LinuxBrowserService>(nullptr, folders);

    const BrowserMap found = service_->FindBrowsersAsync().get();
    for (const auto& [id, browser] : found) {
      if (browser->Type == BrowserType::Chromium) chromium_ = browser;
      if (browser->Type == BrowserType::Firefox) firefox_ = browser;
    }
    EXPECT_EQ(found.size(), 2u);
    if (chromium_ == nullptr || firefox_ == nullptr) {
      ADD_FAILURE() << "the stub browsers were not found";
      return;
    }
    EXPECT_EQ(chromium_->Command, Path("bin/chromium"));
    // Chromium is stored first, so it is the fallback browser; the Firefox
    // profiles are stored first, so they come first in the profile list.
    EXPECT_TRUE(db_.repo->Add(chromium_));
    EXPECT_TRUE(db_.repo->Add(firefox_));
    for (const ProfilePtr& profile : service_->GetProfiles(BrowserType::Firefox)) {
      db_.repo->Add(std::make_shared<Profile>(profile->Name, "Firefox " + profile->CosmeticName,
                                              firefox_->Id()));
    }
    for (const ProfilePtr& profile : service_->GetProfiles(BrowserType::Chromium)) {
      db_.repo->Add(
          std::make_shared<Profile>(profile->Name, profile->CosmeticName, chromium_->Id()));
    }

    launcher_ = std::make_shared<UrlLauncher>(db_.repo, notifier_, service_,
                                              std::make_shared<TerminalDesktop>(), db_.events,
                                              log_.logger());
  }

  std::string Path(std::string_view relative) const {
    return (db_.folder.path() / relative).string();
  }
  std::string RecordOf(std::string_view browser) const {
    return Path(std::string(browser) + ".argv");
  }

  void Write(std::string_view relative, std::string_view content) const {
    const fs::path file = Path(relative);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }

  // An executable that writes its arguments, one a line, to its record file
  // and ends; the record appears whole or not at all.
  std::string Stub(std::string_view name) const {
    const std::string record = RecordOf(name);
    const std::string path = Path("bin/" + std::string(name));
    Write("bin/" + std::string(name), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record +
                                          ".part'\nmv '" + record + ".part' '" + record + "'\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  // The arguments `browser` was started with, once its record appears
  // (within 5 s); the record is removed for the next launch.
  std::optional<std::vector<std::string>> Recorded(std::string_view browser) const {
    const std::string record = RecordOf(browser);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fs::exists(record)) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<std::string> lines;
    {
      std::ifstream file(record);
      for (std::string line; std::getline(file, line);) lines.push_back(line);
    }
    fs::remove(record);
    return lines;
  }

  std::string ProfileId(const BrowserPtr& browser, const std::string& name) const {
    return browser->Id() + "-" + name;
  }

  void AddRule(int priority, std::string pattern, const BrowserPtr& browser,
               std::optional<std::string> profile_id) {
    EXPECT_TRUE(db_.repo->Add(std::make_shared<Rule>(
        0, priority, std::move(pattern), PatternType::Contains, RuleType::Url,
        browser ? std::optional(browser->Id()) : std::nullopt, std::move(profile_id))));
  }

  // A rule on the application's name, tested before every other and
  // matching none: the application the link came from is looked up, and
  // shown.
  void AddApplicationRule() {
    EXPECT_TRUE(
        db_.repo->Add(std::make_shared<Rule>(0, 100, "No such application", PatternType::Contains,
                                             RuleType::App, firefox_->Id(), std::nullopt)));
  }

  testing::ReadyRepo db_;
  testing::CapturedLog log_{"UrlLauncher"};
  std::shared_ptr<NoteRecorder> notifier_ = std::make_shared<NoteRecorder>();
  std::shared_ptr<LinuxBrowserService> service_;
  BrowserPtr chromium_;
  BrowserPtr firefox_;
  std::shared_ptr<UrlLauncher> launcher_;
};

TEST_F(EndToEndTest, OpensLinksInTheRuleBrowsersWithTheirProfiles) {
  ASSERT_NE(chromium_, nullptr);
  AddRule(10, "work.example", chromium_, ProfileId(chromium_, "Profile 1"));
  AddRule(9, "mozilla.org", firefox_, ProfileId(firefox_, "work"));
  AddApplicationRule();

  launcher_->LaunchAsync({"  https://work.example/board?id=1&x=$(id)  "}).get();
  EXPECT_THAT(Recorded("chromium"),
              Optional(ElementsAre("--profile-directory=Profile 1",
                                   "https://work.example/board?id=1&x=$(id)")));

  launcher_->LaunchAsync({"quenmarta://https//developer.mozilla.org/en-US/"}).get();
  EXPECT_THAT(Recorded("firefox"),
              Optional(ElementsAre("-P", "Firefox work", "https://developer.mozilla.org/en-US/")));

  EXPECT_THAT(notifier_->notes(),
              ElementsAre(Note{"Opening Chromium (Work)",
                               "URL:   https://work.example/board?id=1&x=$(id)  \rApp: Terminal"},
                          Note{"Opening Firefox (Firefox work)",
                               "URL: https://developer.mozilla.org/en-US/\rApp: Terminal"}));
  EXPECT_THAT(log_.Text(), HasSubstr("[info] Opening Firefox with URL: "
                                     "https://developer.mozilla.org/en-US/ from app 'Terminal'"));
}

TEST_F(EndToEndTest, AFilteredLinkOpensWhereTheRewrittenUrlLeads) {
  ASSERT_NE(chromium_, nullptr);
  db_.repo->Add(std::make_shared<Filter>(0, 1, true, "Unwrap", "^https://out\\.example/\\?u=(.*)$",
                                         PatternType::Regex, "unescape($1)"));
  AddRule(10, "work.example", chromium_, ProfileId(chromium_, "Default"));
  AddRule(1, "out.example", firefox_, ProfileId(firefox_, "work"));
  AddApplicationRule();

  launcher_->LaunchAsync({"https://out.example/?u=https%3A%2F%2Fwork.example%2Fdoc%3Fa%3Db"}).get();

  EXPECT_THAT(Recorded("chromium"),
              Optional(ElementsAre("--profile-directory=Default", "https://work.example/doc?a=b")));
  EXPECT_THAT(notifier_->notes(),
              ElementsAre(Note{"Opening Chromium (Person 1)",
                               "Filtered URL: https://work.example/doc?a=b\rApp: Terminal"}));
  EXPECT_THAT(log_.Text(),
              HasSubstr("[info] Filtered URL: https://out.example/?u=https%3A%2F%2Fwork.example%"
                        "2Fdoc%3Fa%3Db -> https://work.example/doc?a=b"));
}

TEST_F(EndToEndTest, TheCatchAllRuleTakesWhatNoOtherRuleMatches) {
  ASSERT_NE(firefox_, nullptr);
  AddRule(10, "work.example", chromium_, ProfileId(chromium_, "Profile 1"));
  auto catch_all = Rule::CatchAll(firefox_->Id());
  ASSERT_TRUE(db_.repo->Add(catch_all));

  launcher_->LaunchAsync({"https://news.example/today"}).get();

  // The catch-all names no profile: the first stored profile is taken, and
  // that is no reason for a warning.
  EXPECT_THAT(Recorded("firefox"),
              Optional(ElementsAre("-P", "Firefox default-release", "https://news.example/today")));
  EXPECT_THAT(log_.Text(), Not(HasSubstr("not found")));
}

TEST_F(EndToEndTest, ARuleWithoutBrowserOpensTheFirstStoredBrowser) {
  ASSERT_NE(chromium_, nullptr);
  AddRule(5, "orphan.example", nullptr, ProfileId(chromium_, "Profile 1"));
  AddApplicationRule();

  launcher_->LaunchAsync({"https://orphan.example/"}).get();

  EXPECT_THAT(Recorded("chromium"),
              Optional(ElementsAre("--profile-directory=Profile 1", "https://orphan.example/")));
  EXPECT_THAT(notifier_->notes(), ElementsAre(Note{"Opening Chromium (Work)",
                                                   "URL: https://orphan.example/\rApp: Terminal"}));
}

TEST_F(EndToEndTest, ABrowserWhoseExecutableWasDeletedIsNotifiedAndTheNextLinkStillOpens) {
  ASSERT_NE(firefox_, nullptr);
  const std::string ghost_command = Stub("ghost-firefox");
  auto ghost = std::make_shared<Browser>("Ghost", BrowserType::Firefox, ghost_command);
  ASSERT_TRUE(db_.repo->Add(ghost));
  fs::remove(ghost_command);
  AddRule(10, "ghost.example", ghost, std::nullopt);
  AddRule(1, "example", firefox_, ProfileId(firefox_, "work"));

  // No earlier default browser is known here: the first link opens
  // nowhere, and the call says so.
  EXPECT_ANY_THROW(
      launcher_->LaunchAsync({"https://ghost.example/", "https://next.example/"}).get());

  const auto notes = notifier_->notes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].first, "Opening Firefox (Firefox work)");
  EXPECT_EQ(notes[1], (Note{"Could not open Ghost",
                            "Ghost is missing: '" + ghost_command +
                                "' was not found.\r1 of 2 links were not opened: no earlier "
                                "default browser is known."}));
  EXPECT_THAT(log_.Text(), HasSubstr("[error] Could not open Ghost: it is missing, '" +
                                     ghost_command + "' was not found\n"));
  EXPECT_THAT(Recorded("firefox"), Optional(::testing::Contains("https://next.example/")));
  EXPECT_FALSE(fs::exists(RecordOf("ghost-firefox")));
}

TEST_F(EndToEndTest, AnUnmatchedLinkWithoutALastResortStartsNothing) {
  ASSERT_NE(chromium_, nullptr);
  AddRule(10, "work.example", chromium_, ProfileId(chromium_, "Profile 1"));

  EXPECT_ANY_THROW(
      launcher_->LaunchAsync({"https://elsewhere.example/", "https://work.example/"}).get());

  EXPECT_THAT(log_.Text(), HasSubstr("[warning] No match for URL: https://elsewhere.example/"));
  EXPECT_THAT(Recorded("chromium"),
              Optional(ElementsAre("--profile-directory=Profile 1", "https://work.example/")));
  EXPECT_EQ(notifier_->notes().size(), 2u);
  EXPECT_FALSE(fs::exists(RecordOf("firefox")));
}

}  // namespace
}  // namespace quenmarta
