/*
 * Integration tests of UrlLauncher against a real SQLite repository. Fakes replace notifications,
 * browser launching, the desktop's active application and the last-resort opener. Each fake
 * records what it is handed, so after the launch future resolves a test can check which browser,
 * link and profile were chosen and what the user was told. The fixture stores Firefox, then
 * Chrome, then Chrome's "Work" profile before building the launcher, so rules a test adds point at
 * stored rows. The launcher's own CapturedLog is matched line by line against the expected
 * messages.
 */
#include "application/url_launcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "application/tasks.h"
#include "domain/regex.h"
#include "test_repo.h"

namespace quenmarta {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Keeps every notification as a title/body pair in call order; the lock guards the vector against
// concurrent calls.
class RecordingNotifier final : public INotifies {
 public:
  void Notify(std::string title, std::string body) override {
    std::lock_guard lock(mutex_);
    notes.emplace_back(std::move(title), std::move(body));
  }
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> notes;
};

// Returns whatever app a test sets, so the source application can be chosen before each launch.
class FixedDesktop final : public IDesktopService {
 public:
  std::string GetLastActiveAppName() override { return app; }
  std::string app;
};

// One recorded LaunchBrowser call with all its arguments, so tests can compare browser, link,
// profile and new-instance flag.
struct Launch {
  BrowserPtr browser;
  std::string url;
  ProfilePtr profile;
  bool new_instance;
};

// Records every launch attempt, failed ones included. It reports failure only for a browser whose
// Command equals failing_command, so a missing or broken program can be simulated without starting
// anything.
class RecordingBrowsers final : public ILaunchesBrowsers {
 public:
  bool LaunchBrowser(BrowserPtr browser, std::string url, ProfilePtr profile,
                     bool new_instance) override {
    std::lock_guard lock(mutex_);
    // The result is taken before the browser is moved into the record.
    const bool ok = browser->Command != failing_command;
    launches.push_back({std::move(browser), std::move(url), std::move(profile), new_instance});
    return ok;
  }
  std::mutex mutex_;
  // Matches the command of the "Ghost" browsers; one test sets it to an existing program instead.
  std::string failing_command = "/missing/browser";
  std::vector<Launch> launches;
};

class UrlLauncherTest : public ::testing::Test {
 protected:
  // Firefox is stored before Chrome, and the only profile belongs to Chrome; several tests rely on
  // that order and on Firefox having no profile.
  UrlLauncherTest() {
    firefox_ = std::make_shared<Browser>("Firefox", BrowserType::Firefox, "/usr/bin/firefox");
    chrome_ = std::make_shared<Browser>("Google Chrome", BrowserType::Chrome, "/usr/bin/chrome");
    db_.repo->Add(firefox_);
    db_.repo->Add(chrome_);
    work_ = std::make_shared<Profile>("Profile 1", "Work", chrome_->Id());
    db_.repo->Add(work_);
    launcher_ = std::make_shared<UrlLauncher>(db_.repo, notifier_, browsers_, desktop_, db_.events,
                                              log_.logger());
  }

  // A null browser yields a rule with no browser id, and the default type makes a URL rule.
  // EXPECT_TRUE records a failure if the repository refuses the rule, but the rule is returned
  // either way.
  RulePtr AddRule(int priority, std::string pattern, PatternType kind, BrowserPtr browser,
                  std::optional<std::string> profile_id = std::nullopt,
                  RuleType type = RuleType::Url) {
    auto rule = std::make_shared<Rule>(0, priority, std::move(pattern), kind, type,
                                       browser ? std::optional(browser->Id()) : std::nullopt,
                                       std::move(profile_id));
    EXPECT_TRUE(db_.repo->Add(rule));
    return rule;
  }

  // Built before the other members, and its own constructor waits for the database, so the fixture
  // constructor can add rows at once.
  testing::ReadyRepo db_;
  // Separate from the repository's logger, so assertions on it see only the launcher's lines.
  testing::CapturedLog log_{"UrlLauncher"};
  std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
  std::shared_ptr<RecordingBrowsers> browsers_ = std::make_shared<RecordingBrowsers>();
  std::shared_ptr<FixedDesktop> desktop_ = std::make_shared<FixedDesktop>();
  BrowserPtr firefox_;
  BrowserPtr chrome_;
  ProfilePtr work_;
  std::shared_ptr<UrlLauncher> launcher_;
};

TEST(UrlLauncherCleanTest, RemovesOwnSchemeAndRepairsMissingColonInAnyCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"quenmarta://https//example.org/a", "https://example.org/a"},
      {"QuenMarta://HTTP//example.org", "http://example.org"},
      {"HTTPS//example.org", "https://example.org"},
      {"https://example.org/quenmarta://x", "https://example.org/x"},
      {"https://example.org", "https://example.org"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(UrlLauncher::Clean(input), expected) << input;
}

// An empty list is logged with nothing between the parentheses and leads to no launch and no
// notification.
TEST_F(UrlLauncherTest, AnEmptyListIsOnlyLogged) {
  launcher_->LaunchAsync({}).get();
  EXPECT_THAT(log_.Text(), HasSubstr("[info] LaunchAsync()\n"));
  EXPECT_THAT(browsers_->launches, IsEmpty());
  EXPECT_THAT(notifier_->notes, IsEmpty());
}

// The App rule has the highest priority and is tested first, but "Thunderbird" does not contain
// "Slack". Of the two priority-9 rules, the Chrome one was stored first and wins; its "{page}" is
// taken literally. The browser gets the trimmed link, while the notification and log show it as
// received, spaces included. The body joins the URL and App lines with a carriage return.
TEST_F(UrlLauncherTest, OpensTheHighestPriorityMatchTrimmedAndNotifies) {
  AddRule(1, "example", PatternType::Contains, firefox_);
  AddRule(9, "example.org/{page}", PatternType::Contains, chrome_, work_->Id);
  AddRule(9, "example", PatternType::Contains, firefox_);  // same priority, stored later
  // Tested first: the application is looked up, and shown.
  AddRule(10, "Slack", PatternType::Contains, firefox_, std::nullopt, RuleType::App);
  desktop_->app = "Thunderbird";

  launcher_->LaunchAsync({"  https://example.org/{page}  "}).get();

  ASSERT_EQ(browsers_->launches.size(), 1u);
  const Launch& launch = browsers_->launches[0];
  EXPECT_EQ(launch.browser->Id(), chrome_->Id());
  EXPECT_EQ(launch.url, "https://example.org/{page}");
  EXPECT_EQ(launch.profile->Id, work_->Id);
  EXPECT_FALSE(launch.new_instance);
  ASSERT_EQ(notifier_->notes.size(), 1u);
  EXPECT_EQ(notifier_->notes[0].first, "Opening Google Chrome (Work)");
  EXPECT_EQ(notifier_->notes[0].second, "URL:   https://example.org/{page}  \rApp: Thunderbird");
  EXPECT_THAT(log_.Text(),
              HasSubstr("[info] LaunchAsync(  https://example.org/{page}  )\n"
                        "[info] Opening Google Chrome with URL:   https://example.org/{page}   "
                        "from app 'Thunderbird' in profile 'Work'\n"));
}

TEST_F(UrlLauncherTest, ARuleWithoutProfileTakesTheProfileItsBrowserOpensAndSaysWhich) {
  // Firefox's first profile is not the one it opens.
  auto legacy = std::make_shared<Profile>("default", "default", firefox_->Id());
  auto esr = std::make_shared<Profile>("default-esr", "default-esr", firefox_->Id());
  esr->IsDefault = true;
  // Both are added in one call with legacy first, so only the IsDefault flag can make esr the
  // choice over Firefox's first profile.
  db_.repo->Add(std::vector<ProfilePtr>{legacy, esr});
  auto other = std::make_shared<Browser>("Other", BrowserType::Chromium, "/usr/bin/other");
  db_.repo->Add(other);
  AddRule(3, "firefox.example", PatternType::Contains, firefox_);
  AddRule(2, "chrome.example", PatternType::Contains, chrome_);
  AddRule(1, "other.example", PatternType::Contains, other);

  // Each link contains only its own rule's text, so index i of launches and notes belongs to link
  // i.
  launcher_
      ->LaunchAsync(
          {"https://firefox.example/", "https://chrome.example/", "https://other.example/"})
      .get();

  ASSERT_EQ(browsers_->launches.size(), 3u);
  ASSERT_TRUE(browsers_->launches[0].profile);
  EXPECT_EQ(browsers_->launches[0].profile->Id, esr->Id);
  // No profile of Chrome is its default: its first.
  ASSERT_TRUE(browsers_->launches[1].profile);
  EXPECT_EQ(browsers_->launches[1].profile->Id, work_->Id);
  // No profile at all: none, and none named.
  EXPECT_FALSE(browsers_->launches[2].profile);
  ASSERT_EQ(notifier_->notes.size(), 3u);
  EXPECT_EQ(notifier_->notes[0].first, "Opening Firefox (default-esr)");
  EXPECT_EQ(notifier_->notes[1].first, "Opening Google Chrome (Work)");
  EXPECT_EQ(notifier_->notes[2].first, "Opening Other");
  const std::string log = log_.Text();
  EXPECT_THAT(log, HasSubstr("[info] Opening Firefox with URL: https://firefox.example/ from app "
                             "'' in profile 'default-esr'\n"));
  EXPECT_THAT(log,
              HasSubstr("[info] Opening Other with URL: https://other.example/ from app ''\n"));
  // None of the three choices counts as a missing profile, so no fallback warning is logged.
  EXPECT_THAT(log, Not(HasSubstr("not found")));
}

// An App rule is tested against the source application's name, not the link. With "Slack" the
// anchored regex sends the link to Chrome. With an empty name it fails, and the catch-all Firefox
// rule takes the link.
TEST_F(UrlLauncherTest, AppRulesTestTheSourceApplication) {
  AddRule(5, "^Slack$", PatternType::Regex, chrome_, work_->Id, RuleType::App);
  AddRule(1, ".*", PatternType::Regex, firefox_);
  desktop_->app = "Slack";
  launcher_->LaunchAsync({"https://a.example"}).get();
  desktop_->app = "";
  launcher_->LaunchAsync({"https://b.example"}).get();

  ASSERT_EQ(browsers_->launches.size(), 2u);
  EXPECT_EQ(browsers_->launches[0].browser->Id(), chrome_->Id());
  EXPECT_EQ(browsers_->launches[1].browser->Id(), firefox_->Id());
}

// An empty application name is still tested, so ".*" matches it and the App rule wins.
TEST_F(UrlLauncherTest, AnEmptyAppNameIsMatchedByAnAnythingPattern) {
  AddRule(5, ".*", PatternType::Regex, chrome_, work_->Id, RuleType::App);
  desktop_->app = "";
  launcher_->LaunchAsync({"https://a.example"}).get();
  ASSERT_EQ(browsers_->launches.size(), 1u);
  EXPECT_EQ(browsers_->launches[0].browser->Id(), chrome_->Id());
}

TEST_F(UrlLauncherTest, AFilterRewritesOnceAndTheNotificationSaysSo) {
  auto unwrap = std::make_shared<Filter>(0, 1, true, "unwrap", "^https://out\\.example/\\?u=(.*)$",
                                         PatternType::Regex, "unescape($1)");
  // Its pattern matches both the original and the rewritten link, yet the launched URL shows it
  // never applied; its third argument is false.
  auto disabled =
      std::make_shared<Filter>(0, 0, false, "off", "example", PatternType::Contains, "disabled");
  db_.repo->Add(disabled);
  db_.repo->Add(unwrap);
  AddRule(1, "https://target.example", PatternType::StartsWith, firefox_);

  launcher_->LaunchAsync({"quenmarta://https//out.example/?u=https%3A%2F%2Ftarget.example%2Fp"})
      .get();

  ASSERT_EQ(browsers_->launches.size(), 1u);
  EXPECT_EQ(browsers_->launches[0].url, "https://target.example/p");
  ASSERT_EQ(notifier_->notes.size(), 1u);
  EXPECT_EQ(notifier_->notes[0].second, "Filtered URL: https://target.example/p");
  EXPECT_THAT(log_.Text(),
              HasSubstr("Filtered URL: quenmarta://https//out.example/?u=https%3A%2F%2Ftarget."
                        "example%2Fp -> https://target.example/p"));
}

// A link no rule takes is logged as a warning and does not stop the rest: the second link still
// opens. Afterwards the future throws, because one link went nowhere. Two notes are sent.
TEST_F(UrlLauncherTest, UnmatchedUrlsAreLoggedAndTheNextStillOpens) {
  AddRule(1, "wanted", PatternType::Contains, firefox_);
  // Without a last resort the unmatched link is opened nowhere.
  EXPECT_ANY_THROW(
      launcher_->LaunchAsync({"https://other.example", "https://wanted.example"}).get());
  EXPECT_THAT(log_.Text(), HasSubstr("[warning] No match for URL: https://other.example"));
  ASSERT_EQ(browsers_->launches.size(), 1u);
  EXPECT_EQ(browsers_->launches[0].url, "https://wanted.example");
  EXPECT_EQ(notifier_->notes.size(), 2u);
}

// With no rules and no last resort, the single link yields exactly one note. Its body joins the
// reason and the outcome with a carriage return, in the singular wording used for one link.
TEST_F(UrlLauncherTest, WithoutRulesNorALastResortTheUserIsToldAndTheCallFails) {
  EXPECT_ANY_THROW(launcher_->LaunchAsync({"https://a.example"}).get());
  EXPECT_THAT(log_.Text(), HasSubstr("No match for URL: https://a.example"));
  EXPECT_THAT(browsers_->launches, IsEmpty());
  EXPECT_THAT(notifier_->notes,
              ElementsAre(std::pair<std::string, std::string>(
                  "No rule takes the link",
                  "No rule matches the link.\rNo link was opened: no earlier default browser is "
                  "known.")));
}

TEST_F(UrlLauncherTest, MissingBrowserAndProfileFallBackToTheFirstBrowserAndItsProfile) {
  // A rule left without its browser and naming a profile that is gone:
  // Firefox, stored first, has no profile; Chrome's is never lent to it.
  AddRule(1, ".*", PatternType::Regex, nullptr, "gone-profile");

  // GetMatchAsync returns the chosen match without launching, so the browser and profile can be
  // checked directly.
  const LaunchMatch match = launcher_->GetMatchAsync("https://a.example", "").get();
  EXPECT_EQ(match.Browser->Id(), firefox_->Id());
  EXPECT_EQ(match.Profile, nullptr);
  EXPECT_THAT(log_.Text(),
              HasSubstr("[warning] Profile 'gone-profile' not found, falling back to no profile"));
}

// A rule without a profile takes the first profile of its own browser, not the first profile
// stored overall. Chrome's Work profile was stored earlier, yet Firefox gets Personal.
TEST_F(UrlLauncherTest, ARuleWithoutProfileOpensItsBrowsersFirstProfile) {
  // Chrome's profile is stored before Firefox's.
  auto personal = std::make_shared<Profile>("personal", "Personal", firefox_->Id());
  db_.repo->Add(personal);
  AddRule(2, "firefox", PatternType::Contains, firefox_);
  AddRule(1, ".*", PatternType::Regex, chrome_);

  launcher_->LaunchAsync({"https://firefox.example", "https://chrome.example"}).get();

  ASSERT_EQ(browsers_->launches.size(), 2u);
  EXPECT_EQ(browsers_->launches[0].browser->Id(), firefox_->Id());
  ASSERT_NE(browsers_->launches[0].profile, nullptr);
  EXPECT_EQ(browsers_->launches[0].profile->Id, personal->Id);
  EXPECT_EQ(browsers_->launches[1].browser->Id(), chrome_->Id());
  ASSERT_NE(browsers_->launches[1].profile, nullptr);
  EXPECT_EQ(browsers_->launches[1].profile->Id, work_->Id);
  // Taking the browser's first profile is what a rule without one asks for.
  EXPECT_THAT(log_.Text(), Not(HasSubstr("not found")));
}

// GetMatchAsync returns the same DefaultMatch value for a link no rule takes and for an empty
// link; that match has browser type Unknown and profile id "-". Every GetMatchAsync call publishes
// a Created event, the two that gave the default included. So the third event, not the first, is
// the real match.
TEST_F(UrlLauncherTest, NoMatchIsTheOneDefaultMatchAndEveryMatchIsAnnounced) {
  std::vector<LaunchMatch> announced;
  auto subscription = db_.events->Subscribe<LaunchMatchEvent::Created>(
      [&](const LaunchMatchEvent::Created& created) { announced.push_back(created.Match); });

  const LaunchMatch none = launcher_->GetMatchAsync("https://a.example", "").get();
  EXPECT_EQ(none, launcher_->DefaultMatch());
  EXPECT_EQ(launcher_->GetMatchAsync("", "").get(), launcher_->DefaultMatch());
  EXPECT_EQ(launcher_->DefaultMatch().Browser->Type, BrowserType::Unknown);
  EXPECT_EQ(launcher_->DefaultMatch().Profile->Id, "-");

  auto rule = AddRule(1, "a.example", PatternType::Contains, firefox_);
  const LaunchMatch found = launcher_->GetMatchAsync("https://a.example", "").get();
  EXPECT_EQ(found.Rule->Id, rule->Id);
  ASSERT_EQ(announced.size(), 3u);
  EXPECT_EQ(announced[2], found);
}

// The Ghost rule outranks the catch-all, so links 1 and 3 go to the failing browser and link 2 to
// Firefox. Every attempt is recorded. Failures of one browser are gathered into one note counting
// its links, "(2 links)", while the log gets one error per failed launch. With no last resort the
// call throws only after all three were tried.
TEST_F(UrlLauncherTest, EveryLinkIsTriedAndEachFailedLaunchIsLoggedAndNotifiedOnce) {
  auto missing = std::make_shared<Browser>("Ghost", BrowserType::Custom, "/missing/browser");
  db_.repo->Add(missing);
  AddRule(2, "ghost", PatternType::Contains, missing);
  AddRule(1, ".*", PatternType::Regex, firefox_);

  // Without a last resort two links are opened nowhere.
  EXPECT_ANY_THROW(launcher_
                       ->LaunchAsync({"https://ghost.example/1", "https://second.example",
                                      "https://ghost.example/3"})
                       .get());

  ASSERT_EQ(browsers_->launches.size(), 3u);
  EXPECT_EQ(browsers_->launches[1].url, "https://second.example");
  EXPECT_EQ(browsers_->launches[2].url, "https://ghost.example/3");
  const std::pair<std::string, std::string> failed(
      "Could not open Ghost",
      "Ghost is missing: '/missing/browser' was not found. (2 links)\r"
      "2 of 3 links were not opened: no earlier default browser is known.");
  ASSERT_EQ(notifier_->notes.size(), 2u);
  EXPECT_EQ(notifier_->notes[0].first, "Opening Firefox");
  EXPECT_EQ(notifier_->notes[1], failed);
  const std::string log = log_.Text();
  const std::string entry =
      "[error] Could not open Ghost: it is missing, '/missing/browser' was not found\n";
  ASSERT_THAT(log, HasSubstr(entry));
  // find and rfind differ only when the entry occurs at least twice.
  EXPECT_NE(log.find(entry), log.rfind(entry)) << "one entry for each failed launch";
}

// When the command's path exists but launching fails, the note asks the user to check the program
// rather than calling it missing, unlike the "Ghost" wording.
TEST_F(UrlLauncherTest, AProgramThatIsThereButDoesNotStartIsToBeChecked) {
  // The program exists; starting it failed all the same.
  browsers_->failing_command = "/bin/sh";
  auto broken = std::make_shared<Browser>("Broken", BrowserType::Custom, "/bin/sh");
  db_.repo->Add(broken);
  AddRule(2, "first", PatternType::Contains, broken);

  EXPECT_ANY_THROW(launcher_->LaunchAsync({"https://first.example"}).get());

  EXPECT_THAT(notifier_->notes, ElementsAre(std::pair<std::string, std::string>(
                                    "Could not open Broken",
                                    "Ensure that '/bin/sh' exists and is executable.\r"
                                    "No link was opened: no earlier default browser is known.")));
  EXPECT_THAT(log_.Text(), HasSubstr("[error] Could not open Broken. Ensure its command "
                                     "'/bin/sh' exists and is executable. \n"));
}

// The invalid rule outranks the catch-all but counts as not matching. The invalid filter has the
// highest priority but changes nothing. Across two calls and three links the test expects each
// error logged exactly once, which holds when find and rfind return the same position.
TEST_F(UrlLauncherTest, RowsThatCannotBeUsedAreSkippedAndLoggedOnce) {
  auto bad_rule = AddRule(5, "(unclosed", PatternType::Regex, chrome_);
  AddRule(1, ".*", PatternType::Regex, firefox_);
  auto bad_filter = std::make_shared<Filter>(0, 9, true, "broken", "[", PatternType::Regex, "x");
  db_.repo->Add(bad_filter);

  launcher_->LaunchAsync({"https://a.example", "https://b.example"}).get();
  launcher_->LaunchAsync({"https://c.example"}).get();

  ASSERT_EQ(browsers_->launches.size(), 3u);
  for (const Launch& launch : browsers_->launches) {
    EXPECT_EQ(launch.browser->Id(), firefox_->Id());
  }
  EXPECT_EQ(browsers_->launches[2].url, "https://c.example");
  const std::string log = log_.Text();
  const std::string rule_error = "[error] Rule " + std::to_string(bad_rule->Id) +
                                 " counts as not matching: Invalid pattern '(unclosed'";
  const std::string filter_error =
      "[error] Filter " + std::to_string(bad_filter->Id) + " changes nothing: Invalid pattern '['";
  EXPECT_THAT(log, HasSubstr(rule_error));
  EXPECT_THAT(log, HasSubstr(filter_error));
  EXPECT_EQ(log.find(rule_error), log.rfind(rule_error)) << log;
  EXPECT_EQ(log.find(filter_error), log.rfind(filter_error)) << log;
}

TEST_F(UrlLauncherTest, FiltersApplyByPriorityHighestFirstTiesInStoredOrder) {
  const auto add = [&](std::int32_t priority, std::string replacement) {
    db_.repo->Add(std::make_shared<Filter>(0, priority, true, replacement, "^https://in\\.example",
                                           PatternType::Regex, "https://" + replacement));
  };
  add(1, "low.example");
  add(7, "first.example");
  add(7, "second.example");
  add(3, "middle.example");
  AddRule(1, ".*", PatternType::Regex, firefox_);

  launcher_->LaunchAsync({"https://in.example/p"}).get();

  ASSERT_EQ(browsers_->launches.size(), 1u);
  EXPECT_EQ(browsers_->launches[0].url, "https://first.example/p");
}

// Trimming for the browser covers multi-byte Unicode white space, not only ASCII.
TEST_F(UrlLauncherTest, UnicodeWhiteSpaceIsTrimmedForTheBrowser) {
  AddRule(1, ".*", PatternType::Regex, firefox_);
  // No-break space, ideographic space, line separator, tab.
  const std::string url = "\u3000\thttps://a.example/x\u00a0\u2028";
  launcher_->LaunchAsync({url}).get();
  ASSERT_EQ(browsers_->launches.size(), 1u);
  EXPECT_EQ(browsers_->launches[0].url, "https://a.example/x");
  // Shown as received.
  EXPECT_EQ(notifier_->notes[0].second, "URL: " + url);
}

// The stray 0xFF byte becomes U+FFFD before matching, so the Contains rule still finds "example/p"
// ahead of the catch-all. Four calls check that the answer does not change between calls. The
// launched link carries the replacement character's UTF-8 bytes.
TEST_F(UrlLauncherTest, BytesThatAreNotUtf8MatchEveryKindAlike) {
  // A stray byte at the end: each kind sees one replacement character there.
  AddRule(4, "example/p", PatternType::Contains, chrome_, work_->Id);
  AddRule(1, ".*", PatternType::Regex, firefox_);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(launcher_->GetMatchAsync("https://example/p\xff", "").get().Browser->Id(),
              chrome_->Id())
        << i;
  }
  launcher_->LaunchAsync({"https://example/p\xff"}).get();
  ASSERT_EQ(browsers_->launches.size(), 1u);
  EXPECT_EQ(browsers_->launches[0].url, "https://example/p\xef\xbf\xbd");
}

// Rules are tried in descending priority and the search stops at the first match. The invalid
// lower rule is therefore never evaluated and logs no error.
TEST_F(UrlLauncherTest, RulesAfterTheMatchAreNeverTested) {
  AddRule(5, "a.example", PatternType::Contains, firefox_);
  AddRule(1, "(unclosed", PatternType::Regex, chrome_);
  EXPECT_EQ(launcher_->GetMatchAsync("https://a.example", "").get().Browser->Id(), firefox_->Id());
  EXPECT_THAT(log_.Text(), Not(HasSubstr("counts as not matching")));
}

// After Init, a FromBrowser request published on the shared event service is launched like a
// command-line link. The published future resolves only after the launch was recorded.
TEST_F(UrlLauncherTest, RequestsFromTheBrowserExtensionAreLaunched) {
  AddRule(1, ".*", PatternType::Regex, firefox_);
  launcher_->Init();
  db_.events->PublishAsync(LaunchRequestEvent::FromBrowser("https://ext.example")).get();
  ASSERT_EQ(browsers_->launches.size(), 1u);
  EXPECT_EQ(browsers_->launches[0].url, "https://ext.example");
  EXPECT_THAT(log_.Text(), HasSubstr("Received request from browser for URL: https://ext.example"));
}

// The extension's host answers by the request's outcome: marked only when
// the link was handed to a browser.
TEST_F(UrlLauncherTest, ARequestFromTheExtensionIsMarkedOpenedOnlyWhenABrowserTookIt) {
  auto missing = std::make_shared<Browser>("Ghost", BrowserType::Custom, "/missing/browser");
  db_.repo->Add(missing);
  AddRule(2, "ghost", PatternType::Contains, missing);
  AddRule(1, "opens", PatternType::Contains, firefox_);
  launcher_->Init();
  struct Case {
    std::string url;
    bool opened;
  };
  // The cases are a link Firefox opens, one routed to the failing Ghost browser, one no rule
  // takes, and an empty link; only the first marks the request opened.
  for (const Case& c : {Case{"https://opens.example", true}, Case{"https://ghost.example", false},
                        Case{"https://nothing.example", false}, Case{"", false}}) {
    SCOPED_TRACE(c.url);
    // Shared so the test reads Opened() on the same object the handler received.
    auto request = std::make_shared<const LaunchRequestEvent::FromBrowser>(c.url);
    db_.events->PublishAsync(request).get();
    EXPECT_EQ(request->Opened(), c.opened);
  }
}

TEST_F(UrlLauncherTest, TenThousandUrlsInOneCall) {
  AddRule(1, ".*", PatternType::Regex, firefox_);
  std::vector<std::string> urls;
  for (int i = 0; i < 10000; ++i) urls.push_back("https://example.org/" + std::to_string(i));
  launcher_->LaunchAsync(urls).get();
  ASSERT_EQ(browsers_->launches.size(), 10000u);
  EXPECT_EQ(browsers_->launches.back().url, "https://example.org/9999");
}

// A regular file sits where a directory is needed, so the database path cannot be created.
// LaunchAsync must then finish with an exception instead of waiting for readiness.
TEST_F(UrlLauncherTest, AFailedDatabaseFailsTheLaunchInsteadOfWaiting) {
  testing::TempFolder folder;
  const auto blocker = folder.path() / "file";
  { std::ofstream(blocker) << "x"; }
  auto broken = std::make_shared<SqliteRepo>(db_.events, log_.logger());
  broken->Init((blocker / "sub" / "app.db").string());
  UrlLauncher launcher(broken, notifier_, browsers_, desktop_, db_.events, log_.logger());
  auto launched = launcher.LaunchAsync({"https://a.example", "https://b.example"});
  // The bounded wait turns a hang into a test failure instead of a blocked run.
  ASSERT_EQ(launched.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_ANY_THROW(launched.get());
  // Logged with the call's links, for a start from the desktop shows no
  // standard error.
  EXPECT_THAT(log_.Text(),
              HasSubstr("[error] Could not launch https://a.example, https://b.example: "));
}

// Its browser name and success are set per case, and every link handed to it is recorded. The
// tests treat an empty name as no earlier default browser being known, so no link is handed over.
class FakeLastResort final : public IOpensLinksWithoutRules {
 public:
  std::optional<std::string> BrowserName() override { return name; }
  bool Open(const std::string& url) override {
    opened.push_back(url);
    return works;
  }
  std::optional<std::string> name;
  bool works = true;
  std::vector<std::string> opened;
};

// Rules that cannot be read: the user is told why, and the links go to the
// last resort's browser when there is one; the call succeeds only when all
// of them were opened there.
TEST_F(UrlLauncherTest, WhenTheRulesCannotBeReadTheLinksGoToTheLastResortAndTheUserIsTold) {
  testing::TempFolder folder;
  // Eight KiB of 'x' in place of a database, so reading the rules reports "file is not a
  // database".
  std::ofstream(folder.path() / "app.db") << std::string(8192, 'x');
  auto broken = std::make_shared<SqliteRepo>(db_.events, log_.logger());
  broken->Init((folder.path() / "app.db").string());
  // tried is only compared with zero: whether the last resort received both links.
  struct Case {
    std::optional<std::string> name;
    bool works;
    std::size_t tried;
    bool fails;
    std::string outcome;
  };
  for (const Case& c : {
           Case{std::nullopt, true, 0, true,
                "No link was opened: no earlier default browser is known."},
           Case{"Firefox ESR", true, 2, false, "Opened in Firefox ESR without the rules."},
           Case{"Firefox ESR", false, 2, true, "Could not open 2 of 2 links in Firefox ESR."},
       }) {
    SCOPED_TRACE(c.outcome);
    auto last_resort = std::make_shared<FakeLastResort>();
    last_resort->name = c.name;
    last_resort->works = c.works;
    auto notifier = std::make_shared<RecordingNotifier>();
    UrlLauncher launcher(broken, notifier, browsers_, desktop_, db_.events, log_.logger(),
                         last_resort);
    auto launched = launcher.LaunchAsync({"quenmarta://https//a.example/x ", "https://b.example"});
    if (c.fails) {
      EXPECT_ANY_THROW(launched.get());
    } else {
      EXPECT_NO_THROW(launched.get());
    }
    if (c.tried > 0) {
      EXPECT_THAT(last_resort->opened, ElementsAre("https://a.example/x", "https://b.example"));
    } else {
      EXPECT_THAT(last_resort->opened, IsEmpty());
    }
    ASSERT_EQ(notifier->notes.size(), 1u);
    EXPECT_EQ(notifier->notes[0].first, "Could not read the rules");
    EXPECT_THAT(notifier->notes[0].second, HasSubstr("file is not a database"));
    EXPECT_THAT(notifier->notes[0].second, HasSubstr(c.outcome));
  }
  // No case reaches the recording browser launcher, since no rule could be read.
  EXPECT_TRUE(browsers_->launches.empty());
  EXPECT_THAT(log_.Text(), HasSubstr("[error] Could not read the rules: file is not a database"));
}

// The application the link came from, counting how often it was asked for.
class CountingDesktop final : public IDesktopService {
 public:
  std::string GetLastActiveAppName() override {
    ++asked;
    return app;
  }
  std::string app;
  int asked = 0;
};

// Links that no rule takes: each goes to the last resort's browser, the
// user is told once for the call with the reason, and the call fails only
// when a link was opened nowhere.
TEST_F(UrlLauncherTest, LinksNoRuleTakesGoToTheLastResortAndTheUserIsToldOnce) {
  AddRule(1, "wanted", PatternType::Contains, firefox_);
  struct Case {
    std::optional<std::string> name;
    bool works;
    bool fails;
    std::string outcome;
  };
  // In each case Firefox opens the one wanted link and the other two go to the last resort. The
  // call succeeds only when the last resort has a name and works. Without a name, the outcome
  // counts the two unopened links out of all three.
  for (const Case& c : {
           Case{"Firefox ESR", true, false, "Opened in Firefox ESR without the rules."},
           Case{"Firefox ESR", false, true, "Could not open 2 of 2 links in Firefox ESR."},
           Case{std::nullopt, true, true,
                "2 of 3 links were not opened: no earlier default browser is known."},
       }) {
    SCOPED_TRACE(c.outcome);
    auto last_resort = std::make_shared<FakeLastResort>();
    last_resort->name = c.name;
    last_resort->works = c.works;
    auto notifier = std::make_shared<RecordingNotifier>();
    auto browsers = std::make_shared<RecordingBrowsers>();
    UrlLauncher launcher(db_.repo, notifier, browsers, desktop_, db_.events, log_.logger(),
                         last_resort);
    auto launched = launcher.LaunchAsync(
        {"https://other.example/1", "https://wanted.example", "https://other.example/3"});
    if (c.fails) {
      EXPECT_ANY_THROW(launched.get());
    } else {
      EXPECT_NO_THROW(launched.get());
    }
    ASSERT_EQ(browsers->launches.size(), 1u);
    EXPECT_EQ(browsers->launches[0].url, "https://wanted.example");
    if (c.name) {
      EXPECT_THAT(last_resort->opened,
                  ElementsAre("https://other.example/1", "https://other.example/3"));
    } else {
      EXPECT_THAT(last_resort->opened, IsEmpty());
    }
    ASSERT_EQ(notifier->notes.size(), 2u);
    EXPECT_EQ(notifier->notes[0].first, "Opening Firefox");
    EXPECT_EQ(notifier->notes[1].first, "No rule takes the link");
    // The body always opens with the count of unmatched links, then the case's outcome after a
    // carriage return.
    EXPECT_EQ(notifier->notes[1].second, "No rule matches 2 links.\r" + c.outcome);
  }
  const std::string log = log_.Text();
  EXPECT_THAT(log, HasSubstr("[warning] No match for URL: https://other.example/1"));
  // Written by an earlier case with a named last resort; the log is shared by all cases.
  EXPECT_THAT(log, HasSubstr("[info] Opening Firefox ESR with URL: https://other.example/3 as "
                             "the last resort"));
}

// A rule whose browser's program is gone: the link goes to the last resort,
// and the notification names the missing browser.
TEST_F(UrlLauncherTest, ALinkWhoseBrowserIsMissingGoesToTheLastResort) {
  auto missing = std::make_shared<Browser>("Ghost", BrowserType::Custom, "/missing/browser");
  db_.repo->Add(missing);
  AddRule(1, ".*", PatternType::Regex, missing);
  auto last_resort = std::make_shared<FakeLastResort>();
  last_resort->name = "Firefox ESR";
  UrlLauncher launcher(db_.repo, notifier_, browsers_, desktop_, db_.events, log_.logger(),
                       last_resort);

  // The call succeeds because every link that failed in Ghost was opened by the last resort. The
  // note keeps the failure count and adds where the links went instead.
  EXPECT_NO_THROW(launcher.LaunchAsync({"https://a.example", "https://b.example"}).get());

  EXPECT_THAT(last_resort->opened, ElementsAre("https://a.example", "https://b.example"));
  EXPECT_THAT(notifier_->notes,
              ElementsAre(std::pair<std::string, std::string>(
                  "Could not open Ghost",
                  "Ghost is missing: '/missing/browser' was not found. (2 links)\r"
                  "Opened in Firefox ESR instead.")));
}

// A damaged page of any table or index the route reads: every link of the
// call still reaches the last resort, and the user is told once.
TEST_F(UrlLauncherTest, ADamagedPageSendsEveryLinkToTheLastResort) {
  struct Case {
    std::string name;
    // The objects whose pages are damaged: a table, or every index of one.
    std::string sql;
  };
  // Each case damages the root pages that its query returns from sqlite_master.
  for (const Case& c : {
           Case{"filters", R"(SELECT rootpage FROM sqlite_master WHERE name = 'Filter')"},
           // The route reads the rules from an index that holds every
           // column it needs: the table with its indexes.
           Case{"rules", R"(SELECT rootpage FROM sqlite_master WHERE tbl_name = 'Rule')"},
           Case{"rule indexes", R"(SELECT rootpage FROM sqlite_master
                                   WHERE type = 'index' AND tbl_name = 'Rule')"},
           Case{"browsers", R"(SELECT rootpage FROM sqlite_master WHERE name = 'Browser')"},
           Case{"profiles", R"(SELECT rootpage FROM sqlite_master WHERE name = 'Profile')"},
       }) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    const std::string path = (folder.path() / "app.db").string();
    {
      testing::CapturedLog log("SqliteRepo");
      auto repo = std::make_shared<SqliteRepo>(db_.events, log.logger());
      repo->Init(path);
      repo->Ready().get();
      repo->Add(firefox_);
      repo->Add(std::make_shared<Profile>("personal", "Personal", firefox_->Id()));
      ASSERT_TRUE(repo->Add(std::make_shared<Rule>(0, 1, ".*", PatternType::Regex, RuleType::Url,
                                                   firefox_->Id(), std::nullopt)));
      repo->Add(std::make_shared<Filter>(0, 1, true, "f", "never", PatternType::Contains, "x"));
    }
    {
      // Every page in the main file, then the chosen pages overwritten.
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
      // A TRUNCATE checkpoint copies every page from the write-ahead log into the main file and
      // empties the log. Later reads then see the pages overwritten below.
      ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
                SQLITE_OK);
      std::vector<int> pages;
      int page_size = 0;
      // An sqlite3_exec callback that appends each row's first column, parsed as an integer, to
      // the vector passed as context; returning 0 keeps rows coming.
      const auto collect = [](void* into, int, char** values, char**) {
        static_cast<std::vector<int>*>(into)->push_back(std::atoi(values[0]));
        return 0;
      };
      ASSERT_EQ(sqlite3_exec(db, c.sql.c_str(), collect, &pages, nullptr), SQLITE_OK);
      std::vector<int> sizes;
      ASSERT_EQ(sqlite3_exec(db, "PRAGMA page_size", collect, &sizes, nullptr), SQLITE_OK);
      page_size = sizes.at(0);
      sqlite3_close(db);
      ASSERT_FALSE(pages.empty());
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      for (const int page : pages) {
        // Pages are numbered from 1, so page n starts at (n - 1) times the page size. With
        // 4096-byte pages, page 3 starts at byte 8192.
        file.seekp(static_cast<std::streamoff>(page - 1) * page_size);
        file << std::string(static_cast<std::size_t>(page_size), '\xff');
      }
    }
    testing::CapturedLog log("UrlLauncher");
    auto repo = std::make_shared<SqliteRepo>(db_.events, log.logger(),
                                             SqliteRepoMode{.read_only_fallback = true});
    repo->Init(path);
    auto last_resort = std::make_shared<FakeLastResort>();
    last_resort->name = "Firefox ESR";
    auto notifier = std::make_shared<RecordingNotifier>();
    auto browsers = std::make_shared<RecordingBrowsers>();
    UrlLauncher launcher(repo, notifier, browsers, desktop_, db_.events, log.logger(), last_resort);

    EXPECT_NO_THROW(
        launcher.LaunchAsync({"https://a.example", "https://b.example", "https://c.example"})
            .get());

    EXPECT_THAT(browsers->launches, IsEmpty());
    EXPECT_THAT(last_resort->opened,
                ElementsAre("https://a.example", "https://b.example", "https://c.example"));
    EXPECT_EQ(notifier->notes.size(), 1u) << log.Text();
    // Skips the content checks when the count is wrong, so notes[0] is never read from an empty
    // vector.
    if (notifier->notes.size() != 1) continue;
    EXPECT_EQ(notifier->notes[0].first, "Could not read the rules");
    EXPECT_THAT(notifier->notes[0].second, HasSubstr("malformed"));
    EXPECT_THAT(notifier->notes[0].second, HasSubstr("Opened in Firefox ESR without the rules."));
    EXPECT_THAT(log.Text(), HasSubstr("[error] Could not read the rules: "));
  }
}

// A link that is empty or only white space is nothing to open: refused
// before the rules see it, from the command line and from the extension.
TEST_F(UrlLauncherTest, BlankLinksAreRefusedBeforeMatching) {
  AddRule(1, ".*", PatternType::Regex, firefox_);
  auto last_resort = std::make_shared<FakeLastResort>();
  last_resort->name = "Firefox ESR";
  UrlLauncher launcher(db_.repo, notifier_, browsers_, desktop_, db_.events, log_.logger(),
                       last_resort);
  launcher.Init();
  // The blanks are empty, ASCII spaces, and tab with ideographic and no-break spaces. Each is
  // refused as an extension request, which stays unopened, and as a command-line link, whose call
  // must not throw.
  for (const std::string blank : {"", "   ", "\t\u3000\u00a0"}) {
    auto request = std::make_shared<const LaunchRequestEvent::FromBrowser>(blank);
    db_.events->PublishAsync(request).get();
    EXPECT_FALSE(request->Opened());
    launcher.LaunchAsync({blank}).get();
  }
  EXPECT_THAT(browsers_->launches, IsEmpty());
  EXPECT_THAT(last_resort->opened, IsEmpty());
  EXPECT_THAT(notifier_->notes, IsEmpty());
}

// The source application is asked for only when a rule on its name is
// reached, and then once for the whole call.
TEST_F(UrlLauncherTest, TheSourceApplicationIsAskedForOnlyWhenAnApplicationRuleIsReached) {
  AddRule(9, "first.example", PatternType::Contains, chrome_, work_->Id);
  AddRule(5, "Slack", PatternType::Contains, chrome_, work_->Id, RuleType::App);
  AddRule(1, ".*", PatternType::Regex, firefox_);
  struct Case {
    std::string app;
    std::vector<std::string> urls;
    int asked;
    std::vector<std::string> browsers;
    std::string body;
  };
  // First case: the priority-9 URL rule matches before the App rule is reached, so the desktop is
  // never asked. Second: the later two links reach the App rule, and the name is asked once and
  // reused for both. Third: the App rule fails for Thunderbird, so the catch-all sends the link to
  // Firefox.
  for (const Case& c : {
           Case{"Slack",
                {"https://first.example"},
                0,
                {chrome_->Id()},
                "URL: https://first.example"},
           Case{"Slack",
                {"https://first.example", "https://b.example", "https://c.example"},
                1,
                {chrome_->Id(), chrome_->Id(), chrome_->Id()},
                "\rApp: Slack"},
           Case{"Thunderbird", {"https://b.example"}, 1, {firefox_->Id()}, "\rApp: Thunderbird"},
       }) {
    SCOPED_TRACE(c.app + " " + c.urls.back());
    auto desktop = std::make_shared<CountingDesktop>();
    desktop->app = c.app;
    auto notifier = std::make_shared<RecordingNotifier>();
    auto browsers = std::make_shared<RecordingBrowsers>();
    UrlLauncher launcher(db_.repo, notifier, browsers, desktop, db_.events, log_.logger());
    launcher.LaunchAsync(c.urls).get();
    EXPECT_EQ(desktop->asked, c.asked);
    std::vector<std::string> opened;
    for (const Launch& launch : browsers->launches) opened.push_back(launch.browser->Id());
    EXPECT_EQ(opened, c.browsers);
    ASSERT_FALSE(notifier->notes.empty());
    // Only the end of the last note's body is compared. It ends with the App line once the name
    // was asked, and with the URL line when it never was.
    EXPECT_THAT(notifier->notes.back().second, ::testing::EndsWith(c.body));
  }
}

}  // namespace
}  // namespace quenmarta
