/*
 * Checks MainThread, which records one thread as the main thread and runs actions there through
 * Dispatch, Invoke and InvokeAsync, guarded by EnsureSet. It also checks the Threads::Main facade
 * over the process-wide instance. A DispatcherThread plays the main thread, and Set must be called
 * on it, inside an action it runs. Until then, calls that need the main thread throw
 * InvalidOperationError. Dispatch before Set only queues its action, and RunQueued, after Set,
 * runs that queue on the main thread.
 */
#include "application/threads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "application/dispatcher_thread.h"
#include "application/sync_helpers.h"
#include "domain/errors.h"

namespace quenmarta {
namespace {

using test_support::CompletesInTime;
using test_support::DispatcherThread;
using test_support::IsReadyNow;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The messages are compared exactly, so a change in wording fails these tests.
constexpr char kNotSetMessage[] = "Call Main.Set exactly once from the main thread first";
constexpr char kAlreadySetMessage[] = "Main thread was already set. Call it exactly once.";

class MainThreadTest : public ::testing::Test {
 protected:
  // Makes the dispatcher thread the main thread, as the window does once its
  // event loop runs.
  void SetOnMainThread() {
    // The test expects Send to run the action on the dispatcher thread and return after it, since
    // stored is checked right afterwards.
    bool stored = false;
    main_thread_.Send([&] { stored = main_.Set(); });
    ASSERT_TRUE(stored);
  }

  // Destroyed after `main_`'s last use, before the thread stops.
  DispatcherThread main_thread_;
  MainThread main_;
};

TEST_F(MainThreadTest, CallsThatNeedTheMainThreadFailBeforeSet) {
  // Each entry names its call, so SCOPED_TRACE can say which one did not throw.
  const std::vector<std::pair<std::string, std::function<void(MainThread&)>>> calls = {
      {"EnsureSet", [](MainThread& main) { main.EnsureSet(); }},
      {"Invoke", [](MainThread& main) { main.Invoke([] {}); }},
      {"Invoke<T>", [](MainThread& main) { main.Invoke<int>([] { return 1; }); }},
      {"InvokeAsync", [](MainThread& main) { main.InvokeAsync([] {}); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_THAT([&] { call(main_); }, ThrowsMessage<InvalidOperationError>(StrEq(kNotSetMessage)));
  }
  // The refused calls left nothing stored.
  EXPECT_FALSE(main_.IsSet());
}

TEST_F(MainThreadTest, ActionsNeverRunWhenRefusedBeforeSet) {
  bool ran = false;
  EXPECT_THROW(main_.Invoke([&] { ran = true; }), InvalidOperationError);
  EXPECT_THROW(main_.InvokeAsync([&] { ran = true; }), InvalidOperationError);
  SetOnMainThread();
  // Drain lets anything handed to the dispatcher run before ran is checked; a refused action must
  // not have been queued anywhere.
  main_thread_.Drain();
  EXPECT_FALSE(ran);
}

TEST_F(MainThreadTest, SetSucceedsOnceAndThenFails) {
  SetOnMainThread();
  EXPECT_TRUE(main_.IsSet());
  EXPECT_NO_THROW(main_.EnsureSet());

  // Again on the main thread, and from any other thread.
  EXPECT_THAT([&] { main_thread_.Send([&] { main_.Set(); }); },
              ThrowsMessage<InvalidOperationError>(StrEq(kAlreadySetMessage)));
  EXPECT_THAT([&] { main_.Set(); },
              ThrowsMessage<InvalidOperationError>(StrEq(kAlreadySetMessage)));

  // The lock was released after each failure: the main thread is still the
  // one stored first.
  EXPECT_EQ(main_.Invoke<std::thread::id>([] { return std::this_thread::get_id(); }),
            main_thread_.Id());
}

TEST_F(MainThreadTest, SetOnAThreadWithoutDispatcherStoresNothing) {
  // Set returns true here even though the test thread has no dispatcher, yet IsSet stays false and
  // later calls are still refused.
  EXPECT_TRUE(main_.Set());
  EXPECT_FALSE(main_.IsSet());
  EXPECT_THAT([&] { main_.Invoke([] {}); },
              ThrowsMessage<InvalidOperationError>(StrEq(kNotSetMessage)));
  // The real main thread can still be stored afterwards.
  SetOnMainThread();
  EXPECT_TRUE(main_.IsSet());
}

TEST_F(MainThreadTest, DispatchBeforeSetQueuesUntilRunQueued) {
  std::vector<int> order;  // Written only on the main thread.
  std::vector<std::thread::id> threads;
  for (int i = 1; i <= 3; ++i) {
    main_.Dispatch([&, i] {
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
    });
  }
  // After Drain, the empty order shows the actions were held inside MainThread rather than sent to
  // the dispatcher.
  main_thread_.Drain();
  EXPECT_TRUE(order.empty()) << "nothing runs before the main thread is known";

  main_thread_.Send([&] {
    ASSERT_TRUE(main_.Set());
    // RunQueued runs the actions queued before Set on the main thread, in the order they were
    // dispatched.
    main_.RunQueued();
  });
  EXPECT_THAT(order, ElementsAre(1, 2, 3));
  EXPECT_THAT(threads, Each(Eq(main_thread_.Id())));

  // The queue is empty now: running it again runs nothing twice.
  main_thread_.Send([&] { main_.RunQueued(); });
  EXPECT_THAT(order, ElementsAre(1, 2, 3));
}

TEST_F(MainThreadTest, RunQueuedFromAnotherThreadStillRunsOnTheMainThread) {
  std::vector<std::thread::id> threads;
  main_.Dispatch([&] { threads.push_back(std::this_thread::get_id()); });
  main_.Dispatch([&] { threads.push_back(std::this_thread::get_id()); });
  SetOnMainThread();
  // Called from the test thread, RunQueued still has both actions run on the main thread, and the
  // check below expects them to be done once it returns.
  main_.RunQueued();
  EXPECT_THAT(threads, ElementsAre(main_thread_.Id(), main_thread_.Id()));
}

TEST_F(MainThreadTest, DispatchAfterSetRunsOnTheMainThreadAndWaits) {
  SetOnMainThread();
  std::atomic<bool> ran = false;
  std::thread::id ran_on;
  main_.Dispatch([&] {
    ran_on = std::this_thread::get_id();
    ran = true;
  });
  // After Set, Dispatch from another thread waits for its action; without that wait, ran could
  // still be false here.
  EXPECT_TRUE(ran) << "Dispatch returned before its action ran";
  EXPECT_EQ(ran_on, main_thread_.Id());
}

TEST_F(MainThreadTest, DispatchOnTheMainThreadRunsInline) {
  SetOnMainThread();
  std::vector<std::string> steps;
  main_thread_.Send([&] {
    steps.push_back("before");
    // Dispatch called on the main thread itself runs the action right away, so "dispatched" lands
    // between "before" and "after".
    main_.Dispatch([&] { steps.push_back("dispatched"); });
    steps.push_back("after");
  });
  EXPECT_THAT(steps, ElementsAre("before", "dispatched", "after"));
}

TEST_F(MainThreadTest, InvokeRunsOnTheMainThreadAndReturnsTheResult) {
  SetOnMainThread();
  std::thread::id ran_on;
  main_.Invoke([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, main_thread_.Id());

  // Invoke<T> returns the function's value to the calling thread.
  EXPECT_EQ(main_.Invoke<std::string>([] { return std::string("from main"); }), "from main");
  EXPECT_EQ(main_.Invoke<std::thread::id>([] { return std::this_thread::get_id(); }),
            main_thread_.Id());
}

TEST_F(MainThreadTest, ExceptionsOfInvokedWorkReachTheCaller) {
  SetOnMainThread();
  // Exceptions are rethrown to the caller with their type and message kept.
  EXPECT_THAT([&] { main_.Invoke([] { throw std::runtime_error("action failed"); }); },
              ThrowsMessage<std::runtime_error>(StrEq("action failed")));
  EXPECT_THAT(
      [&] { main_.Invoke<int>([]() -> int { throw std::invalid_argument("function failed"); }); },
      ThrowsMessage<std::invalid_argument>(StrEq("function failed")));
  // The main thread goes on working afterwards.
  EXPECT_EQ(main_.Invoke<int>([] { return 7; }), 7);
}

TEST_F(MainThreadTest, InvokeAsyncReturnsAtOnceAndCompletesAfterRunningThere) {
  SetOnMainThread();
  // Keep the main thread busy so that the posted action must wait its turn.
  std::promise<void> release;
  // The busy action holds the main thread until release is set, so the action from InvokeAsync has
  // to wait behind it.
  main_thread_.Post([busy = release.get_future().share()] { busy.wait(); });

  std::atomic<bool> ran = false;
  std::thread::id ran_on;
  auto done = main_.InvokeAsync([&] {
    ran_on = std::this_thread::get_id();
    ran = true;
  });
  EXPECT_FALSE(IsReadyNow(done)) << "completed before the main thread ran the action";
  EXPECT_FALSE(ran);

  release.set_value();
  ASSERT_TRUE(CompletesInTime(done));
  done.get();
  EXPECT_TRUE(ran);
  EXPECT_EQ(ran_on, main_thread_.Id());
}

TEST_F(MainThreadTest, InvokeAsyncCarriesTheActionsException) {
  SetOnMainThread();
  // The exception is stored in the returned future rather than thrown by InvokeAsync itself.
  auto done = main_.InvokeAsync([] { throw std::runtime_error("posted action failed"); });
  ASSERT_TRUE(CompletesInTime(done));
  EXPECT_THAT([&] { done.get(); },
              ThrowsMessage<std::runtime_error>(StrEq("posted action failed")));
}

// Actions dispatched from several threads while the window stores the main
// thread are each run once, on the main thread, whether they were queued
// before Set, found the queue being run, or were sent directly.
TEST_F(MainThreadTest, ConcurrentDispatchAroundSetLosesNothing) {
  constexpr int kThreads = 6;
  constexpr int kPerThread = 200;
  std::atomic<int> ran = 0;
  std::atomic<int> off_main = 0;
  const std::thread::id main_id = main_thread_.Id();
  // Seven parties, the six dispatching threads plus this one, so all dispatching starts together
  // with the Set below and races with it.
  test_support::Rendezvous start(kThreads + 1);

  std::vector<std::thread> dispatchers;
  for (int t = 0; t < kThreads; ++t) {
    dispatchers.emplace_back([&] {
      start.ArriveAndWait();
      for (int i = 0; i < kPerThread; ++i) {
        main_.Dispatch([&] {
          if (std::this_thread::get_id() != main_id) ++off_main;
          ++ran;
        });
      }
    });
  }
  start.ArriveAndWait();
  main_thread_.Send([&] {
    ASSERT_TRUE(main_.Set());
    main_.RunQueued();
  });
  for (auto& dispatcher : dispatchers) dispatcher.join();
  // Whatever was handed over to the main thread late has run after this.
  main_thread_.Drain();

  // Six threads times 200 dispatches: all 1200 actions must have run, and none of them off the
  // main thread.
  EXPECT_EQ(ran, kThreads * kPerThread);
  EXPECT_EQ(off_main, 0);
}

// Threads::Main is one instance per process, so only this test touches it.
TEST(ThreadsMainTest, FacadeForwardsToTheProcessWideInstance) {
  // Set fails once a main thread has been stored, so a repeated run skips here instead of failing.
  if (Threads::Main::Instance().IsSet()) {
    GTEST_SKIP() << "the process-wide main thread was stored by an earlier repetition";
  }
  // Outlives the test: the process-wide instance keeps its dispatcher.
  static DispatcherThread* const main_thread = new DispatcherThread;

  EXPECT_THAT([] { Threads::Main::EnsureSet(); },
              ThrowsMessage<InvalidOperationError>(StrEq(kNotSetMessage)));
  std::vector<std::thread::id> queued;
  // Dispatched before Set, the action only queues, as it does with a fresh MainThread.
  Threads::Main::Dispatch([&] { queued.push_back(std::this_thread::get_id()); });
  EXPECT_TRUE(queued.empty());

  bool stored = false;
  main_thread->Send([&] {
    stored = Threads::Main::Set();
    // Within the same Send, RunQueued runs the queued action on the dispatcher thread, which the
    // action records in queued.
    Threads::Main::RunQueued();
  });
  ASSERT_TRUE(stored);
  EXPECT_THAT(queued, ElementsAre(main_thread->Id()));
  EXPECT_TRUE(Threads::Main::Instance().IsSet());

  EXPECT_EQ(Threads::Main::Invoke<std::thread::id>([] { return std::this_thread::get_id(); }),
            main_thread->Id());
  std::thread::id invoked_on;
  Threads::Main::Invoke([&] { invoked_on = std::this_thread::get_id(); });
  EXPECT_EQ(invoked_on, main_thread->Id());
  // InvokeAsync through the facade completes once the dispatcher thread has run the empty action.
  auto posted = Threads::Main::InvokeAsync([] {});
  EXPECT_TRUE(CompletesInTime(posted));
  // A second Set through the facade fails, from this thread too.
  EXPECT_THAT([] { Threads::Main::Set(); },
              ThrowsMessage<InvalidOperationError>(StrEq(kAlreadySetMessage)));
}

}  // namespace
}  // namespace quenmarta
