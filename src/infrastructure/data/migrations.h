#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "infrastructure/data/sqlite_connection.h"

namespace quenmarta {

// One step of the schema's history. Each runs once per database file and is
// then recorded in the Migration table.
class Migration {
 public:
  using RunOperation = void (*)(SqliteConnection& connection);

  // A migration that does nothing.
  Migration();
  // Throws std::invalid_argument naming "runAsync" when `run` is missing.
  Migration(std::int32_t id, RunOperation run);
  virtual ~Migration() = default;

  std::int32_t Id = 0;
  std::string Name;

  void Run(SqliteConnection& connection) const { run_(connection); }

  bool operator==(const Migration& other) const;
  std::string ToString() const;
  virtual std::string_view TypeName() const { return "Migration"; }

  // Runs, in order, every migration the database has not recorded yet and
  // records it, each in one write-locking transaction that first reads
  // again whether it is recorded: processes migrating one file at once run
  // each migration once, and a migration found recorded counts as done.
  static void Migrate(SqliteConnection& connection);
  // New instances of every migration, in the order they run.
  static std::vector<std::unique_ptr<Migration>> All();

 private:
  RunOperation run_;
};

// Creates every table and index, in one transaction.
class InitialMigration final : public Migration {
 public:
  InitialMigration();
  std::string_view TypeName() const override { return "InitialMigration"; }

  // The statements it runs, in order, exactly as they are stored.
  static const std::vector<std::string_view>& Statements();
};

// Re-keys browsers stored under an older kind of id to the hash of their
// command and points their rules to the new id, one savepoint per browser
// inside the migration's transaction (a failure undoes the whole run).
class FixBrowserIdMigration final : public Migration {
 public:
  FixBrowserIdMigration();
  std::string_view TypeName() const override { return "FixBrowserIdMigration"; }
};

// Adds the index that holds the rules in the order routes read them.
class RulePriorityIndexMigration final : public Migration {
 public:
  RulePriorityIndexMigration();
  std::string_view TypeName() const override { return "RulePriorityIndexMigration"; }
};

// Adds the profile column "IsDefault": the profile its browser opens when
// started without one.
class ProfileDefaultMigration final : public Migration {
 public:
  ProfileDefaultMigration();
  std::string_view TypeName() const override { return "ProfileDefaultMigration"; }
};

// Adds the index that holds every column routes read of a rule, in the
// order they read the rules, so that a route reads the index alone.
class RuleRowIndexMigration final : public Migration {
 public:
  RuleRowIndexMigration();
  std::string_view TypeName() const override { return "RuleRowIndexMigration"; }
};

}  // namespace quenmarta
