/*
 * Tests the database migrations at three levels: the Migration record type itself, a fresh or
 * reopened database driven through the repository fixture, and Migration::Migrate on a bare
 * SqliteConnection. The helpers CrLf, Schema, AsKeptBySqlite and StoredSchema build the exact
 * texts the schema statements must have, both as written and as SQLite stores them in
 * sqlite_master. ReopenTest creates a migrated file in SetUp and closes it. Each test then edits
 * the file through a RawDatabase, often deleting a row of "Migration" so that migration runs
 * again, and calls Open again. Results are read back as raw rows, event types, log counts, change
 * counts and query plans.
 */
#include "infrastructure/data/migrations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "domain/hash.h"
#include "infrastructure/data/child_process.h"
#include "infrastructure/data/sqlite_connection.h"
#include "infrastructure/data/sqlite_repo.h"
#include "infrastructure/data/storage_test_support.h"

namespace quenmarta {
namespace {

using test_support::EventRecorder;
using test_support::RawDatabase;
using test_support::RepoTestBase;
using test_support::TempFolder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// Lines joined the way the schema is stored: CR LF between lines.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  // The separator goes before every line but the first, so there is no trailing CR LF: {"a", "b"}
  // gives "a\r\nb", and an empty vector gives an empty string.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

// The schema's objects, each with the statement that creates it. In the
// Migration table a tab follows the column names "Id" and "Name".
struct SchemaObject {
  // The object's name in sqlite_master, used to look up its stored text and as the trace label on
  // failures.
  std::string name;
  // The exact text InitialMigration::Statements() must hold at the same position, including CR LF
  // line ends and the tabs in the Migration table.
  std::string statement;
};

// Built once on first call and returned by reference, so every test sees the same vector. The
// order matters: six tables, then three indexes, compared position by position against
// InitialMigration::Statements().
const std::vector<SchemaObject>& Schema() {
  static const std::vector<SchemaObject> schema = {
      {"Migration", CrLf({
                        R"(CREATE TABLE IF NOT EXISTS "Migration" ()",
                        "    \"Id\"\t       INTEGER NOT NULL,",
                        "    \"Name\"\t     TEXT NOT NULL,",
                        R"(    CONSTRAINT "PK_Migration" PRIMARY KEY("Id" AUTOINCREMENT))",
                        ");",
                    })},
      {"Browser", CrLf({
                      R"(CREATE TABLE IF NOT EXISTS "Browser" ()",
                      R"(    "Id"            TEXT NOT NULL,)",
                      R"(    "CosmeticName"  TEXT NOT NULL,)",
                      R"(    "Type"          TEXT NOT NULL,)",
                      R"(    "Command"       TEXT NOT NULL,)",
                      R"(    CONSTRAINT "PK_Browser" PRIMARY KEY("Id"))",
                      ");",
                  })},
      {"Profile", CrLf({
                      R"(CREATE TABLE IF NOT EXISTS "Profile" ()",
                      R"(    "Id"            TEXT NOT NULL,)",
                      R"(    "Name"          TEXT NOT NULL,)",
                      R"(    "BrowserId"     TEXT NOT NULL,)",
                      R"(    "CosmeticName"  TEXT NOT NULL DEFAULT '',)",
                      R"(    CONSTRAINT "PK_Profile" PRIMARY KEY("Id"),)",
                      R"(    CONSTRAINT "FK_Profile_Browser_BrowserId" FOREIGN KEY("BrowserId"))",
                      R"(        REFERENCES "Browser"("Id") ON DELETE CASCADE)",
                      ");",
                  })},
      {"Rule", CrLf({
                   R"(CREATE TABLE IF NOT EXISTS "Rule" ()",
                   R"(    "Id"               INTEGER NOT NULL,)",
                   R"(    "Priority"         INTEGER NOT NULL,)",
                   R"(    "Pattern"          TEXT NOT NULL,)",
                   R"(    "Type"             TEXT NOT NULL,)",
                   R"(    "BrowserId"        TEXT,)",
                   R"(    "ProfileId"        TEXT,)",
                   R"(    "PatternType"      TEXT NOT NULL DEFAULT ('Regex'),)",
                   R"(    CONSTRAINT "PK_Rule" PRIMARY KEY("Id" AUTOINCREMENT),)",
                   R"(    CONSTRAINT "FK_Rule_Browser_BrowserId" FOREIGN KEY("BrowserId"))",
                   R"(        REFERENCES "Browser"("Id"))",
                   ");",
               })},
      {"Config", CrLf({
                     R"(CREATE TABLE IF NOT EXISTS "Config" ()",
                     R"(    "Id"             TEXT NOT NULL,)",
                     R"(    "Value"          TEXT NOT NULL,)",
                     R"(    "Type"           TEXT NOT NULL,)",
                     R"(    CONSTRAINT "PK_Config" PRIMARY KEY("Id"))",
                     ");",
                 })},
      {"Filter", CrLf({
                     R"(CREATE TABLE IF NOT EXISTS "Filter" ()",
                     R"(    "Id"             INTEGER NOT NULL,)",
                     R"(    "Priority"       INTEGER NOT NULL,)",
                     R"(    "IsEnabled"      INTEGER NOT NULL,)",
                     R"(    "Pattern"        TEXT NOT NULL,)",
                     R"(    "Template"       TEXT NOT NULL,)",
                     R"(    "Name"           TEXT NOT NULL DEFAULT '',)",
                     R"(    "PatternType"    TEXT NOT NULL DEFAULT ('Regex'),)",
                     R"(    CONSTRAINT "PK_Filter" PRIMARY KEY("Id" AUTOINCREMENT))",
                     ");",
                 })},
      {"IX_Browser_Id", CrLf({
                            R"(CREATE UNIQUE INDEX IF NOT EXISTS "IX_Browser_Id")",
                            R"(    ON "Browser" ("Id");)",
                        })},
      {"IX_Profile_BrowserId", CrLf({
                                   R"(CREATE INDEX IF NOT EXISTS "IX_Profile_BrowserId")",
                                   R"(    ON "Profile" ("BrowserId");)",
                               })},
      {"IX_Rule_BrowserId", CrLf({
                                R"(CREATE INDEX IF NOT EXISTS "IX_Rule_BrowserId")",
                                R"(    ON "Rule" ("BrowserId");)",
                            })},
  };
  return schema;
}

// SQLite keeps a statement's text in sqlite_master with its "IF NOT EXISTS "
// and its closing ";" taken out; everything else, line ends and tabs
// included, stays as written.
std::string AsKeptBySqlite(std::string statement) {
  const std::string clause = "IF NOT EXISTS ";
  // Removes only the first occurrence; every statement in Schema has the clause exactly once,
  // right after "CREATE TABLE" or "CREATE [UNIQUE] INDEX". For example, CREATE TABLE IF NOT EXISTS
  // "Config" (...); becomes CREATE TABLE "Config" (...).
  statement.erase(statement.find(clause), clause.size());
  // Every Schema statement ends in ";" directly after its last character, so this leaves ")" or
  // the indexed column list last, matching the stored form.
  if (statement.back() == ';') statement.pop_back();
  return statement;
}

// The stored schema texts of the database's own objects, by name.
std::map<std::string, std::string> StoredSchema(RawDatabase& raw) {
  std::map<std::string, std::string> stored;
  // The LIKE filter drops SQLite's own objects, such as sqlite_sequence, which AUTOINCREMENT
  // creates. Only the schema's tables and indexes remain.
  SQLite::Statement query(raw.Database(),
                          "SELECT name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
  while (query.executeStep()) {
    // Keyed by name so that two reads compare equal regardless of the order sqlite_master returns
    // rows.
    stored[query.getColumn(0).getString()] = query.getColumn(1).getString();
  }
  return stored;
}

// Migration records

TEST(MigrationRecordTest, TheParameterlessMigrationHasIdZeroNoNameAndARunThatCompletes) {
  // A default-constructed record: id 0, empty name and a run operation that must do nothing
  // harmful on an empty database.
  const Migration migration;
  EXPECT_EQ(migration.Id, 0);
  EXPECT_EQ(migration.Name, "");
  TempFolder folder;
  SqliteConnection connection((folder.Path() / "a.db").string(),
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // The file is created empty, so the default run has no tables to rely on and still must not
  // throw.
  EXPECT_NO_THROW(migration.Run(connection));
}

TEST(MigrationRecordTest, AMissingRunOperationFailsNamingIt) {
  try {
    // A null run operation is rejected in the constructor with std::invalid_argument; FAIL is
    // reached only if construction succeeds.
    Migration migration(4, nullptr);
    FAIL() << "no error for a missing run operation";
  } catch (const std::invalid_argument& error) {
    // The message must name the missing operation as "runAsync", the name the implementation uses.
    EXPECT_THAT(error.what(), HasSubstr("runAsync"));
  }
}

TEST(MigrationRecordTest, AllGivesEveryMigrationInIdOrderWithEmptyNames) {
  // All returns owning pointers; get() is used to test both the concrete type and object identity.
  const auto all = Migration::All();
  ASSERT_EQ(all.size(), 5u);
  // dynamic_cast checks the concrete type at each position, so reordering All fails here even if
  // the ids are still right.
  EXPECT_NE(dynamic_cast<const InitialMigration*>(all[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<const FixBrowserIdMigration*>(all[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<const RulePriorityIndexMigration*>(all[2].get()), nullptr);
  EXPECT_NE(dynamic_cast<const ProfileDefaultMigration*>(all[3].get()), nullptr);
  EXPECT_NE(dynamic_cast<const RuleRowIndexMigration*>(all[4].get()), nullptr);
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The id equals the position, so the ids run 0 to 4 with no gaps; later tests rely on deleting
    // record N to re-run exactly that migration.
    EXPECT_EQ(all[i]->Id, static_cast<std::int32_t>(i));
    EXPECT_EQ(all[i]->Name, "");
  }
  // New instances on every read.
  EXPECT_NE(Migration::All()[0].get(), all[0].get());
}

TEST(MigrationRecordTest, EqualityComparesTheTypeIdNameAndRunOperation) {
  // Two separately constructed instances of the same type compare equal, so equality cannot be
  // based on object identity.
  EXPECT_EQ(InitialMigration(), InitialMigration());
  EXPECT_EQ(FixBrowserIdMigration(), FixBrowserIdMigration());
  EXPECT_FALSE(InitialMigration() == FixBrowserIdMigration());
  // Same id, other type and run operation.
  EXPECT_FALSE(Migration() == InitialMigration());
  // Differs from a default InitialMigration only in Name, showing that Name takes part in
  // equality.
  InitialMigration named;
  named.Name = "named";
  EXPECT_FALSE(named == InitialMigration());
}

TEST(MigrationRecordTest, TextFormShowsTheTypeIdAndName) {
  // An empty name leaves two spaces between "=" and "}".
  EXPECT_EQ(InitialMigration().ToString(), "InitialMigration { Id = 0, Name =  }");
  EXPECT_EQ(FixBrowserIdMigration().ToString(), "FixBrowserIdMigration { Id = 1, Name =  }");
  EXPECT_EQ(RulePriorityIndexMigration().ToString(),
            "RulePriorityIndexMigration { Id = 2, Name =  }");
  EXPECT_EQ(ProfileDefaultMigration().ToString(), "ProfileDefaultMigration { Id = 3, Name =  }");
  // The base type prints itself as "Migration", so ToString reflects the dynamic type and not a
  // fixed string.
  Migration plain;
  plain.Name = "x";
  EXPECT_EQ(plain.ToString(), "Migration { Id = 0, Name = x }");
}

TEST(InitialMigrationStatementsTest, AreTheSchemaStatementsByteForByteInOrder) {
  // Each element converts to std::string, so the comparison is over the full bytes, tabs and CR LF
  // included.
  const auto& statements = InitialMigration::Statements();
  ASSERT_EQ(statements.size(), Schema().size());
  for (std::size_t i = 0; i < statements.size(); ++i) {
    // Labels any failure in this iteration with the object's name instead of an index.
    SCOPED_TRACE(Schema()[i].name);
    EXPECT_EQ(std::string(statements[i]), Schema()[i].statement);
  }
}

// A fresh data folder

class FreshDatabaseTest : public RepoTestBase {};

TEST_F(FreshDatabaseTest, CreatesTheFolderTheFileAndTheWholeSchema) {
  // folder_ is the fixture's temporary folder. The data subfolder must not exist yet, so Open has
  // to create it as well as the file.
  const auto data_folder = folder_.Path() / "data";
  ASSERT_FALSE(std::filesystem::exists(data_folder));
  Open();
  EXPECT_TRUE(std::filesystem::is_directory(data_folder));
  EXPECT_TRUE(std::filesystem::is_regular_file(DbPath()));

  RawDatabase raw(DbPath());
  // Only the six initial tables exist: no later migration adds a table.
  EXPECT_THAT(raw.Column("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                         "'sqlite_%'"),
              UnorderedElementsAre("Migration", "Browser", "Profile", "Rule", "Config", "Filter"));
  // The two extra indexes come from migrations 2 and 4, RulePriorityIndexMigration and
  // RuleRowIndexMigration, on top of the three initial ones.
  EXPECT_THAT(raw.Column("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE "
                         "'sqlite_%'"),
              UnorderedElementsAre("IX_Browser_Id", "IX_Profile_BrowserId", "IX_Rule_BrowserId",
                                   "IX_Rule_Priority", "IX_Rule_Priority_Covering"));
  // Write-ahead logging is left switched on in the file after Open.
  EXPECT_EQ(raw.Text("PRAGMA journal_mode"), "wal");
}

TEST_F(FreshDatabaseTest, StoresEveryCreateStatementByteForByte) {
  Open();
  RawDatabase raw(DbPath());
  const auto stored = StoredSchema(raw);
  // The initial schema and the two indexes of rules by priority.
  ASSERT_EQ(stored.size(), Schema().size() + 2);
  for (const SchemaObject& object : Schema()) {
    SCOPED_TRACE(object.name);
    ASSERT_TRUE(stored.contains(object.name));
    std::string expected = AsKeptBySqlite(object.statement);
    // SQLite writes an added column after the last one.
    if (object.name == "Profile") {
      // A later migration adds an "IsDefault" column to Profile. The expected text gains it right
      // after the CosmeticName definition, before ",\r\n    CONSTRAINT".
      const std::string last = "\"CosmeticName\"  TEXT NOT NULL DEFAULT ''";
      expected.insert(expected.find(last) + last.size(),
                      ", \"IsDefault\" INTEGER NOT NULL DEFAULT 0");
    }
    EXPECT_EQ(stored.at(object.name), expected);
  }
  // These two indexes come from later migrations. Their expected texts are written out by hand, CR
  // LF and indentation included.
  EXPECT_EQ(stored.at("IX_Rule_Priority"),
            "CREATE INDEX \"IX_Rule_Priority\"\r\n    ON \"Rule\" (\"Priority\" DESC)");
  EXPECT_EQ(stored.at("IX_Rule_Priority_Covering"),
            "CREATE INDEX \"IX_Rule_Priority_Covering\"\r\n    ON \"Rule\" (\"Priority\" DESC, "
            "\"Id\", \"Pattern\", \"PatternType\", \"Type\",\r\n               \"BrowserId\", "
            "\"ProfileId\")");
  // The line ends and tabs really are in the file.
  EXPECT_THAT(stored.at("Migration"), HasSubstr("\"Id\"\t       INTEGER NOT NULL,\r\n"));
  // Checks the stored text itself, so that a match cannot come only from the expected string.
  EXPECT_THAT(stored.at("Migration"), HasSubstr("\"Name\"\t     TEXT NOT NULL,\r\n"));
}

TEST_F(FreshDatabaseTest, PublishesReadyOnceAndRecordsEveryMigrationWithEmptyNames) {
  // Subscribed before Open so the single Ready event is captured.
  EventRecorder recorder(*events_);
  Open();
  EXPECT_THAT(recorder.Types(), ElementsAre("DbEvent.Ready"));
  RawDatabase raw(DbPath());
  // Five records, ids 0 to 4, each with an empty name.
  EXPECT_THAT(raw.Column(R"(SELECT "Id" || '|' || "Name" FROM "Migration" ORDER BY "Id")"),
              ElementsAre("0|", "1|", "2|", "3|", "4|"));
  // Creating the tables changes no row; the records are the only writes.
  auto connection = std::dynamic_pointer_cast<SqliteConnection>(repo_->Connection());
  ASSERT_NE(connection, nullptr);
  // sqlite3_total_changes counts rows inserted, updated or deleted on this connection since it
  // opened; CREATE statements add nothing, so 5 means exactly the five record inserts.
  EXPECT_EQ(sqlite3_total_changes(connection->Handle()), 5);
  // A new file's "Initializing database" entry is logged once at info level with its full path.
  EXPECT_EQ(sink_->Count(spdlog::level::info, "Initializing database at " + DbPath()), 1u);
  // Any error entry fails the test, and the whole log is printed with it.
  EXPECT_EQ(sink_->Count(spdlog::level::err, ""), 0u) << sink_->Text();
}

TEST_F(FreshDatabaseTest, RunningTheInitialStatementsAgainChangesNothing) {
  Open();
  // A stored rule proves that re-running the initial statements keeps existing data.
  ASSERT_TRUE(repo_->Add(test_support::NewRule(3, "kept")));
  RawDatabase raw(DbPath());
  const auto before = StoredSchema(raw);

  // A second connection to the file while repo_ still holds it; the 5000 ms busy timeout lets it
  // wait rather than fail if repo_ has a lock.
  SqliteConnection connection(DbPath(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX);
  connection.SetBusyTimeout(5000);
  EXPECT_NO_THROW(InitialMigration().Run(connection));
  // Zero changes, because every initial statement is guarded by IF NOT EXISTS.
  EXPECT_EQ(sqlite3_total_changes(connection.Handle()), 0);
  // The stored schema texts are unchanged byte for byte, including the later indexes and the added
  // Profile column.
  EXPECT_EQ(StoredSchema(raw), before);
  EXPECT_THAT(raw.Column(R"(SELECT "Pattern" FROM "Rule")"), ElementsAre("kept"));
}

// Opening a database again

class ReopenTest : public RepoTestBase {
 protected:
  // Creates the database, then closes it.
  void SetUp() override {
    // Open creates and fully migrates the file.
    Open();
    // Resetting repo_ closes its connection, so each test can edit the file through RawDatabase
    // and then Open a new repository on it.
    repo_.reset();
  }

  // A browser row under an id that is not the hash of its command.
  static void InsertOldBrowser(RawDatabase& raw, const std::string& id, const std::string& command,
                               const std::string& name = "Old") {
    // Every inserted browser gets Type 'Firefox', which is why the Chromium rows read
    // "Chromium|Firefox" in the expected results.
    SQLite::Statement insert(raw.Database(),
                             R"(INSERT INTO "Browser" ("Id", "CosmeticName", "Type", "Command") )"
                             R"(VALUES (?, ?, 'Firefox', ?))");
    insert.bind(1, id);
    insert.bind(2, name);
    insert.bind(3, command);
    insert.exec();
  }

  // Pattern is "pattern <id>" and Type is 0. A missing profile id binds an empty string, not NULL:
  // InsertRule(raw, 13, 8, "old-firefox-id") stores ProfileId '', which Rows shows as nothing
  // after the last '|'.
  static void InsertRule(RawDatabase& raw, int id, int priority, const std::string& browser_id,
                         const std::string& profile_id = "") {
    SQLite::Statement insert(
        raw.Database(), R"(INSERT INTO "Rule" ("Id", "Priority", "Pattern", "PatternType", )"
                        R"("Type", "BrowserId", "ProfileId") VALUES (?, ?, ?, 'Regex', 0, ?, ?))");
    insert.bind(1, id);
    insert.bind(2, priority);
    insert.bind(3, "pattern " + std::to_string(id));
    insert.bind(4, browser_id);
    insert.bind(5, profile_id);
    insert.exec();
  }

  // A profile under its browser's id and its name, as they are stored.
  static void InsertProfile(RawDatabase& raw, const std::string& browser_id,
                            const std::string& name = "Default",
                            const std::string& cosmetic_name = "Person") {
    SQLite::Statement insert(raw.Database(),
                             R"(INSERT INTO "Profile" ("Id", "Name", "BrowserId", "CosmeticName") )"
                             R"(VALUES (?, ?, ?, ?))");
    // The profile id is the browser id, "-", then the name: for example "old-firefox-id" and
    // "work" give "old-firefox-id-work".
    insert.bind(1, browser_id + "-" + name);
    insert.bind(2, name);
    insert.bind(3, browser_id);
    insert.bind(4, cosmetic_name);
    insert.exec();
  }

  // A file as the version before the id fix left it: the fix not recorded,
  // Firefox under an old id with two profiles and three rules (two naming a
  // profile), Chromium already under its hash.
  void MakeFileFromBeforeTheFix() {
    RawDatabase raw(DbPath());
    // Removing record 1 makes the next Open run FixBrowserIdMigration again, and only that one.
    raw.Execute(R"(DELETE FROM "Migration" WHERE "Id" = 1)");
    InsertOldBrowser(raw, "old-firefox-id", "/usr/bin/firefox", "Firefox");
    InsertProfile(raw, "old-firefox-id", "default-release", "Default release");
    InsertProfile(raw, "old-firefox-id", "work", "Work");
    InsertRule(raw, 11, 5, "old-firefox-id", "old-firefox-id-work");
    InsertRule(raw, 12, 7, "old-firefox-id", "old-firefox-id-default-release");
    InsertRule(raw, 13, 8, "old-firefox-id");
    InsertOldBrowser(raw, kChromiumId, "/usr/bin/chromium", "Chromium");
    // Rule 14 names a profile inserted on the next line; Rule's only foreign key is on BrowserId,
    // and that browser already exists.
    InsertRule(raw, 14, 9, kChromiumId, kChromiumId + "-Default");
    InsertProfile(raw, kChromiumId);
  }

  // What MakeFileFromBeforeTheFix's rows are after the fix.
  static std::vector<std::string> RowsAfterTheFix() {
    // Every "old-firefox-id" becomes kFirefoxId, both in BrowserId and as the prefix of profile
    // ids and rule ProfileIds: "old-firefox-id-work" becomes kFirefoxId + "-work". Rule 13 keeps
    // its empty ProfileId.
    return {
        "B|" + kFirefoxId + "|Firefox|Firefox|/usr/bin/firefox",
        "B|" + kChromiumId + "|Chromium|Firefox|/usr/bin/chromium",
        "R|11|5|pattern 11|" + kFirefoxId + "|" + kFirefoxId + "-work",
        "R|12|7|pattern 12|" + kFirefoxId + "|" + kFirefoxId + "-default-release",
        "R|13|8|pattern 13|" + kFirefoxId + "|",
        "R|14|9|pattern 14|" + kChromiumId + "|" + kChromiumId + "-Default",
        "P|" + kFirefoxId + "-default-release|" + kFirefoxId + "|default-release|Default release",
        "P|" + kFirefoxId + "-work|" + kFirefoxId + "|work|Work",
        "P|" + kChromiumId + "-Default|" + kChromiumId + "|Default|Person"};
  }

  // SHA-1 of "/usr/bin/firefox" and of "/usr/bin/chromium".
  static inline const std::string kFirefoxId = "92e9af2aa14025e4d9c0da080242754196a057d3";
  // Computed at run time rather than written out. The Chromium row counts as already correct only
  // if this equals the id the migration derives from its command.
  static inline const std::string kChromiumId = Hash::ComputeSha1("/usr/bin/chromium");

  // Every row of Browser, Rule and Profile as text, for comparisons.
  static std::vector<std::string> Rows(RawDatabase& raw) {
    std::vector<std::string> rows;
    // Browser, Rule and Profile rows are read in that order, each sorted by Id, so Rows can be
    // compared exactly or unordered.
    for (const char* sql :
         {R"(SELECT 'B|' || "Id" || '|' || "CosmeticName" || '|' || "Type" || '|' || "Command" )"
          R"(FROM "Browser" ORDER BY "Id")",
          R"(SELECT 'R|' || "Id" || '|' || "Priority" || '|' || "Pattern" || '|' || )"
          R"(coalesce("BrowserId", '<NULL>') || '|' || coalesce("ProfileId", '<NULL>') )"
          R"(FROM "Rule" ORDER BY "Id")",
          R"(SELECT 'P|' || "Id" || '|' || "BrowserId" || '|' || "Name" || '|' || )"
          R"("CosmeticName" FROM "Profile" ORDER BY "Id")"}) {
      // Appends the rows of each query in turn.
      for (const std::string& row : raw.Column(sql)) rows.push_back(row);
    }
    return rows;
  }
};

TEST_F(ReopenTest, ASecondRepositoryOnTheSameFileRunsNoMigration) {
  {
    RawDatabase raw(DbPath());
    // Either migration would undo one of these if it ran again.
    raw.Execute(R"(DROP INDEX "IX_Rule_BrowserId")");
    InsertOldBrowser(raw, "old-id", "/usr/bin/firefox");
  }
  EventRecorder recorder(*events_);
  Open();
  EXPECT_THAT(recorder.Types(), ElementsAre("DbEvent.Ready"));
  auto connection = std::dynamic_pointer_cast<SqliteConnection>(repo_->Connection());
  ASSERT_NE(connection, nullptr);
  // Zero changes on the new connection: not even a record was written.
  EXPECT_EQ(sqlite3_total_changes(connection->Handle()), 0);
  // Opening a file that exists (as every routed link does) is a Debug entry;
  // only a new file's is at Information: the one the fixture made.
  EXPECT_EQ(sink_->Count(spdlog::level::info, "Initializing database at"), 1u) << sink_->Text();
  EXPECT_EQ(sink_->Count(spdlog::level::debug, "Initializing database at " + DbPath()), 1u)
      << sink_->Text();

  RawDatabase raw(DbPath());
  EXPECT_THAT(raw.Column(R"(SELECT "Id" FROM "Migration" ORDER BY "Id")"),
              ElementsAre("0", "1", "2", "3", "4"));
  // The index stays dropped: the initial migration did not run.
  EXPECT_THAT(raw.Column("SELECT name FROM sqlite_master WHERE name = 'IX_Rule_BrowserId'"),
              ::testing::IsEmpty());
  EXPECT_THAT(raw.Column(R"(SELECT "Id" FROM "Browser")"), ElementsAre("old-id"));
}

TEST_F(ReopenTest, AFileWithOnlyTheInitialMigrationRecordedRunsTheFixAloneAndRecordsIt) {
  {
    RawDatabase raw(DbPath());
    // Only record 1 is missing; records 0, 2, 3 and 4 stay.
    raw.Execute(R"(DELETE FROM "Migration" WHERE "Id" = 1)");
    // The initial migration would create it again.
    raw.Execute(R"(DROP INDEX "IX_Rule_BrowserId")");
    InsertOldBrowser(raw, "old-id", "/usr/bin/firefox");
  }
  Open();
  RawDatabase raw(DbPath());
  // Record 1 is written back with an empty name.
  EXPECT_THAT(raw.Column(R"(SELECT "Id" || '|' || "Name" FROM "Migration" ORDER BY "Id")"),
              ElementsAre("0|", "1|", "2|", "3|", "4|"));
  // The initial migration is still skipped even though its index is missing, so migrations are
  // chosen by record and not by schema state.
  EXPECT_THAT(raw.Column("SELECT name FROM sqlite_master WHERE name = 'IX_Rule_BrowserId'"),
              ::testing::IsEmpty());
  // The old id is replaced by the same value as kFirefoxId.
  EXPECT_THAT(raw.Column(R"(SELECT "Id" FROM "Browser")"),
              ElementsAre("92e9af2aa14025e4d9c0da080242754196a057d3"));
}

TEST_F(ReopenTest, TheFixReKeysAWrongBrowserWithItsRulesAndProfiles) {
  MakeFileFromBeforeTheFix();
  Open();
  RawDatabase raw(DbPath());
  // Compared without regard to order, against the full expected row set.
  EXPECT_THAT(Rows(raw), UnorderedElementsAreArray(RowsAfterTheFix()));
  // No rule still points at a profile under an old id.
  EXPECT_EQ(raw.Text(R"(SELECT COUNT(*) FROM "Rule" WHERE "ProfileId" LIKE 'old-%')"), "0");
  EXPECT_THAT(raw.Column(R"(SELECT "Id" FROM "Migration" ORDER BY "Id")"),
              ElementsAre("0", "1", "2", "3", "4"));
  // The repository reads every rule's profile back.
  for (const RulePtr& rule : repo_->GetRules()) {
    if (rule->ProfileId.value_or("").empty()) continue;
    const auto profiles = repo_->GetProfiles();
    EXPECT_TRUE(std::ranges::any_of(profiles, [&](const ProfilePtr& p) {
      return p->Id == *rule->ProfileId && p->BrowserId == rule->BrowserId;
    })) << *rule->ProfileId;
  }
}

// The parent and the fifty children run this same test body; the child branch only opens the file.
TEST_F(ReopenTest, FiftyProcessesOpeningAFileFromBeforeTheFixReKeyItOnce) {
  // Carries the parent's database path into each child.
  constexpr const char* kPathVariable = "QUENMARTA_TEST_MIGRATION_DB";
  // True when the child variable names this test, which is how a child process takes the first
  // branch.
  if (test_support::IsChildOfThisTest()) {
    // One of the fifty: open the shared file, wait for it to be ready.
    auto repo = NewRepo();
    // Each child migrates, or finds migrated, the shared file, and succeeds once the repository is
    // ready.
    InitAndWait(*repo, std::getenv(kPathVariable));
    return;
  }
  // Only the parent builds the unmigrated file, before starting any child.
  MakeFileFromBeforeTheFix();
  const std::string name = test_support::CurrentTestName();
  constexpr int kProcesses = 50;
  // Sized in advance so that each thread writes only its own slot, with no lock needed.
  std::vector<test_support::ChildResult> results(kProcesses);
  {
    // The jthreads join as this block ends, so every result is filled in before the checks below.
    std::vector<std::jthread> starters;
    for (int i = 0; i < kProcesses; ++i) {
      starters.emplace_back([&, i] {
        // Runs this test binary again, filtered to this one test.
        results[i] = test_support::RunProcess(
            {"/proc/self/exe", "--gtest_filter=" + name, "--gtest_color=no"},
            {std::string(test_support::kChildVariable) + "=" + name,
             std::string(kPathVariable) + "=" + DbPath(), "GTEST_TOTAL_SHARDS",
             "GTEST_SHARD_INDEX"});
      });
    }
  }
  for (const auto& result : results) {
    EXPECT_FALSE(result.timed_out) << result.output;
    EXPECT_EQ(result.exit_code, 0) << result.output;
    // The child's own gtest output must report its single test as passed.
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test."), std::string::npos) << result.output;
  }
  RawDatabase raw(DbPath());
  // The rows match the single-process result, and there is one record per id, so the concurrent
  // opens re-keyed the file once.
  EXPECT_THAT(Rows(raw), UnorderedElementsAreArray(RowsAfterTheFix()));
  EXPECT_THAT(raw.Column(R"(SELECT "Id" FROM "Migration" ORDER BY "Id")"),
              ElementsAre("0", "1", "2", "3", "4"));
}

TEST_F(ReopenTest, TheFixLeavesBrowsersUnderTheirHashUntouched) {
  // The same value as kChromiumId.
  const std::string id = Hash::ComputeSha1("/usr/bin/chromium");
  std::vector<std::string> before;
  {
    RawDatabase raw(DbPath());
    raw.Execute(R"(DELETE FROM "Migration" WHERE "Id" = 1)");
    InsertOldBrowser(raw, id, "/usr/bin/chromium", "Chromium");
    InsertRule(raw, 3, 1, id, id + "-Default");
    InsertProfile(raw, id);
    before = Rows(raw);
  }
  Open();
  auto connection = std::dynamic_pointer_cast<SqliteConnection>(repo_->Connection());
  ASSERT_NE(connection, nullptr);
  // Only the record of the fix was written.
  EXPECT_EQ(sqlite3_total_changes(connection->Handle()), 1);
  RawDatabase raw(DbPath());
  // An exact, ordered equality: nothing changed, not even rows that were deleted and re-inserted.
  EXPECT_EQ(Rows(raw), before);
}

TEST_F(ReopenTest, ABrowserStoredTwiceIsMergedIntoTheRowUnderItsHash) {
  {
    RawDatabase raw(DbPath());
    raw.Execute(R"(DELETE FROM "Migration" WHERE "Id" = 1)");
    InsertOldBrowser(raw, kChromiumId, "/usr/bin/chromium", "Chromium");
    InsertProfile(raw, kChromiumId, "Default", "Person");
    InsertRule(raw, 1, 1, kChromiumId, kChromiumId + "-Default");
    // The same command under an old id: its hash is taken by the row above.
    InsertOldBrowser(raw, "old-chromium-id", "/usr/bin/chromium", "Old Chromium");
    InsertProfile(raw, "old-chromium-id", "Default", "Old person");
    InsertProfile(raw, "old-chromium-id", "Profile 1", "Work");
    InsertRule(raw, 2, 2, "old-chromium-id", "old-chromium-id-Profile 1");
    InsertRule(raw, 3, 3, "old-chromium-id", "old-chromium-id-Default");
  }
  EventRecorder recorder(*events_);
  Open();
  EXPECT_THAT(recorder.Types(), ElementsAre("DbEvent.Ready"));
  // The merge logs no error, so the clash of ids is handled rather than failing on the primary
  // key.
  EXPECT_EQ(sink_->Count(spdlog::level::err, ""), 0u) << sink_->Text();

  // The row under the hash stays as it was, its profile too; the old row's
  // other profile and every rule join it.
  RawDatabase raw(DbPath());
  // The old browser row is gone. Its "Default" profile gives way to the existing one, which keeps
  // "Person", while "Profile 1" moves over. Rules 2 and 3 move to kChromiumId, and rule 3 now
  // points at kChromiumId + "-Default".
  EXPECT_THAT(Rows(raw), UnorderedElementsAre(
                             "B|" + kChromiumId + "|Chromium|Firefox|/usr/bin/chromium",
                             "R|1|1|pattern 1|" + kChromiumId + "|" + kChromiumId + "-Default",
                             "R|2|2|pattern 2|" + kChromiumId + "|" + kChromiumId + "-Profile 1",
                             "R|3|3|pattern 3|" + kChromiumId + "|" + kChromiumId + "-Default",
                             "P|" + kChromiumId + "-Default|" + kChromiumId + "|Default|Person",
                             "P|" + kChromiumId + "-Profile 1|" + kChromiumId + "|Profile 1|Work"));
  EXPECT_THAT(raw.Column(R"(SELECT "Id" FROM "Migration" ORDER BY "Id")"),
              ElementsAre("0", "1", "2", "3", "4"));
}

// The migrations on a bare connection

TEST(MigrateTest, AnEmptyFileGetsEveryMigrationAndAMigratedFileNone) {
  TempFolder folder;
  const std::string path = (folder.Path() / "app.db").string();
  {
    SqliteConnection connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    EXPECT_NO_THROW(Migration::Migrate(connection));
    // A new, empty file receives every migration; the five changes are the record inserts.
    EXPECT_EQ(sqlite3_total_changes(connection.Handle()), 5);
  }
  {
    // Opened without SQLITE_OPEN_CREATE, so the file from the block above must already exist.
    SqliteConnection connection(path, SQLITE_OPEN_READWRITE);
    EXPECT_NO_THROW(Migration::Migrate(connection));
    // Every record is already present, so nothing is written.
    EXPECT_EQ(sqlite3_total_changes(connection.Handle()), 0);
  }
  RawDatabase raw(path);
  EXPECT_THAT(raw.Column(R"(SELECT "Id" FROM "Migration" ORDER BY "Id")"),
              ElementsAre("0", "1", "2", "3", "4"));
}

// A damaged file fails at the first read, as it is: it is not taken for a
// new file whose migrations would then all be tried under a write lock. (A
// busy one is: each migration is checked again under the lock, which waits.)
TEST(MigrateTest, ADamagedFileFailsAtTheFirstReadWithoutTryingToWrite) {
  TempFolder folder;
  const std::string path = (folder.Path() / "app.db").string();
  // 4096 bytes of 'x': a file that is not an SQLite database.
  std::ofstream(path) << std::string(4096, 'x');
  // Opening succeeds because SQLite reads the file only when the first statement runs.
  SqliteConnection connection(path, SQLITE_OPEN_READWRITE);
  std::vector<std::string> statements;
  // Collects the text of each statement that starts executing.
  connection.SetTrace([&](const std::string& text) { statements.push_back(text); });
  try {
    Migration::Migrate(connection);
    ADD_FAILURE() << "migrated a damaged file";
  } catch (const std::exception& error) {
    // The error carries SQLite's "not a database" message.
    EXPECT_THAT(error.what(), HasSubstr("not a database"));
  }
  // No statement ran at all, not even a read, and no write was attempted.
  EXPECT_THAT(statements, ::testing::IsEmpty());
}

// A file stored before the index existed gets it when it is opened, with
// its rules as they were; the route's read of rules by priority then walks
// the index in order and sorts nothing (no temporary B-tree, which at
// 100,000 rules spilled to a temporary file).
TEST_F(ReopenTest, AStoredFileGetsTheRulePriorityIndexAndRulesAreReadWithoutSorting) {
  {
    RawDatabase raw(DbPath());
    // With the index dropped and record 2 deleted, only RulePriorityIndexMigration has to run; the
    // browser is already under its hash, so FixBrowserIdMigration has nothing to change.
    raw.Execute(R"(DROP INDEX "IX_Rule_Priority")");
    raw.Execute(R"(DELETE FROM "Migration" WHERE "Id" = 2)");
    const std::string browser = Hash::ComputeSha1("/usr/bin/firefox");
    InsertOldBrowser(raw, browser, "/usr/bin/firefox");
    // The priority is id % 2, so rules 1, 3 and 5 get 1 and rules 2 and 4 get 0.
    for (int id = 1; id <= 5; ++id) InsertRule(raw, id, id % 2, browser);
  }
  Open();
  RawDatabase raw(DbPath());
  EXPECT_THAT(raw.Column(R"(SELECT "Id" FROM "Migration" ORDER BY "Id")"),
              ElementsAre("0", "1", "2", "3", "4"));
  EXPECT_THAT(raw.Column("SELECT name FROM sqlite_master WHERE name = 'IX_Rule_Priority'"),
              ElementsAre("IX_Rule_Priority"));
  std::vector<std::int32_t> order;
  // Returning false from the callback lets FindRule go on to the next rule, so every rule is
  // visited.
  repo_->FindRule([&](const Rule& rule) {
    order.push_back(rule.Id);
    return false;
  });
  // Priority descending, then insertion order: 1, 3 and 5 (priority 1), then 2 and 4 (priority 0).
  EXPECT_THAT(order, ElementsAre(1, 3, 5, 2, 4));
  // The same query the route uses; column 3 of EXPLAIN QUERY PLAN is each step's detail text.
  SQLite::Statement explain(
      raw.Database(),
      R"(EXPLAIN QUERY PLAN SELECT "Id", "Priority", "Pattern", "PatternType", "Type", )"
      R"("BrowserId", "ProfileId" FROM "Rule" ORDER BY "Priority" DESC, rowid)");
  std::vector<std::string> plan;
  while (explain.executeStep()) plan.push_back(explain.getColumn(3).getString());
  ASSERT_FALSE(plan.empty());
  // No step builds a temporary B-tree, so no step sorts.
  for (const std::string& step : plan) EXPECT_THAT(step, Not(HasSubstr("TEMP B-TREE")));
  // A substring match, so a plan using the covering index, which is still present here, also
  // passes.
  EXPECT_THAT(plan[0], HasSubstr("IX_Rule_Priority"));
}

// A file stored before the index of the rules' columns gets it when it is
// opened; the route's read of rules by priority then takes every column
// from that index (a covering index: no lookup of each row in the table),
// in the same order, sorting nothing.
TEST_F(ReopenTest, AStoredFileGetsTheIndexOfTheRoutesColumnsAndRulesAreReadFromItAlone) {
  {
    RawDatabase raw(DbPath());
    // IF EXISTS lets the drop succeed whether or not the index is present.
    raw.Execute(R"(DROP INDEX IF EXISTS "IX_Rule_Priority_Covering")");
    // Only RuleRowIndexMigration, id 4, runs again on Open.
    raw.Execute(R"(DELETE FROM "Migration" WHERE "Id" = 4)");
    const std::string browser = Hash::ComputeSha1("/usr/bin/firefox");
    InsertOldBrowser(raw, browser, "/usr/bin/firefox");
    for (int id = 1; id <= 5; ++id) InsertRule(raw, id, id % 2, browser);
  }
  Open();
  RawDatabase raw(DbPath());
  EXPECT_THAT(raw.Column(R"(SELECT "Id" FROM "Migration" ORDER BY "Id")"),
              ElementsAre("0", "1", "2", "3", "4"));
  std::vector<std::string> read;
  repo_->FindRule([&](const Rule& rule) {
    read.push_back(std::to_string(rule.Id) + " " + std::to_string(rule.Priority) + " " +
                   rule.Pattern + " " + rule.BrowserId.value_or("-"));
    return false;
  });
  std::vector<std::string> stored =
      raw.Column(R"(SELECT "Id" || ' ' || "Priority" || ' ' || "Pattern" || ' ' || "BrowserId" )"
                 R"(FROM "Rule" NOT INDEXED ORDER BY "Priority" DESC, "Id")");
  EXPECT_EQ(read, stored);
  EXPECT_EQ(read.size(), 5u);
  SQLite::Statement explain(
      raw.Database(),
      R"(EXPLAIN QUERY PLAN SELECT "Id", "Priority", "Pattern", "PatternType", "Type", )"
      R"("BrowserId", "ProfileId" FROM "Rule" ORDER BY "Priority" DESC, rowid)");
  std::vector<std::string> plan;
  while (explain.executeStep()) plan.push_back(explain.getColumn(3).getString());
  // Exactly one step, a scan of the covering index, with no table lookup and no sort.
  EXPECT_THAT(plan, ElementsAre("SCAN Rule USING COVERING INDEX IX_Rule_Priority_Covering"));
}

}  // namespace
}  // namespace quenmarta
