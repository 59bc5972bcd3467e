#include "application/system_sync.h"

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <latch>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "application/native_messaging.h"
#include "application/rule_matcher.h"
#include "application/tasks.h"
#include "application/url_launcher.h"
#include "domain/errors.h"
#include "infrastructure/data/child_process.h"
#include "infrastructure/ini/ini_file.h"
#include "infrastructure/services/browser_common.h"
#include "infrastructure/services/chrome_profile.h"
#include "infrastructure/services/debian_machine.h"
#include "infrastructure/services/linux/linux_browser_service.h"
#include "test_repo.h"

namespace quenmarta {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// Bounds every wait that only guards against a hang.
constexpr std::chrono::seconds kPatience{30};

// A browser as the finder reports it.
struct Installed {
  std::string name;
  BrowserType type;
  std::string command;
};

const Installed kFirefox{"Firefox", BrowserType::Firefox, "/usr/bin/firefox"};
const Installed kChrome{"Google Chrome", BrowserType::Chrome, "/usr/bin/google-chrome"};
const Installed kChromeBeta{"Google Chrome Beta", BrowserType::Chrome,
                            "/usr/bin/google-chrome-beta"};
const Installed kChromium{"Chromium", BrowserType::Chromium, "/usr/bin/chromium"};
const Installed kCustom{"Notes", BrowserType::Custom, "/opt/notes/notes"};

BrowserPtr Make(const Installed& installed) {
  return std::make_shared<Browser>(installed.name, installed.type, installed.command);
}

std::string IdOf(const Installed& installed) { return Make(installed)->Id(); }

BrowserMap MapOf(const std::vector<Installed>& browsers) {
  BrowserMap map;
  for (const Installed& installed : browsers) {
    auto browser = Make(installed);
    map.emplace(browser->Id(), browser);
  }
  return map;
}

// A profile as the finder reports it.
struct Found {
  std::string name;
  std::string cosmetic_name;
};

// Id, Name, CosmeticName, BrowserId.
using ProfileRow = std::tuple<std::string, std::string, std::string, std::string>;

ProfileRow Row(const Installed& browser, const std::string& name, const std::string& cosmetic) {
  return {IdOf(browser) + "-" + name, name, cosmetic, IdOf(browser)};
}

// Reports scripted browsers and per-type profiles; Firefox-family profiles
// can come from a real profiles.ini instead, read as the browser services
// read it. New objects on every call, as
// the real finder makes them.
class ScriptedFinder final : public IFindsBrowsers {
 public:
  std::future<BrowserMap> FindBrowsersAsync() override {
    std::shared_future<void> gate;
    {
      std::lock_guard lock(mutex_);
      ++find_calls_;
      gate = gate_;
    }
    if (gate.valid()) gate.wait_for(kPatience);
    std::lock_guard lock(mutex_);
    if (fail_finding_) {
      return Tasks::FromException<BrowserMap>(
          std::make_exception_ptr(std::runtime_error("Cannot list the applications folder")));
    }
    return Tasks::FromResult(MapOf(browsers_));
  }

  std::vector<ProfilePtr> GetProfiles(BrowserType type) override {
    std::optional<std::string> ini;
    std::optional<std::string> chrome_folder;
    std::vector<Found> listed;
    {
      std::lock_guard lock(mutex_);
      if (firefox_ini_ && Browser::FirefoxFamily().contains(type)) {
        ini = firefox_ini_;
      } else if (chrome_folder_ && Browser::ChromiumFamily().contains(type)) {
        chrome_folder = chrome_folder_;
      } else if (const auto found = profiles_.find(type); found != profiles_.end()) {
        listed = found->second;
      }
    }
    std::vector<ProfilePtr> profiles;
    if (ini) {
      for (const ProfilePtr& profile : FirefoxProfilesFrom(*ini)) {
        profile->BrowserId = "not-the-browser";
        profiles.push_back(profile);
      }
      return profiles;
    }
    if (chrome_folder) return ChromeProfile::GetProfiles(*chrome_folder);
    for (const Found& found : listed) {
      profiles.push_back(
          std::make_shared<Profile>(found.name, found.cosmetic_name, "not-the-browser"));
    }
    return profiles;
  }

  // Asks `judge` (the real Linux finder in the tests that use it); else
  // false, so that a stored browser waits for its program.
  bool IsNoLongerABrowser(const Browser& browser, const BrowserMap& found) override {
    std::lock_guard lock(mutex_);
    return judge_ && judge_->IsNoLongerABrowser(browser, found);
  }

  void SetBrowsers(std::vector<Installed> browsers) {
    std::lock_guard lock(mutex_);
    browsers_ = std::move(browsers);
  }
  void SetProfiles(BrowserType type, std::vector<Found> profiles) {
    std::lock_guard lock(mutex_);
    profiles_[type] = std::move(profiles);
  }
  // The browser whose command is `command` has these profiles, whatever
  // its type has (a Flatpak browser keeps them in a folder of its own).
  void SetProfilesOf(std::string command, std::vector<Found> profiles) {
    std::lock_guard lock(mutex_);
    profiles_of_[std::move(command)] = std::move(profiles);
  }
  std::vector<ProfilePtr> GetProfilesOf(const Browser& browser) override {
    std::optional<std::vector<Found>> listed;
    {
      std::lock_guard lock(mutex_);
      if (const auto found = profiles_of_.find(browser.Command); found != profiles_of_.end()) {
        listed = found->second;
      }
    }
    if (!listed) return GetProfiles(browser.Type);
    std::vector<ProfilePtr> profiles;
    for (const Found& profile : *listed) {
      profiles.push_back(
          std::make_shared<Profile>(profile.name, profile.cosmetic_name, "not-the-browser"));
    }
    return profiles;
  }
  // Firefox-family profiles are read from this profiles.ini.
  void ReadFirefoxProfilesFrom(std::string path) {
    std::lock_guard lock(mutex_);
    firefox_ini_ = std::move(path);
  }
  // Chromium-family profiles are read from the "Local State" in this
  // folder.
  void ReadChromeProfilesFrom(std::string folder) {
    std::lock_guard lock(mutex_);
    chrome_folder_ = std::move(folder);
  }
  // The browser the finder prefers, when it is among those found; else the
  // contract's own choice.
  BrowserPtr FirstBrowser(const BrowserMap& found) override {
    std::lock_guard lock(mutex_);
    if (first_) {
      if (const auto preferred = found.find(*first_); preferred != found.end()) {
        return preferred->second;
      }
    }
    return IFindsBrowsers::FirstBrowser(found);
  }
  void PreferFirst(std::string id) {
    std::lock_guard lock(mutex_);
    first_ = std::move(id);
  }

  // FindBrowsersAsync waits for `gate` (within bounds) before answering.
  void HoldUntil(std::shared_future<void> gate) {
    std::lock_guard lock(mutex_);
    gate_ = std::move(gate);
  }
  void JudgeProgramsWith(std::shared_ptr<IFindsBrowsers> judge) {
    std::lock_guard lock(mutex_);
    judge_ = std::move(judge);
  }
  void FailFinding(bool fail) {
    std::lock_guard lock(mutex_);
    fail_finding_ = fail;
  }
  int FindCalls() const {
    std::lock_guard lock(mutex_);
    return find_calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Installed> browsers_;
  std::map<BrowserType, std::vector<Found>> profiles_;
  std::map<std::string, std::vector<Found>> profiles_of_;
  std::optional<std::string> firefox_ini_;
  std::optional<std::string> chrome_folder_;
  std::optional<std::string> first_;
  std::shared_future<void> gate_;
  int find_calls_ = 0;
  bool fail_finding_ = false;
  std::shared_ptr<IFindsBrowsers> judge_;
};

// Records the manifest installations; can fail the n-th one.
class RecordingNativeHost final : public INativeMessageService {
 public:
  std::future<void> InstallAsync(BrowserType type) override {
    std::lock_guard lock(mutex_);
    installs_.push_back(type);
    if (installs_.size() == fail_at_) {
      return Tasks::FromException(
          std::make_exception_ptr(std::runtime_error("Cannot write the manifest: disk full")));
    }
    return Tasks::Completed();
  }
  std::future<void> RunAsync() override {
    return Tasks::FromException(
        std::make_exception_ptr(std::logic_error("The synchronisation serves no messages")));
  }

  std::vector<BrowserType> Installs() const {
    std::lock_guard lock(mutex_);
    return installs_;
  }
  // The n-th installation (counted from 1) fails.
  void FailAt(std::size_t n) {
    std::lock_guard lock(mutex_);
    fail_at_ = n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<BrowserType> installs_;
  std::size_t fail_at_ = 0;
};

// Records the default-browser calls and what the setting's row held when
// the question was asked.
class RecordingDefaultBrowser final : public ISetsDefaultBrowser {
 public:
  explicit RecordingDefaultBrowser(std::shared_ptr<IRepo> repo) : repo_(std::move(repo)) {}

  std::future<bool> SetAsDefault() override {
    Record("SetAsDefault");
    return Tasks::FromResult(true);
  }
  std::future<void> ToggleDefault() override {
    Record("ToggleDefault");
    return Tasks::Completed();
  }
  std::future<bool> IsDefaultAsync() override {
    auto row = repo_->GetConfig(std::string(settings::LastAskedToBeDefaultBrowser::kKey));
    std::lock_guard lock(mutex_);
    calls_.push_back("IsDefaultAsync");
    row_when_asked_ = std::move(row);
    return Tasks::FromResult(is_default_);
  }

  void SetIsDefault(bool is_default) {
    std::lock_guard lock(mutex_);
    is_default_ = is_default;
  }
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::optional<Config> RowWhenAsked() const {
    std::lock_guard lock(mutex_);
    return row_when_asked_;
  }

 private:
  void Record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  std::shared_ptr<IRepo> repo_;
  mutable std::mutex mutex_;
  bool is_default_ = false;
  std::vector<std::string> calls_;
  std::optional<Config> row_when_asked_;
};

class FixedTime final : public ITime {
 public:
  explicit FixedTime(DateTime now) : now_(now) {}
  DateTime UtcNow() const override { return now_; }

 private:
  DateTime now_;
};

const DateTime kNow = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} +
                      std::chrono::hours{10} + std::chrono::minutes{20} + std::chrono::seconds{30};
const DateTime kEarlier =
    std::chrono::sys_days{std::chrono::year{2023} / 11 / 1} + std::chrono::hours{8};

// Counts the domain events that the repository's writes publish.
class EventCounter {
 public:
  explicit EventCounter(IEventService& events) {
    Count<BrowserEvent::Added>(events, "Browser added");
    Count<BrowserEvent::Removed>(events, "Browser removed");
    Count<BrowserEvent::Updated>(events, "Browser updated");
    Count<ProfileEvent::Added>(events, "Profile added");
    Count<ProfileEvent::Removed>(events, "Profile removed");
    Count<ProfileEvent::Updated>(events, "Profile updated");
    Count<RuleEvent::Added>(events, "Rule added");
    Count<RuleEvent::Removed>(events, "Rule removed");
    Count<RuleEvent::Updated>(events, "Rule updated");
    Count<FilterEvent::Added>(events, "Filter added");
    Count<FilterEvent::Removed>(events, "Filter removed");
    Count<FilterEvent::Updated>(events, "Filter updated");
  }

  std::map<std::string, int> Counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    counts_.clear();
  }

 private:
  template <typename E>
  void Count(IEventService& events, std::string name) {
    subscriptions_.push_back(events.Subscribe<E>([this, name](const E&) {
      std::lock_guard lock(mutex_);
      ++counts_[name];
    }));
  }

  mutable std::mutex mutex_;
  std::map<std::string, int> counts_;
  std::vector<Subscriber> subscriptions_;
};

// A database, the fakes around it and the service under test.
struct World {
  testing::ReadyRepo db;
  testing::CapturedLog log{"SystemSyncService"};
  EventCounter counter{*db.events};
  std::shared_ptr<ScriptedFinder> finder = std::make_shared<ScriptedFinder>();
  std::shared_ptr<RecordingNativeHost> host = std::make_shared<RecordingNativeHost>();
  std::shared_ptr<RecordingDefaultBrowser> default_browser =
      std::make_shared<RecordingDefaultBrowser>(db.repo);
  std::shared_ptr<FixedTime> time = std::make_shared<FixedTime>(kNow);
  std::shared_ptr<settings::LastAskedToBeDefaultBrowser> last_asked =
      std::make_shared<settings::LastAskedToBeDefaultBrowser>(
          time, std::string(settings::LastAskedToBeDefaultBrowser::kKey),
          settings::LastAskedToBeDefaultBrowser::kDefault, db.repo, db.events);
  std::shared_ptr<SystemSyncService> service = std::make_shared<SystemSyncService>(
      default_browser, finder, host, last_asked, db.repo, log.logger());

  std::filesystem::path DbPath() const { return db.folder.path() / "app.db"; }

  // One run; its error, if any, is rethrown.
  void Sync() {
    auto run = service->SyncWithSystem();
    ASSERT_EQ(run.wait_for(kPatience), std::future_status::ready) << "the run did not end";
    run.get();
  }

  std::vector<std::string> BrowserIds() {
    std::vector<std::string> ids;
    for (const BrowserPtr& browser : db.repo->GetBrowsers()) ids.push_back(browser->Id());
    return ids;
  }
  std::vector<ProfileRow> Profiles() {
    std::vector<ProfileRow> rows;
    for (const ProfilePtr& profile : db.repo->GetProfiles()) {
      rows.emplace_back(profile->Id, profile->Name, profile->CosmeticName, profile->BrowserId);
    }
    return rows;
  }
  std::vector<RulePtr> Rules() { return db.repo->GetRules(); }
  std::vector<RulePtr> CatchAllRules() {
    std::vector<RulePtr> rules;
    for (const RulePtr& rule : Rules()) {
      if (rule->Pattern == Rule::kCatchAllPattern) rules.push_back(rule);
    }
    return rules;
  }
  RulePtr RuleWithId(std::int32_t id) {
    for (const RulePtr& rule : Rules()) {
      if (rule->Id == id) return rule;
    }
    return nullptr;
  }
  // The filters in the order they are applied: by priority, highest first.
  std::vector<FilterPtr> Filters() {
    auto filters = db.repo->GetFilters();
    std::stable_sort(filters.begin(), filters.end(), [](const FilterPtr& a, const FilterPtr& b) {
      return a->Priority > b->Priority;
    });
    return filters;
  }

  RulePtr AddRule(std::string pattern, PatternType kind, RuleType type, std::int32_t priority,
                  std::optional<std::string> browser_id, std::optional<std::string> profile_id) {
    auto rule = std::make_shared<Rule>(0, priority, std::move(pattern), std::move(kind), type,
                                       std::move(browser_id), std::move(profile_id));
    EXPECT_TRUE(db.repo->Add(rule));
    return rule;
  }
  void RemoveCatchAllAndFilters() {
    for (const RulePtr& rule : CatchAllRules()) EXPECT_TRUE(db.repo->Remove(rule));
    for (const FilterPtr& filter : Filters()) EXPECT_TRUE(db.repo->Remove(filter));
  }

  // How many commits other connections have made to the database file since
  // the watcher's previous question.
  int DataVersion() {
    if (!watcher)
      watcher = std::make_unique<SQLite::Database>(DbPath().string(), SQLite::OPEN_READONLY);
    return watcher->execAndGet("PRAGMA data_version").getInt();
  }
  std::unique_ptr<SQLite::Database> watcher;
};

// Waits, within bounds, until `done` holds.
template <typename Condition>
bool Eventually(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class SystemSyncTest : public ::testing::Test {
 protected:
  // A new database and new fakes; the previous ones are gone first, since
  // both use the test's one temporary folder.
  World& Fresh() {
    world_.reset();
    world_ = std::make_unique<World>();
    return *world_;
  }

  std::unique_ptr<World> world_;
};

void ScriptTwoChromesAndFirefox(World& w) {
  w.finder->SetBrowsers({kFirefox, kChrome, kChromeBeta});
  w.finder->SetProfiles(BrowserType::Firefox, {{"default-release", "default-release"}});
  w.finder->SetProfiles(BrowserType::Chrome, {{"Default", "Person 1"}, {"Profile 1", "Work"}});
}

TEST_F(SystemSyncTest, FirstStartStoresTheMachineWithACatchAllAndTheSampleFilters) {
  World& w = Fresh();
  ScriptTwoChromesAndFirefox(w);
  w.Sync();

  EXPECT_THAT(w.BrowserIds(),
              UnorderedElementsAre(IdOf(kFirefox), IdOf(kChrome), IdOf(kChromeBeta)));

  // One installation per type of found browser, in the order the found map
  // yields them: the two Chromes share one manifest folder.
  std::vector<BrowserType> expected_installs;
  for (const auto& [id, browser] : MapOf({kFirefox, kChrome, kChromeBeta})) {
    if (std::ranges::find(expected_installs, browser->Type) == expected_installs.end()) {
      expected_installs.push_back(browser->Type);
    }
  }
  EXPECT_EQ(w.host->Installs(), expected_installs);
  EXPECT_EQ(std::ranges::count(w.host->Installs(), BrowserType::Chrome), 1);

  // Every found profile under the id of the browser it was found for.
  EXPECT_THAT(w.Profiles(),
              UnorderedElementsAre(
                  Row(kFirefox, "default-release", "default-release"),
                  Row(kChrome, "Default", "Person 1"), Row(kChrome, "Profile 1", "Work"),
                  Row(kChromeBeta, "Default", "Person 1"), Row(kChromeBeta, "Profile 1", "Work")));

  const auto rules = w.Rules();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]->Pattern, ".*");
  EXPECT_EQ(rules[0]->PatternType, PatternType::Regex);
  EXPECT_EQ(rules[0]->Type, RuleType::Url);
  EXPECT_EQ(rules[0]->Priority, std::numeric_limits<std::int32_t>::min());
  EXPECT_FALSE(rules[0]->ProfileId.has_value());
  ASSERT_TRUE(rules[0]->BrowserId.has_value());
  EXPECT_THAT((std::vector<std::string>{IdOf(kFirefox), IdOf(kChrome), IdOf(kChromeBeta)}),
              ::testing::Contains(*rules[0]->BrowserId));

  const auto filters = w.Filters();
  ASSERT_EQ(filters.size(), 2u);
  // Applied by priority, highest first: Teams, then Outlook.
  EXPECT_EQ(filters[0]->Name, "Microsoft Teams");
  EXPECT_EQ(filters[0]->Priority, 1);
  EXPECT_EQ(filters[0]->Pattern, R"(.*statics\.teams\.cdn\.office\.net.*url=([^&]+).*)");
  EXPECT_EQ(filters[1]->Name, "Outlook");
  EXPECT_EQ(filters[1]->Priority, 0);
  EXPECT_EQ(filters[1]->Pattern, ".*safelinks.protection.outlook.com.*url=([^&]+).*");
  for (const FilterPtr& filter : filters) {
    EXPECT_TRUE(filter->IsEnabled);
    EXPECT_EQ(filter->PatternType, PatternType::Regex);
    EXPECT_EQ(filter->Template, "unescape($1)");
    EXPECT_GT(filter->Id, 0);
  }

  EXPECT_EQ(
      w.counter.Counts(),
      (std::map<std::string, int>{
          {"Browser added", 3}, {"Profile added", 5}, {"Rule added", 1}, {"Filter added", 2}}));
  // The question about the default browser belongs to Run alone.
  EXPECT_THAT(w.default_browser->Calls(), IsEmpty());
}

TEST_F(SystemSyncTest, ASecondRunWithNothingChangedWritesNothing) {
  World& w = Fresh();
  ScriptTwoChromesAndFirefox(w);
  w.Sync();
  // A user's rule with a profile and one without stay untouched too.
  w.AddRule("example.org", PatternType::Contains, RuleType::Url, 3, IdOf(kChrome),
            IdOf(kChrome) + "-Profile 1");
  w.AddRule("Slack", PatternType::Glob, RuleType::App, 4, IdOf(kFirefox), std::nullopt);
  const auto profiles = w.Profiles();
  const auto rules = w.Rules().size();
  w.counter.Reset();
  const int version = w.DataVersion();

  w.Sync();

  EXPECT_THAT(w.counter.Counts(), IsEmpty());
  EXPECT_EQ(w.DataVersion(), version) << "the run committed to the database";
  EXPECT_EQ(w.Profiles(), profiles);
  EXPECT_EQ(w.Rules().size(), rules);
  // The manifests are looked at again at every run (the host leaves the
  // ones that are right alone): Firefox and Chrome, twice.
  EXPECT_EQ(w.host->Installs().size(), 4u);
}

TEST_F(SystemSyncTest, TheDataVersionWatcherSeesACommit) {
  // Guards the check above: a write by the repository is visible to it.
  World& w = Fresh();
  const int before = w.DataVersion();
  w.AddRule("x", PatternType::Glob, RuleType::Url, 0, std::nullopt, std::nullopt);
  EXPECT_NE(w.DataVersion(), before);
}

struct MissingBrowserCase {
  std::string name;
  std::vector<Installed> stored;
  // Stored browsers that rules name.
  std::vector<Installed> with_rules;
  std::vector<Installed> found;
};

bool Holds(const std::vector<Installed>& list, const Installed& browser) {
  return std::ranges::any_of(list,
                             [&](const Installed& i) { return i.command == browser.command; });
}

TEST_F(SystemSyncTest, AMissingBrowserThatRulesNameIsKeptWithItsProfilesUntilItIsBack) {
  const std::vector<MissingBrowserCase> cases = {
      {"the one browser of a rule is missing", {kFirefox, kChromium}, {kChromium}, {kFirefox}},
      {"two missing, one named by rules", {kFirefox, kChrome, kChromium}, {kChrome}, {kFirefox}},
      {"nothing found at all", {kFirefox, kChrome}, {kFirefox, kChrome}, {}},
      {"missing browsers without rules go", {kFirefox, kChrome, kChromium}, {}, {kChromium}},
  };
  for (const MissingBrowserCase& c : cases) {
    SCOPED_TRACE(c.name);
    World& w = Fresh();
    w.finder->SetBrowsers(c.stored);
    for (const Installed& installed : c.stored) {
      w.finder->SetProfiles(installed.type, {{"Default", "Person"}, {"Work", "Work"}});
    }
    w.Sync();
    w.RemoveCatchAllAndFilters();
    struct Owned {
      Installed browser;
      RulePtr with_profile;
      RulePtr without_profile;
    };
    std::vector<Owned> owned;
    for (const Installed& installed : c.with_rules) {
      owned.push_back({installed,
                       w.AddRule("with." + installed.name, PatternType::Contains, RuleType::Url, 10,
                                 IdOf(installed), IdOf(installed) + "-Work"),
                       w.AddRule("without." + installed.name, PatternType::Glob, RuleType::App, 5,
                                 IdOf(installed), std::nullopt)});
    }
    const auto rules_before = w.Rules();

    // A start while some are missing.
    w.finder->SetBrowsers(c.found);
    w.counter.Reset();
    w.Sync();

    std::vector<std::string> expected_ids;
    std::vector<ProfileRow> expected_profiles;
    for (const Installed& installed : c.stored) {
      if (Holds(c.found, installed) || Holds(c.with_rules, installed)) {
        expected_ids.push_back(IdOf(installed));
        expected_profiles.push_back(Row(installed, "Default", "Person"));
        expected_profiles.push_back(Row(installed, "Work", "Work"));
      }
    }
    EXPECT_THAT(w.BrowserIds(), UnorderedElementsAreArray(expected_ids));
    EXPECT_THAT(w.Profiles(), UnorderedElementsAreArray(expected_profiles));
    // No rule was touched; only the catch-all was added when a browser was
    // found.
    for (const RulePtr& before : rules_before) {
      SCOPED_TRACE(before->Pattern);
      const RulePtr after = w.RuleWithId(before->Id);
      ASSERT_TRUE(after) << "a rule was lost";
      EXPECT_EQ(after->BrowserId, before->BrowserId);
      EXPECT_EQ(after->ProfileId.value_or(""), before->ProfileId.value_or(""));
    }
    EXPECT_EQ(w.counter.Counts()["Rule updated"], 0);
    EXPECT_EQ(w.counter.Counts()["Profile removed"], 0);
    int gone = 0;
    for (const Installed& installed : c.stored) {
      const std::string described = installed.name + " (" + installed.command + ")";
      if (Holds(c.found, installed)) continue;
      if (Holds(c.with_rules, installed)) {
        EXPECT_THAT(w.log.Text(), HasSubstr("[info] " + described +
                                            " was not found; it is kept because 2 rules name it"));
      } else {
        ++gone;
        EXPECT_THAT(w.log.Text(),
                    HasSubstr("[info] " + described + " was not found and is removed"));
      }
    }
    EXPECT_EQ(w.counter.Counts()["Browser removed"], gone);
    EXPECT_EQ(w.CatchAllRules().size(), c.found.empty() ? 0u : 1u);

    // Back again: nothing is added twice, and each rule routes to its
    // browser with its profile as before.
    w.finder->SetBrowsers(c.stored);
    w.counter.Reset();
    w.Sync();
    EXPECT_EQ(w.counter.Counts()["Profile removed"], 0);
    EXPECT_EQ(w.counter.Counts()["Rule updated"], 0);
    for (const Owned& o : owned) {
      SCOPED_TRACE(o.browser.name);
      const auto match =
          RuleMatcher::Complete(w.RuleWithId(o.with_profile->Id), w.db.repo->GetBrowsers(),
                                w.db.repo->GetProfiles(), *w.log.logger());
      ASSERT_TRUE(match.has_value());
      EXPECT_EQ(match->Browser->Command, o.browser.command);
      ASSERT_TRUE(match->Profile);
      EXPECT_EQ(match->Profile->Id, IdOf(o.browser) + "-Work");
      EXPECT_EQ(match->Profile->Name, "Work");
    }
  }
}

TEST_F(SystemSyncTest, ACustomAppIsNeverRemoved) {
  World& w = Fresh();
  w.db.repo->Add(std::vector<BrowserPtr>{Make(kCustom)});
  w.finder->SetBrowsers({kChrome});
  w.Sync();
  w.Sync();
  EXPECT_THAT(w.BrowserIds(), UnorderedElementsAre(IdOf(kCustom), IdOf(kChrome)));
  // Only the found browser gets a manifest, at each run.
  EXPECT_THAT(w.host->Installs(), ElementsAre(BrowserType::Chrome, BrowserType::Chrome));
}

TEST_F(SystemSyncTest, RulesOfARemovedProfileLoseTheirProfileThenItIsRemoved) {
  World& w = Fresh();
  w.finder->SetBrowsers({kChrome, kFirefox});
  w.finder->SetProfiles(BrowserType::Chrome,
                        {{"Default", "Person 1"}, {"Profile 1", "Work"}, {"Profile 2", "Home"}});
  w.finder->SetProfiles(BrowserType::Firefox, {{"default-release", "default-release"}});
  w.Sync();
  const std::string gone = IdOf(kChrome) + "-Profile 1";
  const RulePtr work_url =
      w.AddRule("work.example", PatternType::Contains, RuleType::Url, 7, IdOf(kChrome), gone);
  const RulePtr work_app =
      w.AddRule("Teams", PatternType::Glob, RuleType::App, 8, IdOf(kChrome), gone);
  const RulePtr default_rule = w.AddRule("home.example", PatternType::Contains, RuleType::Url, 9,
                                         IdOf(kChrome), IdOf(kChrome) + "-Default");
  const RulePtr firefox_rule = w.AddRule("mozilla.org", PatternType::Contains, RuleType::Url, 6,
                                         IdOf(kFirefox), IdOf(kFirefox) + "-default-release");
  w.finder->SetProfiles(BrowserType::Chrome, {{"Default", "Person 1"}, {"Profile 2", "Home"}});
  w.counter.Reset();

  w.Sync();

  EXPECT_THAT(
      w.Profiles(),
      UnorderedElementsAre(Row(kChrome, "Default", "Person 1"), Row(kChrome, "Profile 2", "Home"),
                           Row(kFirefox, "default-release", "default-release")));
  for (const RulePtr& rule : {work_url, work_app}) {
    const RulePtr stored = w.RuleWithId(rule->Id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->ProfileId, "");
    EXPECT_EQ(stored->BrowserId, IdOf(kChrome));
    EXPECT_EQ(stored->Pattern, rule->Pattern);
  }
  EXPECT_EQ(w.RuleWithId(default_rule->Id)->ProfileId, IdOf(kChrome) + "-Default");
  EXPECT_EQ(w.RuleWithId(firefox_rule->Id)->ProfileId, IdOf(kFirefox) + "-default-release");
  EXPECT_EQ(w.counter.Counts(),
            (std::map<std::string, int>{{"Profile removed", 1}, {"Rule updated", 2}}));
}

struct ProfileChangeCase {
  std::string name;
  std::vector<Found> before;
  std::vector<Found> after;
  std::vector<ProfileRow> expected;
  int updated;
  int added;
};

TEST_F(SystemSyncTest, ChangedProfilesAreUpdatedAndNewOnesAdded) {
  const std::vector<ProfileChangeCase> cases = {
      {"display name changed",
       {{"Default", "Person 1"}, {"Profile 1", "Work"}},
       {{"Default", "Me"}, {"Profile 1", "Work"}},
       {Row(kChrome, "Default", "Me"), Row(kChrome, "Profile 1", "Work")},
       1,
       0},
      {"only the letter case changed",
       {{"Default", "work"}},
       {{"Default", "Work"}},
       {Row(kChrome, "Default", "Work")},
       1,
       0},
      {"a new profile",
       {{"Default", "Person 1"}},
       {{"Default", "Person 1"}, {"Profile 3", "Home"}},
       {Row(kChrome, "Default", "Person 1"), Row(kChrome, "Profile 3", "Home")},
       0,
       1},
      {"renamed and new together",
       {{"Default", "Person 1"}, {"Profile 1", "Work"}},
       {{"Default", "Person 1"}, {"Profile 1", "Office"}, {"Profile 2", "Home"}},
       {Row(kChrome, "Default", "Person 1"), Row(kChrome, "Profile 1", "Office"),
        Row(kChrome, "Profile 2", "Home")},
       1,
       1},
  };
  for (const ProfileChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    World& w = Fresh();
    w.finder->SetBrowsers({kChrome});
    w.finder->SetProfiles(BrowserType::Chrome, c.before);
    w.Sync();
    w.finder->SetProfiles(BrowserType::Chrome, c.after);
    w.counter.Reset();

    w.Sync();

    EXPECT_THAT(w.Profiles(), UnorderedElementsAreArray(c.expected));
    std::map<std::string, int> expected_events;
    if (c.updated) expected_events["Profile updated"] = c.updated;
    if (c.added) expected_events["Profile added"] = c.added;
    EXPECT_EQ(w.counter.Counts(), expected_events);
  }
}

TEST_F(SystemSyncTest, NoBrowsersFoundGivesNoCatchAllButTheSampleFilters) {
  World& w = Fresh();
  w.Sync();
  EXPECT_THAT(w.BrowserIds(), IsEmpty());
  EXPECT_THAT(w.Profiles(), IsEmpty());
  EXPECT_THAT(w.Rules(), IsEmpty());
  EXPECT_EQ(w.Filters().size(), 2u);
  EXPECT_THAT(w.host->Installs(), IsEmpty());
}

struct ExistingRuleCase {
  std::string pattern;
  PatternType kind;
  RuleType type;
  std::int32_t priority;
  bool with_browser;
  bool catch_all_added;
};

TEST_F(SystemSyncTest, AnExistingCatchAllPatternOfAnyKindPreventsASecond) {
  const std::vector<ExistingRuleCase> cases = {
      {".*", PatternType::Regex, RuleType::Url, 0, true, false},
      {".*", PatternType::Glob, RuleType::Url, 100, false, false},
      {".*", PatternType::Contains, RuleType::App, -3, true, false},
      {".*", PatternType::StartsWith, RuleType::App, 5, false, false},
      // Only the exact pattern counts.
      {".*?", PatternType::Regex, RuleType::Url, 0, true, true},
      {"*", PatternType::Glob, RuleType::Url, 0, true, true},
  };
  for (const ExistingRuleCase& c : cases) {
    SCOPED_TRACE(c.pattern + " " + c.kind.DisplayName);
    World& w = Fresh();
    w.db.repo->Add(std::vector<BrowserPtr>{Make(kChrome)});
    const RulePtr existing =
        w.AddRule(c.pattern, c.kind, c.type, c.priority,
                  c.with_browser ? std::optional(IdOf(kChrome)) : std::nullopt, std::nullopt);
    w.finder->SetBrowsers({kChrome, kFirefox});
    w.Sync();
    const auto rules = w.Rules();
    ASSERT_EQ(rules.size(), c.catch_all_added ? 2u : 1u);
    EXPECT_EQ(rules[0]->Id, existing->Id);
    EXPECT_EQ(rules[0]->Pattern, c.pattern);
    EXPECT_EQ(rules[0]->PatternType, c.kind);
    EXPECT_EQ(rules[0]->Priority, c.priority);
    if (c.catch_all_added) {
      EXPECT_EQ(rules[1]->Pattern, ".*");
      EXPECT_EQ(rules[1]->PatternType, PatternType::Regex);
    }
  }
}

TEST_F(SystemSyncTest, TheCatchAllTakesTheBrowserTheFinderPrefers) {
  // Whichever of the three comes last by id, so that the map's own order
  // cannot give it.
  std::vector<Installed> installed = {kFirefox, kChrome, kChromium};
  std::sort(installed.begin(), installed.end(),
            [](const Installed& a, const Installed& b) { return IdOf(a) < IdOf(b); });
  World& w = Fresh();
  w.finder->SetBrowsers(installed);
  w.finder->PreferFirst(IdOf(installed.back()));
  w.Sync();
  ASSERT_EQ(w.CatchAllRules().size(), 1u);
  EXPECT_EQ(w.CatchAllRules()[0]->BrowserId, IdOf(installed.back()));
}

TEST_F(SystemSyncTest, DeletedSampleFiltersAndCatchAllComeBack) {
  World& w = Fresh();
  w.finder->SetBrowsers({kChrome});
  w.Sync();
  const auto first = w.Filters();
  ASSERT_EQ(first.size(), 2u);

  // One filter left: the list is not empty, nothing is added.
  EXPECT_TRUE(w.db.repo->Remove(first[0]));
  w.Sync();
  EXPECT_THAT(w.Filters().size(), 1u);
  EXPECT_EQ(w.Filters()[0]->Name, "Outlook");

  w.RemoveCatchAllAndFilters();
  ASSERT_THAT(w.Rules(), IsEmpty());
  w.Sync();
  const auto again = w.Filters();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0]->Name, "Microsoft Teams");
  EXPECT_EQ(again[0]->Priority, 1);
  EXPECT_EQ(again[1]->Name, "Outlook");
  EXPECT_EQ(again[1]->Priority, 0);
  EXPECT_NE(again[0]->Id, first[0]->Id);
  ASSERT_EQ(w.CatchAllRules().size(), 1u);
  EXPECT_EQ(w.CatchAllRules()[0]->BrowserId, IdOf(kChrome));
}

struct DefaultBrowserCase {
  std::string name;
  bool asked_before;
  bool is_default;
  std::vector<std::string> calls;
};

TEST_F(SystemSyncTest, RunAsksOnceToBecomeTheDefaultBrowserThenSynchronises) {
  const std::vector<DefaultBrowserCase> cases = {
      {"never asked, not the default", false, false, {"IsDefaultAsync", "SetAsDefault"}},
      {"never asked, already the default", false, true, {"IsDefaultAsync"}},
      {"asked before, not the default", true, false, {}},
      {"asked before, already the default", true, true, {}},
  };
  for (const DefaultBrowserCase& c : cases) {
    SCOPED_TRACE(c.name);
    World& w = Fresh();
    if (c.asked_before) {
      ASSERT_EQ(w.last_asked->Set(kEarlier), ConfigSetResult::Added);
    }
    w.default_browser->SetIsDefault(c.is_default);
    w.finder->SetBrowsers({kChrome});
    std::promise<void> open;
    w.finder->HoldUntil(open.get_future().share());

    auto started = w.service->Run();
    // Run has returned while its work still waits for the finder.
    const bool returned_at_once = Tasks::IsReady(started);
    const bool done_before_gate = !w.Filters().empty();
    open.set_value();
    EXPECT_TRUE(returned_at_once);
    EXPECT_FALSE(done_before_gate);

    ASSERT_TRUE(Eventually([&] { return w.Filters().size() == 2; }));
    // A second run takes its turn after the first, so once it ends the first
    // has ended too.
    w.Sync();

    EXPECT_EQ(w.default_browser->Calls(), c.calls);
    EXPECT_THAT(w.BrowserIds(), ElementsAre(IdOf(kChrome)));
    EXPECT_EQ(w.CatchAllRules().size(), 1u);
    const DateTime stored = w.last_asked->Get();
    EXPECT_EQ(stored, c.asked_before ? kEarlier : kNow);
    if (!c.asked_before) {
      // The time was stored before the question was put.
      const auto row = w.default_browser->RowWhenAsked();
      ASSERT_TRUE(row.has_value());
      EXPECT_EQ(Config::Map<DateTime>(*row), kNow);
    }
  }
}

TEST_F(SystemSyncTest, AFirstStartGoesOnPastAnUnreadableProfileStore) {
  World& w = Fresh();
  w.finder->SetBrowsers({kFirefox, kChrome});
  w.finder->SetProfiles(BrowserType::Chrome, {{"Default", "Person 1"}});
  const auto ini = w.db.folder.path() / "firefox" / "profiles.ini";
  std::filesystem::create_directories(ini.parent_path());
  std::ofstream(ini) << "[Profile0]\nbroken line\n";
  w.finder->ReadFirefoxProfilesFrom(ini.string());
  EXPECT_TRUE(Tasks::IsReady(w.service->Run()));
  ASSERT_TRUE(Eventually([&] { return w.Filters().size() == 2; }));
  // The next run takes its turn after the first and ends the same way.
  w.Sync();
  EXPECT_THAT(w.BrowserIds(), UnorderedElementsAre(IdOf(kFirefox), IdOf(kChrome)));
  EXPECT_THAT(w.Profiles(), ElementsAre(Row(kChrome, "Default", "Person 1")));
  EXPECT_EQ(w.CatchAllRules().size(), 1u);
  EXPECT_THAT(w.log.Text(), HasSubstr("[warning] The profiles of Firefox (/usr/bin/firefox) cannot "
                                      "be read; its stored profiles stay as they are\n"));
  EXPECT_THAT(w.log.Text(), HasSubstr("broken line"));
}

TEST_F(SystemSyncTest, AFinderThatFailsIsLoggedAndTheStoredBrowsersStay) {
  World& w = Fresh();
  w.finder->SetBrowsers({kChrome});
  w.Sync();
  w.RemoveCatchAllAndFilters();
  w.finder->FailFinding(true);
  ASSERT_EQ(w.last_asked->Set(kEarlier), ConfigSetResult::Added);

  // Started by Run, which nobody waits for: the failure is in the log.
  EXPECT_TRUE(Tasks::IsReady(w.service->Run()));
  ASSERT_TRUE(Eventually([&] { return w.Filters().size() == 2; }));
  EXPECT_THROW(w.Sync(), std::runtime_error);
  EXPECT_THAT(w.BrowserIds(), ElementsAre(IdOf(kChrome)));
  EXPECT_THAT(w.log.Text(),
              HasSubstr("[error] Synchronisation with the system: finding the browsers failed\n"
                        "Cannot list the applications folder"));
}

TEST_F(SystemSyncTest, AFirefoxThatWasNeverStartedHasNoProfilesAndTheRunGoesOn) {
  World& w = Fresh();
  w.finder->SetBrowsers({kFirefox, kChrome});
  w.finder->SetProfiles(BrowserType::Chrome, {{"Default", "Person 1"}});
  const auto ini = w.db.folder.path() / "firefox" / "profiles.ini";
  w.finder->ReadFirefoxProfilesFrom(ini.string());

  w.Sync();

  EXPECT_THAT(w.BrowserIds(), UnorderedElementsAre(IdOf(kFirefox), IdOf(kChrome)));
  EXPECT_THAT(w.Profiles(), ElementsAre(Row(kChrome, "Default", "Person 1")));
  EXPECT_EQ(w.CatchAllRules().size(), 1u);
  EXPECT_EQ(w.Filters().size(), 2u);

  // Once Firefox has written its profile list, the next run adds its
  // profiles.
  std::filesystem::create_directories(ini.parent_path());
  std::ofstream(ini) << "[Profile0]\nName=default-release\nPath=x\n";
  w.Sync();
  EXPECT_THAT(w.Profiles(),
              UnorderedElementsAre(Row(kChrome, "Default", "Person 1"),
                                   Row(kFirefox, "default-release", "default-release")));
}

struct UnreadableProfilesCase {
  std::string name;
  // Makes what lies where profiles.ini belongs.
  std::function<void(const std::filesystem::path&)> make;
  // In the logged reason.
  std::string reason;
};

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::trunc) << text;
}

TEST_F(SystemSyncTest, AnUnreadableProfileStoreLeavesThatBrowsersProfilesAndTheRunGoesOn) {
  const std::vector<UnreadableProfilesCase> cases = {
      {"a folder in its place",
       [](const std::filesystem::path& ini) { std::filesystem::create_directories(ini); },
       "not found"},
      {"a malformed line",
       [](const std::filesystem::path& ini) {
         WriteText(ini, "[Profile0]\nName=default-release\nbroken line\n");
       },
       "broken line"},
      {"two profiles of one name",
       [](const std::filesystem::path& ini) {
         WriteText(ini,
                   "[Profile0]\nName=work\nPath=a\n[Profile1]\nName=home\nPath=b\n"
                   "[Profile2]\nName=work\nPath=c\n");
       },
       "Two profiles are named 'work'"},
      {"over the size limit",
       [](const std::filesystem::path& ini) {
         WriteText(ini, "[Profile0]\nName=work\nPath=a\n");
         std::filesystem::resize_file(ini, IniFile::kMaxFileBytes + 1);
       },
       ""},
      {"empty", [](const std::filesystem::path& ini) { WriteText(ini, ""); },
       "profiles.ini' holds no section"},
  };
  for (const UnreadableProfilesCase& c : cases) {
    SCOPED_TRACE(c.name);
    World& w = Fresh();
    // Stored before: Firefox's profile with a rule naming it, Chrome with a
    // profile that has gone since.
    const auto ini = w.db.folder.path() / "firefox" / "profiles.ini";
    WriteText(ini, "[Profile0]\nName=work\nPath=a\n");
    w.finder->ReadFirefoxProfilesFrom(ini.string());
    w.finder->SetBrowsers({kChrome, kFirefox});
    w.finder->SetProfiles(BrowserType::Chrome, {{"Default", "Person 1"}, {"Old", "Old"}});
    w.Sync();
    const RulePtr rule = w.AddRule("work.example", PatternType::Contains, RuleType::Url, 3,
                                   IdOf(kFirefox), IdOf(kFirefox) + "-work");
    w.RemoveCatchAllAndFilters();

    std::filesystem::remove_all(ini);
    c.make(ini);
    w.finder->SetProfiles(BrowserType::Chrome, {{"Default", "Person 1"}, {"New", "New"}});
    w.Sync();

    // Firefox keeps what was stored, and its rule its profile; Chrome's
    // profiles follow the machine; the catch-all and the filters are made.
    EXPECT_THAT(w.Profiles(), UnorderedElementsAre(Row(kFirefox, "work", "work"),
                                                   Row(kChrome, "Default", "Person 1"),
                                                   Row(kChrome, "New", "New")));
    EXPECT_EQ(w.RuleWithId(rule->Id)->ProfileId, IdOf(kFirefox) + "-work");
    EXPECT_EQ(w.CatchAllRules().size(), 1u);
    EXPECT_EQ(w.Filters().size(), 2u);
    const std::string log = w.log.Text();
    EXPECT_THAT(log, HasSubstr("[warning] The profiles of Firefox (/usr/bin/firefox) cannot be "
                               "read; its stored profiles stay as they are\n"));
    EXPECT_THAT(log, HasSubstr(c.reason));

    // On a first start the same store gives Firefox no profiles, and the
    // rest is made.
    World& first = Fresh();
    const auto first_ini = first.db.folder.path() / "firefox" / "profiles.ini";
    c.make(first_ini);
    first.finder->ReadFirefoxProfilesFrom(first_ini.string());
    first.finder->SetBrowsers({kFirefox, kChrome});
    first.finder->SetProfiles(BrowserType::Chrome, {{"Default", "Person 1"}});
    first.Sync();
    EXPECT_THAT(first.BrowserIds(), UnorderedElementsAre(IdOf(kFirefox), IdOf(kChrome)));
    EXPECT_THAT(first.Profiles(), ElementsAre(Row(kChrome, "Default", "Person 1")));
    EXPECT_EQ(first.CatchAllRules().size(), 1u);
    EXPECT_EQ(first.Filters().size(), 2u);
  }
}

// A "Local State" as Chromium writes it, with two profiles.
constexpr std::string_view kChromiumLocalState =
    R"({"browser": {"last_redirect_origin": ""}, "profile": {"info_cache": {)"
    R"("Default": {"name": "Person 1"}, "Profile 1": {"name": "Work"}}, "last_used": "Default"}})";

TEST_F(SystemSyncTest, AnUnusableLocalStateLeavesThatBrowsersProfilesAndItsRules) {
  namespace fs = std::filesystem;
  const std::vector<UnreadableProfilesCase> cases = {
      {"malformed",
       [](const fs::path& file) {
         WriteText(file,
                   std::string(kChromiumLocalState.substr(0, kChromiumLocalState.size() / 2)));
       },
       "Invalid ChromeLocalState JSON"},
      {"20 MiB",
       [](const fs::path& file) {
         WriteText(file, std::string(kChromiumLocalState));
         fs::resize_file(file, 20u << 20);
       },
       "Local State' holds 20971520 bytes, more than the 16777216 bytes accepted"},
      {"a folder", [](const fs::path& file) { fs::create_directories(file); },
       "Local State' is not a regular file"},
      {"no profile member",
       [](const fs::path& file) {
         WriteText(file, R"({"browser": {"last_redirect_origin": ""}})");
       },
       "The document has no profile member"},
      {"empty", [](const fs::path& file) { WriteText(file, ""); }, "Invalid ChromeLocalState JSON"},
  };
  for (const UnreadableProfilesCase& c : cases) {
    SCOPED_TRACE(c.name);
    World& w = Fresh();
    const fs::path folder = w.db.folder.path() / "chromium";
    const fs::path file = folder / "Local State";
    WriteText(file, std::string(kChromiumLocalState));
    w.finder->ReadChromeProfilesFrom(folder.string());
    w.finder->SetBrowsers({kChromium, kFirefox});
    w.finder->SetProfiles(BrowserType::Firefox, {{"default-release", "default-release"}});
    w.Sync();
    ASSERT_THAT(w.Profiles(),
                UnorderedElementsAre(Row(kChromium, "Default", "Person 1"),
                                     Row(kChromium, "Profile 1", "Work"),
                                     Row(kFirefox, "default-release", "default-release")));
    const RulePtr rule = w.AddRule("work.example", PatternType::Contains, RuleType::Url, 3,
                                   IdOf(kChromium), IdOf(kChromium) + "-Profile 1");
    w.RemoveCatchAllAndFilters();

    fs::remove_all(file);
    c.make(file);
    w.counter.Reset();
    w.Sync();

    // Chromium keeps its profiles and its rule the profile it named; the
    // rest of the run is made.
    EXPECT_THAT(w.Profiles(),
                UnorderedElementsAre(Row(kChromium, "Default", "Person 1"),
                                     Row(kChromium, "Profile 1", "Work"),
                                     Row(kFirefox, "default-release", "default-release")));
    EXPECT_EQ(w.RuleWithId(rule->Id)->ProfileId, IdOf(kChromium) + "-Profile 1");
    EXPECT_EQ(w.counter.Counts()["Profile removed"], 0);
    EXPECT_EQ(w.counter.Counts()["Rule updated"], 0);
    EXPECT_EQ(w.CatchAllRules().size(), 1u);
    EXPECT_EQ(w.Filters().size(), 2u);
    const std::string log = w.log.Text();
    EXPECT_THAT(log, HasSubstr("[warning] The profiles of Chromium (/usr/bin/chromium) cannot be "
                               "read; its stored profiles stay as they are\n"));
    EXPECT_THAT(log, HasSubstr(c.reason));

    // Once the file is whole again, its profiles are read as before.
    fs::remove_all(file);
    WriteText(file, std::string(kChromiumLocalState));
    w.counter.Reset();
    w.Sync();
    EXPECT_EQ(w.counter.Counts()["Profile removed"], 0);
    EXPECT_EQ(w.counter.Counts()["Profile added"], 0);
    EXPECT_EQ(w.RuleWithId(rule->Id)->ProfileId, IdOf(kChromium) + "-Profile 1");
  }
}

TEST_F(SystemSyncTest, AProfileThatIsGoneTakesItsRulesProfileAndSaysSo) {
  World& w = Fresh();
  w.finder->SetBrowsers({kChrome});
  w.finder->SetProfiles(BrowserType::Chrome, {{"Default", "Person 1"}, {"Profile 1", "Work"}});
  w.Sync();
  const RulePtr rule = w.AddRule("work.example", PatternType::Contains, RuleType::Url, 3,
                                 IdOf(kChrome), IdOf(kChrome) + "-Profile 1");
  w.finder->SetProfiles(BrowserType::Chrome, {{"Default", "Person 1"}});
  w.Sync();
  EXPECT_EQ(w.RuleWithId(rule->Id)->ProfileId, "");
  EXPECT_THAT(w.log.Text(),
              HasSubstr("[warning] Rule " + std::to_string(rule->Id) +
                        " 'work.example' no longer names a profile: its profile 'Profile 1' was "
                        "not found\n"));
}

TEST_F(SystemSyncTest, AFailedManifestInstallationFailsTheRunAfterEveryStep) {
  World& w = Fresh();
  const std::vector<Installed> found = {kFirefox, kChrome, kChromium};
  w.finder->SetBrowsers(found);
  w.finder->SetProfiles(BrowserType::Chrome, {{"Default", "Person 1"}});
  w.host->FailAt(2);

  auto run = w.service->SyncWithSystem();
  ASSERT_EQ(run.wait_for(kPatience), std::future_status::ready);
  try {
    run.get();
    ADD_FAILURE() << "the run should have failed";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Cannot write the manifest: disk full");
  }

  // Every installation was tried and every later step ran.
  EXPECT_THAT(w.BrowserIds(), UnorderedElementsAre(IdOf(kFirefox), IdOf(kChrome), IdOf(kChromium)));
  std::vector<BrowserType> types;
  for (const auto& [id, browser] : MapOf(found)) types.push_back(browser->Type);
  EXPECT_EQ(w.host->Installs(), types);
  EXPECT_THAT(w.Profiles(), ElementsAre(Row(kChrome, "Default", "Person 1")));
  EXPECT_EQ(w.CatchAllRules().size(), 1u);
  EXPECT_EQ(w.Filters().size(), 2u);
  EXPECT_THAT(w.log.Text(),
              HasSubstr("[error] Synchronisation with the system: installing the native-messaging "
                        "manifests failed\nCannot write the manifest: disk full"));

  // The next run installs them all again and completes.
  w.Sync();
  EXPECT_EQ(w.host->Installs().size(), 6u);
}

void ExpectOneOfEverything(World& w) {
  EXPECT_THAT(w.BrowserIds(),
              UnorderedElementsAre(IdOf(kFirefox), IdOf(kChrome), IdOf(kChromeBeta)));
  EXPECT_EQ(w.Profiles().size(), 5u);
  EXPECT_EQ(w.Rules().size(), 1u);
  EXPECT_EQ(w.Filters().size(), 2u);
  // Two runs, each for the types Firefox and Chrome.
  EXPECT_EQ(w.host->Installs().size(), 4u);
}

TEST_F(SystemSyncTest, TwoRunsStartedTogetherLeaveNoDuplicateRows) {
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    World& w = Fresh();
    ScriptTwoChromesAndFirefox(w);
    // Two services, as two resolutions would make them.
    auto other = std::make_shared<SystemSyncService>(w.default_browser, w.finder, w.host,
                                                     w.last_asked, w.db.repo);
    std::latch start(2);
    std::future<void> first;
    std::future<void> second;
    std::thread a([&] {
      start.arrive_and_wait();
      first = w.service->SyncWithSystem();
    });
    std::thread b([&] {
      start.arrive_and_wait();
      second = other->SyncWithSystem();
    });
    a.join();
    b.join();
    ASSERT_EQ(first.wait_for(kPatience), std::future_status::ready);
    ASSERT_EQ(second.wait_for(kPatience), std::future_status::ready);
    first.get();
    second.get();
    ExpectOneOfEverything(w);
  }
}

// Two windows started at the same moment on one data folder: two
// processes, each with its own connection, find the catch-all rule missing
// and add it; the file ends with exactly one.
TEST_F(SystemSyncTest, TwoProcessesSyncingOneFileAtOnceAddOneCatchAllRule) {
  constexpr const char* kFileVariable = "QUENMARTA_TEST_SYNC_DB";
  constexpr const char* kGoVariable = "QUENMARTA_TEST_SYNC_GO";
  const auto exists = [](const char* variable) {
    return std::filesystem::exists(std::getenv(variable));
  };
  if (test_support::IsChildOfThisTest()) {
    // One window: its own repository on the shared file, ready, then the
    // synchronisation once both windows are ready.
    World& w = Fresh();
    ScriptTwoChromesAndFirefox(w);
    testing::CapturedLog log("SqliteRepo");
    auto repo = std::make_shared<SqliteRepo>(w.db.events, log.logger());
    repo->Init(std::getenv(kFileVariable));
    repo->Ready().get();
    std::ofstream(std::string(std::getenv(kGoVariable)) + "." + std::to_string(::getpid()));
    ASSERT_TRUE(Eventually([&] { return exists(kGoVariable); }));
    auto service = std::make_shared<SystemSyncService>(w.default_browser, w.finder, w.host,
                                                       w.last_asked, repo, w.log.logger());
    service->SyncWithSystem().get();
    return;
  }
  World& w = Fresh();
  ScriptTwoChromesAndFirefox(w);
  w.Sync();
  const std::string name = test_support::CurrentTestName();
  const std::filesystem::path signals = w.db.folder.path() / "signals";
  std::filesystem::create_directories(signals);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const RulePtr& rule : w.CatchAllRules()) ASSERT_TRUE(w.db.repo->Remove(rule));
    const std::string go = (signals / ("go-" + std::to_string(round))).string();
    std::vector<test_support::ChildResult> results(2);
    {
      std::vector<std::jthread> windows;
      for (auto& result : results) {
        windows.emplace_back([&] {
          result = test_support::RunProcess(
              {"/proc/self/exe", "--gtest_filter=" + name, "--gtest_color=no"},
              {std::string(test_support::kChildVariable) + "=" + name,
               std::string(kFileVariable) + "=" + w.DbPath().string(),
               std::string(kGoVariable) + "=" + go, "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"});
        });
      }
      // Both ready: let them go together.
      EXPECT_TRUE(Eventually([&] {
        int ready = 0;
        for (const auto& entry : std::filesystem::directory_iterator(signals)) {
          ready +=
              entry.path().filename().string().starts_with("go-" + std::to_string(round) + ".");
        }
        return ready == 2;
      }));
      std::ofstream{go};
    }
    for (const auto& result : results) {
      EXPECT_EQ(result.exit_code, 0) << result.output;
      EXPECT_NE(result.output.find("[  PASSED  ] 1 test."), std::string::npos) << result.output;
    }
    EXPECT_EQ(w.CatchAllRules().size(), 1u);
    if (HasFailure()) break;
  }
}

TEST_F(SystemSyncTest, ARunAskedForDuringAnotherReturnsAtOnceAndTakesItsTurn) {
  World& w = Fresh();
  ScriptTwoChromesAndFirefox(w);
  std::promise<void> open;
  w.finder->HoldUntil(open.get_future().share());

  // Each call is made on a thread of its own, so that a call that blocked
  // would be seen rather than hang the test.
  auto call = [&] {
    return std::async(std::launch::async, [&] { return w.service->SyncWithSystem(); });
  };
  auto first_call = call();
  const bool first_returned =
      first_call.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  auto second_call = call();
  const bool second_returned =
      second_call.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // The second run has not started: the first still holds its turn.
  const bool first_started = Eventually([&] { return w.finder->FindCalls() >= 1; });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int finds_while_held = w.finder->FindCalls();
  open.set_value();

  EXPECT_TRUE(first_returned);
  EXPECT_TRUE(second_returned);
  EXPECT_TRUE(first_started);
  EXPECT_EQ(finds_while_held, 1);
  auto first = first_call.get();
  auto second = second_call.get();
  ASSERT_EQ(first.wait_for(kPatience), std::future_status::ready);
  ASSERT_EQ(second.wait_for(kPatience), std::future_status::ready);
  first.get();
  second.get();
  EXPECT_EQ(w.finder->FindCalls(), 2);
  ExpectOneOfEverything(w);
}

TEST_F(SystemSyncTest, EachRunPutsBackAManifestThatIsMissingOrNamesAnotherProgram) {
  World& w = Fresh();
  const auto home = w.db.folder.path() / "home";
  auto manifests = [&](const std::string& program) {
    return std::make_shared<NativeMessageService>(
        w.db.events, w.log.logger(),
        NativeHostIdentity{program, home.string(), home.string() + "/data",
                           "abcdefghijklmnopabcdefghijklmnop", "quenmarta@tests.invalid",
                           Platform::Linux, (home / "config").string()});
  };
  const auto host = manifests("/home/u/.local/bin/quenmarta");
  auto service = std::make_shared<SystemSyncService>(w.default_browser, w.finder, host,
                                                     w.last_asked, w.db.repo, w.log.logger());
  auto sync = [&] { service->SyncWithSystem().get(); };
  auto read = [](const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  w.finder->SetBrowsers({kFirefox, kChromium});
  sync();
  const auto firefox = *host->ManifestPath(BrowserType::Firefox);
  const auto chromium = *host->ManifestPath(BrowserType::Chromium);
  ASSERT_EQ(read(firefox), host->FirefoxManifest());
  ASSERT_EQ(read(chromium), host->ChromiumManifest());

  // Deleted, and left by a build that lived elsewhere: both are put right
  // at the next run, though neither browser is new.
  std::filesystem::remove(firefox);
  {
    std::ofstream(chromium, std::ios::trunc)
        << manifests("/old/build/quenmarta")->ChromiumManifest();
  }
  const auto long_ago =
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  sync();
  EXPECT_EQ(read(firefox), host->FirefoxManifest());
  EXPECT_EQ(read(chromium), host->ChromiumManifest());

  // Right ones are left alone.
  std::filesystem::last_write_time(firefox, long_ago);
  std::filesystem::last_write_time(chromium, long_ago);
  sync();
  EXPECT_EQ(std::filesystem::last_write_time(firefox), long_ago);
  EXPECT_EQ(std::filesystem::last_write_time(chromium), long_ago);
}

struct WrappedLinkCase {
  std::string link;
  bool changed;
  std::string result;
};

TEST_F(SystemSyncTest, TheSampleFiltersUnwrapRealWrappedLinks) {
  World& w = Fresh();
  w.Sync();
  const auto filters = w.Filters();
  ASSERT_EQ(filters.size(), 2u);

  const std::vector<WrappedLinkCase> cases = {
      {"https://statics.teams.cdn.office.net/evergreen-assets/safelinks/1/atp-safelinks.html"
       "?url=https%3A%2F%2Fexample.org%2Fa%3Fb%3Dc&locale=en-us",
       true, "https://example.org/a?b=c"},
      {"https://eur01.safelinks.protection.outlook.com/?url=https%3A%2F%2Fexample.org%2F"
       "&data=05%7C02%7Cuser%40example.com%7C0123456789abcdef%7C0%7C0%7C638000000000000000"
       "&sdata=AbCdEf%2BGhIj%3D&reserved=0",
       true, "https://example.org/"},
      {"https://nam12.safelinks.protection.outlook.com/?url=https%3A%2F%2Fwww.example.com%2Fpath"
       "%3Fq%3D1%26r%3D2&data=05%7C01&reserved=0",
       true, "https://www.example.com/path?q=1&r=2"},
      // The wrapped link is the last "url=" value.
      {"https://eur02.safelinks.protection.outlook.com/?redirect_url=x&url=https%3A%2F%2Fb.example"
       "%2F&data=1",
       true, "https://b.example/"},
      // The Teams host's dots are escaped: a look-alike host is left alone.
      {"https://staticsXteamsXcdnXofficeXnet.example/?url=https%3A%2F%2Fevil.example", false,
       "https://staticsXteamsXcdnXofficeXnet.example/?url=https%3A%2F%2Fevil.example"},
      // Other links, and the wrapping hosts without a target, are unchanged.
      {"https://example.org/?url=https%3A%2F%2Fx.example", false,
       "https://example.org/?url=https%3A%2F%2Fx.example"},
      {"https://statics.teams.cdn.office.net/evergreen-assets/safelinks/1/atp-safelinks.html",
       false,
       "https://statics.teams.cdn.office.net/evergreen-assets/safelinks/1/atp-safelinks.html"},
      {"https://eur01.safelinks.protection.outlook.com/?url=&data=1", false,
       "https://eur01.safelinks.protection.outlook.com/?url=&data=1"},
  };
  for (const WrappedLinkCase& c : cases) {
    SCOPED_TRACE(c.link);
    const FilterResult result = Filter::ApplyList(filters, c.link);
    EXPECT_EQ(result.changed, c.changed);
    EXPECT_EQ(result.result, c.result);
  }
  // The same filters as the service builds them.
  const auto built = SystemSyncService::SampleFilters();
  ASSERT_EQ(built.size(), 2u);
  for (std::size_t i = 0; i < built.size(); ++i) {
    EXPECT_EQ(built[i]->Pattern, filters[i]->Pattern);
    EXPECT_EQ(built[i]->Id, 0);
  }
}

// A program file in a temporary machine-like tree.
void WriteProgram(const std::filesystem::path& path, std::filesystem::perms perms) {
  WriteText(path, "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(path, perms);
}

struct NoLongerABrowserCase {
  std::string name;
  // Where the Firefox ESR found after the discovery fix lives, relative to
  // the tree: where it was stored, or where its desktop entry names it.
  std::string esr_now;
};

// A database as a user has it from a discovery that took programs for
// browsers by a part of their name and stored Debian's Firefox wrapper
// beside the program it runs; then one start where only the real browsers
// are found.
TEST_F(SystemSyncTest, ARuleOfAProgramThatIsNoLongerABrowserMovesAndAMissingProgramsRuleStays) {
  const std::vector<NoLongerABrowserCase> cases = {
      {"Firefox ESR stays where it was", "usr/bin/firefox-esr"},
      {"Firefox ESR is now found under another path", "usr/lib/firefox-esr/firefox-esr"},
  };
  namespace fs = std::filesystem;
  const fs::perms runnable = fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read;
  const fs::perms not_runnable =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;
  for (const NoLongerABrowserCase& c : cases) {
    SCOPED_TRACE(c.name);
    World& w = Fresh();
    const fs::path root = w.db.folder.path() / "machine";
    const Installed pamedge{"Microsoft Edge", BrowserType::Edge, (root / "usr/bin/pamedge")};
    const Installed wrapper{"Firefox", BrowserType::Firefox, (root / "usr/bin/firefox")};
    const Installed esr_before{"Firefox", BrowserType::Firefox, (root / "usr/bin/firefox-esr")};
    const Installed esr_now{"Firefox ESR", BrowserType::Firefox, (root / c.esr_now)};
    const Installed chromium{"Chromium", BrowserType::Chromium, (root / "usr/bin/chromium")};
    const Installed chrome{"Google Chrome", BrowserType::Chrome, (root / "usr/bin/google-chrome")};
    const Installed brave{"Brave", BrowserType::Brave, (root / "usr/bin/brave-browser")};
    for (const Installed* program : {&pamedge, &esr_now, &chromium, &brave}) {
      WriteProgram(program->command, runnable);
    }
    // Debian's layout: the program on the search path is a link to the one
    // under /usr/lib, and the wrapper named firefox execs it.
    if (esr_before.command != esr_now.command) {
      fs::create_symlink(esr_now.command, esr_before.command);
    }
    WriteText(wrapper.command, "#!/bin/sh\nexec firefox-esr \"$@\"\n");
    fs::permissions(wrapper.command, runnable);
    // There, but not a program that can run.
    WriteProgram(chrome.command, not_runnable);
    LinuxFolders folders;
    folders.executables = {(root / "usr/bin").string()};
    w.finder->JudgeProgramsWith(std::make_shared<LinuxBrowserService>(nullptr, folders));

    // The database of today: the catch-all took the image tool.
    w.finder->SetBrowsers({pamedge, wrapper, esr_before, chromium, chrome, brave});
    w.finder->SetProfiles(BrowserType::Firefox,
                          {{"default-esr", "default-esr"}, {"Work", "Work"}, {"Old", "Old"}});
    w.finder->SetProfiles(BrowserType::Chromium, {{"Default", "Person 1"}, {"Work", "Work"}});
    w.finder->PreferFirst(IdOf(pamedge));
    w.Sync();
    const auto catch_all = w.CatchAllRules();
    ASSERT_EQ(catch_all.size(), 1u);
    ASSERT_EQ(catch_all[0]->BrowserId, IdOf(pamedge));
    const RulePtr work = w.AddRule("work.example", PatternType::Contains, RuleType::Url, 10,
                                   IdOf(wrapper), IdOf(wrapper) + "-Work");
    const RulePtr old = w.AddRule("old.example", PatternType::Contains, RuleType::Url, 9,
                                  IdOf(wrapper), IdOf(wrapper) + "-Old");
    const RulePtr at_chromium = w.AddRule("chromium.example", PatternType::Contains, RuleType::Url,
                                          8, IdOf(chromium), IdOf(chromium) + "-Work");
    const RulePtr at_chrome = w.AddRule("chrome.example", PatternType::Contains, RuleType::Url, 7,
                                        IdOf(chrome), std::nullopt);

    // The next start: Chromium was removed for a while, the profile "Old"
    // is gone, and discovery finds only the real browsers, each once. The
    // first of them is the one that is not first by id.
    fs::remove(chromium.command);
    w.finder->SetBrowsers({esr_now, brave});
    w.finder->SetProfiles(BrowserType::Firefox, {{"default-esr", "default-esr"}, {"Work", "Work"}});
    const Installed& first = IdOf(esr_now) > IdOf(brave) ? esr_now : brave;
    w.finder->PreferFirst(IdOf(first));
    w.counter.Reset();
    w.Sync();

    struct Route {
      RulePtr rule;
      Installed browser;
      std::string profile;  // "" for none
    };
    const std::vector<Route> routes = {
        {catch_all[0], first, ""},       {work, esr_now, "Work"}, {old, esr_now, ""},
        {at_chromium, chromium, "Work"}, {at_chrome, chrome, ""},
    };
    for (const Route& route : routes) {
      SCOPED_TRACE(route.rule->Pattern);
      const RulePtr after = w.RuleWithId(route.rule->Id);
      ASSERT_TRUE(after) << "a rule was lost";
      const auto match = RuleMatcher::Complete(after, w.db.repo->GetBrowsers(),
                                               w.db.repo->GetProfiles(), *w.log.logger());
      ASSERT_TRUE(match.has_value());
      EXPECT_EQ(match->Browser->Command, route.browser.command);
      if (route.profile.empty()) {
        // The browser then opens its first profile.
        EXPECT_EQ(after->ProfileId.value_or(""), "");
      } else {
        ASSERT_TRUE(match->Profile);
        EXPECT_EQ(match->Profile->Id, IdOf(route.browser) + "-" + route.profile);
        EXPECT_EQ(match->Profile->Name, route.profile);
      }
    }
    EXPECT_EQ(w.CatchAllRules().size(), 1u);
    EXPECT_THAT(w.BrowserIds(),
                UnorderedElementsAre(IdOf(esr_now), IdOf(brave), IdOf(chromium), IdOf(chrome)));
    EXPECT_EQ(w.counter.Counts()["Rule updated"], 3);

    auto described = [](const Installed& b) { return b.name + " (" + b.command + ")"; };
    auto moved = [&](const RulePtr& rule, const Installed& from, const Installed& to,
                     const std::string& profile) {
      return "[info] Rule " + std::to_string(rule->Id) + " '" + rule->Pattern + "' moves from " +
             described(from) + " to " + described(to) + ", " + profile + "\n";
    };
    const std::string log = w.log.Text();
    EXPECT_THAT(log, HasSubstr(moved(catch_all[0], pamedge, first, "no profile")));
    EXPECT_THAT(log, HasSubstr(moved(work, wrapper, esr_now, "profile 'Work'")));
    EXPECT_THAT(log, HasSubstr(moved(old, wrapper, esr_now, "no profile")));
    for (const Installed* gone : {&pamedge, &wrapper}) {
      EXPECT_THAT(log, HasSubstr("[info] " + described(*gone) +
                                 " is no longer found as a browser though its program is there; "
                                 "it is removed"));
    }
    for (const Installed* kept : {&chromium, &chrome}) {
      EXPECT_THAT(log, HasSubstr("[info] " + described(*kept) +
                                 " was not found; it is kept because 1 rules name it"));
    }

    // Nothing moves again at the next start.
    w.counter.Reset();
    w.Sync();
    EXPECT_EQ(w.counter.Counts()["Rule updated"], 0);
    EXPECT_EQ(w.counter.Counts()["Browser removed"], 0);
  }
}

// Two browsers of one type, one of them a Flatpak with its own data folder:
// each keeps the profiles the finder reads for it.
TEST_F(SystemSyncTest, EachBrowserGetsTheProfilesFoundForItNotOnlyForItsType) {
  World& w = Fresh();
  const Installed flatpak{"Firefox (Flatpak)", BrowserType::Firefox,
                          "/usr/bin/flatpak run --command=firefox org.mozilla.firefox"};
  w.finder->SetBrowsers({kFirefox, flatpak});
  w.finder->SetProfiles(BrowserType::Firefox, {{"default-esr", "default-esr"}});
  w.finder->SetProfilesOf(flatpak.command, {{"flatpak", "flatpak"}, {"work", "Work"}});

  w.Sync();

  EXPECT_THAT(w.Profiles(), UnorderedElementsAre(Row(kFirefox, "default-esr", "default-esr"),
                                                 Row(flatpak, "flatpak", "flatpak"),
                                                 Row(flatpak, "work", "Work")));
}

// A browser installed in a folder of its own that was not on the search path
// for one start: its program is there, and its name is still a browser's.
TEST_F(SystemSyncTest, ABrowserWhoseFolderLeftThePathForOneStartKeepsItsRulesAndProfiles) {
  namespace fs = std::filesystem;
  World& w = Fresh();
  const fs::path root = w.db.folder.path() / "machine";
  const Installed vivaldi{"Vivaldi", BrowserType::Vivaldi, (root / "opt/vivaldi/vivaldi-stable")};
  const Installed chrome{"Google Chrome", BrowserType::Chrome,
                         (root / "opt/google/chrome/google-chrome")};
  const fs::perms runnable = fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read;
  WriteProgram(vivaldi.command, runnable);
  WriteProgram(chrome.command, runnable);
  w.finder->JudgeProgramsWith(std::make_shared<LinuxBrowserService>(nullptr, LinuxFolders{}));
  w.finder->SetBrowsers({kFirefox, vivaldi, chrome});
  w.finder->SetProfiles(BrowserType::Vivaldi, {{"Default", "Home"}, {"Profile 1", "Work"}});
  w.finder->SetProfiles(BrowserType::Chrome, {{"Default", "Person 1"}});
  w.finder->PreferFirst(IdOf(vivaldi));
  w.Sync();
  const auto catch_all = w.CatchAllRules();
  ASSERT_EQ(catch_all.size(), 1u);
  ASSERT_EQ(catch_all[0]->BrowserId, IdOf(vivaldi));
  const RulePtr work = w.AddRule("work.example", PatternType::Contains, RuleType::Url, 10,
                                 IdOf(vivaldi), IdOf(vivaldi) + "-Profile 1");
  const RulePtr mail = w.AddRule("mail.example", PatternType::Contains, RuleType::Url, 9,
                                 IdOf(chrome), IdOf(chrome) + "-Default");
  const auto before = w.Profiles();

  // One start without /opt on the search path: only Firefox is found.
  w.finder->SetBrowsers({kFirefox});
  w.counter.Reset();
  w.Sync();
  EXPECT_THAT(w.BrowserIds(), UnorderedElementsAre(IdOf(kFirefox), IdOf(vivaldi), IdOf(chrome)));
  EXPECT_THAT(w.Profiles(), UnorderedElementsAreArray(before));
  EXPECT_EQ(w.counter.Counts()["Rule updated"], 0);
  EXPECT_EQ(w.counter.Counts()["Browser removed"], 0);
  EXPECT_EQ(w.counter.Counts()["Profile removed"], 0);
  const std::string log = w.log.Text();
  EXPECT_THAT(log, HasSubstr("[info] Vivaldi (" + vivaldi.command +
                             ") was not found; it is kept because 2 rules name it"));
  EXPECT_THAT(log, HasSubstr("[info] Google Chrome (" + chrome.command +
                             ") was not found; it is kept because 1 rules name it"));

  // The next start finds them again: every rule routes as it did.
  w.finder->SetBrowsers({kFirefox, vivaldi, chrome});
  w.Sync();
  struct Route {
    RulePtr rule;
    Installed browser;
    std::string profile;
  };
  for (const Route& route : std::vector<Route>{{catch_all[0], vivaldi, "Default"},
                                               {work, vivaldi, "Profile 1"},
                                               {mail, chrome, "Default"}}) {
    SCOPED_TRACE(route.rule->Pattern);
    const RulePtr after = w.RuleWithId(route.rule->Id);
    ASSERT_TRUE(after);
    const auto match = RuleMatcher::Complete(after, w.db.repo->GetBrowsers(),
                                             w.db.repo->GetProfiles(), *w.log.logger());
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->Browser->Command, route.browser.command);
    ASSERT_TRUE(match->Profile);
    EXPECT_EQ(match->Profile->Id, IdOf(route.browser) + "-" + route.profile);
  }
}

// The notifications a launcher shows.
class SyncTestNotes final : public INotifies {
 public:
  void Notify(std::string title, std::string /*body*/) override {
    std::lock_guard lock(mutex_);
    titles_.push_back(std::move(title));
  }
  std::vector<std::string> Titles() const {
    std::lock_guard lock(mutex_);
    return titles_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> titles_;
};

class SyncTestDesktop final : public IDesktopService {
 public:
  std::string GetLastActiveAppName() override { return "Terminal"; }
};

// The arguments a stand-in browser of the Debian machine was last started
// with, once it has recorded them.
std::optional<std::vector<std::string>> StartedWith(const testing::DebianMachine& machine,
                                                    const std::string& browser) {
  const auto record = machine.Records() / browser;
  if (!Eventually([&] { return std::filesystem::exists(record); })) return std::nullopt;
  std::vector<std::string> arguments;
  std::ifstream stream(record);
  for (std::string line; std::getline(stream, line);) arguments.push_back(line);
  std::filesystem::remove(record);
  return arguments;
}

// Firefox ESR's profile list after its first run on Debian: the legacy
// profile "default", empty and marked Default=1, comes first; the profile
// the installation really opens is the one its Install section names.
constexpr std::string_view kDebianFirefoxProfiles =
    "[Profile1]\nName=default\nIsRelative=1\nPath=eg3cnd4a.default\nDefault=1\n\n"
    "[Profile0]\nName=default-esr\nIsRelative=1\nPath=bp4e1ip9.default-esr\n\n"
    "[General]\nStartWithLastProfile=1\nVersion=2\n\n"
    "[Install3B6073811A6ABF12]\nDefault=bp4e1ip9.default-esr\nLocked=1\n";

std::string ChromiumLocalStateLastUsed(const std::string& last_used) {
  return R"({"profile": {"info_cache": {"Default": {"name": "Person 1"}, )"
         R"("Profile 1": {"name": "Work"}}, "last_used": ")" +
         last_used + R"("}, "variations_seed": "x"})";
}

TEST_F(SystemSyncTest, OnDebianALinkWhoseRuleNamesNoProfileOpensInTheProfileTheBrowserOpens) {
  World& w = Fresh();
  const testing::DebianMachine machine(w.db.folder.path() / "machine");
  testing::DebianMachine::Write(machine.Home() / ".mozilla/firefox/profiles.ini",
                                std::string(kDebianFirefoxProfiles));
  testing::DebianMachine::Write(machine.ConfigHome() / "chromium/Local State",
                                ChromiumLocalStateLastUsed("Profile 1"));
  machine.SetDefaultBrowser("firefox-esr.desktop");
  const auto browsers = std::make_shared<LinuxBrowserService>(nullptr, machine.Folders());
  const auto sync = std::make_shared<SystemSyncService>(w.default_browser, browsers, w.host,
                                                        w.last_asked, w.db.repo, w.log.logger());
  const auto run = [&] {
    auto done = sync->SyncWithSystem();
    ASSERT_EQ(done.wait_for(kPatience), std::future_status::ready);
    done.get();
  };
  run();

  BrowserPtr chromium;
  for (const BrowserPtr& browser : w.db.repo->GetBrowsers()) {
    if (browser->Type == BrowserType::Chromium) chromium = browser;
  }
  ASSERT_TRUE(chromium);
  ASSERT_EQ(w.CatchAllRules().size(), 1u);
  w.AddRule("chromium.example", PatternType::Contains, RuleType::Url, 5, chromium->Id(),
            std::nullopt);

  const auto notes = std::make_shared<SyncTestNotes>();
  const testing::CapturedLog launcher_log("UrlLauncher");
  const auto launcher =
      std::make_shared<UrlLauncher>(w.db.repo, notes, browsers, std::make_shared<SyncTestDesktop>(),
                                    w.db.events, launcher_log.logger());

  // The catch-all names no profile: Firefox ESR opens the one it opens
  // itself, not the first listed.
  launcher->LaunchAsync({"https://news.example/today"}).get();
  EXPECT_THAT(StartedWith(machine, "firefox-esr"),
              ::testing::Optional(ElementsAre("-P", "default-esr", "https://news.example/today")));
  // Chromium the one it used last.
  launcher->LaunchAsync({"https://chromium.example/a"}).get();
  EXPECT_THAT(StartedWith(machine, "chromium"),
              ::testing::Optional(
                  ElementsAre("--profile-directory=Profile 1", "https://chromium.example/a")));
  EXPECT_THAT(notes->Titles(), ElementsAre("Opening Firefox ESR (default-esr)",
                                           "Opening Chromium Web Browser (Work)"));
  // No rule on the source application is reached, so it is not asked for.
  const std::string log = launcher_log.Text();
  EXPECT_THAT(log, HasSubstr("[info] Opening Firefox ESR with URL: https://news.example/today "
                             "from app '' in profile 'default-esr'\n"));
  EXPECT_THAT(log, HasSubstr("[info] Opening Chromium Web Browser with URL: "
                             "https://chromium.example/a from app '' in profile 'Work'\n"));
  EXPECT_THAT(log, Not(HasSubstr("not found")));

  // The user went back to the first Chromium profile; the next
  // synchronisation follows.
  testing::DebianMachine::Write(machine.ConfigHome() / "chromium/Local State",
                                ChromiumLocalStateLastUsed("Default"));
  run();
  launcher->LaunchAsync({"https://chromium.example/b"}).get();
  EXPECT_THAT(StartedWith(machine, "chromium"),
              ::testing::Optional(
                  ElementsAre("--profile-directory=Default", "https://chromium.example/b")));
  EXPECT_EQ(notes->Titles().back(), "Opening Chromium Web Browser (Person 1)");
}

}  // namespace
}  // namespace quenmarta
