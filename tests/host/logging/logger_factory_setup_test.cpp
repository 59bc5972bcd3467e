/*
 * Tests how LoggerFactorySetup configures a LoggerFactory. It attaches a debug-output sink and a
 * rolling file sink under the data folder's Logs directory, shared by every logger the factory
 * creates. The minimum level comes from a debug switch, and a set of platform category names is
 * held at warning. The fixture's options point the data folder at a temporary folder, the clock at
 * a manual clock and the debug output at an in-memory stream. Each test calls ConfigureLogging,
 * creates loggers by name, logs, then reads the stream and the day's file. The failure cases check
 * that an unusable log location falls back to the debug output with a single warning.
 */
#include "host/logging/logger_factory_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "application/logging.h"
#include "host/logging/log_formats.h"
#include "infrastructure/temp_folder.h"
#include "logging_test_support.h"

namespace quenmarta {
namespace {

using logging_testing::kCentralEurope;
using logging_testing::Lines;
using logging_testing::ManualClock;
using logging_testing::MemoryStream;
using logging_testing::ReadFile;
using logging_testing::ScopedTimeZone;
using logging_testing::Utc;
using quenmarta::testing::TempFolder;
namespace fs = std::filesystem;

class LoggerFactorySetupTest : public ::testing::Test {
 protected:
  // The clock is read through a lambda, so advancing clock_ after configuration still moves the
  // stamps of later entries. debug_output gets the memory stream, so the console template can be
  // read back.
  LoggingOptions Options(bool debug = false) {
    LoggingOptions options;
    options.data_folder = data_.path().string();
    options.debug = debug;
    options.clock = [this] { return clock_(); };
    options.debug_output = output_.get();
    return options;
  }
  // Log files land under the data folder's Logs directory, named for the local day of the fixed
  // clock.
  std::string LogFile() const { return ReadFile(data_.PathOf("Logs/20240115.log")); }

  ScopedTimeZone zone_{kCentralEurope};
  TempFolder data_;
  ManualClock clock_{Utc(2024, 1, 15, 13, 3, 7, 123)};
  MemoryStream output_;
  // Declared last, so the factory and its loggers are destroyed before the stream and folder they
  // write to.
  LoggerFactory factory_;
};

TEST(LogFormatsTest, LevelsAreThreeUpperCaseLetters) {
  // Trace is written as VRB and critical as FTL.
  EXPECT_EQ(LogFormats::LevelName(spdlog::level::trace), "VRB");
  EXPECT_EQ(LogFormats::LevelName(spdlog::level::debug), "DBG");
  EXPECT_EQ(LogFormats::LevelName(spdlog::level::info), "INF");
  EXPECT_EQ(LogFormats::LevelName(spdlog::level::warn), "WRN");
  EXPECT_EQ(LogFormats::LevelName(spdlog::level::err), "ERR");
  EXPECT_EQ(LogFormats::LevelName(spdlog::level::critical), "FTL");
}

TEST(DebugSwitchTest, TrueInAnyLetterCaseTurnsDebugOn) {
  EXPECT_EQ(LoggerFactorySetup::MinimumLevelFor("TRUE"), spdlog::level::debug);
  EXPECT_EQ(LoggerFactorySetup::MinimumLevelFor("true"), spdlog::level::debug);
  // Surrounding whitespace is ignored, as well as letter case.
  EXPECT_EQ(LoggerFactorySetup::MinimumLevelFor(" True\n"), spdlog::level::debug);
}

TEST(DebugSwitchTest, AnythingElseLeavesInformation) {
  EXPECT_EQ(LoggerFactorySetup::MinimumLevelFor("1"), spdlog::level::info);
  EXPECT_EQ(LoggerFactorySetup::MinimumLevelFor("yes"), spdlog::level::info);
  EXPECT_EQ(LoggerFactorySetup::MinimumLevelFor("false"), spdlog::level::info);
  EXPECT_EQ(LoggerFactorySetup::MinimumLevelFor(""), spdlog::level::info);
  // A null pointer is accepted and treated like any other value that is not true.
  EXPECT_EQ(LoggerFactorySetup::MinimumLevelFor(nullptr), spdlog::level::info);
  EXPECT_EQ(LoggerFactorySetup::MinimumLevel(false), spdlog::level::info);
  EXPECT_EQ(LoggerFactorySetup::MinimumLevel(true), spdlog::level::debug);
}

TEST_F(LoggerFactorySetupTest, OneLoggerPerClassNamedAfterIt) {
  LoggerFactorySetup::ConfigureLogging(factory_, Options());
  const auto launcher = factory_.Create("UrlLauncher");
  EXPECT_EQ(launcher->name(), "UrlLauncher");
  // Create returns the same shared logger for a name already seen, and a distinct logger for a new
  // name.
  EXPECT_EQ(factory_.Create("UrlLauncher"), launcher);
  EXPECT_NE(factory_.Create("SqliteRepo"), launcher);
  // Every logger holds the same sinks, so each entry reaches the same stream and the same file.
  EXPECT_EQ(factory_.Create("SqliteRepo")->sinks(), launcher->sinks());
}

TEST_F(LoggerFactorySetupTest, BothSinksWriteTheirTemplates) {
  LoggerFactorySetup::ConfigureLogging(factory_, Options());
  // The named arguments fill the {browserName} and {url} placeholders in the message.
  factory_.Create("UrlLauncher")
      ->info("Opening {browserName} with URL: {url}", fmt::arg("browserName", "Firefox"),
             fmt::arg("url", "https://a.example/"));
  // The console template shows local time to the second only. The file template adds the date,
  // milliseconds and UTC offset.
  EXPECT_EQ(output_.Text(), "[14:03:07 INF] Opening Firefox with URL: https://a.example/\n");
  EXPECT_EQ(LogFile(),
            "2024-01-15 14:03:07.123 +01:00 [INF] Opening Firefox with URL: https://a.example/\n");
}

TEST_F(LoggerFactorySetupTest, AnExceptionFollowsTheMessage) {
  LoggerFactorySetup::ConfigureLogging(factory_, Options());
  const auto logger = factory_.Create("AutoUpdater");
  try {
    throw std::runtime_error("feed unreachable");
  } catch (...) {
    // The exception is passed as an exception_ptr, taken inside the catch block where
    // current_exception refers to it.
    LogWithException(*logger, spdlog::level::err, std::current_exception(),
                     "Problem checking for or applying updates");
  }
  const auto lines = Lines(LogFile());
  // The entry spans at least two lines, the message then the exception's text, and only those two
  // are checked.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "2024-01-15 14:03:07.123 +01:00 [ERR] Problem checking for or applying updates");
  EXPECT_NE(lines[1].find("feed unreachable"), std::string::npos) << lines[1];
}

TEST_F(LoggerFactorySetupTest, InformationIsTheMinimumWithoutTheDebugSwitch) {
  LoggerFactorySetup::ConfigureLogging(factory_, Options(false));
  const auto logger = factory_.Create("UrlLauncher");
  // Debug and trace entries are dropped before reaching either sink.
  logger->debug("hidden");
  logger->trace("hidden too");
  logger->info("shown");
  EXPECT_EQ(Lines(LogFile()),
            (std::vector<std::string>{"2024-01-15 14:03:07.123 +01:00 [INF] shown"}));
  EXPECT_EQ(output_.Text(), "[14:03:07 INF] shown\n");
}

TEST_F(LoggerFactorySetupTest, TheDebugSwitchWritesDebugEntries) {
  LoggerFactorySetup::ConfigureLogging(factory_, Options(true));
  const auto logger = factory_.Create("UrlLauncher");
  logger->debug("details");
  // The debug switch lowers the floor to debug only; trace entries stay out.
  logger->trace("still hidden");
  EXPECT_EQ(LogFile(), "2024-01-15 14:03:07.123 +01:00 [DBG] details\n");
  EXPECT_EQ(output_.Text(), "[14:03:07 DBG] details\n");
}

TEST_F(LoggerFactorySetupTest, PlatformCategoriesStartAtWarning) {
  LoggerFactorySetup::ConfigureLogging(factory_, Options(true));
  // These names are held at warning even with the debug switch on. The cases show the match
  // ignores letter case and covers both the bare name and dotted names under it.
  for (const char* name : {"Qt", "qt.qpa.xcb", "QT.qml.binding"}) {
    const auto logger = factory_.Create(name);
    logger->debug("platform debug");
    logger->info("platform info");
    logger->warn("platform warning {name}", fmt::arg("name", name));
  }
  // A name that merely begins with the same letters keeps the general level.
  factory_.Create("QtQuickLikeClass")->info("own class");
  EXPECT_EQ(Lines(output_.Text()), (std::vector<std::string>{
                                       "[14:03:07 WRN] platform warning Qt",
                                       "[14:03:07 WRN] platform warning qt.qpa.xcb",
                                       "[14:03:07 WRN] platform warning QT.qml.binding",
                                       "[14:03:07 INF] own class",
                                   }));
  // LevelOf reports each logger's own floor.
  EXPECT_EQ(factory_.LevelOf("qt.qpa.xcb"), spdlog::level::warn);
  EXPECT_EQ(factory_.LevelOf("UrlLauncher"), spdlog::level::debug);
}

TEST_F(LoggerFactorySetupTest, LoggersMadeBeforeTheSetUpTakeItOver) {
  const auto early = factory_.Create("Program");
  // Before configuration this logger has no sink that reaches the stream, so this entry does not
  // appear.
  early->info("before: nowhere");
  LoggerFactorySetup::ConfigureLogging(factory_, Options());
  // The same logger object now writes through the configured sinks.
  early->info("after");
  EXPECT_EQ(output_.Text(), "[14:03:07 INF] after\n");
}

TEST_F(LoggerFactorySetupTest, ALogFolderInTheWayGivesOneWarningAndTheDebugOutputOnly) {
  // A file named Logs blocks the log folder, so no file sink can be made.
  data_.Write("Logs", "a file where the log folder should be");
  LoggerFactorySetup::ConfigureLogging(factory_, Options());
  const auto logger = factory_.Create("UrlLauncher");
  logger->info("still running");
  logger->warn("and warning");
  const auto lines = Lines(output_.Text());
  ASSERT_EQ(lines.size(), 3u) << output_.Text();
  // The reason in parentheses comes from the system, so only the text around it is compared.
  EXPECT_TRUE(lines[0].starts_with("[14:03:07 WRN] Cannot write log files in " +
                                   data_.PathOf("Logs") + " ("))
      << lines[0];
  EXPECT_TRUE(lines[0].ends_with("); logging to standard error only")) << lines[0];
  EXPECT_EQ(lines[1], "[14:03:07 INF] still running");
  EXPECT_EQ(lines[2], "[14:03:07 WRN] and warning");
  // Only the debug-output sink is attached.
  EXPECT_EQ(factory_.Create("UrlLauncher")->sinks().size(), 1u);
}

TEST_F(LoggerFactorySetupTest, ADataFolderThatCannotBeMadeGivesOneWarning) {
  LoggingOptions options = Options();
  options.data_folder = "/proc/self/quenmarta";  // no folder can be made there
  LoggerFactorySetup::ConfigureLogging(factory_, options);
  factory_.Create("UrlLauncher")->info("still running");
  const auto lines = Lines(output_.Text());
  ASSERT_EQ(lines.size(), 2u) << output_.Text();
  EXPECT_TRUE(
      lines[0].starts_with("[14:03:07 WRN] Cannot write log files in /proc/self/quenmarta/Logs"))
      << lines[0];
  EXPECT_EQ(lines[1], "[14:03:07 INF] still running");
}

TEST_F(LoggerFactorySetupTest, AReadOnlyLogFolderGivesOneWarning) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
  fs::create_directories(data_.PathOf("Logs"));
  fs::permissions(data_.PathOf("Logs"), fs::perms::owner_read | fs::perms::owner_exec);
  LoggerFactorySetup::ConfigureLogging(factory_, Options());
  factory_.Create("UrlLauncher")->info("still running");
  // Permissions are restored before the assertions, because a failing ASSERT returns at once and
  // would leave the folder unwritable.
  fs::permissions(data_.PathOf("Logs"), fs::perms::owner_all);
  const auto lines = Lines(output_.Text());
  ASSERT_EQ(lines.size(), 2u) << output_.Text();
  EXPECT_NE(lines[0].find("Cannot write log files in"), std::string::npos) << lines[0];
}

TEST_F(LoggerFactorySetupTest, ALogFileThatCannotBeOpenedGivesOneWarning) {
  // The folder is writable, but a directory with the day's file name makes opening that file fail.
  fs::create_directories(data_.PathOf("Logs/20240115.log"));  // a folder in the way
  LoggerFactorySetup::ConfigureLogging(factory_, Options());
  const auto logger = factory_.Create("UrlLauncher");
  logger->info("one");
  logger->info("two");
  const auto lines = Lines(output_.Text());
  ASSERT_EQ(lines.size(), 3u) << output_.Text();
  // The warning follows the first entry and is not repeated for the second.
  EXPECT_EQ(lines[0], "[14:03:07 INF] one");
  EXPECT_TRUE(lines[1].starts_with("[14:03:07 WRN] Cannot open the log file ")) << lines[1];
  EXPECT_EQ(lines[2], "[14:03:07 INF] two");
}

TEST_F(LoggerFactorySetupTest, TheFilesRollWithTheInjectedClock) {
  LoggingOptions options = Options();
  options.file_size_limit = 100;
  LoggerFactorySetup::ConfigureLogging(factory_, options);
  const auto logger = factory_.Create("UrlLauncher");
  // With a limit of 100, the 118-byte line (37 prefix + 80 + newline) fills 20240115.log, so the
  // next entry opens _001.
  logger->info("{text}", fmt::arg("text", std::string(80, 'a')));
  logger->info("second file");
  // Twenty-four hours on the injected clock changes the local day, so a fresh file without a
  // suffix starts.
  clock_.Advance(std::chrono::hours(24));
  logger->info("next day");
  EXPECT_TRUE(fs::exists(data_.PathOf("Logs/20240115.log")));
  EXPECT_EQ(ReadFile(data_.PathOf("Logs/20240115_001.log")),
            "2024-01-15 14:03:07.123 +01:00 [INF] second file\n");
  EXPECT_EQ(ReadFile(data_.PathOf("Logs/20240116.log")),
            "2024-01-16 14:03:07.123 +01:00 [INF] next day\n");
}

TEST(LoggingOptionsTest, TheProcessDefaultsWriteToStandardError) {
  const LoggingOptions options = LoggingOptions::ForCurrentProcess();
  EXPECT_EQ(options.debug_output, stderr);
  // 10485760 is 10 × 1024 × 1024.
  EXPECT_EQ(options.file_size_limit, 10485760u);
  EXPECT_EQ(options.retained_files, 31u);
  // The data folder's last path component is the program's own folder name.
  EXPECT_TRUE(options.data_folder.ends_with("/Quenmarta")) << options.data_folder;
}

}  // namespace
}  // namespace quenmarta
