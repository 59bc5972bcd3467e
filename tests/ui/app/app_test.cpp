// The window's application object under the offscreen platform, over a real
// event bus and a real repository: its start-up work, its shutdown, and the
// Qt pieces it stands on (the log bridge, the macOS link hand-over).

#include "ui/app/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLoggingCategory>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "application/env.h"
#include "application/event_service.h"
#include "application/threads.h"
#include "domain/events.h"
#include "host/app/host_fakes.h"
#include "integration/test_repo.h"
#include "ui/app/qt_log_bridge.h"
#include "ui/app/qt_ui_toolkit.h"

namespace quenmarta::ui {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

Q_LOGGING_CATEGORY(kSceneCategory, "qt.scenegraph.general")

// The order in which things happened, from any thread.
class Journal {
 public:
  void Add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    changed_.notify_all();
  }
  std::vector<std::string> Entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  bool WaitForSize(std::size_t size, std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return entries_.size() >= size; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

class RecordingSync final : public ISyncsSystem {
 public:
  explicit RecordingSync(Journal& journal) : journal_(journal) {}
  std::future<void> Run() override {
    journal_.Add("sync");
    return Tasks::Completed();
  }
  std::future<void> SyncWithSystem() override { return Tasks::Completed(); }

 private:
  Journal& journal_;
};

// Qt's application under the offscreen platform, one per test process.
class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    application_ = std::make_unique<QGuiApplication>(argc_, argv_);
    Env::SetLogger(log_.logger());
    resolver_->Bind<IEventService>(events_);
    resolver_->Bind<ISyncsSystem>(std::make_shared<RecordingSync>(journal_));
    started_subscription_ = events_->Subscribe<AppEvent::Started>([this] {
      journal_.Add("AppEvent.Started");
      return Tasks::Completed();
    });
  }
  ~AppTest() override {
    app_.reset();
    application_.reset();
    Env::SetLogger(nullptr);
  }

  // An App whose start-up has run, showing no window.
  App& StartApp() {
    app_ = std::make_unique<App>(resolver_, [this] { journal_.Add("started"); });
    app_->Initialize();
    app_->OnFrameworkInitializationCompleted(false);
    return *app_;
  }

  // A repository over a new database file in the test's folder; ready when
  // `ready`.
  std::shared_ptr<SqliteRepo> Repo(const std::string& file, bool ready) {
    auto repo = std::make_shared<SqliteRepo>(events_, repo_log_.logger());
    if (ready) {
      repo->Init((folder_.path() / file).string());
      repo->Ready().get();
    }
    return repo;
  }

  // Runs the Qt loop until `done` holds or `patience` passed.
  static bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }

  int argc_ = 1;
  char arg0_[12] = "quenmarta";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<QGuiApplication> application_;
  quenmarta::testing::CapturedLog log_{"QuenmartaApp"};
  quenmarta::testing::TempFolder folder_;
  quenmarta::testing::CapturedLog repo_log_{"SqliteRepo"};
  std::shared_ptr<EventService> events_ = std::make_shared<EventService>();
  std::shared_ptr<quenmarta::testing::FakeResolver> resolver_ =
      std::make_shared<quenmarta::testing::FakeResolver>();
  Journal journal_;
  Subscriber started_subscription_;
  std::unique_ptr<App> app_;
};

TEST_F(AppTest, InitializeNamesTheApplicationAndGivesItsWindowsTheLogo) {
  StartApp();
  EXPECT_EQ(QCoreApplication::applicationName(), "Quenmarta");
  EXPECT_EQ(QGuiApplication::desktopFileName(), "quenmarta");
  // The logo renders at any size: a blue square behind the white glyph.
  const QImage logo = QGuiApplication::windowIcon().pixmap(48, 48).toImage();
  ASSERT_EQ(logo.size(), QSize(48, 48));
  EXPECT_EQ(logo.pixelColor(4, 24), QColor(0x00, 0x5c, 0x8d));
  EXPECT_EQ(logo.pixelColor(24, 33), QColor(Qt::white));
}

TEST_F(AppTest, TheStartUpWaitsForTheRepositoryThenSyncsCallsBackAndPublishesStarted) {
  auto repo = Repo("app.db", false);
  resolver_->Bind<IRepo>(repo);
  App& app = StartApp();

  // The main thread is known, and work queued for it runs in its loop.
  std::atomic<bool> ran_on_main = false;
  const auto main_thread = std::this_thread::get_id();
  std::thread sender([&] {
    Threads::Main::Invoke([&] { ran_on_main = std::this_thread::get_id() == main_thread; });
  });
  EXPECT_TRUE(SpinUntil([&] { return ran_on_main.load(); }, 5s));
  sender.join();

  std::this_thread::sleep_for(100ms);
  EXPECT_THAT(journal_.Entries(), IsEmpty()) << "nothing before the repository is ready";
  repo->Init((folder_.path() / "app.db").string());
  ASSERT_TRUE(journal_.WaitForSize(3, 5s));
  EXPECT_THAT(journal_.Entries(), ElementsAre("sync", "started", "AppEvent.Started"));
  ASSERT_EQ(app.StartupTask().wait_for(5s), std::future_status::ready);
  app.StartupTask().get();
}

TEST_F(AppTest, AFailedStartUpNeitherCallsBackNorPublishes) {
  auto repo = Repo("app.db", false);
  resolver_->Bind<IRepo>(repo);
  App& app = StartApp();
  // A folder where the database file should be: the repository never
  // becomes ready.
  std::filesystem::create_directories(folder_.path() / "app.db");
  repo->Init((folder_.path() / "app.db").string());
  EXPECT_ANY_THROW(repo->Ready().get());
  ASSERT_EQ(app.StartupTask().wait_for(5s), std::future_status::ready);
  EXPECT_ANY_THROW(app.StartupTask().get());
  std::this_thread::sleep_for(100ms);
  EXPECT_THAT(journal_.Entries(), IsEmpty());
  EXPECT_THAT(log_.Text(), HasSubstr("[error] The start-up work failed"));
}

TEST_F(AppTest, ShutdownPublishesStoppedOnceWhileTheMainThreadServesItsHandlers) {
  resolver_->Bind<IRepo>(Repo("ready.db", true));
  App& app = StartApp();
  std::atomic<int> stopped = 0;
  Subscriber subscription = events_->Subscribe<AppEvent::Stopped>([&] {
    // A handler that needs the main thread, which is waiting for it.
    return Tasks::Run([&] { Threads::Main::Invoke([&] { ++stopped; }); });
  });
  const auto began = std::chrono::steady_clock::now();
  app.OnShutdownRequested();
  EXPECT_EQ(stopped, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - began, App::kStoppedWait);
  app.OnShutdownRequested();
  EXPECT_EQ(stopped, 1);
}

TEST_F(AppTest, AStoppedHandlerThatNeverEndsHoldsTheMainThreadOnlyBriefly) {
  resolver_->Bind<IRepo>(Repo("ready.db", true));
  App& app = StartApp();
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  Subscriber subscription = events_->Subscribe<AppEvent::Stopped>(
      [released] { return Tasks::Run([released] { released.wait(); }); });
  const auto began = std::chrono::steady_clock::now();
  app.OnShutdownRequested();
  const auto waited = std::chrono::steady_clock::now() - began;
  EXPECT_GE(waited, App::kStoppedWait);
  EXPECT_LT(waited, App::kStoppedWait + 300ms);
  EXPECT_THAT(log_.Text(), HasSubstr("[warning] AppEvent.Stopped's handlers did not finish"));
  release->set_value();
}

TEST(QtLogBridgeTest, QtsMessagesReachTheirCategoriesLoggersFromTheMinimumUp) {
  std::vector<std::pair<std::string, std::string>> logged;
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<quenmarta::testing::CapturedLog>> logs;
  {
    QtLogBridge bridge(
        [&](std::string_view name) {
          std::lock_guard lock(mutex);
          auto& log = logs[std::string(name)];
          log = std::make_unique<quenmarta::testing::CapturedLog>(std::string(name));
          return log->logger();
        },
        spdlog::level::warn);
    qWarning("plain warning");
    qDebug("plain debug");
    qCWarning(kSceneCategory, "scene %d", 1);
    qCInfo(kSceneCategory, "scene info");
    qCCritical(kSceneCategory, "scene critical");
  }
  // After the bridge, Qt's own handler is back: nothing reaches the logs.
  qWarning("after the bridge");
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs.at("Qt")->Text(), "[warning] plain warning\n");
  EXPECT_EQ(logs.at("Qt.qt.scenegraph.general")->Text(),
            "[warning] scene 1\n[error] scene critical\n");
  EXPECT_EQ(QtLogBridge::LoggerName("default"), "Qt");
  EXPECT_EQ(QtLogBridge::LoggerName("qml"), "Qt.qml");
}

TEST_F(AppTest, LinksHandedToTheRunningApplicationReachTheSubscribers) {
  QtFileOpenEvents events(application_.get());
  std::vector<std::vector<std::string>> received;
  {
    auto subscription = events.SubscribeOpenUrls(
        [&](const std::vector<std::string>& urls) { received.push_back(urls); });
    QFileOpenEvent open(QUrl("https://a.example/path with space?q=1"));
    QCoreApplication::sendEvent(application_.get(), &open);
  }
  QFileOpenEvent after(QUrl("https://b.example/"));
  QCoreApplication::sendEvent(application_.get(), &after);
  EXPECT_THAT(received, ElementsAre(ElementsAre("https://a.example/path%20with%20space?q=1")));
}

// The filter sits on the application and so sees every object's events; it
// reads only those sent to the application itself, so that the main
// dispatcher's wake-ups, made on worker threads, reach their receiver
// untouched by our code.
TEST_F(AppTest, OnlyTheApplicationsOwnEventsAreTakenForLinks) {
  QtFileOpenEvents events(application_.get());
  std::vector<std::vector<std::string>> received;
  auto subscription = events.SubscribeOpenUrls(
      [&](const std::vector<std::string>& urls) { received.push_back(urls); });
  QObject other;
  QFileOpenEvent elsewhere(QUrl("https://elsewhere.example/"));
  QCoreApplication::sendEvent(&other, &elsewhere);
  EXPECT_TRUE(received.empty());
  QFileOpenEvent own(QUrl("https://own.example/"));
  QCoreApplication::sendEvent(application_.get(), &own);
  EXPECT_THAT(received, ElementsAre(ElementsAre("https://own.example/")));
}

}  // namespace
}  // namespace quenmarta::ui
