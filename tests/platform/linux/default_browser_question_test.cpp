// The first start's default-browser request on Linux: the synchronisation
// over a real database, with the real default-browser service behind the
// question, on a desktop whose xdg tools are stand-ins.

#include "application/default_browser_question.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "application/env.h"
#include "application/settings.h"
#include "application/system_sync.h"
#include "application/tasks.h"
#include "infrastructure/data/sqlite_repo.h"
#include "infrastructure/xdg/previous_default_browser.h"
#include "linux_test_support.h"
#include "stub_xdg_desktop.h"

namespace quenmarta {
namespace {

using namespace std::chrono_literals;
using linux_testing::CapturedLog;
using linux_testing::StubXdgDesktop;

// Browser discovery that finds no browsers and lists no profiles, both at once, so the
// synchronisation has nothing to do but the default-browser request.
class NoBrowsers final : public IFindsBrowsers {
 public:
  // Already completed, so the synchronisation never waits on discovery.
  std::future<BrowserMap> FindBrowsersAsync() override { return Tasks::FromResult(BrowserMap{}); }
  std::vector<ProfilePtr> GetProfiles(BrowserType) override { return {}; }
};

// A native messaging service whose install and run are already complete, so neither step keeps the
// synchronisation from finishing.
class NoNativeHost final : public INativeMessageService {
 public:
  std::future<void> InstallAsync(BrowserType) override { return Tasks::Completed(); }
  std::future<void> RunAsync() override { return Tasks::Completed(); }
};

// Polls every 5 ms for up to 20 s and checks once more after the deadline, so a condition that
// turns true at the very end still counts. Returns false only when no check succeeded. For
// example, a registration that lands after 30 ms is seen on about the seventh poll.
template <typename F>
bool Eventually(F condition) {
  for (auto until = std::chrono::steady_clock::now() + 20s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms)) {
    if (condition()) return true;
  }
  return condition();
}

// One window start: the synchronisation's request over the database in
// `data`, whose answer is whatever the question gets.
struct Start {
  // The database lives in the desktop's data folder, so a second Start on the same desktop reopens
  // the same file and sees what the first one stored. Ready().get() blocks until the repository
  // has initialised, before the setting and the synchronisation are built on it.
  explicit Start(const StubXdgDesktop& desktop)
      : repo(std::make_shared<SqliteRepo>(events, repo_log.logger())) {
    repo->Init(desktop.DataFolder() + "/app.db");
    repo->Ready().get();
    // The real service runs the real Proc::Run, but against the desktop's folders, so its xdg
    // calls land in the desktop's record.
    auto service = std::make_shared<LinuxDefaultBrowserService>(log.logger(), desktop.Folders(),
                                                                "/opt/Quenmarta/quenmarta",
                                                                &Proc::Run, desktop.DataFolder());
    last_asked = std::make_shared<settings::LastAskedToBeDefaultBrowser>(
        std::make_shared<SystemTime>(), std::string(settings::LastAskedToBeDefaultBrowser::kKey),
        settings::LastAskedToBeDefaultBrowser::kDefault, repo, events);
    // The real service reaches the synchronisation only through ConfirmedDefaultBrowserService,
    // which puts `question` in front of the registration.
    sync = std::make_shared<SystemSyncService>(
        std::make_shared<ConfirmedDefaultBrowserService>(service, question),
        std::make_shared<NoBrowsers>(), std::make_shared<NoNativeHost>(), last_asked, repo);
  }

  CapturedLog log{"LinuxDefaultBrowserService"};
  CapturedLog repo_log{"SqliteRepo"};
  std::shared_ptr<EventService> events = std::make_shared<EventService>();
  // Members are built in declaration order. events and repo_log are declared above repo because
  // repo's initializer uses them.
  std::shared_ptr<SqliteRepo> repo;
  // Built by its member initializer before the constructor body runs, so the test and the
  // confirmed service share this one question object.
  std::shared_ptr<DefaultBrowserQuestion> question = std::make_shared<DefaultBrowserQuestion>();
  std::shared_ptr<settings::LastAskedToBeDefaultBrowser> last_asked;
  std::shared_ptr<SystemSyncService> sync;
};

// Matches only the exact command that makes quenmarta.desktop the default web browser. A "get"
// call, or a set for another entry, does not count as a registration.
bool Registered(const std::vector<std::string>& calls) {
  return std::find(calls.begin(), calls.end(),
                   "xdg-settings set default-web-browser quenmarta.desktop") != calls.end();
}

TEST(DefaultBrowserQuestionTest, TheFirstStartAsksOnceAndOnlyYesRegisters) {
  struct Case {
    std::string name;
    std::optional<bool> answer;  // none: the window closed unanswered
    bool registers;
  };
  const std::vector<Case> cases = {
      {"yes", true, true},
      {"no", false, false},
      {"no answer", std::nullopt, false},
  };
  // Each case gets a fresh desktop, so its database, recorded calls and remembered browser never
  // carry over to the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubXdgDesktop desktop;
    desktop.AddBrowser("firefox-esr.desktop", "x-scheme-handler/https;");
    desktop.SetListedDefault("firefox-esr.desktop");
    {
      // The first start is scoped so that its database and services are gone before the second
      // start opens the same file.
      Start first(desktop);
      int changes = 0;
      // Counts the question's notifications: one when it opens and one when it is answered. watch
      // keeps the subscription for the whole block.
      Subscriber watch = first.question->Watch([&changes] { ++changes; });
      first.sync->AskToBeDefaultBrowser();
      // Asked, and stored as asked, but nothing registered before the answer.
      EXPECT_TRUE(first.question->IsOpen());
      EXPECT_EQ(changes, 1);
      EXPECT_TRUE(first.last_asked->IsSet());
      EXPECT_FALSE(Registered(desktop.Calls()));
      // The synchronisation does not wait for the answer.
      auto synced = first.sync->SyncWithSystem();
      ASSERT_EQ(synced.wait_for(20s), std::future_status::ready);
      synced.get();
      // With no answer, the question stays open until `first` is destroyed, and nothing is
      // registered.
      if (c.answer) {
        EXPECT_TRUE(first.question->Answer(*c.answer));
        EXPECT_FALSE(first.question->IsOpen());
        EXPECT_EQ(changes, 2);
        // A second answer finds no open question.
        EXPECT_FALSE(first.question->Answer(true));
      }
      if (c.registers) {
        // The registration after yes runs asynchronously, so the test polls for the set call and
        // for firefox-esr being kept as the previous default.
        ASSERT_TRUE(Eventually([&] { return Registered(desktop.Calls()); }));
        ASSERT_TRUE(Eventually([&] {
          return ReadPreviousDefaultBrowser(desktop.DataFolder()) == "firefox-esr.desktop";
        }));
      } else {
        // Waits until the tasks have drained, so the absence of a registration reflects the
        // outcome and not an unfinished task.
        ASSERT_TRUE(Tasks::WaitForIdle(20s));
        EXPECT_FALSE(Registered(desktop.Calls()));
        EXPECT_EQ(ReadPreviousDefaultBrowser(desktop.DataFolder()), std::nullopt);
      }
    }
    // The next start on the same database asks nothing, whatever the answer.
    desktop.ForgetCalls();
    Start second(desktop);
    // The asked flag stored by the first start is read back from the database, so no question
    // opens and no tool runs.
    second.sync->AskToBeDefaultBrowser();
    EXPECT_FALSE(second.question->IsOpen());
    ASSERT_TRUE(Tasks::WaitForIdle(20s));
    EXPECT_TRUE(desktop.Calls().empty()) << ::testing::PrintToString(desktop.Calls());
  }
}

// quenmarta.desktop is installed and listed as the default. The request still stores the asked
// flag, but opens no question and registers nothing.
TEST(DefaultBrowserQuestionTest, AlreadyTheDefaultAsksNothing) {
  StubXdgDesktop desktop;
  desktop.root().Write("data/applications/quenmarta.desktop",
                       "[Desktop Entry]\nType=Application\nName=Quenmarta\nExec=quenmarta %u\n");
  desktop.SetListedDefault("quenmarta.desktop");
  Start start(desktop);
  start.sync->AskToBeDefaultBrowser();
  EXPECT_TRUE(start.last_asked->IsSet());
  EXPECT_FALSE(start.question->IsOpen());
  ASSERT_TRUE(Tasks::WaitForIdle(20s));
  EXPECT_FALSE(Registered(desktop.Calls()));
}

// A registration that fails with an error rather than false.
class BrokenRegistration final : public ISetsDefaultBrowser {
 public:
  // Fails with an exception rather than returning false, so the test can check that the
  // exception's own message reaches the log.
  std::future<bool> SetAsDefault() override {
    return Tasks::FromException<bool>(
        std::make_exception_ptr(std::runtime_error("the applications folder is read-only")));
  }
  std::future<void> ToggleDefault() override { return Tasks::Completed(); }
  std::future<bool> IsDefaultAsync() override { return Tasks::FromResult(false); }
};

// SetAsDefault on the confirmed service returns true at once, before the answer. The broken
// registration runs only after yes, and its failure is logged through Env's global logger, not
// thrown to the caller.
TEST(DefaultBrowserQuestionTest, ARegistrationThatFailsAfterYesIsLogged) {
  CapturedLog log{"Quenmarta"};
  const auto previous = Env::Logger();
  // The global logger is swapped for a captured one. It is restored before any ASSERT can return
  // early, so a failing test does not leave the capture installed.
  Env::SetLogger(log.logger());
  auto question = std::make_shared<DefaultBrowserQuestion>();
  ConfirmedDefaultBrowserService service(std::make_shared<BrokenRegistration>(), question);
  EXPECT_TRUE(service.SetAsDefault().get());
  EXPECT_TRUE(question->Answer(true));
  const bool logged = Eventually([&] { return !log.LinesAt("error").empty(); });
  Env::SetLogger(previous);
  ASSERT_TRUE(logged);
  EXPECT_EQ(
      log.LinesAt("error"),
      std::vector<std::string>{"[error] Registering Quenmarta as the default browser failed"});
  // Besides the summary error line, the exception's message appears as a line of its own.
  const auto lines = log.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "the applications folder is read-only"),
            lines.end())
      << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace quenmarta
