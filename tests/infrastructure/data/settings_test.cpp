// The typed settings over a real repository.

#include "application/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "application/dispatcher_thread.h"
#include "application/env.h"
#include "application/threads.h"
#include "domain/errors.h"
#include "infrastructure/data/child_process.h"
#include "infrastructure/data/sqlite_connection.h"
#include "infrastructure/data/sqlite_repo.h"
#include "infrastructure/data/storage_test_support.h"

namespace quenmarta {
namespace {

using settings::AutoUpdateConfig;
using settings::DarkModeConfig;
using settings::LastAskedToBeDefaultBrowser;
using test_support::EventRecorder;
using test_support::RawDatabase;
using test_support::RepoTestBase;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using namespace std::chrono_literals;

DateTime At(int year, unsigned month, unsigned day, int hours, int minutes, int seconds) {
  return std::chrono::sys_days{std::chrono::year{year} / static_cast<int>(month) /
                               static_cast<int>(day)} +
         std::chrono::hours(hours) + std::chrono::minutes(minutes) + std::chrono::seconds(seconds);
}

// A clock that always tells the same time.
class FixedTime final : public ITime {
 public:
  explicit FixedTime(DateTime now) : now_(now) {}
  DateTime UtcNow() const override { return now_; }

 private:
  DateTime now_;
};

// Settings are made on a bus of their own unless a test is about the load on
// DbEvent::Ready: one made on the repository's bus shortly after Ready gets
// the replayed event and loads on the worker pool, concurrently with what
// the test does to its Value.
class SettingsTest : public RepoTestBase {
 protected:
  std::unique_ptr<DarkModeConfig> DarkMode(std::shared_ptr<IEventService> events = nullptr) {
    return std::make_unique<DarkModeConfig>(std::string(DarkModeConfig::kKey),
                                            DarkModeConfig::kDefault, repo_,
                                            events ? events : quiet_events_);
  }

  std::unique_ptr<AutoUpdateConfig> AutoUpdate(std::shared_ptr<IEventService> events = nullptr) {
    return std::make_unique<AutoUpdateConfig>(std::string(AutoUpdateConfig::kKey),
                                              AutoUpdateConfig::kDefault, repo_,
                                              events ? events : quiet_events_);
  }

  std::unique_ptr<LastAskedToBeDefaultBrowser> LastAsked() {
    return std::make_unique<LastAskedToBeDefaultBrowser>(
        std::make_shared<FixedTime>(At(2024, 1, 2, 3, 4, 5)),
        std::string(LastAskedToBeDefaultBrowser::kKey), LastAskedToBeDefaultBrowser::kDefault,
        repo_, quiet_events_);
  }

  std::shared_ptr<EventService> quiet_events_ = std::make_shared<EventService>();

  // Rows changed through the repository's connection so far.
  int Changes() const {
    auto connection = std::dynamic_pointer_cast<SqliteConnection>(repo_->Connection());
    return connection ? sqlite3_total_changes(connection->Handle()) : -1;
  }

  std::vector<std::string> ConfigRows() {
    RawDatabase raw(DbPath());
    return raw.Column(
        R"(SELECT "Id" || '|' || "Value" || '|' || "Type" FROM "Config" ORDER BY "Id")");
  }

  // Stores a row through a repository of its own, before the one under test
  // opens the file.
  void StoreBeforehand(const Config& row) {
    // On a bus of its own, so that its Ready reaches no setting under test.
    auto repo = std::make_shared<SqliteRepo>(std::make_shared<EventService>(), logger_);
    InitAndWait(*repo, DbPath());
    repo->Update(row);
  }
};

TEST_F(SettingsTest, TheConcreteSettingsHaveTheirKeysAndDefaults) {
  EXPECT_EQ(AutoUpdateConfig::kKey, "IsAutoUpdateEnabled");
  EXPECT_TRUE(AutoUpdateConfig::kDefault);
  EXPECT_EQ(DarkModeConfig::kKey, "IsDarkMode");
  EXPECT_TRUE(DarkModeConfig::kDefault);
  EXPECT_EQ(LastAskedToBeDefaultBrowser::kKey, "LastAskedToBeDefaultBrowser");
  EXPECT_EQ(LastAskedToBeDefaultBrowser::kDefault, kMinDateTime);
  Open();
  auto setting = LastAsked();
  EXPECT_EQ(setting->Key(), "LastAskedToBeDefaultBrowser");
  EXPECT_EQ(setting->Value(), kMinDateTime);
  EXPECT_EQ(setting->Time()->UtcNow(), At(2024, 1, 2, 3, 4, 5));
}

TEST_F(SettingsTest, GetWithNoRowYieldsTheCurrentValueAndWritesNothing) {
  Open();
  auto setting = DarkMode();
  const int changes = Changes();
  EXPECT_TRUE(setting->Get());
  setting->SetValue(false);
  EXPECT_FALSE(setting->Get());
  EXPECT_FALSE(setting->Value());
  EXPECT_EQ(Changes(), changes);
  EXPECT_THAT(ConfigRows(), IsEmpty());
}

TEST_F(SettingsTest, SetInsertsThenLeavesAnEqualValueThenUpdates) {
  Open();
  EventRecorder recorder(*events_);
  auto setting = DarkMode();

  EXPECT_EQ(setting->Set(false), ConfigSetResult::Added);
  EXPECT_FALSE(setting->Value());
  EXPECT_THAT(ConfigRows(), ElementsAre("IsDarkMode|False|bool"));

  const int changes = Changes();
  EXPECT_EQ(setting->Set(false), ConfigSetResult::Unchanged);
  EXPECT_EQ(Changes(), changes);

  EXPECT_EQ(setting->Set(true), ConfigSetResult::Updated);
  EXPECT_TRUE(setting->Value());
  EXPECT_THAT(ConfigRows(), ElementsAre("IsDarkMode|True|bool"));
  // Settings rows publish nothing on the bus.
  EXPECT_EQ(recorder.Size(), 0u);
}

TEST_F(SettingsTest, ABooleanRoundTripsThroughTheFileToAnotherInstance) {
  Open();
  auto writer = AutoUpdate();
  ASSERT_EQ(writer->Set(false), ConfigSetResult::Added);
  writer.reset();
  repo_.reset();

  Open();
  auto reader = AutoUpdate();
  EXPECT_TRUE(reader->Value());
  EXPECT_FALSE(reader->Get());
  EXPECT_FALSE(reader->Value());
  // Another key is not touched.
  EXPECT_TRUE(DarkMode()->Get());
}

TEST_F(SettingsTest, ADateRoundTripsToTheSecondAndMakesIsSetTrue) {
  Open();
  auto setting = LastAsked();
  EXPECT_FALSE(setting->IsSet());
  EXPECT_THAT(ConfigRows(), IsEmpty());

  const DateTime asked = At(2024, 3, 5, 14, 7, 9) + std::chrono::milliseconds(500);
  EXPECT_EQ(setting->Set(asked), ConfigSetResult::Added);
  EXPECT_THAT(ConfigRows(),
              ElementsAre("LastAskedToBeDefaultBrowser|2024-03-05 14:07:09|datetime"));

  auto reader = LastAsked();
  EXPECT_EQ(reader->Value(), kMinDateTime);
  EXPECT_TRUE(reader->IsSet());
  EXPECT_EQ(reader->Value(), At(2024, 3, 5, 14, 7, 9));
  EXPECT_EQ(reader->Get(), At(2024, 3, 5, 14, 7, 9));

  EXPECT_EQ(reader->Set(kMinDateTime), ConfigSetResult::Updated);
  EXPECT_FALSE(LastAsked()->IsSet());
}

TEST_F(SettingsTest, AStoredTextThatDoesNotReadCountsAsTheDefaultAndIsLoggedOnce) {
  Open();
  Env::SetLogger(logger_);
  struct Restore {
    ~Restore() { Env::SetLogger(nullptr); }
  } restore;
  struct Case {
    const char* name;
    Config row;
    const char* logged;
  };
  const Case cases[] = {
      {"NotABoolean", {"IsDarkMode", "maybe", "bool"}, "holds 'maybe' of type 'bool'"},
      {"AnotherType", {"IsDarkMode", "False", "string"}, "holds 'False' of type 'string'"},
      {"OutOfRange", {"IsDarkMode", "99999999999", "int"}, "holds '99999999999' of type 'int'"},
  };
  for (const Case& c : cases) {
    repo_->Update(c.row);
    // Two instances of the setting, each read twice: one line in the log.
    auto first = DarkMode();
    auto second = DarkMode();
    first->SetValue(false);
    EXPECT_TRUE(first->Get()) << c.name;  // the default, not the value it had
    EXPECT_TRUE(first->Value()) << c.name;
    EXPECT_TRUE(first->Get()) << c.name;
    EXPECT_TRUE(second->Get()) << c.name;
    EXPECT_EQ(sink_->Count(spdlog::level::warn, c.logged), 1u) << c.name << sink_->Text();
    EXPECT_EQ(sink_->Count(spdlog::level::warn, "it counts as its default, True"),
              static_cast<std::size_t>(&c - cases + 1))
        << c.name;
  }

  repo_->Update(Config{"IsDarkMode", " FALSE ", "bool"});
  EXPECT_FALSE(DarkMode()->Get());
}

TEST_F(SettingsTest, ASettingCreatedBeforeInitialisationLoadsWhenTheDatabaseIsReady) {
  StoreBeforehand(Config{"IsDarkMode", "False", "bool"});
  repo_ = NewRepo();
  auto dark_mode = DarkMode(events_);
  auto auto_update = AutoUpdate(events_);
  EXPECT_TRUE(dark_mode->Value());
  InitAndWait(*repo_, DbPath());
  // The publication of Ready waits for the loads it started.
  EXPECT_FALSE(dark_mode->Value());
  EXPECT_TRUE(auto_update->Value());
  EXPECT_THAT(ConfigRows(), ElementsAre("IsDarkMode|False|bool"));
}

TEST_F(SettingsTest, ASettingCreatedRightAfterReadyIsLoadedByTheReplay) {
  // Ready stays replayable for a while after its first use in the process;
  // a process of its own keeps this test inside that window.
  if (!test_support::IsChildOfThisTest()) {
    test_support::ExpectPassesInChild({});
    return;
  }
  StoreBeforehand(Config{"IsDarkMode", "False", "bool"});
  Open();
  auto late = DarkMode(events_);
  // A bus on which Ready was never published leaves its setting alone.
  auto unrelated = DarkMode();
  const auto deadline = std::chrono::steady_clock::now() + test_support::kStorePatience;
  while (late->Value() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(late->Value());
  EXPECT_TRUE(unrelated->Value());
}

// A value set while another thread reads the stored row is newer than that
// row: the read must not undo it. The read is held inside its statement (the
// trace runs with the connection held) while the value is set; in the
// second order the write is held and a read starts while it waits.
TEST_F(SettingsTest, AValueSetWhileTheStoredRowIsReadIsNotUndoneByTheRead) {
  for (const bool read_first : {true, false}) {
    SCOPED_TRACE(read_first ? "read, then set" : "set, then read");
    StoreBeforehand(Config{"IsDarkMode", "False", "bool"});
    Open();
    auto setting = DarkMode();
    setting->SetValue(false);
    auto connection = std::dynamic_pointer_cast<SqliteConnection>(repo_->Connection());
    ASSERT_TRUE(connection);
    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    connection->SetTrace([&](const std::string& text) {
      if (text.find(R"(FROM "Config")") == std::string::npos || !first.exchange(false)) return;
      held.set_value();
      released.wait();
    });
    std::future<bool> read;
    std::future<ConfigSetResult> write;
    const auto start_read = [&] {
      read = std::async(std::launch::async, [&] { return setting->Get(); });
    };
    const auto start_write = [&] {
      write = std::async(std::launch::async, [&] { return setting->Set(true); });
    };
    read_first ? start_read() : start_write();
    ASSERT_EQ(held.get_future().wait_for(test_support::kStorePatience), std::future_status::ready);
    read_first ? start_write() : start_read();
    // The new value shows at once, before its write.
    const auto deadline = std::chrono::steady_clock::now() + test_support::kStorePatience;
    while (!setting->Value() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(20ms);
    release.set_value();
    EXPECT_TRUE(read.get());
    EXPECT_EQ(write.get(), ConfigSetResult::Updated);
    EXPECT_TRUE(setting->Value());
    EXPECT_THAT(ConfigRows(), ElementsAre("IsDarkMode|True|bool"));
    connection->SetTrace(nullptr);
    setting.reset();
    repo_.reset();
  }
}

// Change notifications of Value, raised on the main thread.
class SettingNotificationTest : public SettingsTest {
 protected:
  struct Notice {
    std::string property;
    std::thread::id thread;
  };

  Subscriber Listen(HasProperties& setting) {
    return setting.SubscribePropertyChanged(
        [this](const HasProperties&, std::string_view property) {
          std::lock_guard lock(mutex_);
          notices_.push_back({std::string(property), std::this_thread::get_id()});
        });
  }

  std::vector<Notice> Notices() {
    std::lock_guard lock(mutex_);
    return notices_;
  }

  std::mutex mutex_;
  std::vector<Notice> notices_;
};

TEST_F(SettingNotificationTest, AChangedValueRaisesValueOnceOnTheMainThreadAndAnEqualOneNothing) {
  // Threads::Main is set once per process: this runs in a process of its own.
  if (!test_support::IsChildOfThisTest()) {
    test_support::ExpectPassesInChild({});
    return;
  }
  test_support::DispatcherThread main_thread;
  StoreBeforehand(Config{"IsDarkMode", "False", "bool"});
  repo_ = NewRepo();
  auto setting = DarkMode(events_);
  auto listening = Listen(*setting);

  // Before the main thread is known the notification waits in its queue.
  setting->SetValue(false);
  EXPECT_THAT(Notices(), IsEmpty());
  main_thread.Send([] { ASSERT_TRUE(Threads::Main::Set()); });
  Threads::Main::RunQueued();
  ASSERT_EQ(Notices().size(), 1u);
  EXPECT_EQ(Notices()[0].property, "Value");
  EXPECT_EQ(Notices()[0].thread, main_thread.Id());

  // Equal values raise nothing, from any source: the setter, the load on
  // Ready, a read and a write.
  setting->SetValue(false);
  InitAndWait(*repo_, DbPath());
  EXPECT_EQ(setting->Get(), false);
  EXPECT_EQ(setting->Set(false), ConfigSetResult::Unchanged);
  EXPECT_EQ(Notices().size(), 1u);

  // A different value raises "Value" once, on the main thread, before the
  // setter returns.
  setting->SetValue(true);
  ASSERT_EQ(Notices().size(), 2u);
  EXPECT_EQ(Notices()[1].property, "Value");
  EXPECT_EQ(Notices()[1].thread, main_thread.Id());
  // The result compares with the stored row, the notification with memory.
  EXPECT_EQ(setting->Set(true), ConfigSetResult::Updated);
  EXPECT_EQ(Notices().size(), 2u);
  EXPECT_EQ(setting->Set(false), ConfigSetResult::Updated);
  EXPECT_EQ(Notices().size(), 3u);

  // A load on the worker pool reaches the main thread as well.
  repo_->Update(Config{"IsDarkMode", "True", "bool"});
  auto reload = Tasks::Run([&] { return setting->Get(); });
  EXPECT_TRUE(reload.get());
  ASSERT_EQ(Notices().size(), 4u);
  EXPECT_EQ(Notices()[3].thread, main_thread.Id());

  // A date compares by its time value.
  auto last_asked = LastAsked();
  auto listening_to_date = Listen(*last_asked);
  last_asked->SetValue(kMinDateTime);
  EXPECT_EQ(Notices().size(), 4u);
  last_asked->SetValue(At(2024, 1, 1, 0, 0, 0));
  EXPECT_EQ(Notices().size(), 5u);
  last_asked->SetValue(At(2024, 1, 1, 0, 0, 0));
  EXPECT_EQ(Notices().size(), 5u);
}

}  // namespace
}  // namespace quenmarta
