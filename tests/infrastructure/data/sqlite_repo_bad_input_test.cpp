// Initialisation against inputs it cannot use: every case ends with a clear
// logged error and a failed Ready, in bounded time, with the stored rows
// untouched.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "infrastructure/data/child_process.h"
#include "infrastructure/data/sqlite_repo.h"
#include "infrastructure/data/storage_test_support.h"

namespace quenmarta {
namespace {

using test_support::EventRecorder;
using test_support::NewBrowser;
using test_support::NewFilter;
using test_support::NewRule;
using test_support::RawDatabase;
using test_support::RepoTestBase;
using test_support::ShellLock;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

class BadInputTest : public RepoTestBase {
 protected:
  void ExpectFailureLogged(const std::string& detail) {
    EXPECT_EQ(sink_->Count(spdlog::level::err, "Failed to initialize database: " + detail), 1u)
        << sink_->Text();
  }
};

TEST_F(BadInputTest, ADataFolderThatCannotBeCreatedFailsReady) {
  const auto file = folder_.Path() / "a-file";
  std::ofstream(file) << "in the way";
  EventRecorder recorder(*events_);
  repo_ = NewRepo();
  const std::string error = InitExpectingFailure(*repo_, (file / "data" / "app.db").string());
  EXPECT_THAT(error, HasSubstr("Not a directory"));
  ExpectFailureLogged("");
  EXPECT_EQ(recorder.Size(), 0u);
  EXPECT_EQ(ReadBytes(file), "in the way");
  // The repository stays on its empty placeholder.
  EXPECT_THROW(repo_->GetRules(), std::exception);
}

TEST_F(BadInputTest, AFileThatIsNotADatabaseFailsReadyAndStaysAsItWas) {
  std::filesystem::create_directories(folder_.Path() / "data");
  std::mt19937 random(20240611);
  std::string garbage(16 * 1024, '\0');
  for (char& byte : garbage) byte = static_cast<char>(random() % 255 + 1);
  std::ofstream(DbPath(), std::ios::binary) << garbage;

  EventRecorder recorder(*events_);
  repo_ = NewRepo();
  const std::string error = InitExpectingFailure(*repo_, DbPath());
  EXPECT_THAT(error, HasSubstr("file is not a database"));
  ExpectFailureLogged("file is not a database");
  EXPECT_EQ(recorder.Size(), 0u);
  EXPECT_EQ(ReadBytes(DbPath()), garbage);
}

// Stored rows that must outlive every failed attempt.
class LockedDatabaseTest : public BadInputTest {
 protected:
  void SetUp() override {
    Open();
    browser_ = NewBrowser("/usr/bin/firefox", "Firefox");
    ASSERT_TRUE(repo_->Add(browser_));
    ASSERT_TRUE(repo_->Add(NewRule(3, "kept rule", browser_->Id())));
    repo_->Add(NewFilter(2, "kept filter"));
    repo_->Update(Config{"IsDarkMode", "False", "bool"});
    repo_.reset();
    before_ = Rows();
    ASSERT_EQ(before_.size(), 9u);
  }

  std::vector<std::string> Rows() {
    RawDatabase raw(DbPath());
    std::vector<std::string> rows;
    for (const char* sql : {
             R"(SELECT 'M|' || "Id" FROM "Migration" ORDER BY "Id")",
             R"(SELECT 'B|' || "Id" || '|' || "CosmeticName" FROM "Browser")",
             R"(SELECT 'R|' || "Id" || '|' || "Pattern" || '|' || "BrowserId" FROM "Rule")",
             R"(SELECT 'F|' || "Id" || '|' || "Name" FROM "Filter")",
             R"(SELECT 'C|' || "Id" || '|' || "Value" FROM "Config")",
         }) {
      for (const std::string& row : raw.Column(sql)) rows.push_back(row);
    }
    return rows;
  }

  // Initialises a new repository while `lock` is held and expects it to give
  // up after the busy timeout.
  void ExpectLockedOut(ShellLock& lock) {
    EventRecorder recorder(*events_);
    repo_ = NewRepo();
    const auto start = std::chrono::steady_clock::now();
    const std::string error = InitExpectingFailure(*repo_, DbPath());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_THAT(error, HasSubstr("database is locked"));
    ExpectFailureLogged("database is locked");
    EXPECT_EQ(recorder.Size(), 0u);
    // It waited for the lock, but not for ever.
    EXPECT_GE(waited, std::chrono::milliseconds(SqliteRepo::kBusyTimeoutMilliseconds - 50));
    EXPECT_LT(waited, std::chrono::seconds(20));

    EXPECT_EQ(lock.Release(), 0) << lock.Printed();
    EXPECT_EQ(Rows(), before_);
    // Once the lock is gone the same file opens as before.
    Open();
    const auto rules = repo_->GetRules();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0]->Pattern, "kept rule");
    EXPECT_EQ(Rows(), before_);
  }

  BrowserPtr browser_;
  std::vector<std::string> before_;
};

TEST_F(LockedDatabaseTest, AnExclusiveLockOnTheWriteAheadFileFailsReadyAfterTheBusyTimeout) {
  ShellLock lock(DbPath(), "PRAGMA locking_mode = EXCLUSIVE;\nBEGIN EXCLUSIVE;");
  ExpectLockedOut(lock);
}

TEST_F(LockedDatabaseTest, AnExclusiveTransactionOnARollbackJournalFileFailsReady) {
  {
    RawDatabase raw(DbPath());
    ASSERT_EQ(raw.Text("PRAGMA journal_mode = DELETE"), "delete");
  }
  ShellLock lock(DbPath(), "BEGIN EXCLUSIVE;\nDELETE FROM \"Rule\";");
  ExpectLockedOut(lock);
}

TEST_F(LockedDatabaseTest, ALockGivenBackWithinTheBusyTimeoutIsWaitedFor) {
  ShellLock lock(DbPath(), "PRAGMA locking_mode = EXCLUSIVE;\nBEGIN EXCLUSIVE;");
  std::thread release([&lock] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    lock.Release();
  });
  repo_ = NewRepo();
  repo_->Init(DbPath());
  release.join();
  ASSERT_TRUE(test_support::CompletesWithin(repo_->Ready()));
  EXPECT_NO_THROW(repo_->Ready().get()) << sink_->Text();
  EXPECT_EQ(Rows(), before_);
}

TEST_F(LockedDatabaseTest, WritesWhileAnotherProcessHoldsTheWriteLockFailWithoutLosingRows) {
  Open();
  ShellLock lock(DbPath(), "BEGIN IMMEDIATE;\nDELETE FROM \"Filter\";");
  auto rule = NewRule(1, "blocked");
  EXPECT_FALSE(repo_->Add(rule));
  EXPECT_EQ(sink_->Count(spdlog::level::err, "Exception inserting into database"), 1u)
      << sink_->Text();
  EXPECT_THROW(repo_->Update(Config{"IsDarkMode", "True", "bool"}), std::exception);
  // Readers are not blocked by a writer of the write-ahead journal.
  EXPECT_EQ(repo_->GetRules().size(), 1u);
  EXPECT_EQ(lock.Release(), 0) << lock.Printed();
  EXPECT_EQ(Rows(), before_);
  EXPECT_TRUE(repo_->Add(rule));
}

// A file from before the profiles' default column that cannot be migrated
// now (another process holds the write lock) is read as it is.
TEST_F(LockedDatabaseTest, AFileReadAsItIsWithoutTheDefaultColumnStillGivesItsProfiles) {
  Open();
  auto profile = std::make_shared<Profile>("Profile 1", "Work", browser_->Id());
  profile->IsDefault = true;
  repo_->Add(profile);
  repo_.reset();
  {
    RawDatabase raw(DbPath());
    raw.Execute(R"(ALTER TABLE "Profile" DROP COLUMN "IsDefault")");
    raw.Execute(R"(DROP INDEX "IX_Rule_Priority_Covering")");
    raw.Execute(R"(DELETE FROM "Migration" WHERE "Id" IN (3, 4))");
  }
  ShellLock lock(DbPath(), "BEGIN IMMEDIATE;\nDELETE FROM \"Filter\";");
  repo_ =
      std::make_shared<SqliteRepo>(events_, logger_, SqliteRepoMode{.read_only_fallback = true});
  InitAndWait(*repo_, DbPath());
  EXPECT_EQ(sink_->Count(spdlog::level::warn, "The database cannot be written"), 1u)
      << sink_->Text();
  const auto profiles = repo_->GetProfiles();
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0]->Id, profile->Id);
  EXPECT_EQ(profiles[0]->CosmeticName, "Work");
  EXPECT_FALSE(profiles[0]->IsDefault);
  EXPECT_EQ(lock.Release(), 0) << lock.Printed();
}

}  // namespace
}  // namespace quenmarta
