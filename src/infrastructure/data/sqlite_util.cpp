#include "infrastructure/data/sqlite_util.h"

#include <spdlog/spdlog.h>

#include "application/logging.h"
#include "application/tasks.h"

namespace quenmarta {

std::future<std::int64_t> SqliteUtil::InsertCore(
    const std::function<std::future<bool>()>& insert) {
  std::lock_guard gate(insert_gate_);
  try {
    // The connection's own mutex keeps every other statement, gated or not,
    // from running between the insert and the reading of its row id.
    SqliteConnection::Lock lock(*connection_);
    const bool inserted = insert().get();
    return Tasks::FromResult(inserted ? connection_->LastInsertRowId() : std::int64_t{-1});
  } catch (...) {
    LogWithException(*logger_, spdlog::level::err, std::current_exception(),
                     "Exception inserting into database");
  }
  return Tasks::FromResult(std::int64_t{-1});
}

std::future<bool> SqliteUtil::RemoveAsync(std::string_view table, std::string_view column,
                                          SqlValue key) {
  std::string sql = "DELETE FROM \"";
  sql += table;
  sql += "\" WHERE rowid = (SELECT rowid FROM \"";
  sql += table;
  sql += "\" WHERE \"";
  sql += column;
  sql += "\" = ? LIMIT 1)";
  try {
    return Tasks::FromResult(connection_->Execute(sql, {std::move(key)}) == 1);
  } catch (...) {
    LogWithException(*logger_, spdlog::level::err, std::current_exception(),
                     "Exception deleting from database");
  }
  return Tasks::FromResult(false);
}

}  // namespace quenmarta
