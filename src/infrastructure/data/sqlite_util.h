#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "infrastructure/data/sqlite_connection.h"

namespace spdlog {
class logger;
}

namespace quenmarta {

// Inserts that need their new row id, and removals by key, with their
// failures turned into results.
class SqliteUtil {
 public:
  SqliteUtil(std::shared_ptr<SqliteConnection> connection, std::shared_ptr<spdlog::logger> logger)
      : connection_(std::move(connection)), logger_(std::move(logger)) {}

  // Runs `insert` and yields the row id it created, or -1 when it yielded
  // false or failed ("Exception inserting into database" is logged). Inserts
  // through one utility run one at a time, each with the reading of its id.
  template <typename Row>
  std::int64_t Insert(const Row& row, const std::function<bool(const Row&)>& insert) {
    return InsertCore([&] { return insert(row); });
  }

  // Deletes the first row of `table` whose `column` equals `key`; true when
  // exactly one row went. Failures are logged ("Exception deleting from
  // database") and give false.
  bool Remove(std::string_view table, std::string_view column, SqlValue key);

 private:
  std::int64_t InsertCore(const std::function<bool()>& insert);

  std::shared_ptr<SqliteConnection> connection_;
  std::shared_ptr<spdlog::logger> logger_;
  std::mutex insert_gate_;
};

}  // namespace quenmarta
