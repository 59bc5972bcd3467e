#include "infrastructure/data/sqlite_connection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>

#include "application/log_text.h"
#include "domain/text.h"

namespace quenmarta {

namespace {

// The values bound to the statement that is about to run on this thread, for
// the trace; the trace callback runs on the thread that steps the statement.
thread_local const std::vector<SqlValue>* tracing_parameters = nullptr;
// Whether the statement of the current scope was traced already: SQLite
// reports a statement again for each trigger program it runs (a foreign
// key's cascade among them), with the statement's own text when the trigger
// has no name.
thread_local bool traced_in_scope = false;

class TracingScope {
 public:
  explicit TracingScope(const std::vector<SqlValue>& parameters) {
    tracing_parameters = &parameters;
    traced_in_scope = false;
  }
  ~TracingScope() {
    tracing_parameters = nullptr;
    traced_in_scope = false;
  }
};

std::string ValueText(const SqlValue& value) {
  struct {
    std::string operator()(std::nullptr_t) const { return ""; }
    std::string operator()(std::int64_t number) const { return std::to_string(number); }
    std::string operator()(double number) const { return FormatNumber(number); }
    std::string operator()(const std::string& text) const { return text; }
  } visit;
  return std::visit(visit, value);
}

void Bind(SQLite::Statement& statement, const std::vector<SqlValue>& parameters) {
  int index = 1;
  for (const SqlValue& value : parameters) {
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::nullptr_t>) {
            statement.bind(index);
          } else {
            statement.bind(index, v);
          }
        },
        value);
    ++index;
  }
}

}  // namespace

// Preparing a statement costs more than running a small one: the statements
// of the repository are prepared once per connection. A statement in use
// stays out of the cache, so a nested use of the same text prepares its own.
class SqliteConnection::Lease {
 public:
  Lease(SqliteConnection& owner, std::string sql, std::unique_ptr<SQLite::Statement> statement)
      : owner_(owner), sql_(std::move(sql)), statement_(std::move(statement)) {}
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() {
    try {
      statement_->reset();
      statement_->clearBindings();
      owner_.statements_.try_emplace(std::move(sql_), std::move(statement_));
    } catch (...) {
      // A statement that cannot be reset is simply not kept.
    }
  }
  SQLite::Statement& operator*() { return *statement_; }

 private:
  SqliteConnection& owner_;
  std::string sql_;
  std::unique_ptr<SQLite::Statement> statement_;
};

SqliteConnection::Lease SqliteConnection::Prepare(std::string_view sql) {
  std::string key(sql);
  if (auto found = statements_.find(key); found != statements_.end()) {
    auto statement = std::move(found->second);
    statements_.erase(found);
    return Lease(*this, std::move(key), std::move(statement));
  }
  auto statement = std::make_unique<SQLite::Statement>(*database_, key);
  return Lease(*this, std::move(key), std::move(statement));
}

SqliteConnection::SqliteConnection(const std::string& path, int flags)
    : path_(path), database_(std::make_unique<SQLite::Database>(path, flags)) {}

SqliteConnection::~SqliteConnection() {
  // Statements go before the database they belong to.
  statements_.clear();
  scans_.clear();
}

void SqliteConnection::Finalize::operator()(sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

std::int64_t SqliteConnection::RowView::Int(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::string_view SqliteConnection::RowView::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  if (text == nullptr) return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

bool SqliteConnection::RowView::IsNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

void SqliteConnection::ScanRows(std::string_view sql,
                                const std::function<bool(const RowView&)>& visit) {
  Lock lock(*this);
  const auto prepare = [&] {
    sqlite3_stmt* prepared = nullptr;
    const int result = sqlite3_prepare_v3(Handle(), sql.data(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
    std::unique_ptr<sqlite3_stmt, Finalize> statement(prepared);
    if (result != SQLITE_OK) throw SQLite::Exception(Handle(), result);
    return statement;
  };
  auto cached = scans_.find(std::string(sql));
  if (cached == scans_.end()) cached = scans_.emplace(std::string(sql), prepare()).first;
  // A scan of the same text from inside `visit` gets a statement of its own.
  std::unique_ptr<sqlite3_stmt, Finalize> own;
  sqlite3_stmt* statement = cached->second.get();
  if (sqlite3_stmt_busy(statement) != 0) {
    own = prepare();
    statement = own.get();
  }
  struct Reset {
    sqlite3_stmt* statement;
    ~Reset() { sqlite3_reset(statement); }
  } reset{statement};
  static const std::vector<SqlValue> kNoParameters;
  TracingScope tracing(kNoParameters);
  while (true) {
    const int result = sqlite3_step(statement);
    if (result == SQLITE_DONE) return;
    if (result != SQLITE_ROW) throw SQLite::Exception(Handle(), result);
    if (visit(RowView(statement))) return;
  }
}

sqlite3* SqliteConnection::Handle() const { return database_->getHandle(); }

SqliteConnection::Lock::Lock(const SqliteConnection& connection)
    : mutex_(sqlite3_db_mutex(connection.Handle())) {
  if (mutex_ != nullptr) sqlite3_mutex_enter(mutex_);
}

SqliteConnection::Lock::~Lock() {
  if (mutex_ != nullptr) sqlite3_mutex_leave(mutex_);
}

int SqliteConnection::Execute(std::string_view sql, const std::vector<SqlValue>& parameters) {
  Lock lock(*this);
  Lease statement = Prepare(sql);
  Bind(*statement, parameters);
  TracingScope tracing(parameters);
  (*statement).exec();
  return sqlite3_changes(Handle());
}

void SqliteConnection::QueryRows(std::string_view sql, const std::vector<SqlValue>& parameters,
                                 const std::function<void(SQLite::Statement&)>& each) {
  Lock lock(*this);
  Lease statement = Prepare(sql);
  Bind(*statement, parameters);
  TracingScope tracing(parameters);
  while ((*statement).executeStep()) each(*statement);
}

void SqliteConnection::QueryUntil(std::string_view sql, const std::vector<SqlValue>& parameters,
                                  const std::function<bool(SQLite::Statement&)>& visit) {
  Lock lock(*this);
  Lease statement = Prepare(sql);
  Bind(*statement, parameters);
  TracingScope tracing(parameters);
  while ((*statement).executeStep()) {
    if (visit(*statement)) return;
  }
}

void SqliteConnection::RunInTransaction(const std::function<void()>& work) {
  Lock lock(*this);
  if (sqlite3_get_autocommit(Handle()) == 0) {
    // A transaction is open already: nest in a savepoint of it.
    database_->exec("SAVEPOINT nested");
    try {
      work();
    } catch (...) {
      database_->exec("ROLLBACK TO nested");
      database_->exec("RELEASE nested");
      throw;
    }
    database_->exec("RELEASE nested");
    return;
  }
  SQLite::Transaction transaction(*database_);
  work();
  transaction.commit();
}

void SqliteConnection::RunInWriteTransaction(const std::function<void()>& work) {
  Lock lock(*this);
  SQLite::Transaction transaction(*database_, SQLite::TransactionBehavior::IMMEDIATE);
  work();
  transaction.commit();
}

std::int64_t SqliteConnection::LastInsertRowId() const {
  return sqlite3_last_insert_rowid(Handle());
}

void SqliteConnection::SetBusyTimeout(int milliseconds) {
  database_->setBusyTimeout(milliseconds);
  busy_timeout_milliseconds_ = milliseconds;
}

void SqliteConnection::UseWriteAheadLog() {
  Lock lock(*this);
  // Kept on disk after the last connection closes: the log is emptied to
  // zero bytes then (journal_size_limit), not deleted.
  int persist = 1;
  sqlite3_file_control(Handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  database_->exec("PRAGMA journal_size_limit = 4194304;");
  // Switching a file that is still in the rollback journal takes the read
  // lock first and then upgrades it; SQLite answers an upgrade that another
  // connection's lock stands in the way of with SQLITE_BUSY at once, without
  // the busy handler (another connection switching or reading the same new
  // file at that moment). That is waited for here, up to the busy timeout.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_timeout_milliseconds_);
  for (int pause_milliseconds = 1;; pause_milliseconds = std::min(2 * pause_milliseconds, 25)) {
    try {
      database_->exec("PRAGMA journal_mode = WAL;");
      return;
    } catch (const SQLite::Exception& error) {
      if ((error.getErrorCode() & 0xff) != SQLITE_BUSY ||
          std::chrono::steady_clock::now() >= deadline) {
        throw;
      }
    }
    sqlite3_sleep(pause_milliseconds);
  }
}

int SqliteConnection::Insert(const Config& row) {
  return Execute(R"(INSERT INTO "Config" ("Id", "Value", "Type") VALUES (?, ?, ?))",
                 {row.Id, row.Value, row.Type});
}

void SqliteConnection::SetTrace(std::function<void(const std::string&)> trace) {
  Lock lock(*this);
  trace_ = std::move(trace);
  if (trace_) {
    sqlite3_trace_v2(Handle(), SQLITE_TRACE_STMT, &OnTrace, this);
  } else {
    sqlite3_trace_v2(Handle(), 0, nullptr, nullptr);
  }
}

int SqliteConnection::OnTrace(unsigned type, void* context, void* statement, void* sql) {
  auto* self = static_cast<SqliteConnection*>(context);
  if (type != SQLITE_TRACE_STMT || !self->trace_) return 0;
  // Trigger programs: a named one reports itself with an SQL comment, an
  // unnamed one (a foreign key's action) with the text of the statement
  // that fired it, which was traced when it began.
  if (const char* text = static_cast<const char*>(sql);
      text != nullptr && std::string_view(text).starts_with("--")) {
    return 0;
  }
  if (tracing_parameters != nullptr) {
    if (traced_in_scope) return 0;
    traced_in_scope = true;
  }
  auto* stmt = static_cast<sqlite3_stmt*>(statement);
  std::string text = sqlite3_stmt_readonly(stmt) ? "Executing Query: " : "Executing: ";
  text += sqlite3_sql(stmt);
  if (tracing_parameters != nullptr) {
    for (std::size_t i = 0; i < tracing_parameters->size(); ++i) {
      // One line per value: a value's own line breaks are escaped.
      text += "\n  " + std::to_string(i) + ": " + LogText(ValueText((*tracing_parameters)[i]));
    }
  }
  self->trace_(text);
  return 0;
}

}  // namespace quenmarta
