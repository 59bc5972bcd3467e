#include "host/app/mac/main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "application/tasks.h"
#include "host/app/host_fakes.h"

namespace quenmarta {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(MainLoopTest, PumpsTheCallingThreadUntilTheOperationEnds) {
  testing::FakeCocoa cocoa;
  std::atomic<bool> ran_on_main{false};
  const auto main_thread = std::this_thread::get_id();
  // The operation needs the main thread: it only ends once an action it
  // queued there has run, which happens only while Run pumps.
  MainLoop::Run(
      [&] {
        return Tasks::Run([&] {
          std::promise<void> done;
          cocoa.PerformOnMainThread([&] {
            ran_on_main = std::this_thread::get_id() == main_thread;
            done.set_value();
          });
          done.get_future().get();
        });
      },
      &cocoa);
  EXPECT_TRUE(ran_on_main);
  const auto calls = cocoa.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "RunUntil"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "RunUntil gave up"), 0);
}

TEST(MainLoopTest, ReturnsOnlyAfterASlowOperationCompleted) {
  testing::FakeCocoa cocoa;
  std::atomic<bool> finished{false};
  const auto start = Clock::now();
  MainLoop::Run(
      [&] {
        return Tasks::Run([&] {
          std::this_thread::sleep_for(100ms);
          finished = true;
        });
      },
      &cocoa);
  EXPECT_TRUE(finished);
  EXPECT_GE(Clock::now() - start, 100ms);
  const auto calls = cocoa.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "RunUntil gave up"), 0);
}

TEST(MainLoopTest, AFailingOperationStillEndsThePump) {
  testing::FakeCocoa cocoa;
  const auto start = Clock::now();
  EXPECT_NO_THROW(MainLoop::Run(
      [] {
        return Tasks::Run([] {
          std::this_thread::sleep_for(20ms);
          throw std::runtime_error("the browser is gone");
        });
      },
      &cocoa));
  EXPECT_LT(Clock::now() - start, 5s);
  const auto calls = cocoa.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "RunUntil gave up"), 0);
}

TEST(MainLoopTest, AFunctionThatThrowsInsteadOfReturningATaskEndsThePump) {
  testing::FakeCocoa cocoa;
  EXPECT_NO_THROW(MainLoop::Run(
      []() -> std::future<void> { throw std::runtime_error("no task at all"); }, &cocoa));
  const auto calls = cocoa.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "RunUntil gave up"), 0);
}

TEST(MainLoopTest, WithoutADispatcherItWaitsPlainlyForTheOperation) {
  std::atomic<bool> finished{false};
  MainLoop::Run(
      [&] {
        return Tasks::Run([&] {
          std::this_thread::sleep_for(50ms);
          finished = true;
        });
      },
      nullptr);
  EXPECT_TRUE(finished);

  EXPECT_NO_THROW(MainLoop::Run(
      [] { return Tasks::Run([] { throw std::runtime_error("failed"); }); }, nullptr));
}

}  // namespace
}  // namespace quenmarta
