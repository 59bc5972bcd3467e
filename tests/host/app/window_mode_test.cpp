// The host's window mode over a recording UI toolkit: the set-up of the UI
// application, the background start-up task with a real repository and a
// real updater, the "started" callback and the macOS activations.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "application/env.h"
#include "application/settings.h"
#include "application/tasks.h"
#include "host/app/host_fakes.h"
#include "host/app/quenmarta_app.h"
#include "host/app/typed_logger.h"
#include "host/update/auto_updater.h"
#include "integration/test_repo.h"

namespace quenmarta {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A desktop lifetime whose loop is a function of the test.
class FakeLifetime final : public IClassicDesktopLifetime {
 public:
  std::function<int(const std::vector<std::string>&)> loop;
  IActivatableLifetime* activatable = nullptr;

  int Start(const std::vector<std::string>& args) override {
    started_with.push_back(args);
    return loop ? loop(args) : 0;
  }
  IActivatableLifetime* TryGetActivatableLifetime() override { return activatable; }

  std::vector<std::vector<std::string>> started_with;
};

// Records how the host set the UI application up.
class RecordingToolkit final : public IUiToolkit {
 public:
  void SetupWithClassicDesktopLifetime(const UiAppBuilder& given_builder,
                                       const std::vector<std::string>& given_args,
                                       const LifetimeCreated& created) override {
    ++setups;
    builder = given_builder;
    args = given_args;
    thread = std::this_thread::get_id();
    created(lifetime);
  }

  int setups = 0;
  UiAppBuilder builder;
  std::vector<std::string> args;
  std::thread::id thread;
  std::shared_ptr<FakeLifetime> lifetime = std::make_shared<FakeLifetime>();
};

// AppKit's events of the running application, raised by the test.
class FakeMacEvents final : public IMacApplicationEvents {
 public:
  class Subscription final : public IActivationSubscription {
   public:
    explicit Subscription(int& count) : count_(count) { ++count_; }
    ~Subscription() override { --count_; }

   private:
    int& count_;
  };

  std::unique_ptr<IActivationSubscription> SubscribeOpenUrls(OpenUrlsHandler handler) override {
    open_urls = std::move(handler);
    return std::make_unique<Subscription>(open_urls_subscriptions);
  }
  std::unique_ptr<IActivationSubscription> SubscribeReopen(ReopenHandler handler) override {
    reopen = std::move(handler);
    return std::make_unique<Subscription>(reopen_subscriptions);
  }

  OpenUrlsHandler open_urls;
  ReopenHandler reopen;
  int open_urls_subscriptions = 0;
  int reopen_subscriptions = 0;
};

// An activatable lifetime that is not the macOS one.
class OtherActivatableLifetime final : public IActivatableLifetime {
 public:
  std::unique_ptr<IActivationSubscription> SubscribeActivated(Handler) override {
    ++subscriptions;
    return nullptr;
  }
  int subscriptions = 0;
};

// The updater's wait, as the test sees it: each wait is recorded and ends
// only when the loop is asked to stop (or after a safety limit).
class ObservedWait {
 public:
  bool Wait(std::chrono::milliseconds, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ++waits_;
    changed_.notify_all();
    changed_.wait_for(lock, stop, 20s, [] { return false; });
    stopped_ = stop.stop_requested();
    changed_.notify_all();
    return !stopped_;
  }
  bool WaitUntilWaiting(std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [this] { return waits_ > 0; });
  }
  bool WaitUntilStopped(std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [this] { return stopped_; });
  }
  int Waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int waits_ = 0;
  bool stopped_ = false;
};

class WindowModeTest : public ::testing::Test {
 protected:
  WindowModeTest() {
    resolver_->Bind(std::make_shared<TypedLogger<QuenmartaApp>>(log_.logger()));
    resolver_->Bind<ILaunchesUrls>(launcher_);
    resolver_->Bind<IRepo>(ready_.repo);
    AutoUpdaterOptions options;
    options.WaitFor = [this](std::chrono::milliseconds period, std::stop_token stop) {
      return wait_.Wait(period, std::move(stop));
    };
    ReleaseFeedOptions feed;
    // Nothing listens there: each check fails at once and is logged.
    feed.FeedAddress = "http://127.0.0.1:9/releases/linux-x64";
    feed.VersionText = "1.0.0";
    resolver_->Bind(std::make_shared<AutoUpdater>(ready_.events, notifier_, updater_log_.logger(),
                                                  std::make_shared<ReleaseFeedChecker>(feed),
                                                  std::move(options)));
    StoreAutoUpdate(false);
  }
  ~WindowModeTest() override {
    // RunUi's start-up task is not awaited by anyone: it must be over before
    // the fakes it reaches are destroyed.
    Tasks::WaitForIdle(std::chrono::seconds(10));
    Env::SetLogger(nullptr);
  }

  void StoreAutoUpdate(bool enabled) {
    auto config = std::make_shared<settings::AutoUpdateConfig>(
        std::string(settings::AutoUpdateConfig::kKey), settings::AutoUpdateConfig::kDefault,
        ready_.repo, ready_.events);
    config->Set(enabled);
    resolver_->Bind(config);
  }

  bool Asked(std::type_index type) const {
    const auto& asked = resolver_->Asked();
    return std::find(asked.begin(), asked.end(), type) != asked.end();
  }

  // A notifier nobody reads: the updater's checks fail before they notify.
  class SilentNotifier final : public INotifies {
   public:
    void Notify(std::string, std::string) override {}
  };

  testing::CapturedLog log_{"QuenmartaApp"};
  testing::CapturedLog updater_log_{"AutoUpdater"};
  testing::ReadyRepo ready_;
  std::shared_ptr<testing::FakeResolver> resolver_ = std::make_shared<testing::FakeResolver>();
  std::shared_ptr<testing::RecordingLauncher> launcher_ =
      std::make_shared<testing::RecordingLauncher>();
  std::shared_ptr<SilentNotifier> notifier_ = std::make_shared<SilentNotifier>();
  ObservedWait wait_;
  RecordingToolkit toolkit_;
};

TEST_F(WindowModeTest, InitSetsTheUiApplicationUpOnTheCallingThreadAndRunUiRunsItsLoop) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--ui", "https://a.example"}}) {
    SCOPED_TRACE(args.size());
    RecordingToolkit toolkit;
    toolkit.lifetime->loop = [](const std::vector<std::string>&) { return 3; };
    QuenmartaApp app(resolver_, &toolkit);
    int before_ui = 0;
    app.Init(args, [&] {
      EXPECT_EQ(toolkit.setups, 0) << "before_ui comes first";
      ++before_ui;
    });
    EXPECT_TRUE(app.IsUi);
    EXPECT_EQ(before_ui, 1);
    ASSERT_EQ(toolkit.setups, 1);
    EXPECT_EQ(toolkit.thread, std::this_thread::get_id());
    EXPECT_EQ(toolkit.args, args);
    EXPECT_EQ(toolkit.builder.Resolver, resolver_);
    EXPECT_TRUE(toolkit.builder.UsePlatformDetect);
    EXPECT_EQ(toolkit.builder.FontFamily, "Inter");
    EXPECT_EQ(toolkit.builder.ToolkitLogLevel, spdlog::level::warn);
    EXPECT_TRUE(toolkit.lifetime->started_with.empty()) << "the loop runs in RunUi";

    EXPECT_EQ(app.RunUi(), 3);
    EXPECT_THAT(toolkit.lifetime->started_with, ElementsAre(args));
    EXPECT_THAT(launcher_->Launches(), IsEmpty());
    EXPECT_TRUE(Tasks::WaitForIdle(std::chrono::seconds(10)));
  }
}

TEST_F(WindowModeTest, WithoutAToolkitRunUiSaysSoAndFails) {
  QuenmartaApp app(resolver_);
  app.Init({"--ui"}, nullptr);
  EXPECT_EQ(app.RunUi(), 2);
  EXPECT_THAT(log_.Text(), HasSubstr("[error] The settings window is not part of this program"));
}

TEST_F(WindowModeTest, TheUpdaterRunsWhileTheWindowIsOpenAndStopsWhenItCloses) {
  StoreAutoUpdate(true);
  std::chrono::steady_clock::time_point closed;
  toolkit_.lifetime->loop = [&](const std::vector<std::string>&) {
    // The window stays open until the loop's first check is over.
    EXPECT_TRUE(wait_.WaitUntilWaiting(10s));
    closed = std::chrono::steady_clock::now();
    return 0;
  };
  QuenmartaApp app(resolver_, &toolkit_);
  app.Init({"--ui"}, nullptr);
  EXPECT_EQ(app.RunUi(), 0);
  ASSERT_TRUE(wait_.WaitUntilStopped(1s)) << "the 30-minute wait outlived the window";
  EXPECT_LT(std::chrono::steady_clock::now() - closed, 1s);
  EXPECT_EQ(wait_.Waits(), 1);
  EXPECT_THAT(updater_log_.Text(), HasSubstr("[info] Checking for updates..."));
  ASSERT_EQ(app.StartupTask().wait_for(5s), std::future_status::ready);
  app.StartupTask().get();
}

TEST_F(WindowModeTest, WithAutomaticUpdatesOffNoUpdaterIsMade) {
  StoreAutoUpdate(false);
  QuenmartaApp app(resolver_, &toolkit_);
  app.Init({"--ui"}, nullptr);
  EXPECT_EQ(app.RunUi(), 0);
  ASSERT_EQ(app.StartupTask().wait_for(5s), std::future_status::ready);
  app.StartupTask().get();
  EXPECT_TRUE(Asked(typeid(settings::AutoUpdateConfig)));
  EXPECT_FALSE(Asked(typeid(AutoUpdater)));
  EXPECT_EQ(wait_.Waits(), 0);
}

TEST_F(WindowModeTest, AnUnreadableStoredSettingCountsAsItsDefaultAndTheUpdaterStarts) {
  ready_.repo->Update(Config{"IsAutoUpdateEnabled", "perhaps", "bool"});
  // A setting as a new process has it: never set, so only the stored row
  // decides (the fixture's own was set to false in this process).
  resolver_->Bind(std::make_shared<settings::AutoUpdateConfig>(
      std::string(settings::AutoUpdateConfig::kKey), settings::AutoUpdateConfig::kDefault,
      ready_.repo, ready_.events));
  toolkit_.lifetime->loop = [&](const std::vector<std::string>&) {
    EXPECT_TRUE(wait_.WaitUntilWaiting(10s));
    return 0;
  };
  QuenmartaApp app(resolver_, &toolkit_);
  app.Init({"--ui"}, nullptr);
  EXPECT_EQ(app.RunUi(), 0);
  ASSERT_EQ(app.StartupTask().wait_for(5s), std::future_status::ready);
  EXPECT_NO_THROW(app.StartupTask().get());
  EXPECT_TRUE(Asked(typeid(AutoUpdater)));
  EXPECT_THAT(updater_log_.Text(), HasSubstr("[info] Checking for updates..."));
  EXPECT_THAT(log_.Text(), HasSubstr("[warning] The stored setting 'IsAutoUpdateEnabled' holds "
                                     "'perhaps' of type 'bool', which cannot be read ("));
  EXPECT_THAT(log_.Text(), HasSubstr("): it counts as its default, True"));
  EXPECT_THAT(log_.Text(), Not(HasSubstr("start-up task failed")));
}

TEST_F(WindowModeTest, TheStartedCallbackSubscribesToTheMacActivationsAlone) {
  auto events = std::make_shared<FakeMacEvents>();
  MacActivatableLifetime mac(events);
  OtherActivatableLifetime other;
  struct Case {
    const char* name;
    IActivatableLifetime* feature;
    int mac_subscriptions;
  };
  for (const Case& c : {Case{"none (Linux)", nullptr, 0}, Case{"another kind", &other, 0},
                        Case{"macOS", &mac, 1}}) {
    SCOPED_TRACE(c.name);
    RecordingToolkit toolkit;
    toolkit.lifetime->activatable = c.feature;
    {
      QuenmartaApp app(resolver_, &toolkit);
      app.Init({"--ui"}, nullptr);
      toolkit.builder.Started();
      EXPECT_EQ(events->open_urls_subscriptions, c.mac_subscriptions);
      EXPECT_EQ(events->reopen_subscriptions, c.mac_subscriptions);
    }
    // The host's end ends the subscription.
    EXPECT_EQ(events->open_urls_subscriptions, 0);
  }
  EXPECT_EQ(other.subscriptions, 0);
  EXPECT_THAT(log_.Text(), HasSubstr("[debug] HandleStarted()\n"));
}

TEST_F(WindowModeTest, LinksOpenedWhileTheWindowRunsAreLaunchedOneByOne) {
  auto events = std::make_shared<FakeMacEvents>();
  MacActivatableLifetime mac(events);
  toolkit_.lifetime->activatable = &mac;
  QuenmartaApp app(resolver_, &toolkit_);
  app.Init({"--ui"}, nullptr);
  toolkit_.builder.Started();
  ASSERT_TRUE(events->open_urls);

  events->open_urls({"https://a.example/x", "quenmarta://https://b.example"});
  events->reopen();
  EXPECT_THAT(launcher_->Launches(), ElementsAre(ElementsAre("https://a.example/x"),
                                                 ElementsAre("quenmarta://https://b.example")));
  const std::string log = log_.Text();
  EXPECT_THAT(log, HasSubstr("[debug] Activated with URL: https://a.example/x\n"));
  EXPECT_THAT(log, HasSubstr("[debug] Activated with URL: quenmarta://https://b.example\n"));
}

TEST_F(WindowModeTest, OnlyOpenUriActivationsLaunch) {
  QuenmartaApp app(resolver_, &toolkit_);
  app.Init({"--ui"}, nullptr);
  for (ActivationKind kind : {ActivationKind::File, ActivationKind::Reopen}) {
    app.HandleActivatedAsync({kind, "https://ignored.example"}).get();
  }
  EXPECT_THAT(launcher_->Launches(), IsEmpty());
  EXPECT_THAT(log_.Text(), Not(HasSubstr("Activated")));
  app.HandleActivatedAsync({ActivationKind::OpenUri, "https://c.example"}).get();
  EXPECT_THAT(launcher_->Launches(), ElementsAre(ElementsAre("https://c.example")));
}

TEST_F(WindowModeTest, AStartedCallbackAfterTheHostIsGoneDoesNothing) {
  std::function<void()> started;
  {
    QuenmartaApp app(resolver_, &toolkit_);
    app.Init({"--ui"}, nullptr);
    started = toolkit_.builder.Started;
  }
  const std::string before = log_.Text();
  started();
  EXPECT_EQ(log_.Text(), before);
}

}  // namespace
}  // namespace quenmarta
