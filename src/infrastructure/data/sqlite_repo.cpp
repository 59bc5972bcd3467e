/*
 * Keeps the program's rules, filters, browsers, profiles and settings in SQLite, reading and
 * writing them through a SqliteConnection that starts as a private in-memory placeholder and is
 * swapped for the real one by Init. Init opens the file with foreign keys on and the write-ahead
 * log, runs the migrations once per repository, and can fall back to a read-only connection when
 * writing fails. Only after the Ready event has been published are the waiters of ready_ and the
 * WhenReady callbacks released. The add, update and remove methods publish the matching event once
 * the database has taken the change; settings writes publish none.
 */
#include "infrastructure/data/sqlite_repo.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <set>

#include "application/env.h"
#include "application/log_text.h"
#include "application/logging.h"
#include "domain/errors.h"
#include "domain/hash.h"
#include "infrastructure/data/entities.h"
#include "infrastructure/data/migrations.h"
#include "infrastructure/uuid.h"

namespace quenmarta {

namespace {

constexpr int kPlaceholderFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
constexpr int kFileFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

// Under NOMUTEX SQLite gives the connection no mutex, so SqliteConnection::Lock holds nothing and
// the connection must stay on one thread; FULLMUTEX lets several threads share it.
int ThreadingFlag(const SqliteRepoMode& mode) {
  return mode.single_thread ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX;
}

// `path` as the path of a "file:" URI.
std::string UriPath(const std::string& path) {
  // The path is made absolute first, and '%', '?' and '#' are escaped because in a URI they start
  // an escape, the query and the fragment: "/data/a#b.db" becomes "/data/a%23b.db".
  std::string uri;
  for (const char c : std::filesystem::absolute(path).string()) {
    if (c == '%' || c == '?' || c == '#') {
      uri += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      uri += c;
    }
  }
  return uri;
}

// The column order here is the one ReadRule and FindRule read by index, 0 to 6; both queries must
// change together.
constexpr std::string_view kSelectRules =
    R"(SELECT "Id", "Priority", "Pattern", "PatternType", "Type", "BrowserId", "ProfileId" FROM "Rule")";
constexpr std::string_view kSelectFilters =
    R"(SELECT "Id", "Priority", "IsEnabled", "Name", "Pattern", "PatternType", "Template" FROM "Filter")";

// NULL becomes no value, while an empty text stays an empty string.
std::optional<std::string> OptionalText(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  return column.getString();
}

// The rule of the row, or none when its type is one this program does not
// know (`unknown` hears of it, with the row's id and type).
std::optional<Data::Entities::Rule> ReadRule(
    SQLite::Statement& row, const std::function<void(std::int32_t, std::string_view)>& unknown) {
  // The id is read before the type so that an unknown type can be reported with the row's id.
  Data::Entities::Rule rule;
  rule.Id = row.getColumn(0).getInt();
  rule.Priority = row.getColumn(1).getInt();
  rule.Pattern = row.getColumn(2).getString();
  rule.PatternType = row.getColumn(3).getString();
  const std::string type = row.getColumn(4).getString();
  const auto parsed = Data::Entities::ParseRuleType(type);
  if (!parsed) {
    unknown(rule.Id, type);
    return std::nullopt;
  }
  rule.Type = *parsed;
  rule.BrowserId = OptionalText(row.getColumn(5));
  rule.ProfileId = OptionalText(row.getColumn(6));
  return rule;
}

Data::Entities::Filter ReadFilter(SQLite::Statement& row) {
  // The values go in the order of the columns of kSelectFilters; IsEnabled is stored as an integer
  // and any nonzero value counts as enabled.
  return {row.getColumn(0).getInt(),      row.getColumn(1).getInt(),
          row.getColumn(2).getInt() != 0, row.getColumn(3).getString(),
          row.getColumn(4).getString(),   row.getColumn(5).getString(),
          row.getColumn(6).getString()};
}

Data::Entities::Browser ReadBrowser(SQLite::Statement& row) {
  return {row.getColumn(0).getString(), row.getColumn(1).getString(), row.getColumn(2).getString(),
          row.getColumn(3).getString()};
}

SqlValue OptionalValue(const std::optional<std::string>& text) {
  // No value binds SQL NULL rather than an empty text.
  if (!text) return nullptr;
  return *text;
}

}  // namespace

std::string DbConfig::ConnectionString() { return Env::AppDataPath() + "/app.db"; }

SqliteRepo::SqliteRepo(std::shared_ptr<IEventService> events,
                       std::shared_ptr<spdlog::logger> logger, SqliteRepoMode mode)
    : events_(std::move(events)), logger_(std::move(logger)), mode_(mode) {
  // The placeholder is an in-memory database under a fresh UUID name, so no two placeholders share
  // data.
  connection_.store(std::make_shared<SqliteConnection>("file:dummy-" + NewUuidV7() + "?mode=memory",
                                                       kPlaceholderFlags));
}

std::shared_ptr<SqliteUtil> SqliteRepo::Util() const {
  auto util = util_.load();
  // Util is empty until Init stores one and again after Close.
  if (!util) throw InvalidOperationError("The database has not been initialised");
  return util;
}

void SqliteRepo::LogTrace(const std::string& trace) const {
  logger_->debug("SQLite trace: {trace}", fmt::arg("trace", trace));
}

void SqliteRepo::Init(const std::string& connection_string) {
  // Detected by substring: such connections get no folder creation, no write-ahead log and no
  // read-only fallback.
  const bool in_memory = connection_string.find("mode=memory") != std::string::npos;
  // Every routed link opens the file: only its creation is worth an entry
  // at Information.
  std::error_code missing;
  // The error_code overload keeps a failed check from throwing; a failed check counts as a missing
  // file.
  const bool new_file = !in_memory && !std::filesystem::exists(connection_string, missing);
  logger_->log(new_file ? spdlog::level::info : spdlog::level::debug,
               "Initializing database at {connStr}",
               fmt::arg("connStr", LogText(connection_string)));
  try {
    try {
      if (!in_memory) {
        const auto full = std::filesystem::absolute(connection_string);
        // SQLite creates the file but not its folders, so they are made first.
        std::filesystem::create_directories(full.has_parent_path() ? full.parent_path() : full);
      }
      auto connection =
          std::make_shared<SqliteConnection>(connection_string, kFileFlags | ThreadingFlag(mode_));
      // Set before UseWriteAheadLog, which waits up to this timeout for other connections
      // switching the same file.
      connection->SetBusyTimeout(kBusyTimeoutMilliseconds);
      util_.store(std::make_shared<SqliteUtil>(connection, logger_));
      // SQLite keeps foreign keys off per connection until told; the cascades of Browser and
      // Profile rows rely on this.
      connection->Execute("PRAGMA foreign_keys = ON;");
      if (!in_memory) connection->UseWriteAheadLog();
      if (Env::Debug()) {
        connection->SetTrace([this](const std::string& trace) { LogTrace(trace); });
      }
      // The repository switches to the real connection before the migrations run on it.
      connection_.store(connection);
      OneTimeInit(*connection);
    } catch (...) {
      // Without the fallback, or for memory, the error reaches the outer catch, which logs it and
      // hands it to the waiters of ready_.
      if (!mode_.read_only_fallback || in_memory) throw;
      const auto error = std::current_exception();
      std::shared_ptr<SqliteConnection> connection;
      try {
        connection = OpenForReading(connection_string);
      } catch (...) {
        // What stopped the writing says most about the file.
        std::rethrow_exception(error);
      }
      logger_->warn("The database cannot be written ({reason}); it is read as it is",
                    fmt::arg("reason", LogText(Describe(error))));
      // No migrations run on this connection, so readers must cope with an older schema, as
      // GetProfiles does.
      util_.store(std::make_shared<SqliteUtil>(connection, logger_));
      if (Env::Debug()) {
        connection->SetTrace([this](const std::string& trace) { LogTrace(trace); });
      }
      connection_.store(connection);
    }
    // Waits for the Ready event to be delivered before releasing ready_ and the WhenReady
    // callbacks; call_once keeps a second Init from setting the promise twice.
    events_->PublishAsync(DbEvent::Ready::Instance()).get();
    std::call_once(ready_once_, [this] { ready_.set_value(); });
    RunWhenReady();
  } catch (...) {
    // RunWhenReady is not reached here, so queued callbacks stay queued.
    const auto error = std::current_exception();
    LogWithException(*logger_, spdlog::level::err, error,
                     "Failed to initialize database: {exception}",
                     fmt::arg("exception", LogText(Describe(error))));
    // Waiters of Ready learn of the failure instead of waiting for ever.
    std::call_once(ready_once_, [this, error] { ready_.set_exception(error); });
  }
}

void SqliteRepo::Close() {
  // Cleared first, so that Util users fail with InvalidOperationError from here on rather than
  // reach the closed connection.
  util_.store(nullptr);
  auto connection = connection_.load();
  connection_.store(std::make_shared<SqliteConnection>("file:dummy-" + NewUuidV7() + "?mode=memory",
                                                       kPlaceholderFlags));
  // A file read as it is has nothing of ours in a log.
  if (!connection || sqlite3_db_readonly(connection->Handle(), "main") != 0) return;
  try {
    // Another process may still have the file open (a route), so closing
    // alone would leave the log as it is: copy it into the file first.
    // Passive: a reader is never waited for.
    connection->Query<int>("PRAGMA wal_checkpoint(PASSIVE);", {},
                           [](SQLite::Statement& row) { return row.getColumn(0).getInt(); });
  } catch (...) {
    LogWithException(*logger_, spdlog::level::warn, std::current_exception(),
                     "The write-ahead log could not be copied into the database: {exception}",
                     fmt::arg("exception", LogText(Describe(std::current_exception()))));
  }
}

std::shared_ptr<SqliteConnection> SqliteRepo::OpenForReading(const std::string& path) const {
  // The "file:" form is what lets the mode and immutable parameters below be passed, together with
  // SQLITE_OPEN_URI.
  const std::string uri = "file:" + UriPath(path);
  const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | ThreadingFlag(mode_);
  std::exception_ptr error;
  // Read-only first, which sees what another process is writing; then as an
  // unchanging file, for a folder where not even the shared-memory file of
  // the write-ahead log can be made (a read-only mount, a full disk).
  for (const char* parameters : {"?mode=ro", "?immutable=1"}) {
    // Each failure replaces the kept error, so when both attempts fail, the error of the immutable
    // attempt is the one rethrown.
    try {
      auto connection = std::make_shared<SqliteConnection>(uri + parameters, flags);
      connection->SetBusyTimeout(kBusyTimeoutMilliseconds);
      // The tables exist: the first migration is recorded.
      const auto created = connection->Query<std::int64_t>(
          R"(SELECT count(*) FROM "Migration" WHERE "Id" = 0)", {},
          [](SQLite::Statement& row) { return row.getColumn(0).getInt64(); });
      if (created.empty() || created.front() != 1) {
        throw InvalidOperationError("The database has no tables");
      }
      return connection;
    } catch (...) {
      error = std::current_exception();
    }
  }
  std::rethrow_exception(error);
}

void SqliteRepo::WhenReady(std::function<void()> callback) {
  {
    std::lock_guard lock(when_ready_mutex_);
    // Before RunWhenReady has run, the callback waits in the queue; after it, it runs at once on
    // the caller's thread, outside the lock so it may call WhenReady again.
    if (!initialised_) {
      when_ready_.push_back(std::move(callback));
      return;
    }
  }
  callback();
}

void SqliteRepo::RunWhenReady() {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(when_ready_mutex_);
    // Setting the flag and taking the queue under the same lock means a concurrent WhenReady
    // either lands in the queue before the swap or runs directly, never lost.
    initialised_ = true;
    callbacks.swap(when_ready_);
  }
  for (auto& callback : callbacks) {
    // One caller's failure is not the initialisation's.
    try {
      callback();
    } catch (...) {
      LogWithException(*logger_, spdlog::level::err, std::current_exception(),
                       "A readiness callback failed: {exception}",
                       fmt::arg("exception", LogText(Describe(std::current_exception()))));
    }
  }
}

void SqliteRepo::OneTimeInit(SqliteConnection& connection) {
  // Only the first caller runs the migrations; a later Init waits for them, and get() rethrows
  // their error if they failed.
  if (init_gate_taken_.exchange(true)) {
    migrations_done_future_.get();
    return;
  }
  try {
    Migration::Migrate(connection);
    migrations_done_.set_value();
  } catch (...) {
    // A second initialisation gets the same error rather than waiting.
    migrations_done_.set_exception(std::current_exception());
    throw;
  }
}

// Rules

bool SqliteRepo::InsertCore(const Data::Entities::Rule& row) {
  // True only when exactly one row was inserted; the type is bound as the enum's integer value.
  return Db()->Execute(
             "INSERT INTO Rule (Priority, Pattern, PatternType, Type, BrowserId, ProfileId) "
             "VALUES (?, ?, ?, ?, ?, ?)",
             {std::int64_t{row.Priority}, row.Pattern, row.PatternType,
              std::int64_t{static_cast<int>(row.Type)}, OptionalValue(row.BrowserId),
              OptionalValue(row.ProfileId)}) == 1;
}

bool SqliteRepo::Add(RulePtr rule) {
  const std::int64_t id = Util()->Insert<Data::Entities::Rule>(
      Data::Entities::Rule::FromDomain(*rule),
      [this](const Data::Entities::Rule& row) { return InsertCore(row); });
  // An id of -1 means no row: the rule keeps its id and no event goes out.
  if (id == -1) return false;
  rule->Id = static_cast<std::int32_t>(id);
  events_->PublishAsync(RuleEvent::Added(rule)).get();
  return true;
}

bool SqliteRepo::AddUnlessPatternStored(RulePtr rule) {
  const auto row = Data::Entities::Rule::FromDomain(*rule);
  auto db = Db();
  std::int64_t id = -1;
  try {
    // The write lock is taken before the look: a second process waits for
    // it and then sees this one's row.
    db->RunInWriteTransaction([&] {
      const bool stored =
          !db->Query<std::int64_t>(
                 R"(SELECT 1 FROM "Rule" WHERE "Pattern" = ? LIMIT 1)", {row.Pattern},
                 [](SQLite::Statement& found) { return found.getColumn(0).getInt64(); })
               .empty();
      if (!stored && InsertCore(row)) id = db->LastInsertRowId();
    });
  } catch (...) {
    LogWithException(*logger_, spdlog::level::err, std::current_exception(),
                     "Exception inserting into database");
    // Any failure, including a busy timeout, is logged and reported as not added, with no event.
    return false;
  }
  if (id == -1) return false;
  rule->Id = static_cast<std::int32_t>(id);
  events_->PublishAsync(RuleEvent::Added(rule)).get();
  return true;
}

void SqliteRepo::Update(RulePtr rule) {
  const auto row = Data::Entities::Rule::FromDomain(*rule);
  // No browser is NULL: the empty text would name a browser that does not
  // exist and break the foreign key.
  const SqlValue browser_id =
      row.BrowserId && !row.BrowserId->empty() ? SqlValue(*row.BrowserId) : SqlValue(nullptr);
  const int changed = Db()->Execute(
      R"(UPDATE "Rule" SET "Priority" = ?, "Pattern" = ?, "PatternType" = ?, "Type" = ?, )"
      R"("BrowserId" = ?, "ProfileId" = ? WHERE "Id" = ?)",
      {std::int64_t{row.Priority}, row.Pattern, row.PatternType, ToString(row.Type), browser_id,
       row.ProfileId.value_or(""), std::int64_t{row.Id}});
  // An id with no row changes nothing and publishes no event.
  if (changed != 1) return;
  events_->PublishAsync(RuleEvent::Updated(rule)).get();
}

void SqliteRepo::UpdatePriorities(std::vector<RulePtr> rules) {
  auto db = Db();
  // All priorities change in one transaction; if it throws, none are published.
  db->RunInWriteTransaction([&] {
    for (const RulePtr& rule : rules) {
      db->Execute(R"(UPDATE "Rule" SET "Priority" = ? WHERE "Id" = ?)",
                  {std::int64_t{rule->Priority}, std::int64_t{rule->Id}});
    }
  });
  for (const RulePtr& rule : rules) events_->PublishAsync(RuleEvent::Updated(rule)).get();
}

std::vector<RulePtr> SqliteRepo::GetRules() {
  // Built once; rowid order lists the rules as they were inserted unless rows were re-keyed.
  static const std::string sql = std::string(kSelectRules) + " ORDER BY rowid";
  return ReadRules(sql, {});
}

std::vector<RulePtr> SqliteRepo::ReadRules(const std::string& sql,
                                           const std::vector<SqlValue>& parameters) {
  // A row that cannot be read is left out (and logged once): the others
  // are still listed, as the router still matches them.
  const auto unknown = [this](std::int32_t id, std::string_view type) {
    ReportUnreadableRule(id, type);
  };
  std::vector<RulePtr> rules;
  // Returning false reads every row; rows of unknown type are skipped rather than ending the read.
  Db()->QueryUntil(sql, parameters, [&](SQLite::Statement& row) {
    if (auto rule = ReadRule(row, unknown)) rules.push_back(rule->ToDomain());
    return false;
  });
  return rules;
}

RulePtr SqliteRepo::FindRule(const std::function<bool(const Rule&)>& test) {
  // Scanned highest priority first, ties by rowid: priorities 5, 9, 9 at rowids 1, 2, 3 are tried
  // as rowids 2, 3, 1, and the first that passes `test` ends the scan.
  static const std::string sql = std::string(kSelectRules) + R"( ORDER BY "Priority" DESC, rowid)";
  // One record, refilled for every row: a rule becomes an object of its own
  // only when it passes. The row's texts are read in place.
  Rule rule;
  RulePtr found;
  // An existing string is assigned rather than rebuilt, so its buffer is reused from row to row.
  const auto optional_text = [](const SqliteConnection::RowView& row, int column,
                                std::optional<std::string>& into) {
    if (row.IsNull(column)) {
      into.reset();
    } else if (into) {
      into->assign(row.Text(column));
    } else {
      into.emplace(row.Text(column));
    }
  };
  Db()->ScanRows(sql, [&](const SqliteConnection::RowView& row) {
    rule.Id = static_cast<std::int32_t>(row.Int(0));
    // The type is read first so that an unknown row costs no copies; the view is only valid until
    // the next row, so it is parsed here.
    const std::string_view type = row.Text(4);
    const auto parsed = Data::Entities::ParseRuleType(type);
    if (!parsed) {
      ReportUnreadableRule(rule.Id, type);
      return false;
    }
    rule.Priority = static_cast<std::int32_t>(row.Int(1));
    rule.Pattern.assign(row.Text(2));
    rule.PatternType = PatternType::FromDisplayName(row.Text(3));
    rule.Type = *parsed;
    optional_text(row, 5, rule.BrowserId);
    optional_text(row, 6, rule.ProfileId);
    if (!test(rule)) return false;
    // The copy is made only for the match; nothing of the row's views outlives this call.
    found = std::make_shared<Rule>(rule);
    return true;
  });
  return found;
}

void SqliteRepo::ReportUnreadableRule(std::int32_t id, std::string_view type) const {
  static std::mutex mutex;
  // Static, so shared by every repository for the life of the process: each id and type pair is
  // logged once, and the same rule with another unknown type logs again.
  static std::set<std::pair<std::int32_t, std::string>> reported;
  {
    std::lock_guard lock(mutex);
    if (!reported.emplace(id, std::string(type)).second) return;
  }
  // The log is written outside the mutex, so a slow logger holds up no other report.
  logger_->error("Rule {ruleId} counts as not matching: it has the unknown type '{type}'",
                 fmt::arg("ruleId", id), fmt::arg("type", LogText(type)));
}

std::vector<RulePtr> SqliteRepo::GetRulesForBrowser(BrowserPtr browser) {
  // Rules of equal priority come in whatever order SQLite gives, as no tie order is set.
  return ReadRules(std::string(kSelectRules) + R"( WHERE "BrowserId" = ? ORDER BY "Priority" DESC)",
                   {browser->Id()});
}

std::int32_t SqliteRepo::GetRuleMaxPriority() {
  const auto top = Db()->Query<std::int32_t>(
      R"(SELECT "Priority" FROM "Rule" ORDER BY "Priority" DESC LIMIT 1)", {},
      [](SQLite::Statement& row) { return row.getColumn(0).getInt(); });
  // An empty table gives 0.
  return top.empty() ? 0 : top.front();
}

bool SqliteRepo::Remove(RulePtr rule) {
  // False when no row was removed, and then no event goes out.
  if (!Util()->Remove("Rule", "Id", std::int64_t{rule->Id})) return false;
  events_->PublishAsync(RuleEvent::Removed(rule)).get();
  return true;
}

// Filters

bool SqliteRepo::InsertCore(const Data::Entities::Filter& row) {
  // True only when exactly one row was inserted; IsEnabled is stored as 1 or 0.
  return Db()->Execute(
             "INSERT INTO Filter (Priority, IsEnabled, Name, Pattern, PatternType, Template) "
             "VALUES (?, ?, ?, ?, ?, ?)",
             {std::int64_t{row.Priority}, std::int64_t{row.IsEnabled ? 1 : 0}, row.Name,
              row.Pattern, row.PatternType, row.Template}) == 1;
}

void SqliteRepo::Add(FilterPtr filter) {
  const std::int64_t id = Util()->Insert<Data::Entities::Filter>(
      Data::Entities::Filter::FromDomain(*filter),
      [this](const Data::Entities::Filter& row) { return InsertCore(row); });
  // An id of -1 means no row: the filter keeps its id and no event goes out.
  if (id == -1) return;
  filter->Id = static_cast<std::int32_t>(id);
  events_->PublishAsync(FilterEvent::Added(filter)).get();
}

void SqliteRepo::Update(FilterPtr filter) {
  const auto row = Data::Entities::Filter::FromDomain(*filter);
  // A replace deletes a row with the same id and inserts the new one; an id with no row inserts
  // the filter under that id. The event is published either way.
  Db()->Execute(
      R"(INSERT OR REPLACE INTO "Filter" ("Id", "Priority", "IsEnabled", "Name", "Pattern", )"
      R"("PatternType", "Template") VALUES (?, ?, ?, ?, ?, ?, ?))",
      {std::int64_t{row.Id}, std::int64_t{row.Priority}, std::int64_t{row.IsEnabled ? 1 : 0},
       row.Name, row.Pattern, row.PatternType, row.Template});
  events_->PublishAsync(FilterEvent::Updated(filter)).get();
}

void SqliteRepo::UpdatePriorities(std::vector<FilterPtr> filters) {
  auto db = Db();
  // All priorities change in one transaction; if it throws, none are published.
  db->RunInWriteTransaction([&] {
    for (const FilterPtr& filter : filters) {
      db->Execute(R"(UPDATE "Filter" SET "Priority" = ? WHERE "Id" = ?)",
                  {std::int64_t{filter->Priority}, std::int64_t{filter->Id}});
    }
  });
  for (const FilterPtr& filter : filters) {
    events_->PublishAsync(FilterEvent::Updated(filter)).get();
  }
}

std::vector<FilterPtr> SqliteRepo::GetFilters() {
  std::vector<FilterPtr> filters;
  for (const auto& row : Db()->Query<Data::Entities::Filter>(
           std::string(kSelectFilters) + " ORDER BY rowid", {}, ReadFilter)) {
    filters.push_back(row.ToDomain());
  }
  return filters;
}

std::int32_t SqliteRepo::GetFilterMaxPriority() {
  const auto top = Db()->Query<std::int32_t>(
      R"(SELECT "Priority" FROM "Filter" ORDER BY "Priority" DESC LIMIT 1)", {},
      [](SQLite::Statement& row) { return row.getColumn(0).getInt(); });
  return top.empty() ? 0 : top.front();
}

bool SqliteRepo::Remove(FilterPtr filter) {
  if (!Util()->Remove("Filter", "Id", std::int64_t{filter->Id})) return false;
  events_->PublishAsync(FilterEvent::Removed(filter)).get();
  return true;
}

// Browsers

void SqliteRepo::Add(std::vector<BrowserPtr> browsers) {
  // Each browser is its own statement, not one transaction, and the results of the single adds are
  // dropped.
  for (const BrowserPtr& browser : browsers) Add(browser);
}

bool SqliteRepo::Add(BrowserPtr browser) {
  const auto row = Data::Entities::Browser::FromDomain(*browser);
  const int inserted = Db()->Execute(
      R"(INSERT INTO "Browser" ("Id", "CosmeticName", "Type", "Command") VALUES (?, ?, ?, ?))",
      {row.Id, row.CosmeticName, row.Type, row.Command});
  // No event unless exactly one row went in.
  if (inserted != 1) return false;
  events_->PublishAsync(BrowserEvent::Added(browser)).get();
  return true;
}

std::vector<BrowserPtr> SqliteRepo::GetBrowsers() {
  std::vector<BrowserPtr> browsers;
  for (const auto& row : Db()->Query<Data::Entities::Browser>(
           R"(SELECT "Id", "CosmeticName", "Type", "Command" FROM "Browser" ORDER BY rowid)", {},
           ReadBrowser)) {
    browsers.push_back(row.ToDomain());
  }
  return browsers;
}

void SqliteRepo::Update(BrowserPtr browser) {
  const auto row = Data::Entities::Browser::FromDomain(*browser);
  // An upsert rather than a replace: replacing deletes the row first, and
  // the delete would cascade to the browser's profiles.
  Db()->Execute(
      R"(INSERT INTO "Browser" ("Id", "CosmeticName", "Type", "Command") VALUES (?, ?, ?, ?) )"
      R"(ON CONFLICT ("Id") DO UPDATE SET "CosmeticName" = excluded."CosmeticName", )"
      R"("Type" = excluded."Type", "Command" = excluded."Command")",
      {row.Id, row.CosmeticName, row.Type, row.Command});
  events_->PublishAsync(BrowserEvent::Updated(browser)).get();
}

bool SqliteRepo::Remove(BrowserPtr browser) {
  // Rows are keyed by the SHA-1 of the command, so the key is computed here from Command rather
  // than taken from the browser.
  if (!Util()->Remove("Browser", "Id", Hash::ComputeSha1(browser->Command))) return false;
  events_->PublishAsync(BrowserEvent::Removed(browser)).get();
  return true;
}

// Profiles

void SqliteRepo::Add(ProfilePtr profile) {
  const int inserted = Db()->Execute(
      R"(INSERT INTO "Profile" ("Id", "Name", "CosmeticName", "BrowserId", "IsDefault") )"
      R"(VALUES (?, ?, ?, ?, ?))",
      {profile->Id, profile->Name, profile->CosmeticName, profile->BrowserId,
       std::int64_t{profile->IsDefault ? 1 : 0}});
  // No event unless exactly one row went in.
  if (inserted != 1) return;
  events_->PublishAsync(ProfileEvent::Added(profile)).get();
}

void SqliteRepo::Add(std::vector<ProfilePtr> profiles) {
  for (const ProfilePtr& profile : profiles) Add(profile);
}

void SqliteRepo::Update(ProfilePtr profile) {
  Db()->Execute(
      R"(UPDATE "Profile" SET "Name" = ?, "CosmeticName" = ?, "BrowserId" = ?, "IsDefault" = ? )"
      R"(WHERE "Id" = ?)",
      {profile->Name, profile->CosmeticName, profile->BrowserId,
       std::int64_t{profile->IsDefault ? 1 : 0}, profile->Id});
  // Published even when no row has the id.
  events_->PublishAsync(ProfileEvent::Updated(profile)).get();
}

void SqliteRepo::Update(std::vector<ProfilePtr> profiles) {
  for (const ProfilePtr& profile : profiles) Update(profile);
}

std::vector<ProfilePtr> SqliteRepo::GetProfiles() {
  const auto db = Db();
  // Reads IsDefault only when the query has a fifth column, so the same reader serves the query
  // without it below.
  const auto read = [](SQLite::Statement& row) {
    auto profile = std::make_shared<Profile>();
    profile->Id = row.getColumn(0).getString();
    profile->Name = row.getColumn(1).getString();
    profile->CosmeticName = row.getColumn(2).getString();
    profile->BrowserId = row.getColumn(3).getString();
    // A profile read without the column keeps the default of Profile.
    if (row.getColumnCount() > 4) profile->IsDefault = row.getColumn(4).getInt64() != 0;
    return profile;
  };
  try {
    return db->Query<ProfilePtr>(
        R"(SELECT "Id", "Name", "CosmeticName", "BrowserId", "IsDefault" FROM "Profile" )"
        R"(ORDER BY rowid)",
        {}, read);
  } catch (const SQLite::Exception& error) {
    // A file that could not be migrated is read as it is: before the column
    // was added no profile was known as a browser's default. (A SQLite that
    // takes an unknown double-quoted name for a text, as Debian's does,
    // reads the column as 'IsDefault', which is 0, and never comes here.)
    if (std::string_view(error.what()).find("no such column: IsDefault") ==
        std::string_view::npos) {
      throw;
    }
  }
  return db->Query<ProfilePtr>(
      R"(SELECT "Id", "Name", "CosmeticName", "BrowserId" FROM "Profile" ORDER BY rowid)", {},
      read);
}

bool SqliteRepo::Remove(ProfilePtr profile) {
  if (!Util()->Remove("Profile", "Id", profile->Id)) return false;
  events_->PublishAsync(ProfileEvent::Removed(profile)).get();
  return true;
}

// Settings

void SqliteRepo::Update(Config config) {
  // A replace keeps one row per key; settings publish no event.
  Db()->Execute(R"(INSERT OR REPLACE INTO "Config" ("Id", "Value", "Type") VALUES (?, ?, ?))",
                {config.Id, config.Value, config.Type});
}

std::optional<Config> SqliteRepo::GetConfig(std::string key) {
  const auto rows = Db()->Query<Config>(
      R"(SELECT "Id", "Value", "Type" FROM "Config" WHERE "Id" = ? LIMIT 1)", {key},
      [](SQLite::Statement& row) {
        return Config{row.getColumn(0).getString(), row.getColumn(1).getString(),
                      row.getColumn(2).getString()};
      });
  // The key is matched exactly; no row gives no value.
  return rows.empty() ? std::nullopt : std::optional<Config>(rows.front());
}

}  // namespace quenmarta
