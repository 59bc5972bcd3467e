/*
 * Checks the Tasks helpers: Long::RunAsync for blocking work on other threads, WhenAll for joining
 * futures, ContinueWith for follow-up work, the ready-made futures, RunHereOrOnPool and
 * WaitForIdle. Waits go through the sync helpers, so a future that never completes fails its check
 * after kPatience instead of hanging the run. Several tests hold work back with a promise and
 * release it later. This lets them check both that a result is not ready too early and that it
 * does arrive afterwards.
 */
#include "application/tasks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "application/sync_helpers.h"

namespace quenmarta {
namespace {

using test_support::CompletesInTime;
using test_support::IsReadyNow;
using test_support::kPatience;
using test_support::Rendezvous;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Builds an already failed void future carrying a runtime_error with the given message, for
// ContinueWith to observe.
std::future<void> FailedWith(const std::string& message) {
  return Tasks::FromException(std::make_exception_ptr(std::runtime_error(message)));
}

// Tasks::Long::RunAsync

TEST(LongRunAsyncTest, RunsOnAnotherThreadAndReturnsAtOnce) {
  std::promise<void> release;
  auto released = release.get_future();
  // Were the function run on the caller's thread, it would wait in vain and
  // report that it was never released.
  auto ran = Tasks::Long::RunAsync([&] {
    const bool was_released = released.wait_for(kPatience) == std::future_status::ready;
    return std::make_pair(was_released, std::this_thread::get_id());
  });
  // Not being ready yet shows that RunAsync returned before the function finished, since the
  // function is still waiting on release.
  EXPECT_FALSE(IsReadyNow(ran));
  release.set_value();
  ASSERT_TRUE(CompletesInTime(ran));
  const auto [was_released, thread] = ran.get();
  EXPECT_TRUE(was_released);
  EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(LongRunAsyncTest, DeliversTheResultOrTheException) {
  auto value = Tasks::Long::RunAsync([] { return std::string("done"); });
  ASSERT_TRUE(CompletesInTime(value));
  EXPECT_EQ(value.get(), "done");

  auto nothing = Tasks::Long::RunAsync([] {});
  ASSERT_TRUE(CompletesInTime(nothing));
  EXPECT_NO_THROW(nothing.get());

  auto failed = Tasks::Long::RunAsync([]() -> int { throw std::runtime_error("process failed"); });
  ASSERT_TRUE(CompletesInTime(failed));
  EXPECT_THAT([&] { failed.get(); }, ThrowsMessage<std::runtime_error>(StrEq("process failed")));

  // An exception whose type does not derive from std::exception must also reach get() unchanged.
  auto odd = Tasks::Long::RunAsync([] { throw 3; });
  ASSERT_TRUE(CompletesInTime(odd));
  EXPECT_THROW(odd.get(), int);
}

TEST(LongRunAsyncTest, BlockingWorkItemsRunSideBySide) {
  // Each item blocks until all of them have started, so they can only all
  // succeed when the pool runs them at the same time.
  constexpr int kItems = 8;
  Rendezvous all_started(kItems);
  std::vector<std::future<bool>> items;
  for (int i = 0; i < kItems; ++i) {
    // Each item returns whether all eight arrived within kPatience. If fewer than eight threads
    // ran them at once, the items holding threads would time out and return false.
    items.push_back(Tasks::Long::RunAsync([&] { return all_started.ArriveAndWait(); }));
  }
  for (auto& item : items) {
    ASSERT_TRUE(CompletesInTime(item));
    EXPECT_TRUE(item.get());
  }
}

TEST(LongRunAsyncTest, AcceptsMoveOnlyFunctions) {
  auto owned = std::make_unique<int>(41);
  // The lambda owns a unique_ptr and so can only be moved, which RunAsync must accept.
  auto result = Tasks::Long::RunAsync([owned = std::move(owned)] { return *owned + 1; });
  ASSERT_TRUE(CompletesInTime(result));
  EXPECT_EQ(result.get(), 42);
}

// Tasks::WhenAll

TEST(WhenAllTest, CompletedInputsCompleteAtOnce) {
  // An empty input list completes at once, with nothing to wait for.
  EXPECT_TRUE(IsReadyNow(Tasks::WhenAll({})));

  std::vector<std::future<void>> inputs;
  inputs.push_back(Tasks::Completed());
  inputs.push_back(Tasks::Completed());
  auto all = Tasks::WhenAll(std::move(inputs));
  EXPECT_TRUE(IsReadyNow(all));
  EXPECT_NO_THROW(all.get());
}

TEST(WhenAllTest, CompletesOnlyAfterTheLastInput) {
  std::promise<void> first;
  std::promise<void> second;
  std::vector<std::future<void>> inputs;
  inputs.push_back(first.get_future());
  inputs.push_back(Tasks::Completed());
  inputs.push_back(second.get_future());
  auto all = Tasks::WhenAll(std::move(inputs));

  EXPECT_FALSE(IsReadyNow(all));
  second.set_value();
  EXPECT_FALSE(IsReadyNow(all)) << "completed while the first input was pending";
  first.set_value();
  ASSERT_TRUE(CompletesInTime(all));
  EXPECT_NO_THROW(all.get());
}

// Two inputs fail, the third before the second in time, yet the result carries "second", the
// earlier one in list order. The loop checks this for inputs completed before WhenAll is called
// and for inputs completed after.
TEST(WhenAllTest, FailsWithTheFirstErrorInListOrder) {
  struct Case {
    std::string name;
    bool inputs_ready;
  };
  for (const Case& c :
       {Case{"inputs already complete", true}, Case{"inputs complete later", false}}) {
    SCOPED_TRACE(c.name);
    std::promise<void> ok;
    std::promise<void> early_in_list;
    std::promise<void> late_in_list;
    std::vector<std::future<void>> inputs;
    inputs.push_back(ok.get_future());
    inputs.push_back(early_in_list.get_future());
    inputs.push_back(late_in_list.get_future());

    auto fail = [](std::promise<void>& promise, const char* message) {
      promise.set_exception(std::make_exception_ptr(std::runtime_error(message)));
    };
    std::future<void> all;
    if (c.inputs_ready) {
      fail(late_in_list, "third");
      fail(early_in_list, "second");
      ok.set_value();
      all = Tasks::WhenAll(std::move(inputs));
    } else {
      all = Tasks::WhenAll(std::move(inputs));
      // The later input in the list fails first in time.
      fail(late_in_list, "third");
      fail(early_in_list, "second");
      EXPECT_FALSE(IsReadyNow(all)) << "completed while an input was pending";
      ok.set_value();
    }
    ASSERT_TRUE(CompletesInTime(all));
    EXPECT_THAT([&] { all.get(); }, ThrowsMessage<std::runtime_error>(StrEq("second")));
  }
}

TEST(WhenAllTest, KeepsTheGivenObjectAliveWhileWaiting) {
  auto owned = std::make_shared<std::string>("event");
  std::weak_ptr<std::string> watch = owned;
  std::promise<void> pending;
  std::vector<std::future<void>> inputs;
  inputs.push_back(pending.get_future());
  // The second argument is an object WhenAll holds. The local pointer was moved away, so watch
  // stays unexpired only through that hold.
  auto all = Tasks::WhenAll(std::move(inputs), std::move(owned));
  EXPECT_FALSE(watch.expired());
  pending.set_value();
  ASSERT_TRUE(CompletesInTime(all));
}

// Tasks::ContinueWith

TEST(ContinueWithTest, RunsAtOnceOnTheCallersThreadWhenTheFutureIsReady) {
  std::thread::id ran_on;
  // A ready antecedent makes ContinueWith run the continuation before returning, on the calling
  // thread, so the result is ready at once.
  auto next = Tasks::ContinueWith(Tasks::FromResult(20), [&](std::future<int> done) {
    ran_on = std::this_thread::get_id();
    return done.get() + 1;
  });
  EXPECT_TRUE(IsReadyNow(next));
  EXPECT_EQ(next.get(), 21);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(ContinueWithTest, RunsAfterAPendingFutureCompletes) {
  std::promise<std::string> source;
  std::atomic<bool> ran = false;
  auto next = Tasks::ContinueWith(source.get_future(), [&](std::future<std::string> done) {
    ran = true;
    return done.get() + "!";
  });
  EXPECT_FALSE(IsReadyNow(next));
  EXPECT_FALSE(ran);
  source.set_value("done");
  ASSERT_TRUE(CompletesInTime(next));
  EXPECT_EQ(next.get(), "done!");
}

TEST(ContinueWithTest, SeesTheAntecedentsErrorAndCarriesItsOwn) {
  // The continuation receives the antecedent future itself, so the antecedent's error surfaces
  // only when it calls get. Here it catches that error and returns the message.
  auto seen = Tasks::ContinueWith(FailedWith("antecedent"), [](std::future<void> done) {
    try {
      done.get();
      return std::string("no error");
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  });
  ASSERT_TRUE(CompletesInTime(seen));
  EXPECT_EQ(seen.get(), "antecedent");

  std::promise<void> source;
  // An exception thrown by the continuation becomes the error of the future that ContinueWith
  // returns.
  auto failing = Tasks::ContinueWith(source.get_future(), [](std::future<void>) -> int {
    throw std::logic_error("continuation failed");
  });
  source.set_value();
  ASSERT_TRUE(CompletesInTime(failing));
  EXPECT_THAT([&] { failing.get(); },
              ThrowsMessage<std::logic_error>(StrEq("continuation failed")));
}

// Tasks::Run and the completed futures.

TEST(TasksTest, CompletedFuturesHoldTheirOutcome) {
  auto value = Tasks::FromResult(std::string("x"));
  EXPECT_TRUE(IsReadyNow(value));
  EXPECT_EQ(value.get(), "x");

  auto done = Tasks::Completed();
  EXPECT_TRUE(IsReadyNow(done));
  EXPECT_NO_THROW(done.get());

  // The type argument chooses an int future; FailedWith calls it without one and gets a void
  // future.
  auto failed = Tasks::FromException<int>(std::make_exception_ptr(std::runtime_error("no")));
  EXPECT_TRUE(IsReadyNow(failed));
  EXPECT_THAT([&] { failed.get(); }, ThrowsMessage<std::runtime_error>(StrEq("no")));
}

TEST(TasksTest, RunHereOrOnPoolRunsInlineOnlyWhenAskedTo) {
  // The flag picks the path: true runs the function on this thread before returning, false hands
  // it to the pool.
  auto here = Tasks::RunHereOrOnPool([] { return std::this_thread::get_id(); }, true);
  EXPECT_TRUE(IsReadyNow(here));
  EXPECT_EQ(here.get(), std::this_thread::get_id());

  auto pool = Tasks::RunHereOrOnPool([] { return std::this_thread::get_id(); }, false);
  ASSERT_TRUE(CompletesInTime(pool));
  EXPECT_NE(pool.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace quenmarta

namespace quenmarta {
namespace {

TEST(WaitForIdleTest, WaitsForQueuedRunningAndFollowUpWorkAndNoLonger) {
  // Starts from an idle pool, so leftover work from earlier tests cannot make the timed waits
  // below fail, or pass for the wrong reason.
  ASSERT_TRUE(Tasks::WaitForIdle(std::chrono::seconds(10))) << "work of earlier tests";
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> follow_up_ran = false;
  Tasks::Post([released, &follow_up_ran] {
    released.wait();
    // Work that the running work queues keeps the pool busy.
    Tasks::Post([&follow_up_ran] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      follow_up_ran = true;
    });
  });
  const auto began = std::chrono::steady_clock::now();
  // The posted work is blocked on release, so the short wait times out and returns false.
  EXPECT_FALSE(Tasks::WaitForIdle(std::chrono::milliseconds(100)));
  // Checks that WaitForIdle waited its full timeout instead of giving up early.
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(100));
  release.set_value();
  // Idle now also requires the follow-up work, which sleeps 50 ms after being posted from the
  // first item, so follow_up_ran must already be true.
  EXPECT_TRUE(Tasks::WaitForIdle(std::chrono::seconds(10)));
  EXPECT_TRUE(follow_up_ran);
  // Work that throws still counts as done.
  Tasks::Run([]() -> int { throw std::runtime_error("failed"); });
  // The future Run returned was dropped, yet the throwing work must still count as finished for
  // WaitForIdle.
  EXPECT_TRUE(Tasks::WaitForIdle(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace quenmarta
