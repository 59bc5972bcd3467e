// Readiness for late comers: the repository's WhenReady and the
// subscription to DbEvent::Ready that the window's view models use, over a
// real database file and a bus whose clock the tests move.

#include "application/db_ready.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "application/env.h"
#include "application/settable_time.h"
#include "infrastructure/data/sqlite_repo.h"
#include "infrastructure/data/storage_test_support.h"

namespace quenmarta {
namespace {

using test_support::CompletesWithin;
using test_support::RepoTestBase;
using namespace std::chrono_literals;

using test_support::SettableTime;

class DbReadyTest : public RepoTestBase {
 protected:
  DbReadyTest() {
    events_ = std::make_shared<EventService>(clock_);
    repo_ = NewRepo();
  }

  // Puts the bus's clock `after` past the creation of the one Ready
  // instance: 11 s is past its replay window.
  void ClockAt(std::chrono::seconds after) {
    clock_->Set(DbEvent::Ready::Instance().Created + after);
  }

  // A handler that counts its calls and whether Ready had completed by then.
  std::function<std::future<void>(const DbEvent::Ready&)> Counting() {
    return [this](const DbEvent::Ready&) {
      ++calls_;
      if (!CompletesWithin(repo_->Ready(), 0s)) ++calls_before_ready_;
      return Tasks::Completed();
    };
  }

  std::shared_ptr<SettableTime> clock_ = std::make_shared<SettableTime>();
  std::atomic<int> calls_{0};
  std::atomic<int> calls_before_ready_{0};
};

TEST_F(DbReadyTest, WhenReadyRunsOnceReadyHasCompletedOrAtOnceOnTheCallersThread) {
  std::vector<std::string> order;
  std::mutex mutex;
  auto note = [&](const std::string& what) {
    std::lock_guard lock(mutex);
    order.push_back(what);
  };
  repo_->WhenReady([&] {
    note(CompletesWithin(repo_->Ready(), 0s) ? "early, after Ready" : "early, before Ready");
  });
  EXPECT_TRUE(order.empty());
  InitAndWait(*repo_, DbPath());
  std::thread::id ran_on;
  repo_->WhenReady([&] {
    ran_on = std::this_thread::get_id();
    note("late");
  });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_THAT(order, ::testing::ElementsAre("early, after Ready", "late"));
}

TEST_F(DbReadyTest, WhenReadyNeverRunsAfterAFailedInitialisation) {
  const auto file = folder_.Path() / "a-file";
  std::ofstream(file) << "in the way";
  bool ran = false;
  repo_->WhenReady([&] { ran = true; });
  InitExpectingFailure(*repo_, (file / "data" / "app.db").string());
  repo_->WhenReady([&] { ran = true; });
  EXPECT_FALSE(ran);
}

TEST_F(DbReadyTest, ASubscriptionLongAfterReadyStillGetsItOnce) {
  ClockAt(0s);
  InitAndWait(*repo_, DbPath());
  ClockAt(11s);
  // The bus no longer replays the instance ...
  int replayed = 0;
  auto plain = events_->Subscribe<DbEvent::Ready>(
      [&](const DbEvent::Ready&) {
        ++replayed;
        return Tasks::Completed();
      },
      DbEvent::Ready::Instance());
  EXPECT_EQ(replayed, 0);
  // ... yet the database is ready, and a late subscriber hears of it.
  auto late = SubscribeDbReady(*events_, *repo_, Counting());
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(calls_before_ready_, 0);
}

TEST_F(DbReadyTest, ASubscriptionWithinTheReplayWindowIsCalledOnceNotTwice) {
  ClockAt(0s);
  InitAndWait(*repo_, DbPath());
  ClockAt(2s);
  auto late = SubscribeDbReady(*events_, *repo_, Counting());
  EXPECT_EQ(calls_, 1);
}

TEST_F(DbReadyTest, AnEarlySubscriptionIsCalledOnceByEachInitialisation) {
  ClockAt(11s);
  auto early = SubscribeDbReady(*events_, *repo_, Counting());
  EXPECT_EQ(calls_, 0);
  InitAndWait(*repo_, DbPath());
  EXPECT_EQ(calls_, 1);
  // A second initialisation publishes Ready again, and the handler reloads.
  repo_->Init(DbPath());
  EXPECT_EQ(calls_, 2);
}

TEST_F(DbReadyTest, ASubscriptionMadeDuringTheExpiredPublicationIsCalledOnceReadyCompletes) {
  // Made while the publication runs (here from one of its handlers), the
  // subscription is not in the list the publication took, and an expired
  // instance is not kept for replay: only the repository's readiness tells.
  ClockAt(11s);
  Subscriber during;
  auto first = events_->Subscribe<DbEvent::Ready>([&](const DbEvent::Ready&) {
    during = SubscribeDbReady(*events_, *repo_, Counting());
    return Tasks::Completed();
  });
  InitAndWait(*repo_, DbPath());
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(calls_before_ready_, 0);
}

TEST_F(DbReadyTest, ADisposedSubscriptionIsNotCalled) {
  ClockAt(11s);
  auto early = SubscribeDbReady(*events_, *repo_, Counting());
  early.Dispose();
  InitAndWait(*repo_, DbPath());
  auto late = SubscribeDbReady(*events_, *repo_, Counting());
  EXPECT_EQ(calls_, 1) << "only the late one";
}

TEST_F(DbReadyTest, TheFailureOfALateSubscribersHandlerIsLogged) {
  // Nobody awaits the call made for a late subscriber: what it throws, or
  // the failed future it returns, goes to the log.
  std::ostringstream text;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(text);
  sink->set_pattern("[%l] %v");
  const auto previous = Env::Logger();
  Env::SetLogger(std::make_shared<spdlog::logger>("DbReadyTest", sink));
  ClockAt(0s);
  InitAndWait(*repo_, DbPath());
  ClockAt(11s);
  auto throwing =
      SubscribeDbReady(*events_, *repo_, [](const DbEvent::Ready&) -> std::future<void> {
        throw std::runtime_error("the list cannot be read");
      });
  auto failing = SubscribeDbReady(*events_, *repo_, [](const DbEvent::Ready&) {
    return Tasks::FromException(std::make_exception_ptr(std::runtime_error("no settings")));
  });
  Env::Logger()->flush();
  Env::SetLogger(previous);
  EXPECT_EQ(text.str(),
            "[error] Handling the ready database for a late subscriber failed\n"
            "the list cannot be read\n"
            "[error] Handling the ready database for a late subscriber failed\n"
            "no settings\n");
}

}  // namespace
}  // namespace quenmarta
