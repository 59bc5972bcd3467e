#include "infrastructure/data/migrations.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <set>
#include <stdexcept>
#include <string_view>
#include <typeinfo>

#include "domain/hash.h"
#include "domain/record_text.h"
#include "infrastructure/data/entities.h"

namespace quenmarta {

namespace {

void Nothing(SqliteConnection&) {}

// Lines end in CR LF, as the schema has always been stored.
constexpr std::string_view kCreateMigration =
    "CREATE TABLE IF NOT EXISTS \"Migration\" (\r\n"
    "    \"Id\"\t       INTEGER NOT NULL,\r\n"
    "    \"Name\"\t     TEXT NOT NULL,\r\n"
    "    CONSTRAINT \"PK_Migration\" PRIMARY KEY(\"Id\" AUTOINCREMENT)\r\n"
    ");";

constexpr std::string_view kCreateBrowser =
    "CREATE TABLE IF NOT EXISTS \"Browser\" (\r\n"
    "    \"Id\"            TEXT NOT NULL,\r\n"
    "    \"CosmeticName\"  TEXT NOT NULL,\r\n"
    "    \"Type\"          TEXT NOT NULL,\r\n"
    "    \"Command\"       TEXT NOT NULL,\r\n"
    "    CONSTRAINT \"PK_Browser\" PRIMARY KEY(\"Id\")\r\n"
    ");";

constexpr std::string_view kCreateProfile =
    "CREATE TABLE IF NOT EXISTS \"Profile\" (\r\n"
    "    \"Id\"            TEXT NOT NULL,\r\n"
    "    \"Name\"          TEXT NOT NULL,\r\n"
    "    \"BrowserId\"     TEXT NOT NULL,\r\n"
    "    \"CosmeticName\"  TEXT NOT NULL DEFAULT '',\r\n"
    "    CONSTRAINT \"PK_Profile\" PRIMARY KEY(\"Id\"),\r\n"
    "    CONSTRAINT \"FK_Profile_Browser_BrowserId\" FOREIGN KEY(\"BrowserId\")\r\n"
    "        REFERENCES \"Browser\"(\"Id\") ON DELETE CASCADE\r\n"
    ");";

constexpr std::string_view kCreateRule =
    "CREATE TABLE IF NOT EXISTS \"Rule\" (\r\n"
    "    \"Id\"               INTEGER NOT NULL,\r\n"
    "    \"Priority\"         INTEGER NOT NULL,\r\n"
    "    \"Pattern\"          TEXT NOT NULL,\r\n"
    "    \"Type\"             TEXT NOT NULL,\r\n"
    "    \"BrowserId\"        TEXT,\r\n"
    "    \"ProfileId\"        TEXT,\r\n"
    "    \"PatternType\"      TEXT NOT NULL DEFAULT ('Regex'),\r\n"
    "    CONSTRAINT \"PK_Rule\" PRIMARY KEY(\"Id\" AUTOINCREMENT),\r\n"
    "    CONSTRAINT \"FK_Rule_Browser_BrowserId\" FOREIGN KEY(\"BrowserId\")\r\n"
    "        REFERENCES \"Browser\"(\"Id\")\r\n"
    ");";

constexpr std::string_view kCreateConfig =
    "CREATE TABLE IF NOT EXISTS \"Config\" (\r\n"
    "    \"Id\"             TEXT NOT NULL,\r\n"
    "    \"Value\"          TEXT NOT NULL,\r\n"
    "    \"Type\"           TEXT NOT NULL,\r\n"
    "    CONSTRAINT \"PK_Config\" PRIMARY KEY(\"Id\")\r\n"
    ");";

constexpr std::string_view kCreateFilter =
    "CREATE TABLE IF NOT EXISTS \"Filter\" (\r\n"
    "    \"Id\"             INTEGER NOT NULL,\r\n"
    "    \"Priority\"       INTEGER NOT NULL,\r\n"
    "    \"IsEnabled\"      INTEGER NOT NULL,\r\n"
    "    \"Pattern\"        TEXT NOT NULL,\r\n"
    "    \"Template\"       TEXT NOT NULL,\r\n"
    "    \"Name\"           TEXT NOT NULL DEFAULT '',\r\n"
    "    \"PatternType\"    TEXT NOT NULL DEFAULT ('Regex'),\r\n"
    "    CONSTRAINT \"PK_Filter\" PRIMARY KEY(\"Id\" AUTOINCREMENT)\r\n"
    ");";

constexpr std::string_view kIndexBrowserId =
    "CREATE UNIQUE INDEX IF NOT EXISTS \"IX_Browser_Id\"\r\n"
    "    ON \"Browser\" (\"Id\");";

constexpr std::string_view kIndexProfileBrowserId =
    "CREATE INDEX IF NOT EXISTS \"IX_Profile_BrowserId\"\r\n"
    "    ON \"Profile\" (\"BrowserId\");";

constexpr std::string_view kIndexRuleBrowserId =
    "CREATE INDEX IF NOT EXISTS \"IX_Rule_BrowserId\"\r\n"
    "    ON \"Rule\" (\"BrowserId\");";

void RunInitial(SqliteConnection& connection) {
  connection.RunInTransaction([&] {
    for (std::string_view statement : InitialMigration::Statements()) {
      connection.Execute(statement);
    }
  });
}

// Moves one browser row to the hash of its command with everything that
// hangs on it. Its profiles are copied under the new id before the old row
// goes (deleting it cascades to whatever profiles still name it), and the
// rules that named the old browser or one of its profiles name the new
// ones. When a row under the new id exists already, the old row is merged
// into it: its rules move there, and a profile that row already has is
// kept as it is.
void ReKeyBrowser(SqliteConnection& connection, const Data::Entities::Browser& old_row,
                  const std::string& new_id) {
  struct ProfileRow {
    std::string id;
    std::string name;
    std::string cosmetic_name;
  };
  const auto profiles = connection.Query<ProfileRow>(
      R"(SELECT "Id", "Name", "CosmeticName" FROM "Profile" WHERE "BrowserId" = ?)", {old_row.Id},
      [](SQLite::Statement& row) {
        return ProfileRow{row.getColumn(0).getString(), row.getColumn(1).getString(),
                          row.getColumn(2).getString()};
      });
  connection.RunInTransaction([&] {
    connection.Execute(
        R"(INSERT OR IGNORE INTO "Browser" ("Id", "CosmeticName", "Type", "Command") )"
        R"(VALUES (?, ?, ?, ?))",
        {new_id, old_row.CosmeticName, old_row.Type, old_row.Command});
    for (const ProfileRow& profile : profiles) {
      const std::string new_profile_id = new_id + "-" + profile.name;
      connection.Execute(
          R"(INSERT OR IGNORE INTO "Profile" ("Id", "Name", "BrowserId", "CosmeticName") )"
          R"(VALUES (?, ?, ?, ?))",
          {new_profile_id, profile.name, new_id, profile.cosmetic_name});
      connection.Execute(R"(UPDATE "Rule" SET "ProfileId" = ? WHERE "ProfileId" = ?)",
                         {new_profile_id, profile.id});
    }
    connection.Execute(R"(UPDATE "Rule" SET "BrowserId" = ? WHERE "BrowserId" = ?)",
                       {new_id, old_row.Id});
    connection.Execute(R"(DELETE FROM "Browser" WHERE "Id" = ?)", {old_row.Id});
  });
}

void FixBrowserIds(SqliteConnection& connection) {
  using Data::Entities::Browser;
  const auto browsers = connection.Query<Browser>(
      R"(SELECT "Id", "CosmeticName", "Type", "Command" FROM "Browser")", {},
      [](SQLite::Statement& row) {
        return Browser{row.getColumn(0).getString(), row.getColumn(1).getString(),
                       row.getColumn(2).getString(), row.getColumn(3).getString()};
      });
  for (const Browser& old_row : browsers) {
    const std::string new_id = Hash::ComputeSha1(old_row.Command);
    if (old_row.Id != new_id) ReKeyBrowser(connection, old_row, new_id);
  }
}

// Rules are read by priority, highest first, ties in stored order: this
// index holds them in exactly that order (its entries end in the rowid,
// ascending), so a route reads the first rules without sorting the table.
constexpr std::string_view kIndexRulePriority =
    "CREATE INDEX IF NOT EXISTS \"IX_Rule_Priority\"\r\n"
    "    ON \"Rule\" (\"Priority\" DESC);";

void IndexRulePriority(SqliteConnection& connection) { connection.Execute(kIndexRulePriority); }

// Which profile a browser opens when started without one, as the
// synchronisation last read it; a route gives it to the links whose rule
// names no profile, without reading the browser's files.
constexpr std::string_view kAddProfileIsDefault =
    "ALTER TABLE \"Profile\" ADD COLUMN \"IsDefault\" INTEGER NOT NULL DEFAULT 0;";

void AddProfileIsDefault(SqliteConnection& connection) { connection.Execute(kAddProfileIsDefault); }

// Every column a route reads of a rule, in the order it reads them: the
// route walks this index alone and never looks a row up in the table. The
// id (the rowid) comes right after the priority, so equal priorities stay
// in stored order.
constexpr std::string_view kIndexRuleRows =
    "CREATE INDEX IF NOT EXISTS \"IX_Rule_Priority_Covering\"\r\n"
    "    ON \"Rule\" (\"Priority\" DESC, \"Id\", \"Pattern\", \"PatternType\", \"Type\",\r\n"
    "               \"BrowserId\", \"ProfileId\");";

void IndexRuleRows(SqliteConnection& connection) { connection.Execute(kIndexRuleRows); }

}  // namespace

Migration::Migration() : run_(&Nothing) {}

Migration::Migration(std::int32_t id, RunOperation run) : Id(id), run_(run) {
  if (run_ == nullptr) throw std::invalid_argument("Value cannot be null. (Parameter 'runAsync')");
}

bool Migration::operator==(const Migration& other) const {
  return typeid(*this) == typeid(other) && Id == other.Id && Name == other.Name &&
         run_ == other.run_;
}

std::string Migration::ToString() const {
  return RecordText(TypeName()).Add("Id", Id).Add("Name", Name).Build();
}

std::vector<std::unique_ptr<Migration>> Migration::All() {
  std::vector<std::unique_ptr<Migration>> all;
  all.push_back(std::make_unique<InitialMigration>());
  all.push_back(std::make_unique<FixBrowserIdMigration>());
  all.push_back(std::make_unique<RulePriorityIndexMigration>());
  all.push_back(std::make_unique<ProfileDefaultMigration>());
  all.push_back(std::make_unique<RuleRowIndexMigration>());
  return all;
}

namespace {

bool HasMigrationTable(SqliteConnection& connection) {
  return !connection
              .Query<std::int64_t>(
                  R"(SELECT 1 FROM "sqlite_master" WHERE "type" = 'table' AND "name" = 'Migration')",
                  {}, [](SQLite::Statement& row) { return row.getColumn(0).getInt64(); })
              .empty();
}

bool IsApplied(SqliteConnection& connection, std::int32_t id) {
  if (!HasMigrationTable(connection)) return false;
  return !connection
              .Query<std::int64_t>(
                  R"(SELECT "Id" FROM "Migration" WHERE "Id" = ?)", {std::int64_t{id}},
                  [](SQLite::Statement& row) { return row.getColumn(0).getInt64(); })
              .empty();
}

}  // namespace

void Migration::Migrate(SqliteConnection& connection) {
  // The usual case, every migration recorded, costs one read and no lock.
  std::set<std::int64_t> applied;
  try {
    for (std::int64_t id : connection.Query<std::int64_t>(
             R"(SELECT "Id" FROM "Migration")", {},
             [](SQLite::Statement& row) { return row.getColumn(0).getInt64(); })) {
      applied.insert(id);
    }
  } catch (const SQLite::Exception& error) {
    // A new file has no Migration table yet, and one that another process
    // is setting up may be busy: either way each migration is checked again
    // below, under the write lock (which waits for the other process). Any
    // other failure (a damaged file) is the caller's.
    const int code = error.getErrorCode() & 0xff;
    const bool missing =
        code == SQLITE_ERROR && std::string_view(error.what()).starts_with("no such table");
    if (!missing && code != SQLITE_BUSY && code != SQLITE_LOCKED) throw;
  }
  const auto all = All();
  if (std::ranges::all_of(all,
                          [&](const auto& migration) { return applied.contains(migration->Id); })) {
    return;
  }
  // Several processes may open a new file at once. The missing migrations
  // are checked again, run and recorded while this connection holds the
  // write lock, taken once for all of them, so exactly one process runs
  // each and the others find it recorded. Each runs in a savepoint of its
  // own: one that fails is undone and not recorded, the ones before it
  // stay, and the ones after it do not run.
  std::exception_ptr failure;
  connection.RunInWriteTransaction([&] {
    for (const auto& migration : all) {
      if (IsApplied(connection, migration->Id)) continue;
      try {
        connection.RunInTransaction([&] {
          migration->Run(connection);
          connection.Execute(R"(INSERT INTO "Migration" ("Id", "Name") VALUES (?, ?))",
                             {std::int64_t{migration->Id}, migration->Name});
        });
      } catch (...) {
        failure = std::current_exception();
        return;
      }
    }
  });
  if (failure) std::rethrow_exception(failure);
}

InitialMigration::InitialMigration() : Migration(0, &RunInitial) {}

const std::vector<std::string_view>& InitialMigration::Statements() {
  static const std::vector<std::string_view> statements = {
      kCreateMigration, kCreateBrowser,  kCreateProfile,         kCreateRule,         kCreateConfig,
      kCreateFilter,    kIndexBrowserId, kIndexProfileBrowserId, kIndexRuleBrowserId,
  };
  return statements;
}

FixBrowserIdMigration::FixBrowserIdMigration() : Migration(1, &FixBrowserIds) {}

RulePriorityIndexMigration::RulePriorityIndexMigration() : Migration(2, &IndexRulePriority) {}

ProfileDefaultMigration::ProfileDefaultMigration() : Migration(3, &AddProfileIsDefault) {}

RuleRowIndexMigration::RuleRowIndexMigration() : Migration(4, &IndexRuleRows) {}

}  // namespace quenmarta
