/*
 * Tests helpers and the delegate of the macOS host. It covers FormatTimeSpan's clock-style text,
 * SingleSignal's single pending release, and AppDelegate, which hands links to a launcher, raises
 * a request signal and a completion signal, and logs through the process logger. The fixture
 * installs a captured logger for each test and clears it afterwards. It drives the delegate with a
 * fake Cocoa application and a recording launcher.
 */
#include "host/app/mac/app_delegate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "application/env.h"
#include "host/app/host_fakes.h"
#include "integration/test_repo.h"

namespace quenmarta {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(FormatTimeSpanTest, WritesHoursMinutesSecondsAndSevenDecimalsWhenThereAreAny) {
  struct Case {
    std::chrono::nanoseconds span;
    const char* text;
  };
  // Spans are cut to whole 100 ns ticks, and the seven-digit fraction appears only when a tick
  // remains, so 50 ns prints as zero and 1 ms as ".0010000".
  const Case cases[] = {
      {0ns, "00:00:00"},
      {250ms, "00:00:00.2500000"},
      {5s, "00:00:05"},
      {1ms, "00:00:00.0010000"},
      {100ns, "00:00:00.0000001"},
      {50ns, "00:00:00"},  // below one tick of 100 ns
      {59s, "00:00:59"},
      {1min + 1500ms, "00:01:01.5000000"},
      {std::chrono::hours(1) + 2min + 3s + 789ms, "01:02:03.7890000"},
      {std::chrono::hours(10), "10:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatTimeSpan(c.span), c.text) << c.span.count() << " ns";
}

TEST(SingleSignalTest, HoldsAtMostOnePendingRelease) {
  SingleSignal signal;
  signal.Release();
  signal.Release();  // dropped: one is already pending
  EXPECT_TRUE(signal.WaitFor(0ms));
  // The second release was not kept, so once the first wait takes the pending release a further
  // wait times out.
  EXPECT_FALSE(signal.WaitFor(50ms));
}

TEST(SingleSignalTest, AWaitEndsWhenAReleaseArrivesOrTheTimeoutPasses) {
  SingleSignal signal;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(signal.WaitFor(100ms));
  // A wait with nothing pending lasts at least its full timeout.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);

  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    signal.Release();
  });
  // The release from the other thread ends the wait well before its five-second limit.
  EXPECT_TRUE(signal.WaitFor(5s));
  releaser.join();
}

class AppDelegateTest : public ::testing::Test {
 protected:
  // The logger is set for each test and reset in the destructor, so the process logger does not
  // keep pointing at this test's capture.
  AppDelegateTest() { Env::SetLogger(log_.logger()); }
  ~AppDelegateTest() override { Env::SetLogger(nullptr); }

  testing::CapturedLog log_{"QuenmartaApp"};
  testing::FakeCocoa cocoa_;
  std::shared_ptr<testing::RecordingLauncher> launcher_ =
      std::make_shared<testing::RecordingLauncher>();
  // Declared after launcher_ and cocoa_, so both are initialized when the delegate is built from
  // them.
  AppDelegate delegate_{launcher_, &cocoa_};
};

TEST_F(AppDelegateTest, OpenUrlsLaunchesAllLinksAtOnceAndSignalsRequestAndCompletion) {
  std::atomic<bool> launch_finished{false};
  // The 50 ms sleep makes the launch slow enough that an OpenUrls that did not wait on the future
  // would leave launch_finished false.
  launcher_->behaviour = [&](const std::vector<std::string>&) {
    return Tasks::Run([&] {
      std::this_thread::sleep_for(50ms);
      launch_finished = true;
    });
  };
  delegate_.OpenUrls({"a", "b"});
  // OpenUrls returns only after the launch.
  EXPECT_TRUE(launch_finished);
  EXPECT_THAT(launcher_->Launches(), ElementsAre(ElementsAre("a", "b")));
  EXPECT_TRUE(delegate_.WaitForOpenUrlsRequest(0ms));
  EXPECT_TRUE(delegate_.WaitForOpenUrlsCompleted(0ms));
  EXPECT_THAT(log_.Text(), HasSubstr("[debug] OpenUrls: a, b\n"));
}

TEST_F(AppDelegateTest, AFailedLaunchStillCountsAsCompleted) {
  // First the launcher throws before returning any future, then the future itself carries an
  // exception. In both cases OpenUrls must not throw, and the completion signal is still raised.
  launcher_->behaviour = [](const std::vector<std::string>&) -> std::future<void> {
    throw std::runtime_error("cannot launch");
  };
  EXPECT_NO_THROW(delegate_.OpenUrls({"x"}));
  EXPECT_TRUE(delegate_.WaitForOpenUrlsCompleted(0ms));

  launcher_->behaviour = [](const std::vector<std::string>&) {
    return Tasks::Run([] { throw std::runtime_error("the browser is gone"); });
  };
  EXPECT_NO_THROW(delegate_.OpenUrls({"y"}));
  EXPECT_TRUE(delegate_.WaitForOpenUrlsCompleted(0ms));
}

TEST_F(AppDelegateTest, ASecondHandOverBeforeTheWaitLeavesOneSignal) {
  delegate_.OpenUrls({"first"});
  delegate_.OpenUrls({"second"});
  // Both hand-overs are launched, but each signal holds at most one pending release, so a second
  // wait on either times out.
  EXPECT_EQ(launcher_->Launches().size(), 2u);
  EXPECT_TRUE(delegate_.WaitForOpenUrlsRequest(0ms));
  EXPECT_FALSE(delegate_.WaitForOpenUrlsRequest(50ms));
  EXPECT_TRUE(delegate_.WaitForOpenUrlsCompleted(0ms));
  EXPECT_FALSE(delegate_.WaitForOpenUrlsCompleted(50ms));
}

TEST_F(AppDelegateTest, WaitsLogTheirTimeoutAndReportWhetherTheSignalCame) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(delegate_.WaitForOpenUrlsRequest(250ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  EXPECT_FALSE(delegate_.WaitForOpenUrlsCompleted(10ms));
  delegate_.DidFinishLaunching();
  const std::string log = log_.Text();
  // Timeouts appear in the log in FormatTimeSpan's form.
  EXPECT_THAT(log, HasSubstr("[debug] WaitForOpenUrlsRequestAsync(00:00:00.2500000)\n"));
  EXPECT_THAT(log, HasSubstr("[debug] WaitForOpenUrlsCompletedAsync(00:00:00.0100000)\n"));
  EXPECT_THAT(log, HasSubstr("[debug] DidFinishLaunching()\n"));
}

TEST_F(AppDelegateTest, NothingIsLoggedWithoutAProcessLogger) {
  // With the logger cleared inside the test the delegate still works: the launch happens, but
  // nothing reaches the capture.
  Env::SetLogger(nullptr);
  delegate_.DidFinishLaunching();
  delegate_.OpenUrls({"z"});
  EXPECT_THAT(log_.Text(), Not(HasSubstr("DidFinishLaunching")));
  EXPECT_EQ(launcher_->Launches().size(), 1u);
}

}  // namespace
}  // namespace quenmarta
