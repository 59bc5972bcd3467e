#include "infrastructure/data/sqlite_util.h"

#include <spdlog/spdlog.h>

#include "application/logging.h"

namespace quenmarta {

std::int64_t SqliteUtil::InsertCore(const std::function<bool()>& insert) {
  std::lock_guard gate(insert_gate_);
  try {
    // The connection's own mutex keeps every other statement, gated or not,
    // from running between the insert and the reading of its row id.
    SqliteConnection::Lock lock(*connection_);
    return insert() ? connection_->LastInsertRowId() : -1;
  } catch (...) {
    LogWithException(*logger_, spdlog::level::err, std::current_exception(),
                     "Exception inserting into database");
  }
  return -1;
}

bool SqliteUtil::Remove(std::string_view table, std::string_view column, SqlValue key) {
  std::string sql = "DELETE FROM \"";
  sql += table;
  sql += "\" WHERE rowid = (SELECT rowid FROM \"";
  sql += table;
  sql += "\" WHERE \"";
  sql += column;
  sql += "\" = ? LIMIT 1)";
  try {
    return connection_->Execute(sql, {std::move(key)}) == 1;
  } catch (...) {
    LogWithException(*logger_, spdlog::level::err, std::current_exception(),
                     "Exception deleting from database");
  }
  return false;
}

}  // namespace quenmarta
