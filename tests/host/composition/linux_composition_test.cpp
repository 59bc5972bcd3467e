#include "host/composition/linux_composition.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <barrier>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "application/event_service.h"
#include "application/native_messaging.h"
#include "application/settings.h"
#include "application/system_sync.h"
#include "application/url_launcher.h"
#include "domain/errors.h"
#include "domain/events.h"
#include "host/app/quenmarta_app.h"
#include "host/app/typed_logger.h"
#include "integration/test_repo.h"

namespace quenmarta {

// A type that no composition root builds.
struct UnboundForCompositionTest {};

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Points HOME and the XDG folders at a temporary folder for the test, so
// that the composition's database and log files land there.
class CompositionTest : public ::testing::Test {
 protected:
  CompositionTest() {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", (folder_.path() / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder_.path() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder_.path() / "config").c_str(), 1);
  }
  ~CompositionTest() override {
    composition_.reset();
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  fs::path DataFolder() const { return folder_.path() / "data" / "Quenmarta"; }

  // Everything written to the log files so far.
  std::string LogFiles() const { return LogFilesIn(DataFolder()); }
  static std::string LogFilesIn(const fs::path& data_folder) {
    std::string text;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(data_folder / "Logs", error)) {
      std::ifstream file(entry.path());
      std::stringstream content;
      content << file.rdbuf();
      text += content.str();
    }
    return text;
  }

  static std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }

  testing::TempFolder folder_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::shared_ptr<LinuxComposition> composition_ = std::make_shared<LinuxComposition>();
};

TEST_F(CompositionTest, TwoThreadsResolvingTheRepositoryAtOnceGetOneInitialisedOnce) {
  // Several rounds, each with a new composition, to give the race its
  // chances.
  constexpr int kRounds = 10;
  std::size_t initialised = 0;
  for (int round = 0; round < kRounds; ++round) {
    // A data folder of its own each round: a new database file, whose
    // initialisation is logged at Information.
    const fs::path data = folder_.path() / ("data-" + std::to_string(round));
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    auto composition = std::make_shared<LinuxComposition>();
    std::shared_ptr<IRepo> seen[2];
    std::barrier start(2);
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
      threads[i] = std::thread([&, i] {
        start.arrive_and_wait();
        seen[i] = composition->Resolve<IRepo>();
      });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]) << "round " << round;
    EXPECT_EQ(composition->Resolve<IRepo>(), seen[0]);
    // Its initialisation was started on the pool without anyone waiting;
    // it opens the database in the data folder.
    seen[0]->Ready().get();
    EXPECT_TRUE(fs::exists(data / "Quenmarta" / "app.db"));
    initialised += Count(LogFilesIn(data / "Quenmarta"),
                         "Initializing database at " + (data / "Quenmarta" / "app.db").string());
  }
  EXPECT_EQ(initialised, static_cast<std::size_t>(kRounds));
}

TEST_F(CompositionTest, ResolvingTheLauncherCreatesTheSingletonsItUses) {
  auto launcher = composition_->Resolve<ILaunchesUrls>();
  ASSERT_NE(launcher, nullptr);
  EXPECT_NE(dynamic_cast<UrlLauncher*>(launcher.get()), nullptr);
  // The logger factory was set up: its log files are in the data folder.
  EXPECT_TRUE(fs::is_directory(DataFolder() / "Logs"));

  // The repository was created (and its initialisation started) for the
  // launcher: resolving it now starts nothing new.
  auto repo = composition_->Resolve<IRepo>();
  repo->Ready().get();
  auto second = composition_->Resolve<ILaunchesUrls>();
  EXPECT_NE(second, launcher);  // new per resolution
  EXPECT_EQ(composition_->Resolve<IRepo>(), repo);
  EXPECT_EQ(Count(LogFiles(), "Initializing database at"), 1u);

  // The launcher listens on the event-service singleton.
  auto events = composition_->Resolve<IEventService>();
  second.reset();
  events->PublishAsync(LaunchRequestEvent::FromBrowser("")).get();
  EXPECT_THAT(LogFiles(), HasSubstr("Received request from browser for URL: "));
}

TEST_F(CompositionTest, SingletonsAreSharedAndOtherRootsAreNewPerResolution) {
  EXPECT_EQ(composition_->Resolve<IEventService>(), composition_->Resolve<IEventService>());
  EXPECT_EQ(composition_->Resolve<IRepo>(), composition_->Resolve<IRepo>());
  EXPECT_NE(composition_->Resolve<INativeMessageService>(),
            composition_->Resolve<INativeMessageService>());
  EXPECT_NE(
      dynamic_cast<NativeMessageService*>(composition_->Resolve<INativeMessageService>().get()),
      nullptr);
  EXPECT_NE(composition_->Resolve<ISyncsSystem>(), composition_->Resolve<ISyncsSystem>());
  EXPECT_NE(dynamic_cast<SystemSyncService*>(composition_->Resolve<ISyncsSystem>().get()), nullptr);
  auto setting = composition_->Resolve<settings::AutoUpdateConfig>();
  ASSERT_NE(setting, nullptr);
  EXPECT_NE(setting, composition_->Resolve<settings::AutoUpdateConfig>());

  auto logger = composition_->Resolve<TypedLogger<QuenmartaApp>>();
  ASSERT_NE(logger, nullptr);
  EXPECT_EQ(logger->get()->name(), "QuenmartaApp");
  composition_->Resolve<IRepo>()->Ready().get();
}

// The route runs on one thread: its connection has no SQLite mutex; the
// window's, used from several threads, has one.
TEST_F(CompositionTest, OnlyTheRoutesConnectionIsOpenedWithoutSqlitesMutex) {
  for (const bool route : {true, false}) {
    SCOPED_TRACE(route);
    auto composition = std::make_shared<LinuxComposition>(route);
    auto repo = composition->Resolve<IRepo>();
    repo->Ready().get();
    auto connection = std::dynamic_pointer_cast<SqliteConnection>(repo->Connection());
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(sqlite3_db_mutex(connection->Handle()) == nullptr, route);
    composition->Dispose();
  }
}

// The window's objects hold the repository to the end of the process, and
// a route may have the file open at the same moment: closing the database
// (the window's exit, a route's disposal) still leaves app.db alone holding
// every table and row, for a copy of that file or a reader without the log.
TEST_F(CompositionTest, ClosingTheDatabaseLeavesEveryRowInTheFileItself) {
  for (const bool route_reading : {false, true}) {
    SCOPED_TRACE(route_reading ? "a route has the file open" : "alone");
    fs::remove_all(DataFolder());
    auto composition = std::make_shared<LinuxComposition>();
    auto repo = composition->Resolve<IRepo>();
    repo->Ready().get();
    std::optional<LinuxComposition> route;
    std::shared_ptr<IRepo> route_repo;
    if (route_reading) {
      route.emplace(true);
      route_repo = route->Resolve<IRepo>();
      route_repo->Ready().get();
    }
    auto rule = std::make_shared<Rule>(0, 7, "kept", PatternType::Contains, RuleType::Url,
                                       std::nullopt, std::nullopt);
    ASSERT_TRUE(repo->Add(rule));
    if (route_reading) {
      EXPECT_EQ(route_repo->GetRules().size(), 1u);
    }
    composition->CloseDatabase();

    const fs::path copy = folder_.path() / "copy.db";
    fs::copy_file(DataFolder() / "app.db", copy, fs::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    const int prepared =
        sqlite3_prepare_v2(db, R"(SELECT "Pattern" FROM "Rule")", -1, &statement, nullptr);
    EXPECT_EQ(prepared, SQLITE_OK) << sqlite3_errmsg(db);
    std::vector<std::string> patterns;
    while (prepared == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
      patterns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    EXPECT_EQ(patterns, std::vector<std::string>{"kept"});
    // Operations after the close fail; the repository object stays usable
    // as an object.
    EXPECT_ANY_THROW(repo->GetRules());
    if (route) route->Dispose();
    composition->Dispose();
  }
}

TEST_F(CompositionTest, TheResolverForwardsToItsComposition) {
  std::shared_ptr<IResolver> resolver = std::make_shared<LinuxResolver>(composition_);
  EXPECT_EQ(resolver->Get<IEventService>(), composition_->Resolve<IEventService>());
  EXPECT_EQ(resolver->Get<IRepo>(), composition_->Resolve<IRepo>());
  composition_->Resolve<IRepo>()->Ready().get();
}

TEST_F(CompositionTest, ATypeWithoutARootFailsWithItsFullName) {
  try {
    composition_->Resolve<UnboundForCompositionTest>();
    FAIL() << "resolved a type without a root";
  } catch (const InvalidOperationError& error) {
    EXPECT_STREQ(error.what(),
                 "Cannot resolve composition root of type "
                 "quenmarta::UnboundForCompositionTest.");
  }
  std::shared_ptr<IResolver> resolver = std::make_shared<LinuxResolver>(composition_);
  EXPECT_THROW(resolver->Get<ISetsDefaultBrowser>(), InvalidOperationError);
}

TEST_F(CompositionTest, AfterDisposalNewSingletonsAreMade) {
  auto events = composition_->Resolve<IEventService>();
  auto repo = composition_->Resolve<IRepo>();
  repo->Ready().get();
  composition_->Dispose();
  auto fresh = composition_->Resolve<IEventService>();
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, events);
  EXPECT_EQ(composition_->Resolve<IEventService>(), fresh);
  auto fresh_repo = composition_->Resolve<IRepo>();
  EXPECT_NE(fresh_repo, repo);
  fresh_repo->Ready().get();
  // Disposing twice, or a composition that holds nothing, is harmless.
  composition_->Dispose();
  composition_->Dispose();
}

TEST_F(CompositionTest, RootsAddedByAnotherModuleAreResolved) {
  struct WindowRoot {
    std::shared_ptr<IEventService> events;
  };
  LinuxComposition::AddRoot(typeid(WindowRoot), [](LinuxComposition& c) {
    return std::static_pointer_cast<void>(
        std::make_shared<WindowRoot>(WindowRoot{c.EnsureEvents()}));
  });
  auto root = composition_->Resolve<WindowRoot>();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->events, composition_->Resolve<IEventService>());
}

}  // namespace
}  // namespace quenmarta
