/*
 * Tests the rolling log file sink and the file-name type it relies on. LogFileName turns a day
 * number and a sequence into a file name and parses such names back. RollingLogFileSink uses those
 * names to pick, append to, roll and prune the files in one folder. The fixture builds a sink over
 * a temporary folder, stamps each entry with a manual clock in a fixed time zone, and collects the
 * sink's error reports. Each test can then move time, pre-fill the folder, log, and inspect the
 * resulting files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "host/logging/log_formats.h"
#include "host/logging/log_sinks.h"
#include "infrastructure/temp_folder.h"
#include "logging_test_support.h"

namespace quenmarta {
namespace {

using logging_testing::kCentralEurope;
using logging_testing::Lines;
using logging_testing::ManualClock;
using logging_testing::ReadFile;
using logging_testing::ScopedTimeZone;
using logging_testing::Utc;
using quenmarta::testing::TempFolder;
namespace fs = std::filesystem;

// A logger over one rolling file sink whose entries the test stamps.
class RollingFilesTest : public ::testing::Test {
 protected:
  // Tests that pre-fill the folder do so before calling this. The sink's error reports go into
  // reports_, so tests can count them instead of reading an output stream.
  void MakeSink(std::uintmax_t size_limit, std::size_t retained = 31) {
    sink_ = std::make_shared<RollingLogFileSink>(
        folder_.path().string(), size_limit, retained,
        [this](const std::string& message) { reports_.push_back(message); });
    // The file template puts a fixed 37-character prefix before each message, such as "2024-01-15
    // 14:03:07.123 +01:00 [INF] ". The size arithmetic in the tests below relies on that width.
    sink_->set_formatter(LogFormats::Make(LogFormats::kFilePattern));
  }

  void Log(std::string_view message, spdlog::level::level_enum level = spdlog::level::info) {
    // Builds the record directly and hands it to the sink, bypassing any logger. So no level
    // filter applies, and the time stamp is the manual clock's, not the wall clock's.
    sink_->log(spdlog::details::log_msg(clock_(), spdlog::source_loc{}, "Test", level, message));
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted before being compared with fixed
    // lists. '.' sorts before '_', so "20240115.log" comes before "20240115_001.log".
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Text(const std::string& name) const { return ReadFile(folder_.PathOf(name)); }

  // Declared first, so it is built before and destroyed after every other member. The expected
  // +01:00 winter and +02:00 summer offsets depend on it.
  ScopedTimeZone zone_{kCentralEurope};
  TempFolder folder_;
  // 13:03:07.123 UTC is 14:03:07.123 local at +01:00, which is the stamp the tests expect.
  ManualClock clock_{Utc(2024, 1, 15, 13, 3, 7, 123)};
  // Declared after folder_, so it is destroyed first, while the folder still exists.
  std::shared_ptr<RollingLogFileSink> sink_;
  std::vector<std::string> reports_;
};

TEST(LogFileNameTest, NamesByDayAndSequence) {
  // Sequence 0 gets no suffix, 1 to 999 are padded to three digits, and from 1000 the number is
  // written in full.
  EXPECT_EQ((LogFileName{20240115, 0}).ToString(), "20240115.log");
  EXPECT_EQ((LogFileName{20240115, 1}).ToString(), "20240115_001.log");
  EXPECT_EQ((LogFileName{20240115, 42}).ToString(), "20240115_042.log");
  EXPECT_EQ((LogFileName{20240115, 1000}).ToString(), "20240115_1000.log");
}

TEST(LogFileNameTest, ParsesOnlyLogFileNames) {
  EXPECT_EQ(LogFileName::Parse("20240115.log"), (LogFileName{20240115, 0}));
  EXPECT_EQ(LogFileName::Parse("20240115_007.log"), (LogFileName{20240115, 7}));
  EXPECT_EQ(LogFileName::Parse("20240115_1000.log"), (LogFileName{20240115, 1000}));
  // "_000" is rejected because sequence 0 is only spelled without a suffix. "_01" fails the
  // three-digit width.
  for (const char* other : {"2024011.log", "20240115.txt", "20240115_01.log", "20240115_000.log",
                            "20240115-001.log", "notes.log", "x20240115.log", "20240115_abc.log"}) {
    EXPECT_EQ(LogFileName::Parse(other), std::nullopt) << other;
  }
}

TEST_F(RollingFilesTest, WritesTheFileTemplateInLocalTime) {
  MakeSink(RollingLogFileSink::kDefaultSizeLimit);
  Log("Opening Firefox with URL: https://a.example/");
  EXPECT_EQ(Text("20240115.log"),
            "2024-01-15 14:03:07.123 +01:00 [INF] Opening Firefox with URL: https://a.example/\n");
  // In July the offset is +02:00, so 08:00 UTC becomes 10:00 local, and the file is named for that
  // local day.
  clock_.Set(Utc(2024, 7, 1, 8, 0, 0, 5));
  Log("Summer", spdlog::level::warn);
  EXPECT_EQ(Text("20240701.log"), "2024-07-01 10:00:00.005 +02:00 [WRN] Summer\n");
}

TEST_F(RollingFilesTest, EachEntryIsInTheFileAtOnce) {
  MakeSink(RollingLogFileSink::kDefaultSizeLimit);
  Log("first");
  // Read without any flush: nothing is held back in a buffer.
  EXPECT_EQ(Lines(Text("20240115.log")).size(), 1u);
  Log("second");
  EXPECT_EQ(Lines(Text("20240115.log")).size(), 2u);
}

TEST_F(RollingFilesTest, FilesAreForTheUserOnly) {
  MakeSink(RollingLogFileSink::kDefaultSizeLimit);
  Log("private");
  struct stat info {};
  ASSERT_EQ(stat(folder_.PathOf("20240115.log").c_str(), &info), 0);
  // Masking with 0777 drops the file-type bits, so only the permission bits are compared.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(RollingFilesTest, ANewDayStartsANewFile) {
  MakeSink(RollingLogFileSink::kDefaultSizeLimit);
  clock_.Set(Utc(2024, 1, 15, 22, 59, 59, 999));  // 23:59:59.999 local
  Log("late");
  // Two milliseconds later it is 00:00:00.001 local on the next day. That entry opens a new file,
  // and the first file keeps only its own line.
  clock_.Advance(std::chrono::milliseconds(2));
  Log("early");
  EXPECT_EQ(Files(), (std::vector<std::string>{"20240115.log", "20240116.log"}));
  EXPECT_EQ(Text("20240115.log"), "2024-01-15 23:59:59.999 +01:00 [INF] late\n");
  EXPECT_EQ(Text("20240116.log"), "2024-01-16 00:00:00.001 +01:00 [INF] early\n");
}

TEST_F(RollingFilesTest, TheDayIsTheLocalDay) {
  MakeSink(RollingLogFileSink::kDefaultSizeLimit);
  clock_.Set(Utc(2024, 1, 15, 23, 30, 0));  // already the 16th in Central Europe
  Log("after midnight");
  EXPECT_EQ(Files(), (std::vector<std::string>{"20240116.log"}));
}

TEST_F(RollingFilesTest, AFileThatReachesTheLimitIsFollowedByTheNextNumber) {
  MakeSink(200);
  std::vector<std::string> written;
  // Each line is 37 prefix bytes, a 28-byte message ("entry 0 " plus 20 x) and a newline: 66
  // bytes, or 67 from entry 10 on. Against the limit of 200, a file grows to 66, 132, 198, then
  // 264 bytes. So entries 0–3, 4–7 and 8–11 fill three files.
  for (int i = 0; i < 12; ++i) {
    const std::string message = "entry " + std::to_string(i) + " " + std::string(20, 'x');
    Log(message);
    written.push_back(message);
  }
  const std::vector<std::string> files = Files();
  ASSERT_EQ(files,
            (std::vector<std::string>{"20240115.log", "20240115_001.log", "20240115_002.log"}));
  std::vector<std::string> read;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string text = Text(files[i]);
    const auto lines = Lines(text);
    // Every closed file reached the limit with its last entry, not before.
    if (i + 1 < files.size()) {
      EXPECT_GE(text.size(), 200u);
      // Removing the last line and its newline leaves 264 - 66 = 198, which is under 200. So the
      // file only switched after the entry that crossed the limit.
      EXPECT_LT(text.size() - lines.back().size() - 1, 200u);
    }
    // Strips everything up to "] ", so the messages across all files can be compared in order with
    // what was logged.
    for (const std::string& line : lines) read.push_back(line.substr(line.find("] ") + 2));
  }
  EXPECT_EQ(read, written);
}

TEST_F(RollingFilesTest, TheDefaultLimitIsTenMebibytes) {
  EXPECT_EQ(RollingLogFileSink::kDefaultSizeLimit, 10u * 1024 * 1024);
  MakeSink(RollingLogFileSink::kDefaultSizeLimit);
  const std::string message(1000, 'x');
  const std::size_t line = 37 + message.size() + 1;  // time stamp, level, message, "\n"
  // Each line is 37 + 1000 + 1 = 1038 bytes. 10485760 / 1038 = 10101 entries leave 10484838 bytes,
  // under the limit. The 10102nd entry brings the file to 10485876, at or over the limit. The file
  // holds every entry, and no second file exists until another entry is logged.
  const std::size_t entries = RollingLogFileSink::kDefaultSizeLimit / line + 1;
  for (std::size_t i = 0; i < entries; ++i) Log(message);
  EXPECT_EQ(Files(), (std::vector<std::string>{"20240115.log"}));
  EXPECT_GE(fs::file_size(folder_.PathOf("20240115.log")), RollingLogFileSink::kDefaultSizeLimit);
  Log("next");
  EXPECT_EQ(Files(), (std::vector<std::string>{"20240115.log", "20240115_001.log"}));
  EXPECT_EQ(Lines(Text("20240115.log")).size(), entries);
  EXPECT_EQ(Text("20240115_001.log"), "2024-01-15 14:03:07.123 +01:00 [INF] next\n");
}

TEST_F(RollingFilesTest, ANewDayStartsWithoutANumber) {
  MakeSink(100);
  // Each 80-character line is 118 bytes, over the limit of 100, so every entry fills its own file:
  // 20240115.log, then _001 to _003.
  for (int i = 0; i < 4; ++i) Log(std::string(80, 'a'));
  // The next day starts again at sequence 0 with no suffix, rather than going on to _004.
  clock_.Advance(std::chrono::hours(24));
  Log("tomorrow");
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"20240115.log", "20240115_001.log", "20240115_002.log",
                                      "20240115_003.log", "20240116.log"}));
}

TEST_F(RollingFilesTest, ALaterProcessGoesOnInTheDaysLastFile) {
  // 20240115.log is over the limit but is not the day's highest sequence. _002 is the highest and
  // is under 200 bytes, so the entry is appended there and no new file is made.
  folder_.Write("20240115.log", std::string(300, 'a'));
  folder_.Write("20240115_002.log", "earlier\n");
  folder_.Write("20240114_009.log", "yesterday\n");
  MakeSink(200);
  Log("now");
  EXPECT_EQ(Lines(Text("20240115_002.log")).size(), 2u);
  EXPECT_EQ(Files().size(), 3u);
}

TEST_F(RollingFilesTest, AFullLastFileIsFollowedByTheNextNumber) {
  // The day's highest file already holds 300 bytes, at least the limit of 200, so the entry goes
  // to the next number, _003.
  folder_.Write("20240115_002.log", std::string(300, 'a'));
  MakeSink(200);
  Log("now");
  EXPECT_EQ(Text("20240115_003.log"), "2024-01-15 14:03:07.123 +01:00 [INF] now\n");
}

TEST_F(RollingFilesTest, KeepsThirtyOneFilesDeletingTheOldestFirst) {
  std::vector<std::string> old;
  // Twenty days with sequences 0 and 1 make 40 files. With today's file there are 41, so the ten
  // oldest (days 1 to 5, both sequences) are deleted and 30 remain.
  for (int day = 1; day <= 20; ++day) {
    for (int sequence : {0, 1}) {
      const std::string name = LogFileName{20231200 + day, sequence}.ToString();
      folder_.Write(name, "old\n");
      old.push_back(name);
    }
  }
  // Names that do not parse as log file names are left in place and not counted toward the 31.
  folder_.Write("notes.txt", "not a log file");
  folder_.Write("2024.log", "not a log file either");
  MakeSink(RollingLogFileSink::kDefaultSizeLimit);
  Log("today");
  std::vector<std::string> expected(old.end() - 30, old.end());
  expected.insert(expected.begin(), "2024.log");
  expected.push_back("20240115.log");
  expected.push_back("notes.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Files(), expected);
  EXPECT_EQ(RollingLogFileSink::ListLogFiles(folder_.path().string()).size(), 31u);
}

TEST_F(RollingFilesTest, RollingBySizeKeepsThirtyOneFiles) {
  MakeSink(10);
  // With a limit of 10, every entry fills a file, giving sequences 0 to 39. Keeping 31 removes 0
  // to 8, so pruning also happens as files roll by size.
  for (int i = 0; i < 40; ++i) Log("entry " + std::to_string(i));
  const auto files = RollingLogFileSink::ListLogFiles(folder_.path().string());
  ASSERT_EQ(files.size(), 31u);
  // ListLogFiles is ordered by day, then sequence, so the front is the oldest file kept.
  EXPECT_EQ(files.front(), (LogFileName{20240115, 9}));
  EXPECT_EQ(files.back(), (LogFileName{20240115, 39}));
  EXPECT_NE(Text("20240115_039.log").find("entry 39"), std::string::npos);
}

TEST_F(RollingFilesTest, AFileThatCannotBeOpenedIsReportedOnce) {
  fs::create_directories(folder_.PathOf("20240115.log"));  // a folder in the way
  MakeSink(RollingLogFileSink::kDefaultSizeLimit);
  Log("one");
  Log("two");
  // The second failing entry adds no further report.
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find("Cannot open the log file"), std::string::npos) << reports_[0];
  // The next day's file opens again.
  clock_.Advance(std::chrono::hours(24));
  // The new day's name is not blocked, so this entry is written normally.
  Log("three");
  EXPECT_EQ(Text("20240116.log"), "2024-01-16 14:03:07.123 +01:00 [INF] three\n");
}

}  // namespace
}  // namespace quenmarta
