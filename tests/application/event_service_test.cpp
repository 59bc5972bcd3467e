#include "application/event_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "application/settable_time.h"
#include "application/sync_helpers.h"
#include "application/tasks.h"
#include "domain/events.h"

namespace quenmarta {
namespace {

using test_support::CompletesInTime;
using test_support::IsReadyNow;
using test_support::Rendezvous;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

BrowserPtr SomeBrowser() {
  return std::make_shared<Browser>("Firefox", BrowserType::Firefox, "/usr/bin/firefox");
}

// Records which handlers ran, in order; safe to use from several threads.
class Log {
 public:
  void Add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

class EventServiceTest : public ::testing::Test {
 protected:
  EventService bus_;
  Log log_;
};

// Dispatch by type.

TEST_F(EventServiceTest, PublishingWithoutSubscribersCompletesAtOnce) {
  auto published = bus_.PublishAsync(AppEvent::Started{});
  EXPECT_TRUE(IsReadyNow(published));
  EXPECT_NO_THROW(published.get());
}

TEST_F(EventServiceTest, HandlersReceiveTheEventOfTheirExactType) {
  const BrowserPtr browser = SomeBrowser();
  std::vector<BrowserPtr> added;
  auto on_added = bus_.Subscribe<BrowserEvent::Added>(
      [&](const BrowserEvent::Added& event) { added.push_back(event.Browser); });
  int updated = 0;
  auto on_updated =
      bus_.Subscribe<BrowserEvent::Updated>([&](const BrowserEvent::Updated&) { ++updated; });
  // Subscriptions to the marker interfaces never receive anything.
  int any = 0;
  auto on_any = bus_.Subscribe<IEvent>([&](const IEvent&) { ++any; });
  auto on_any_replay = bus_.Subscribe<IReplayEvent>([&](const IReplayEvent&) { ++any; });

  bus_.PublishAsync(BrowserEvent::Updated(browser)).get();
  EXPECT_TRUE(added.empty());
  EXPECT_EQ(updated, 1);

  bus_.PublishAsync(BrowserEvent::Added(browser)).get();
  bus_.PublishAsync(ProfileEvent::Added(Profile::None())).get();
  bus_.PublishAsync(DbEvent::Ready(UtcNow())).get();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0], browser) << "the event carries the very browser object";
  EXPECT_EQ(updated, 1);
  EXPECT_EQ(any, 0);
}

TEST_F(EventServiceTest, EveryFormOfHandlerIsCalledInSubscriptionOrderOnThePublishingThread) {
  std::vector<std::thread::id> threads;  // Written by the publishing thread only.
  auto record = [&](const std::string& entry) {
    log_.Add(entry);
    threads.push_back(std::this_thread::get_id());
  };
  auto async = bus_.Subscribe<UpdateEvent::Available>([&](const UpdateEvent::Available& event) {
    record("async " + event.Version);
    return Tasks::Completed();
  });
  auto no_argument = bus_.Subscribe<UpdateEvent::Available>([&] {
    record("no argument");
    return Tasks::Completed();
  });
  auto sync = bus_.Subscribe<UpdateEvent::Available>(
      [&](const UpdateEvent::Available& event) { record("sync " + event.Version); });
  auto async_again = bus_.Subscribe<UpdateEvent::Available>([&](const UpdateEvent::Available&) {
    record("async again");
    return Tasks::Completed();
  });

  std::thread::id publisher;
  std::thread([&] {
    publisher = std::this_thread::get_id();
    bus_.PublishAsync(UpdateEvent::Available("2.0.0")).get();
  }).join();

  EXPECT_THAT(log_.Entries(),
              ElementsAre("async 2.0.0", "no argument", "sync 2.0.0", "async again"));
  ASSERT_EQ(threads.size(), 4u);
  for (const auto& thread : threads) EXPECT_EQ(thread, publisher);
}

// Completion and errors.

TEST_F(EventServiceTest, PublicationCompletesAfterEveryHandlersTask) {
  std::promise<void> first;
  std::promise<void> second;
  auto a = bus_.Subscribe<AppEvent::Stopped>([&] { return first.get_future(); });
  auto b = bus_.Subscribe<AppEvent::Stopped>([&] { return second.get_future(); });

  auto published = bus_.PublishAsync(AppEvent::Stopped{});
  EXPECT_FALSE(IsReadyNow(published));
  second.set_value();
  EXPECT_FALSE(IsReadyNow(published)) << "completed while the first handler was busy";
  first.set_value();
  ASSERT_TRUE(CompletesInTime(published));
  EXPECT_NO_THROW(published.get());
}

TEST_F(EventServiceTest, FailsWithTheFirstErrorInListOrderAfterCallingEveryHandler) {
  std::promise<void> first;
  std::promise<void> second;
  auto a = bus_.Subscribe<AppEvent::Started>([&] {
    log_.Add("a");
    return first.get_future();
  });
  auto b = bus_.Subscribe<AppEvent::Started>([&] {
    log_.Add("b");
    return second.get_future();
  });
  auto c = bus_.Subscribe<AppEvent::Started>([&]() -> std::future<void> {
    log_.Add("c");
    throw std::runtime_error("third");
  });
  auto d = bus_.Subscribe<AppEvent::Started>([&](const AppEvent::Started&) { log_.Add("d"); });

  auto published = bus_.PublishAsync(AppEvent::Started{});
  EXPECT_THAT(log_.Entries(), ElementsAre("a", "b", "c", "d"));
  // The second handler fails before the first one does.
  second.set_exception(std::make_exception_ptr(std::runtime_error("second")));
  first.set_exception(std::make_exception_ptr(std::runtime_error("first")));
  ASSERT_TRUE(CompletesInTime(published));
  EXPECT_THAT([&] { published.get(); }, ThrowsMessage<std::runtime_error>(StrEq("first")));
}

TEST_F(EventServiceTest, ThrowingAsynchronousHandlerBecomesAFailedTask) {
  auto a = bus_.Subscribe<AppEvent::Started>([&](const AppEvent::Started&) -> std::future<void> {
    throw std::logic_error("thrown before any task");
  });
  auto b = bus_.Subscribe<AppEvent::Started>([&](const AppEvent::Started&) {
    log_.Add("b");
    return Tasks::Completed();
  });
  auto published = bus_.PublishAsync(AppEvent::Started{});
  ASSERT_TRUE(CompletesInTime(published));
  EXPECT_THAT([&] { published.get(); },
              ThrowsMessage<std::logic_error>(StrEq("thrown before any task")));
  EXPECT_THAT(log_.Entries(), ElementsAre("b"));
}

TEST_F(EventServiceTest, ThrowingSynchronousHandlerStopsThePublication) {
  auto a = bus_.Subscribe<AppEvent::Started>([&] {
    log_.Add("a");
    return Tasks::Completed();
  });
  auto b = bus_.Subscribe<AppEvent::Started>([&](const AppEvent::Started&) {
    log_.Add("b");
    throw std::runtime_error("sync failed");
  });
  auto c = bus_.Subscribe<AppEvent::Started>([&](const AppEvent::Started&) { log_.Add("c"); });
  auto d = bus_.Subscribe<AppEvent::Started>([&] {
    log_.Add("d");
    return Tasks::Completed();
  });

  auto published = bus_.PublishAsync(AppEvent::Started{});
  ASSERT_TRUE(CompletesInTime(published));
  EXPECT_THAT([&] { published.get(); }, ThrowsMessage<std::runtime_error>(StrEq("sync failed")));
  EXPECT_THAT(log_.Entries(), ElementsAre("a", "b"));
}

TEST_F(EventServiceTest, EventLivesUntilTheHandlersHaveFinished) {
  constexpr char kUrl[] = "https://example.org/a-path-long-enough-to-live-on-the-heap";
  std::promise<void> release;
  auto released = release.get_future().share();
  std::string seen;
  auto handler = bus_.Subscribe<LaunchRequestEvent::FromBrowser>(
      [&](const LaunchRequestEvent::FromBrowser& event) {
        // Reads the event after the publisher's own object is gone.
        return Tasks::Run([&event, &seen, released] {
          released.wait();
          seen = event.Url;
        });
      });
  std::future<void> published;
  {
    const LaunchRequestEvent::FromBrowser event(kUrl);
    published = bus_.PublishAsync(event);
  }
  release.set_value();
  ASSERT_TRUE(CompletesInTime(published));
  published.get();
  EXPECT_EQ(seen, kUrl);
}

// Subscriptions.

TEST_F(EventServiceTest, DisposedHandlersAreNotCalledAgain) {
  auto kept =
      bus_.Subscribe<AppEvent::Started>([&](const AppEvent::Started&) { log_.Add("kept"); });
  auto dropped =
      bus_.Subscribe<AppEvent::Started>([&](const AppEvent::Started&) { log_.Add("dropped"); });
  bus_.PublishAsync(AppEvent::Started{}).get();
  dropped.Dispose();
  bus_.PublishAsync(AppEvent::Started{}).get();
  dropped.Dispose();  // Harmless.
  bus_.PublishAsync(AppEvent::Started{}).get();
  EXPECT_THAT(log_.Entries(), ElementsAre("kept", "dropped", "kept", "kept"));
}

TEST_F(EventServiceTest, DisposingRemovesExactlyItsOwnSubscriptionOfTheSameHandler) {
  auto handler = [&](const AppEvent::Started&) { log_.Add("handler"); };
  auto first = bus_.Subscribe<AppEvent::Started>(handler);
  auto second = bus_.Subscribe<AppEvent::Started>(handler);
  first.Dispose();
  bus_.PublishAsync(AppEvent::Started{}).get();
  EXPECT_THAT(log_.Entries(), ElementsAre("handler"));
}

TEST_F(EventServiceTest, HandlesUnsubscribeWhenDestroyedAndMoveTheirDuty) {
  auto handler = [&](const std::string& tag) {
    return [this, tag](const AppEvent::Started&) { log_.Add(tag); };
  };
  { auto scoped = bus_.Subscribe<AppEvent::Started>(handler("scoped")); }
  bus_.PublishAsync(AppEvent::Started{}).get();
  EXPECT_THAT(log_.Entries(), IsEmpty()) << "a destroyed handle unsubscribes";

  Subscriber moved_to;
  {
    Subscriber moved_from = bus_.Subscribe<AppEvent::Started>(handler("moved"));
    moved_to = std::move(moved_from);
    moved_from.Dispose();  // NOLINT(bugprone-use-after-move): a moved-from handle does nothing.
  }
  bus_.PublishAsync(AppEvent::Started{}).get();
  EXPECT_THAT(log_.Entries(), ElementsAre("moved"));

  Subscriber constructed(std::move(moved_to));
  moved_to.Dispose();  // NOLINT(bugprone-use-after-move)
  bus_.PublishAsync(AppEvent::Started{}).get();
  EXPECT_THAT(log_.Entries(), ElementsAre("moved", "moved"));

  // Assigning over a live handle unsubscribes what it held.
  constructed = bus_.Subscribe<AppEvent::Started>(handler("replacement"));
  bus_.PublishAsync(AppEvent::Started{}).get();
  EXPECT_THAT(log_.Entries(), ElementsAre("moved", "moved", "replacement"));

  constructed.Dispose();
  Subscriber().Dispose();  // An empty handle is harmless too.
  bus_.PublishAsync(AppEvent::Started{}).get();
  EXPECT_THAT(log_.Entries(), ElementsAre("moved", "moved", "replacement"));
}

TEST(EventServiceLifetimeTest, HandleMayOutliveTheBus) {
  Subscriber handle;
  {
    EventService bus;
    handle = bus.Subscribe<AppEvent::Started>([](const AppEvent::Started&) {});
  }
  EXPECT_NO_THROW(handle.Dispose());
}

TEST_F(EventServiceTest, ChangesDuringAPublicationTakeEffectFromTheNextOne) {
  Subscriber added_late;
  Subscriber removed_late;
  auto first = bus_.Subscribe<AppEvent::Started>([&](const AppEvent::Started&) {
    log_.Add("first");
    removed_late.Dispose();
    added_late = bus_.Subscribe<AppEvent::Started>(
        [&](const AppEvent::Started&) { log_.Add("added late"); });
  });
  removed_late = bus_.Subscribe<AppEvent::Started>(
      [&](const AppEvent::Started&) { log_.Add("removed late"); });

  bus_.PublishAsync(AppEvent::Started{}).get();
  EXPECT_THAT(log_.Entries(), ElementsAre("first", "removed late"));
  first.Dispose();
  bus_.PublishAsync(AppEvent::Started{}).get();
  EXPECT_THAT(log_.Entries(), ElementsAre("first", "removed late", "added late"));
}

// Replay.

class EventServiceReplayTest : public EventServiceTest {
 protected:
  // A replaying handler that counts its calls and remembers the thread.
  auto Counting(std::atomic<int>& calls) {
    return [&calls, this](const DbEvent::Ready& event) {
      ++calls;
      seen_ = event;
      seen_on_ = std::this_thread::get_id();
      return Tasks::Completed();
    };
  }

  std::optional<DbEvent::Ready> seen_;
  std::thread::id seen_on_;
};

using test_support::SettableTime;

TEST_F(EventServiceReplayTest, LateSubscriberGetsTheReadyInstanceAtOnce) {
  // The process-wide instance may be of any age: the bus's clock starts at
  // its creation, whatever the time is now.
  const DbEvent::Ready& ready = DbEvent::Ready::Instance();
  EventService bus(std::make_shared<SettableTime>(ready.Created + std::chrono::seconds(3)));
  bus.PublishAsync(ready).get();

  std::atomic<int> calls = 0;
  auto handle = bus.Subscribe<DbEvent::Ready>(Counting(calls), ready);
  EXPECT_EQ(calls, 1) << "replayed while subscribing";
  EXPECT_EQ(seen_on_, std::this_thread::get_id());
  ASSERT_TRUE(seen_.has_value());
  EXPECT_EQ(*seen_, ready);

  // The subscription itself is made as well.
  bus.PublishAsync(ready).get();
  EXPECT_EQ(calls, 2);
}

TEST_F(EventServiceReplayTest, AKeptEventIsReplayedForTenSecondsAndThenDropped) {
  const DateTime created = UtcNow() - std::chrono::hours(1);
  const DbEvent::Ready ready(created);
  struct Step {
    Ticks age;
    int replayed;
  };
  // Both sides of the end of the window, then back inside it: once dropped,
  // the event stays gone.
  const std::vector<Step> steps = {{Ticks{0}, 1},
                                   {DbEvent::Ready::kLifetime - Ticks{1}, 1},
                                   {DbEvent::Ready::kLifetime, 1},
                                   {DbEvent::Ready::kLifetime + Ticks{1}, 0},
                                   {Ticks{0}, 0}};
  auto time = std::make_shared<SettableTime>(created);
  EventService bus(time);
  bus.PublishAsync(ready).get();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.age.count());
    time->Set(created + step.age);
    std::atomic<int> calls = 0;
    auto handle = bus.Subscribe<DbEvent::Ready>(Counting(calls), ready);
    EXPECT_EQ(calls, step.replayed);
  }
}

TEST_F(EventServiceReplayTest, OnlyAnEqualStoredEventIsReplayed) {
  const DbEvent::Ready published(UtcNow());
  const DbEvent::Ready other(published.Created - std::chrono::seconds(1));
  bus_.PublishAsync(published).get();

  std::atomic<int> calls = 0;
  auto handle = bus_.Subscribe<DbEvent::Ready>(Counting(calls), other);
  EXPECT_EQ(calls, 0);
  bus_.PublishAsync(other).get();
  EXPECT_EQ(calls, 1) << "a replaying subscription that replays nothing still subscribes";
  EXPECT_EQ(*seen_, other);
}

TEST_F(EventServiceReplayTest, NothingIsReplayedBeforeThePublication) {
  const DbEvent::Ready ready(UtcNow());
  std::atomic<int> calls = 0;
  auto handle = bus_.Subscribe<DbEvent::Ready>(Counting(calls), ready);
  EXPECT_EQ(calls, 0);
  bus_.PublishAsync(ready).get();
  EXPECT_EQ(calls, 1);
}

TEST_F(EventServiceReplayTest, AnEqualEventIsKeptOnce) {
  const DbEvent::Ready ready(UtcNow());
  bus_.PublishAsync(ready).get();
  bus_.PublishAsync(DbEvent::Ready(ready.Created)).get();
  std::atomic<int> calls = 0;
  auto handle = bus_.Subscribe<DbEvent::Ready>(Counting(calls), ready);
  EXPECT_EQ(calls, 1);
}

TEST_F(EventServiceReplayTest, ExpiredEventReachesCurrentSubscribersButIsNotKept) {
  const DbEvent::Ready expired(UtcNow() - std::chrono::seconds(11));
  ASSERT_TRUE(expired.IsExpired());

  std::atomic<int> current = 0;
  auto early = bus_.Subscribe<DbEvent::Ready>(Counting(current));
  bus_.PublishAsync(expired).get();
  EXPECT_EQ(current, 1);

  std::atomic<int> late = 0;
  auto handle = bus_.Subscribe<DbEvent::Ready>(Counting(late), expired);
  EXPECT_EQ(late, 0);
}

TEST_F(EventServiceReplayTest, ReplayingSubscriptionsRacingThePublicationAreCalledExactlyOnce) {
  // A run of subscriptions is made while the event is published on another
  // thread, many times over: each subscriber gets the event either replayed
  // or published, never both and never neither.
  constexpr int kRounds = 1000;
  constexpr int kSubscribers = 64;
  int missed = 0;
  int twice = 0;
  for (int round = 0; round < kRounds; ++round) {
    EventService bus;
    const DbEvent::Ready ready(UtcNow());
    std::vector<std::atomic<int>> calls(kSubscribers);
    std::vector<Subscriber> handles;
    handles.reserve(kSubscribers);
    std::atomic<bool> go = false;
    std::thread publisher([&] {
      while (!go.load()) {
      }
      // Somewhere inside the run of subscriptions.
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(round % 64);
      while (std::chrono::steady_clock::now() < until) {
      }
      bus.PublishAsync(ready).get();
    });
    go = true;
    for (auto& count : calls) {
      handles.push_back(bus.Subscribe<DbEvent::Ready>(
          [&count](const DbEvent::Ready&) {
            ++count;
            return Tasks::Completed();
          },
          ready));
    }
    publisher.join();
    for (const auto& count : calls) {
      missed += count == 0 ? 1 : 0;
      twice += count > 1 ? 1 : 0;
    }
  }
  EXPECT_EQ(missed, 0);
  EXPECT_EQ(twice, 0);
}

TEST_F(EventServiceReplayTest, ReplayedHandlersFailureIsLostAndItsTaskNotAwaited) {
  const DbEvent::Ready ready(UtcNow());
  bus_.PublishAsync(ready).get();

  std::atomic<int> throwing_calls = 0;
  Subscriber throwing;
  EXPECT_NO_THROW(throwing = bus_.Subscribe<DbEvent::Ready>(
                      [&](const DbEvent::Ready&) -> std::future<void> {
                        ++throwing_calls;
                        throw std::runtime_error("replay failed");
                      },
                      ready));
  EXPECT_EQ(throwing_calls, 1);

  std::promise<void> never_during_subscribe;
  std::atomic<int> pending_calls = 0;
  auto pending = bus_.Subscribe<DbEvent::Ready>(
      [&](const DbEvent::Ready&) {
        // Only the replayed call gets the task that is still pending.
        return ++pending_calls == 1 ? never_during_subscribe.get_future() : Tasks::Completed();
      },
      ready);
  EXPECT_EQ(pending_calls, 1);
  never_during_subscribe.set_value();

  // Both subscriptions stand.
  auto published = bus_.PublishAsync(ready);
  ASSERT_TRUE(CompletesInTime(published));
  EXPECT_THAT([&] { published.get(); }, ThrowsMessage<std::runtime_error>(StrEq("replay failed")));
  EXPECT_EQ(throwing_calls, 2);
  EXPECT_EQ(pending_calls, 2);
}

TEST(EventServiceReplayInstanceTest, ReadyInstanceExpiresTenSecondsAfterItsCreation) {
  const DbEvent::Ready& ready = DbEvent::Ready::Instance();
  EXPECT_EQ(&ready, &DbEvent::Ready::Instance());
  EXPECT_FALSE(ready.IsExpiredAt(ready.Created + DbEvent::Ready::kLifetime));
  EXPECT_TRUE(ready.IsExpiredAt(ready.Created + DbEvent::Ready::kLifetime + Ticks{1}));
  EXPECT_FALSE(DbEvent::Ready(UtcNow() - std::chrono::seconds(9)).IsExpired());
  EXPECT_TRUE(DbEvent::Ready(UtcNow() - std::chrono::seconds(11)).IsExpired());
}

// Concurrency: publishing, subscribing and unsubscribing from several threads
// at once neither crashes nor loses a subscription or a delivery.
TEST(EventServiceConcurrencyTest, PublishSubscribeAndUnsubscribeFromManyThreads) {
  EventService bus;
  constexpr int kPublishers = 3;
  constexpr int kSubscribers = 3;
  constexpr int kReplayers = 2;
  constexpr int kRounds = 1000;

  std::atomic<int> permanent_calls = 0;
  auto permanent = bus.Subscribe<BrowserEvent::Added>([&](const BrowserEvent::Added& event) {
    if (event.Browser) ++permanent_calls;
    return Tasks::Completed();
  });
  // Published once at the end, so that only then the kept handlers count.
  const BrowserPtr final_browser = SomeBrowser();
  std::atomic<int> final_calls = 0;
  std::atomic<int> replaying_calls = 0;
  std::atomic<int> failures = 0;

  Rendezvous start(kPublishers + kSubscribers + kReplayers);
  std::vector<std::thread> threads;
  std::vector<std::vector<Subscriber>> kept(kSubscribers);
  for (int p = 0; p < kPublishers; ++p) {
    threads.emplace_back([&] {
      start.ArriveAndWait();
      const BrowserPtr browser = SomeBrowser();
      for (int i = 0; i < kRounds; ++i) {
        try {
          bus.PublishAsync(BrowserEvent::Added(browser)).get();
        } catch (...) {
          ++failures;
        }
      }
    });
  }
  for (int s = 0; s < kSubscribers; ++s) {
    threads.emplace_back([&, s] {
      start.ArriveAndWait();
      for (int i = 0; i < kRounds; ++i) {
        // One subscription that stays, and some that come and go.
        kept[s].push_back(bus.Subscribe<BrowserEvent::Added>([&](const BrowserEvent::Added& event) {
          if (event.Browser == final_browser) ++final_calls;
        }));
        auto passing = bus.Subscribe<BrowserEvent::Added>([] { return Tasks::Completed(); });
        auto other = bus.Subscribe<BrowserEvent::Removed>([](const BrowserEvent::Removed&) {});
        passing.Dispose();
      }
    });
  }
  for (int r = 0; r < kReplayers; ++r) {
    threads.emplace_back([&] {
      start.ArriveAndWait();
      for (int i = 0; i < kRounds; ++i) {
        const DbEvent::Ready ready(UtcNow());
        auto handle = bus.Subscribe<DbEvent::Ready>(
            [&](const DbEvent::Ready&) {
              ++replaying_calls;
              return Tasks::Completed();
            },
            ready);
        try {
          bus.PublishAsync(ready).get();
        } catch (...) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(permanent_calls, kPublishers * kRounds);
  // Each replaying subscription receives at least its own publication.
  EXPECT_GE(replaying_calls, kReplayers * kRounds);

  bus.PublishAsync(BrowserEvent::Added(final_browser)).get();
  EXPECT_EQ(final_calls, kSubscribers * kRounds) << "a concurrent subscription was lost";
}

// The design-time bus.

TEST(EmptyEventServiceTest, ReachesNobody) {
  EmptyEventService bus;
  int calls = 0;
  auto sync = bus.Subscribe<AppEvent::Started>([&](const AppEvent::Started&) { ++calls; });
  auto async = bus.Subscribe<AppEvent::Started>([&](const AppEvent::Started&) {
    ++calls;
    return Tasks::Completed();
  });
  auto no_argument = bus.Subscribe<AppEvent::Started>([&] {
    ++calls;
    return Tasks::Completed();
  });
  const DbEvent::Ready ready(UtcNow());
  auto replaying = bus.Subscribe<DbEvent::Ready>(
      [&](const DbEvent::Ready&) {
        ++calls;
        return Tasks::Completed();
      },
      ready);

  auto plain = bus.PublishAsync(AppEvent::Started{});
  auto replay = bus.PublishAsync(ready);
  EXPECT_TRUE(IsReadyNow(plain));
  EXPECT_TRUE(IsReadyNow(replay));
  auto late = bus.Subscribe<DbEvent::Ready>(
      [&](const DbEvent::Ready&) {
        ++calls;
        return Tasks::Completed();
      },
      ready);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace quenmarta
