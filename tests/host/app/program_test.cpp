#include "host/app/program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include "application/env.h"
#include "host/app/host_fakes.h"
#include "host/app/mac/mac_os_start.h"
#include "host/app/quenmarta_app.h"
#include "host/app/typed_logger.h"
#include "host/app/ui_hand_over.h"
#include "integration/test_repo.h"

namespace quenmarta {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Where `call` stands in `calls`; calls.size() when it is absent.
std::size_t IndexOf(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

// A process runner that records its calls and starts nothing.
struct RecordingRunner {
  struct Call {
    std::string file;
    std::vector<std::string> args;
    RunOptions options;
  };
  std::vector<Call> calls;
  ProcessRunner Runner() {
    return
        [this](const std::string& file, const std::vector<std::string>& args, RunOptions options) {
          calls.push_back({file, args, options});
          return ProcResult{true, {}, {}};
        };
  }
};

class OsSentUrlsTest : public ::testing::Test {
 protected:
  OsSentUrlsTest() { Env::SetLogger(log_.logger()); }
  ~OsSentUrlsTest() override {
    if (hand_over_.joinable()) hand_over_.join();
    Env::SetLogger(nullptr);
  }

  // The operating system hands `urls` over on the main thread `after` the
  // start.
  void HandOverAfter(std::chrono::milliseconds after, std::vector<std::string> urls) {
    hand_over_ = std::thread([this, after, urls = std::move(urls)] {
      std::this_thread::sleep_for(after);
      cocoa_.PerformOnMainThread([this, urls] {
        cocoa_.Record("hand-over");
        delegate_.OpenUrls(urls);
      });
    });
  }

  testing::CapturedLog log_{"QuenmartaApp"};
  testing::FakeCocoa cocoa_;
  std::shared_ptr<testing::RecordingLauncher> launcher_ =
      std::make_shared<testing::RecordingLauncher>();
  AppDelegate delegate_{launcher_, &cocoa_};
  std::thread hand_over_;
};

TEST_F(OsSentUrlsTest, ALinkHandedOverAfter100MsIsLaunchedBeforeTheLoopStops) {
  launcher_->behaviour = [this](const std::vector<std::string>&) {
    return Tasks::Run([this] {
      std::this_thread::sleep_for(100ms);
      cocoa_.Record("launch finished");
    });
  };
  HandOverAfter(100ms, {"a", "b"});
  const auto start = Clock::now();
  EXPECT_TRUE(MacOsStart::OsSentUrls(delegate_, cocoa_));
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 5s);

  EXPECT_THAT(launcher_->Launches(), ElementsAre(ElementsAre("a", "b")));
  EXPECT_EQ(cocoa_.Delegate(), &delegate_);
  const auto calls = cocoa_.Calls();
  // The loop ran, the hand-over's launch completed, and only then was the
  // loop woken and stopped.
  EXPECT_LT(IndexOf(calls, "Run"), IndexOf(calls, "hand-over"));
  EXPECT_LT(IndexOf(calls, "hand-over"), IndexOf(calls, "launch finished"));
  EXPECT_LT(IndexOf(calls, "launch finished"), IndexOf(calls, "PostEvent(15, at start)"));
  EXPECT_LT(IndexOf(calls, "PostEvent(15, at start)"), IndexOf(calls, "Stop"));
  EXPECT_LT(IndexOf(calls, "Stop"), IndexOf(calls, "Run returned"));
  EXPECT_EQ(IndexOf(calls, "Run gave up"), calls.size());

  const std::string log = log_.Text();
  // The first line; the waits on the pool log beside the main thread.
  EXPECT_EQ(log.find("[debug] OsSentUrls()\n"), 0u);
  EXPECT_THAT(log, HasSubstr("[debug] OsSentUrls(...): Waiting...\n"));
  EXPECT_THAT(log, HasSubstr("[debug] WaitForOpenUrlsRequestAsync(00:00:00.2500000)\n"));
  EXPECT_THAT(log, HasSubstr("[debug] OpenUrls: a, b\n"));
  EXPECT_THAT(log, HasSubstr("[debug] WaitForOpenUrlsCompletedAsync(00:00:05)\n"));
  EXPECT_THAT(log, HasSubstr("[debug] OsSentUrls(...): True\n"));
  EXPECT_LT(log.find("OsSentUrls(...): Waiting..."), log.find("OsSentUrls(...): True"));
}

TEST_F(OsSentUrlsTest, NoLinkWithin250MsMeansFalse) {
  const auto start = Clock::now();
  EXPECT_FALSE(MacOsStart::OsSentUrls(delegate_, cocoa_));
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 5s);
  EXPECT_THAT(launcher_->Launches(), IsEmpty());
  const std::string log = log_.Text();
  EXPECT_THAT(log, HasSubstr("[debug] WaitForOpenUrlsRequestAsync(00:00:00.2500000)\n"));
  EXPECT_THAT(log, Not(HasSubstr("WaitForOpenUrlsCompletedAsync")));
  EXPECT_THAT(log, HasSubstr("[debug] OsSentUrls(...): False\n"));
  const auto calls = cocoa_.Calls();
  EXPECT_LT(IndexOf(calls, "PostEvent(15, at start)"), IndexOf(calls, "Stop"));
  EXPECT_LT(IndexOf(calls, "Stop"), calls.size());
}

TEST_F(OsSentUrlsTest, ALaunchThatFailsStillEndsTheWaitAtOnce) {
  launcher_->behaviour = [](const std::vector<std::string>&) {
    return Tasks::Run([] {
      std::this_thread::sleep_for(20ms);
      throw std::runtime_error("the browser is gone");
    });
  };
  HandOverAfter(100ms, {"https://example.org"});
  const auto start = Clock::now();
  EXPECT_TRUE(MacOsStart::OsSentUrls(delegate_, cocoa_));
  // Well before the 5 s bound: the completion was signalled.
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_THAT(log_.Text(), HasSubstr("[debug] OsSentUrls(...): True\n"));
}

TEST_F(OsSentUrlsTest, AHandOverWhoseLaunchNeverEndsIsGivenUpAfterFiveSeconds) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  launcher_->behaviour = [released](const std::vector<std::string>&) {
    return Tasks::Run([released] { released.wait(); });
  };
  // The hand-over's launch blocks the main thread inside OpenUrls, so the
  // loop cannot stop until it ends; the wait for its completion gives up
  // after 5 s and asks for the stop, which then takes effect.
  HandOverAfter(0ms, {"slow"});
  std::thread releaser([&] {
    std::this_thread::sleep_for(5500ms);
    release.set_value();
  });
  const auto start = Clock::now();
  EXPECT_TRUE(MacOsStart::OsSentUrls(delegate_, cocoa_));
  const auto took = Clock::now() - start;
  releaser.join();
  EXPECT_GE(took, 5s);
  const auto calls = cocoa_.Calls();
  EXPECT_LT(IndexOf(calls, "Stop"), calls.size());
}

TEST(ProgramTest, TheWindowsMallocTunableIsTakenOutAndTheUsersOwnStay) {
  struct Case {
    std::string tunables;
    std::string left;
  };
  for (const Case& c :
       {Case{"glibc.malloc.hugetlb=1", ""},
        Case{"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", "glibc.malloc.arena_max=2"},
        Case{"glibc.malloc.hugetlb=1:glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2"},
        Case{"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"}, Case{"", ""}}) {
    SCOPED_TRACE(c.tunables);
    EXPECT_EQ(WithoutWindowTunable(c.tunables), c.left);
    EXPECT_EQ(WithoutWindowTunable(WithWindowTunable(c.left)), c.left);
  }
}

TEST(ProgramTest, StopRunLoopPostsTheWakeEventAtTheHeadOfTheQueueAndThenStops) {
  testing::FakeCocoa cocoa;
  MacOsStart::StopRunLoop(cocoa);
  EXPECT_THAT(cocoa.Calls(), ElementsAre("PostEvent(15, at start)", "Stop"));
  ASSERT_EQ(cocoa.Events().size(), 1u);
  const WakeEvent event = cocoa.Events().front();
  EXPECT_EQ(event.Type, 15);
  EXPECT_EQ(event, WakeEvent{});
  EXPECT_EQ(event.X, 0);
  EXPECT_EQ(event.Y, 0);
  EXPECT_EQ(event.ModifierFlags, 0u);
  EXPECT_EQ(event.WindowNumber, 0);
  EXPECT_EQ(event.Subtype, 0);
  EXPECT_EQ(event.Data1, 0);
  EXPECT_EQ(event.Data2, 0);
}

TEST(ProgramTest, RelaunchWithUiOpensANewInstanceOfTheBundleInWindowMode) {
  testing::FakeCocoa cocoa;
  RecordingRunner runner;
  MacOsStart::RelaunchWithUi(cocoa, runner.Runner());
  ASSERT_EQ(runner.calls.size(), 1u);
  EXPECT_EQ(runner.calls[0].file, "open");
  EXPECT_THAT(runner.calls[0].args,
              ElementsAre("-na", "/Applications/Quenmarta.app", "--args", "--ui"));
  EXPECT_FALSE(runner.calls[0].options.wait);
}

// Program::Main over a resolver of recording services.
class ProgramMainTest : public ::testing::Test {
 protected:
  ProgramMainTest() {
    resolver_->Bind(std::make_shared<TypedLogger<QuenmartaApp>>(log_.logger()));
    resolver_->Bind<ILaunchesUrls>(launcher_);
    resolver_->Bind<INativeMessageService>(native_);
  }
  // The operating system's start goes through `cocoa`, pumping `pump`.
  void UseCocoa(testing::FakeCocoa& cocoa, IMessagePump* pump = nullptr) {
    mac_start_.emplace(cocoa, pump, runner_.Runner());
    platform_.os_start = &*mac_start_;
  }
  ~ProgramMainTest() override { Env::SetLogger(nullptr); }

  int Main(std::vector<std::string> args) { return Program::Main(args, resolver_, platform_); }

  testing::CapturedLog log_{"QuenmartaApp"};
  std::shared_ptr<testing::FakeResolver> resolver_ = std::make_shared<testing::FakeResolver>();
  std::shared_ptr<testing::RecordingLauncher> launcher_ =
      std::make_shared<testing::RecordingLauncher>();
  std::shared_ptr<testing::RecordingNativeMessageService> native_ =
      std::make_shared<testing::RecordingNativeMessageService>();
  RecordingRunner runner_;
  std::optional<MacOsStart> mac_start_;
  HostPlatform platform_;
};

TEST_F(ProgramMainTest, TheUpdateStepComesFirstInAWindowStartAndMayEndTheProcess) {
  std::vector<std::string> order;
  platform_.update_startup = [&] {
    order.push_back("update");
    return true;
  };
  platform_.hand_over_ui = [&](const std::vector<std::string>&) {
    order.push_back("window");
    return 0;
  };
  EXPECT_EQ(Main({"--ui"}), 0);
  EXPECT_THAT(order, ElementsAre("update"));
  EXPECT_THAT(resolver_->Asked(), IsEmpty());

  platform_.update_startup = [&] {
    order.push_back("update");
    return false;
  };
  EXPECT_EQ(Main({"--ui"}), 0);
  EXPECT_THAT(order, ElementsAre("update", "update", "window"));
}

// Links and the browser extension never wait for an update to be applied.
TEST_F(ProgramMainTest, LinksAndTheExtensionNeverRunTheUpdateStep) {
  int updates = 0;
  platform_.update_startup = [&] {
    ++updates;
    return true;
  };
  EXPECT_EQ(Main({"https://example.org"}), 0);
  EXPECT_THAT(launcher_->Launches(), ElementsAre(ElementsAre("https://example.org")));
  EXPECT_EQ(Main({"chrome-extension://" + std::string(32, 'a') + "/"}), 0);
  EXPECT_EQ(updates, 0);
}

TEST_F(ProgramMainTest, UrlArgumentsAreLaunchedWithoutTheOperatingSystemsLoop) {
  testing::FakeCocoa cocoa;
  UseCocoa(cocoa);
  EXPECT_EQ(Main({"https://a.example", "https://b.example"}), 0);
  EXPECT_THAT(launcher_->Launches(),
              ElementsAre(ElementsAre("https://a.example", "https://b.example")));
  EXPECT_THAT(cocoa.Calls(), IsEmpty());
  EXPECT_THAT(runner_.calls, IsEmpty());
}

TEST_F(ProgramMainTest, WithoutLinksTheOperatingSystemIsWaitedForThenTheWindowIsOpened) {
  testing::FakeCocoa cocoa;
  UseCocoa(cocoa, &cocoa);
  // A process-serial-number argument is no URL.
  EXPECT_EQ(Main({"-psn_0_12345"}), 0);
  EXPECT_THAT(launcher_->Launches(), IsEmpty());
  const auto calls = cocoa.Calls();
  EXPECT_LT(IndexOf(calls, "Initialize"), IndexOf(calls, "SetDelegate"));
  EXPECT_LT(IndexOf(calls, "SetDelegate"), IndexOf(calls, "Run"));
  ASSERT_EQ(runner_.calls.size(), 1u);
  EXPECT_EQ(runner_.calls[0].file, "open");
  EXPECT_THAT(runner_.calls[0].args,
              ElementsAre("-na", "/Applications/Quenmarta.app", "--args", "--ui"));
  EXPECT_THAT(log_.Text(), HasSubstr("[debug] OsSentUrls(...): False\n"));
}

TEST_F(ProgramMainTest, LinksHandedOverByTheOperatingSystemOpenNoWindow) {
  testing::FakeCocoa cocoa;
  UseCocoa(cocoa, &cocoa);
  std::thread hand_over([&] {
    std::this_thread::sleep_for(100ms);
    cocoa.PerformOnMainThread([&] { cocoa.Delegate()->OpenUrls({"https://os.example"}); });
  });
  EXPECT_EQ(Main({"-psn_0_1"}), 0);
  hand_over.join();
  EXPECT_THAT(launcher_->Launches(), ElementsAre(ElementsAre("https://os.example")));
  EXPECT_THAT(runner_.calls, IsEmpty());
}

TEST_F(ProgramMainTest, WindowModeRunsTheWindowAfterTheApplicationWasInitialised) {
  testing::FakeCocoa cocoa;
  UseCocoa(cocoa);
  platform_.run_ui = [&](QuenmartaApp& app) {
    EXPECT_TRUE(app.IsUi);
    cocoa.Record("window");
    return 7;
  };
  EXPECT_EQ(Main({"--ui", "https://example.org"}), 7);
  EXPECT_THAT(cocoa.Calls(), ElementsAre("Initialize", "window"));
  EXPECT_THAT(launcher_->Launches(), IsEmpty());
}

TEST_F(ProgramMainTest, WindowStartsAreHandedOverBeforeAnythingIsResolved) {
  std::vector<std::vector<std::string>> handed_over;
  platform_.hand_over_ui = [&](const std::vector<std::string>& args) {
    handed_over.push_back(args);
    return 127;
  };
  const std::vector<std::vector<std::string>> window = {
      {}, {"--ui"}, {"https://a.example", "--ui", "https://b.example"}};
  for (const auto& args : window) EXPECT_EQ(Main(args), 127);
  EXPECT_EQ(handed_over, window);
  EXPECT_THAT(resolver_->Asked(), IsEmpty());
  EXPECT_THAT(launcher_->Launches(), IsEmpty());

  EXPECT_EQ(Main({"https://a.example"}), 0);
  EXPECT_EQ(Main({"-psn_0_1"}), 0);
  EXPECT_EQ(handed_over.size(), window.size());
  EXPECT_THAT(launcher_->Launches(), ElementsAre(ElementsAre("https://a.example")));
}

TEST_F(ProgramMainTest, WindowModeWithoutAWindowInTheBuildSaysSoAndFails) {
  ::testing::internal::CaptureStderr();
  const int code = Main({});
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(code, 0);
  EXPECT_THAT(errors, HasSubstr("window"));
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
  EXPECT_THAT(launcher_->Launches(), IsEmpty());
}

TEST_F(ProgramMainTest, OnLinuxArgumentsThatAllBeginWithADashDoNothing) {
  EXPECT_EQ(Main({"-psn_0_12345", "--verbose"}), 0);
  EXPECT_THAT(launcher_->Launches(), IsEmpty());
  EXPECT_EQ(native_->runs, 0);
  EXPECT_THAT(runner_.calls, IsEmpty());
}

}  // namespace
}  // namespace quenmarta
