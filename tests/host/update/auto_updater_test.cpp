#include "host/update/auto_updater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "application/event_service.h"
#include "domain/events.h"
#include "host/update/update_errors.h"
#include "host/update/update_startup.h"
#include "infrastructure/temp_folder.h"
#include "test_http_server.h"
#include "update_test_support.h"

namespace quenmarta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using update_testing::CapturedLog;
using update_testing::FeedAsset;
using update_testing::FeedJson;
using update_testing::FullAsset;
using update_testing::MakeRelease;
using update_testing::ManagedInstall;
using update_testing::Notification;
using update_testing::RecordingNotifier;
using update_testing::Response;
using update_testing::TestHttpServer;

constexpr auto kInfo = spdlog::level::info;
constexpr auto kError = spdlog::level::err;
constexpr char kFeedPath[] = "/releases/linux-x64/releases.json";
constexpr char kPackagePath[] = "/releases/linux-x64/quenmarta-1.2.4-linux-x64.tar.gz";
constexpr char kPackageFile[] = "quenmarta-1.2.4-linux-x64.tar.gz";

template <typename T>
bool ReadyWithin(const std::future<T>& future, std::chrono::milliseconds patience = 10s) {
  return future.wait_for(patience) == std::future_status::ready;
}

// An updater over a feed served by a local server, with a recording
// notifier, a real event bus and a captured log.
class AutoUpdaterTest : public ::testing::Test {
 protected:
  AutoUpdaterTest() {
    subscription_ =
        events_->Subscribe<UpdateEvent::Available>([this](const UpdateEvent::Available& event) {
          std::lock_guard lock(mutex_);
          published_.push_back(event.Version);
        });
    release_ = MakeRelease(folder_, "1.2.4");
  }

  ReleaseFeedOptions Options(const std::string& version, bool managed) const {
    ReleaseFeedOptions options;
    options.FeedAddress = server_.Url("/releases/linux-x64");
    options.VersionText = version;
    options.Locator =
        managed ? install_.Locator() : InstalledAppLocator(install_.layout(), build_program_);
    options.FeedTimeouts = HttpTimeouts{2s, 5s};
    options.PackageTimeouts = HttpTimeouts{2s, 5s};
    return options;
  }

  std::shared_ptr<ReleaseFeedChecker> Checker(const std::string& version, bool managed) const {
    return std::make_shared<ReleaseFeedChecker>(Options(version, managed));
  }

  AutoUpdater Updater(std::shared_ptr<ReleaseFeedChecker> checker,
                      AutoUpdaterOptions options = {}) {
    return AutoUpdater(events_, notifier_, log_.logger(), std::move(checker), std::move(options));
  }

  // Serves a feed whose newest full package is 1.2.4 (among older full and
  // newer delta packages) and that package.
  void ServeRelease(const std::string& served_package) {
    server_.Serve(kFeedPath, Response::Ok(FeedJson({
                                 FullAsset("1.2.2", "quenmarta-1.2.2-linux-x64.tar.gz", "old"),
                                 FullAsset("1.2.4", kPackageFile, release_),
                                 FeedAsset{"1.3.0", "\"delta\"", "quenmarta-1.3.0-delta.tar.gz", 10,
                                           std::string(64, 'd')},
                             })));
    server_.Serve(kPackagePath, Response::Ok(served_package));
  }

  void CheckOnce(AutoUpdater& updater) {
    std::future<void> check = updater.CheckForUpdates();
    ASSERT_TRUE(ReadyWithin(check));
    check.get();  // never fails: failures are logged
  }

  std::vector<std::string> Published() {
    std::lock_guard lock(mutex_);
    return published_;
  }

  testing::TempFolder folder_;
  ManagedInstall install_{folder_};
  const std::string build_program_ = folder_.Write("build/src/host/quenmarta", "#!/bin/sh\n");
  TestHttpServer server_;
  std::shared_ptr<EventService> events_ = std::make_shared<EventService>();
  std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
  CapturedLog log_{"AutoUpdater"};
  std::string release_;
  std::mutex mutex_;
  std::vector<std::string> published_;
  Subscriber subscription_;
};

TEST_F(AutoUpdaterTest, UnmanagedInstallationIsToldAboutANewerVersion) {
  ServeRelease(release_);
  AutoUpdater updater = Updater(Checker("1.2.3", false));

  CheckOnce(updater);

  EXPECT_EQ(log_.Count(kInfo, "Checking for updates..."), 1u);
  EXPECT_EQ(Published(), std::vector<std::string>{"1.2.4"});
  EXPECT_EQ(notifier_->Shown(),
            (std::vector<Notification>{{"An update to version 1.2.4 is available.", ""}}));
  EXPECT_EQ(log_.Count(kError), 0u) << log_.Text();
  // Nothing is downloaded for an installation the updater does not manage.
  EXPECT_EQ(server_.CountRequests(kPackagePath), 0u);
  EXPECT_FALSE(fs::exists(install_.layout().StagedFolder()));
}

TEST_F(AutoUpdaterTest, ManagedInstallationDownloadsVerifiesStagesAndAppliesAtTheNextStart) {
  ServeRelease(release_);
  AutoUpdater updater = Updater(Checker("1.2.3", true));

  CheckOnce(updater);

  EXPECT_EQ(log_.Count(kError), 0u) << log_.Text();
  EXPECT_TRUE(Published().empty());
  EXPECT_EQ(log_.Count(kInfo, "Found updates, applying..."), 1u);
  EXPECT_EQ(notifier_->Shown(),
            (std::vector<Notification>{{"Please relaunch to update to version 1.2.4.", ""}}));
  EXPECT_EQ(server_.CountRequests(kPackagePath), 1u);
  // Staged: the package byte for byte, and the manifest naming it.
  EXPECT_EQ(install_.StagedNames(),
            (std::vector<std::string>{".lock", "pending.json", kPackageFile}));
  EXPECT_EQ(update_testing::ReadFile(install_.layout().StagedFolder() / kPackageFile), release_);
  const std::optional<StagedUpdate> staged = StagedUpdate::Read(install_.layout());
  ASSERT_TRUE(staged.has_value());
  EXPECT_EQ(staged->Version, "1.2.4");
  EXPECT_EQ(staged->Sha256, Sha256::Of(release_));
  // Still running 1.2.3 until the next start.
  EXPECT_EQ(install_.RunCurrent(), "1.2.3");

  // A later check finds the update staged already: no second download and
  // no second notice.
  CheckOnce(updater);
  EXPECT_EQ(server_.CountRequests(kPackagePath), 1u);
  EXPECT_EQ(notifier_->Shown().size(), 1u);
  EXPECT_EQ(log_.Count(kError), 0u) << log_.Text();

  // The next start applies it.
  const StartupResult started = UpdateStartup::Apply(install_.Locator(), log_.logger());
  EXPECT_EQ(started.Outcome, StartupOutcome::kApplied) << log_.Text();
  EXPECT_EQ(install_.Current(), "1.2.4");
  EXPECT_EQ(install_.RunCurrent(), "1.2.4");
}

struct NothingNewerCase {
  std::string name;
  std::string running;
  std::vector<FeedAsset> assets;
  friend void PrintTo(const NothingNewerCase& c, std::ostream* out) {
    *out << '"' << c.name << '"';
  }
};

class AutoUpdaterNothingNewerTest : public AutoUpdaterTest,
                                    public ::testing::WithParamInterface<NothingNewerCase> {};

// Nothing newer: the updater asks the framework, which refuses to check an
// installation it does not manage; that is logged and nothing else happens.
TEST_P(AutoUpdaterNothingNewerTest, UnmanagedInstallationGetsNoNotice) {
  server_.Serve(kFeedPath, Response::Ok(FeedJson(GetParam().assets)));
  const auto checker = Checker(GetParam().running, false);
  AutoUpdater updater = Updater(checker);

  const auto available = checker->IsUpdateAvailableAsync().get();
  EXPECT_EQ(available, (std::pair<std::string, bool>{"", false}));
  CheckOnce(updater);

  EXPECT_TRUE(Published().empty());
  EXPECT_TRUE(notifier_->Shown().empty());
  EXPECT_EQ(log_.Count(kError,
                       "Problem checking for or applying updates: The updater does not "
                       "manage this installation"),
            1u)
      << log_.Text();
}

// Nothing newer on a managed installation: the framework's own check finds
// nothing either, and nothing is downloaded.
TEST_P(AutoUpdaterNothingNewerTest, ManagedInstallationDownloadsNothing) {
  server_.Serve(kFeedPath, Response::Ok(FeedJson(GetParam().assets)));
  AutoUpdater updater = Updater(Checker(GetParam().running, true));

  CheckOnce(updater);

  EXPECT_TRUE(Published().empty());
  EXPECT_TRUE(notifier_->Shown().empty());
  EXPECT_EQ(log_.Count(kError), 0u) << log_.Text();
  EXPECT_EQ(log_.Count(kInfo, "Found updates, applying..."), 0u);
  EXPECT_EQ(server_.CountRequests(kFeedPath), 2u);  // the check, then the framework's
  EXPECT_EQ(server_.Requests().size(), 2u);
}

const std::string kBytes = "package bytes";

INSTANTIATE_TEST_SUITE_P(
    Feeds, AutoUpdaterNothingNewerTest,
    ::testing::Values(
        NothingNewerCase{"OnlyDeltaPackages",
                         "1.2.3",
                         {FeedAsset{"1.2.4", "\"delta\"", "a.tar.gz", 5, std::string(64, 'a')},
                          FeedAsset{"9.0.0", "2", "b.tar.gz", 5, std::string(64, 'b')}}},
        NothingNewerCase{"SameVersion", "1.2.3", {FullAsset("1.2.3", "a.tar.gz", kBytes)}},
        NothingNewerCase{"OlderVersion", "1.2.3", {FullAsset("1.2.2", "a.tar.gz", kBytes)}},
        NothingNewerCase{"PreReleaseOfTheRunningVersion",
                         "1.2.3",
                         {FullAsset("1.2.3-rc.1", "a.tar.gz", kBytes)}},
        NothingNewerCase{"EmptyFeed", "1.2.3", {}}),
    [](const auto& test) { return test.param.name; });

struct BadFeedCase {
  std::string name;
  // Sets up the server; nothing serves the feed when empty (404).
  std::function<void(TestHttpServer&)> serve;
  std::string message;  // a part of the logged error
  friend void PrintTo(const BadFeedCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }
};

class AutoUpdaterBadFeedTest : public AutoUpdaterTest,
                               public ::testing::WithParamInterface<BadFeedCase> {};

TEST_P(AutoUpdaterBadFeedTest, IsLoggedAndChangesNothing) {
  GetParam().serve(server_);
  for (const bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "managed" : "unmanaged");
    AutoUpdater updater = Updater(Checker("1.2.3", managed));
    CheckOnce(updater);
  }
  EXPECT_EQ(log_.Count(kInfo, "Checking for updates..."), 2u);
  EXPECT_EQ(log_.Count(kError, "Problem checking for or applying updates: "), 2u) << log_.Text();
  EXPECT_EQ(log_.Count(kError, GetParam().message), 2u) << log_.Text();
  EXPECT_TRUE(Published().empty());
  EXPECT_TRUE(notifier_->Shown().empty());
  EXPECT_FALSE(fs::exists(install_.layout().StagedFolder()));
}

INSTANTIATE_TEST_SUITE_P(
    Feeds, AutoUpdaterBadFeedTest,
    ::testing::Values(
        BadFeedCase{"NotJson",
                    [](TestHttpServer& s) { s.Serve(kFeedPath, Response::Ok("<html></html>")); },
                    "The release feed is malformed: not JSON"},
        BadFeedCase{"NotFound", [](TestHttpServer&) {}, "HTTP status 404"},
        BadFeedCase{"ServerError",
                    [](TestHttpServer& s) { s.Serve(kFeedPath, Response::WithStatus(503)); },
                    "HTTP status 503"},
        BadFeedCase{
            "TooLong",
            [](TestHttpServer& s) {
              s.Serve(kFeedPath,
                      Response::Ok(std::string(ReleaseFeed::kMaxBytes + 1, ' ')).WithoutLength());
            },
            "is longer than 1048576 bytes"},
        BadFeedCase{"MalformedAsset",
                    [](TestHttpServer& s) {
                      s.Serve(kFeedPath,
                              Response::Ok(FeedJson({FeedAsset{"1.2.4", "\"full\"", "a.tar.gz", 5,
                                                               "not a digest"}})));
                    },
                    "\"sha256\" is not a SHA-256 digest"}),
    [](const auto& test) { return test.param.name; });

TEST_F(AutoUpdaterTest, AServerThatNeverAnswersEndsTheCheckWithinItsTimeout) {
  server_.Serve(kFeedPath, Response::Hang());
  ReleaseFeedOptions options = Options("1.2.3", false);
  options.FeedTimeouts = HttpTimeouts{2s, 300ms};
  AutoUpdater updater = Updater(std::make_shared<ReleaseFeedChecker>(options));

  const auto start = std::chrono::steady_clock::now();
  CheckOnce(updater);
  const auto elapsed = std::chrono::steady_clock::now() - start;

  EXPECT_GE(elapsed, 250ms);
  EXPECT_LT(elapsed, 3s);
  EXPECT_EQ(log_.Count(kError, "Problem checking for or applying updates: "), 1u);
  EXPECT_EQ(log_.Count(kError, "timed out"), 1u) << log_.Text();
  EXPECT_TRUE(notifier_->Shown().empty());
}

TEST_F(AutoUpdaterTest, TheLoopGoesOnAfterAFailedCheck) {
  server_.Serve(kFeedPath, Response::Hang());
  ReleaseFeedOptions options = Options("1.2.3", false);
  options.FeedTimeouts = HttpTimeouts{2s, 200ms};
  std::stop_source stop;
  std::vector<std::chrono::milliseconds> waits;
  AutoUpdaterOptions loop;
  loop.WaitFor = [&](std::chrono::milliseconds period, std::stop_token) {
    waits.push_back(period);
    if (waits.size() == 3) stop.request_stop();
    return !stop.stop_requested();
  };
  AutoUpdater updater = Updater(std::make_shared<ReleaseFeedChecker>(options), loop);

  std::future<void> watching = updater.WatchForUpdates(stop.get_token());

  ASSERT_TRUE(ReadyWithin(watching));
  EXPECT_THROW(watching.get(), OperationCanceledError);
  EXPECT_EQ(log_.Count(kInfo, "Checking for updates..."), 3u);
  EXPECT_EQ(log_.Count(kError, "timed out"), 3u) << log_.Text();
  EXPECT_EQ(server_.CountRequests(kFeedPath), 3u);
}

TEST_F(AutoUpdaterTest, ChecksAtOnceAndThenEveryHalfHour) {
  ServeRelease(release_);
  std::stop_source stop;
  std::vector<std::size_t> checks_before_wait;
  std::vector<std::chrono::milliseconds> waits;
  AutoUpdaterOptions loop;  // the default period
  loop.WaitFor = [&](std::chrono::milliseconds period, std::stop_token) {
    checks_before_wait.push_back(log_.Count(kInfo, "Checking for updates..."));
    waits.push_back(period);
    if (waits.size() == 3) stop.request_stop();
    return !stop.stop_requested();
  };
  AutoUpdater updater = Updater(Checker("1.2.3", false), loop);

  std::future<void> watching = updater.WatchForUpdates(stop.get_token());

  ASSERT_TRUE(ReadyWithin(watching));
  EXPECT_THROW(watching.get(), OperationCanceledError);
  EXPECT_EQ(checks_before_wait, (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(3, std::chrono::seconds(1800)));
  EXPECT_EQ(Published(), (std::vector<std::string>{"1.2.4", "1.2.4", "1.2.4"}));
}

TEST_F(AutoUpdaterTest, WithoutAFeedUpdatesAreOffSaidOnceAndNothingIsRequested) {
  ServeRelease(release_);
  ReleaseFeedOptions options = Options("1.2.3", true);
  options.FeedAddress = "";
  std::size_t waits = 0;
  AutoUpdaterOptions loop;
  loop.WaitFor = [&](std::chrono::milliseconds, std::stop_token) { return ++waits < 3; };
  AutoUpdater updater = Updater(std::make_shared<ReleaseFeedChecker>(options), loop);

  std::future<void> watching = updater.WatchForUpdates();
  ASSERT_TRUE(ReadyWithin(watching));
  watching.get();  // ends by itself: there is nothing to check again
  CheckOnce(updater);

  EXPECT_EQ(waits, 0u);
  EXPECT_EQ(log_.Count(kInfo, "Automatic updates are off: this build names no update site"), 1u)
      << log_.Text();
  EXPECT_EQ(log_.Count(kInfo, "Checking for updates..."), 0u);
  EXPECT_EQ(log_.Count(kError), 0u) << log_.Text();
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_TRUE(notifier_->Shown().empty());
}

TEST_F(AutoUpdaterTest, StoppingDuringTheWaitEndsTheLoopAtOnce) {
  ServeRelease(release_);
  std::stop_source stop;
  AutoUpdater updater = Updater(Checker("1.2.3", false));  // the real half-hour wait

  std::future<void> watching = updater.WatchForUpdates(stop.get_token());
  ASSERT_TRUE(server_.WaitForRequests(kFeedPath, 1));
  // The first check has ended once its notification was shown.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (notifier_->Shown().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(notifier_->Shown().size(), 1u);
  EXPECT_FALSE(ReadyWithin(watching, 50ms));

  const auto start = std::chrono::steady_clock::now();
  stop.request_stop();
  ASSERT_TRUE(ReadyWithin(watching, 2s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_THROW(watching.get(), OperationCanceledError);
  EXPECT_EQ(server_.CountRequests(kFeedPath), 1u);
}

TEST_F(AutoUpdaterTest, StoppingDuringACheckEndsTheLoopAtOnce) {
  server_.Serve(kFeedPath, Response::Hang());
  ReleaseFeedOptions options = Options("1.2.3", false);
  options.FeedTimeouts = HttpTimeouts{2s, 60s};
  std::stop_source stop;
  AutoUpdater updater = Updater(std::make_shared<ReleaseFeedChecker>(options));

  std::future<void> watching = updater.WatchForUpdates(stop.get_token());
  ASSERT_TRUE(server_.WaitForRequests(kFeedPath, 1));
  const auto start = std::chrono::steady_clock::now();
  stop.request_stop();
  ASSERT_TRUE(ReadyWithin(watching, 2s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_THROW(watching.get(), OperationCanceledError);
}

struct BadPackageCase {
  std::string name;
  // The bytes served for the package, whose feed entry describes release_.
  std::function<std::string(const std::string& release)> served;
  std::string message;
  friend void PrintTo(const BadPackageCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }
};

class AutoUpdaterBadPackageTest : public AutoUpdaterTest,
                                  public ::testing::WithParamInterface<BadPackageCase> {};

TEST_P(AutoUpdaterBadPackageTest, IsDeletedLoggedAndNeverStaged) {
  ServeRelease(GetParam().served(release_));
  AutoUpdater updater = Updater(Checker("1.2.3", true));

  CheckOnce(updater);

  EXPECT_EQ(log_.Count(kInfo, "Found updates, applying..."), 1u);
  EXPECT_EQ(log_.Count(kError, "Problem checking or applying updates: "), 1u) << log_.Text();
  EXPECT_EQ(log_.Count(kError, GetParam().message), 1u) << log_.Text();
  EXPECT_EQ(log_.Count(kError, "Problem checking for or applying updates"), 0u);
  EXPECT_TRUE(notifier_->Shown().empty());
  EXPECT_TRUE(Published().empty());
  // Nothing of the download stays: no package, no manifest, no part file.
  EXPECT_EQ(install_.StagedNames(), std::vector<std::string>{});
  EXPECT_EQ(UpdateStartup::Apply(install_.Locator(), log_.logger()).Outcome,
            StartupOutcome::kNothingStaged);
  EXPECT_EQ(install_.RunCurrent(), "1.2.3");
}

INSTANTIATE_TEST_SUITE_P(
    Packages, AutoUpdaterBadPackageTest,
    ::testing::Values(BadPackageCase{"ChecksumMismatch",
                                     [](const std::string& release) {
                                       std::string tampered = release;
                                       tampered[tampered.size() / 2] ^= 0x01;
                                       return tampered;
                                     },
                                     "failed verification: its SHA-256 is"},
                      BadPackageCase{"Shorter",
                                     [](const std::string& release) {
                                       return release.substr(0, release.size() - 1);
                                     },
                                     "failed verification: it has"},
                      BadPackageCase{"Longer",
                                     [](const std::string& release) { return release + "x"; },
                                     "is longer than"}),
    [](const auto& test) { return test.param.name; });

TEST_F(AutoUpdaterTest, AMissingPackageIsLoggedAndNeverStaged) {
  ServeRelease(release_);
  server_.Serve(kPackagePath, Response::WithStatus(404));
  AutoUpdater updater = Updater(Checker("1.2.3", true));

  CheckOnce(updater);

  EXPECT_EQ(log_.Count(kError, "Problem checking or applying updates: "), 1u) << log_.Text();
  EXPECT_EQ(log_.Count(kError, "HTTP status 404"), 1u);
  EXPECT_TRUE(notifier_->Shown().empty());
  EXPECT_EQ(install_.StagedNames(), std::vector<std::string>{});
}

TEST_F(AutoUpdaterTest, ARunningVersionWithTwoPartsTakesAnyFullPackageAsNewer) {
  server_.Serve(kFeedPath, Response::Ok(FeedJson({FullAsset("0.0.1", "a.tar.gz", kBytes)})));
  const auto checker = Checker("1.2", false);
  AutoUpdater updater = Updater(checker);

  EXPECT_FALSE(checker->CurrentVersion().has_value());
  CheckOnce(updater);

  EXPECT_EQ(Published(), std::vector<std::string>{"0.0.1"});
  EXPECT_EQ(notifier_->Shown(),
            (std::vector<Notification>{{"An update to version 0.0.1 is available.", ""}}));
  EXPECT_EQ(log_.Count(kError), 0u) << log_.Text();
}

TEST_F(AutoUpdaterTest, ARunningVersionThatIsNotANumberIsLogged) {
  ServeRelease(release_);
  AutoUpdater updater = Updater(Checker("1.x.3", false));

  CheckOnce(updater);

  EXPECT_EQ(log_.Count(kError,
                       "Problem checking for or applying updates: The version '1.x.3' "
                       "has a part that is not a number: 'x'"),
            1u)
      << log_.Text();
  EXPECT_TRUE(Published().empty());
  EXPECT_TRUE(notifier_->Shown().empty());
}

TEST_F(AutoUpdaterTest, HandleUpdateChangedWithoutAnUpdateDoesNothing) {
  AutoUpdater updater = Updater(Checker("1.2.3", true));
  std::future<void> handled = updater.HandleUpdateChanged(std::nullopt, {});
  ASSERT_TRUE(ReadyWithin(handled));
  handled.get();
  EXPECT_EQ(log_.Count(kInfo, "Found updates, applying..."), 0u);
  EXPECT_TRUE(notifier_->Shown().empty());
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(AutoUpdaterTest, HandleUpdateChangedDownloadsWhatItIsGiven) {
  ServeRelease(release_);
  AutoUpdater updater = Updater(Checker("1.2.3", true));
  UpdateInfo info{
      ReleaseFeed::Parse(FeedJson({FullAsset("1.2.4", kPackageFile, release_)})).Assets.front(),
      server_.Url("/releases/linux-x64/")};

  std::future<void> handled = updater.HandleUpdateChanged(info, {});

  ASSERT_TRUE(ReadyWithin(handled));
  handled.get();
  EXPECT_EQ(log_.Count(kInfo, "Found updates, applying..."), 1u);
  EXPECT_EQ(notifier_->Shown(),
            (std::vector<Notification>{{"Please relaunch to update to version 1.2.4.", ""}}));
  EXPECT_TRUE(StagedUpdate::Read(install_.layout()).has_value());
}

}  // namespace
}  // namespace quenmarta
