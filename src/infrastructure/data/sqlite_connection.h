#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "application/contracts/repo.h"

struct sqlite3;
struct sqlite3_mutex;
struct sqlite3_stmt;

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace quenmarta {

// A value bound to a "?" parameter.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// One SQLite connection and the few mapper operations the repository needs:
// statements with positional parameters, queries, transactions, plain
// inserts, the last row id and a trace of every statement. Safe to use from
// several threads when opened with SQLITE_OPEN_FULLMUTEX: each call holds the
// connection's own mutex while it runs.
class SqliteConnection final : public IRepoConnection {
 public:
  // Opens `path` (a file path, or a "file:" URI) with SQLITE_OPEN_* `flags`.
  // Throws SQLite::Exception when it cannot.
  SqliteConnection(const std::string& path, int flags);
  ~SqliteConnection() override;

  sqlite3* Handle() const;
  const std::string& Path() const { return path_; }

  // Runs one statement; the number of rows it changed.
  int Execute(std::string_view sql, const std::vector<SqlValue>& parameters = {});

  // Runs a query and reads each result row with `read`.
  template <typename Row, typename Read>
  std::vector<Row> Query(std::string_view sql, const std::vector<SqlValue>& parameters,
                         Read&& read) {
    std::vector<Row> rows;
    QueryRows(sql, parameters, [&](SQLite::Statement& row) { rows.push_back(read(row)); });
    return rows;
  }

  // Runs a query and hands each result row to `visit` until it returns
  // true; the rows after it are never read.
  void QueryUntil(std::string_view sql, const std::vector<SqlValue>& parameters,
                  const std::function<bool(SQLite::Statement&)>& visit);

  // One result row read in place: texts are views of SQLite's own copy,
  // valid until the next row.
  class RowView {
   public:
    explicit RowView(sqlite3_stmt* statement) : statement_(statement) {}
    std::int64_t Int(int column) const;
    std::string_view Text(int column) const;
    bool IsNull(int column) const;

   private:
    sqlite3_stmt* statement_;
  };

  // As QueryUntil, for a query without parameters that reads many rows:
  // each row is read in place, with no column objects made for it.
  void ScanRows(std::string_view sql, const std::function<bool(const RowView&)>& visit);

  // Runs `work` in one transaction: committed when it returns, rolled back
  // when it throws (the exception goes on). Inside another transaction on
  // this connection it runs in a savepoint of that transaction instead.
  void RunInTransaction(const std::function<void()>& work);

  // Runs `work` in one transaction that takes the database's write lock at
  // its start (BEGIN IMMEDIATE), waiting up to the busy timeout for another
  // connection's writer: what `work` reads cannot change under it before it
  // commits.
  void RunInWriteTransaction(const std::function<void()>& work);

  std::int64_t LastInsertRowId() const;

  // Calls `trace` with the text of every statement before it runs:
  // "Executing: " (or "Executing Query: ") and the SQL, then one line per
  // bound value, "  <index>: <value>".
  void SetTrace(std::function<void(const std::string&)> trace);

  // Waits up to `milliseconds` for a lock held by another connection.
  void SetBusyTimeout(int milliseconds);

  // Switches the file to the write-ahead log, waiting up to the busy
  // timeout for the other connections on a new file. The log and its
  // shared-memory index stay on disk when the connection closes (emptied
  // when it was the last one), so that opening and closing the file again
  // creates and deletes nothing.
  void UseWriteAheadLog();

  // Plain insert of a settings row.
  int Insert(const Config& row) override;

  // Holds the connection's own recursive mutex: while it lives, no other
  // thread's statement runs on this connection.
  class Lock {
   public:
    explicit Lock(const SqliteConnection& connection);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    sqlite3_mutex* mutex_;
  };

 private:
  void QueryRows(std::string_view sql, const std::vector<SqlValue>& parameters,
                 const std::function<void(SQLite::Statement&)>& each);

  // A prepared statement for `sql`, taken out of the cache (or prepared) and
  // given back, reset, when the lease ends. The caller holds the Lock.
  class Lease;
  Lease Prepare(std::string_view sql);
  static int OnTrace(unsigned type, void* context, void* statement, void* sql);

  std::string path_;
  std::unique_ptr<SQLite::Database> database_;
  // Prepared statements by their text; used under the Lock.
  std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> statements_;
  // The statements of ScanRows, by their text; used under the Lock.
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const;
  };
  std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, Finalize>> scans_;
  std::function<void(const std::string&)> trace_;
  int busy_timeout_milliseconds_ = 0;
};

}  // namespace quenmarta
