/*
 * Test helpers that give each integration test a throwaway database and a log it can read back.
 * TempFolder builds its folder name from the process id and the running test's suite and test
 * name, so it can only be built while a test runs. ReadyRepo declares its folder and log before
 * the repository. Members are built in declaration order and destroyed in reverse, so both exist
 * before the repository and outlive it. Its constructor blocks until the repository reports ready.
 */
#pragma once

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>

#include "application/event_service.h"
#include "infrastructure/data/sqlite_repo.h"

namespace quenmarta::testing {

// A logger whose lines the test can read.
class CapturedLog {
 public:
  explicit CapturedLog(const std::string& name)
      : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)),
        logger_(std::make_shared<spdlog::logger>(name, sink_)) {
    // Only the level and message are written, so tests can match whole lines such as "[info]
    // text\n".
    sink_->set_pattern("[%l] %v");
    logger_->set_level(spdlog::level::debug);
  }
  const std::shared_ptr<spdlog::logger>& logger() const { return logger_; }
  std::string Text() const {
    // Flushes first so any lines still held by the logger reach the stream before it is read.
    logger_->flush();
    return stream_.str();
  }

 private:
  // Declared before sink_ because members are built in declaration order and the sink is handed
  // this stream in the initializer list.
  std::ostringstream stream_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  std::shared_ptr<spdlog::logger> logger_;
};

// A unique folder under the system's temporary folder, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    // Needs a running test, since the folder name uses the current test's suite and name.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ =
        std::filesystem::temp_directory_path() / ("quenmarta-" + std::to_string(::getpid()) + "-" +
                                                  test->test_suite_name() + "-" + test->name());
    // Clears anything left under the same name before creating the folder empty.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    // Removal errors are swallowed so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A repository over a real database file in a temporary folder, ready.
struct ReadyRepo {
  TempFolder folder;
  CapturedLog log{"SqliteRepo"};
  std::shared_ptr<EventService> events = std::make_shared<EventService>();
  std::shared_ptr<SqliteRepo> repo = std::make_shared<SqliteRepo>(events, log.logger());

  ReadyRepo() {
    repo->Init((folder.path() / "app.db").string());
    repo->Ready().get();
  }
};

}  // namespace quenmarta::testing
