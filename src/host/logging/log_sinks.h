#pragma once

#include <spdlog/sinks/base_sink.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/unique_fd.h"

namespace quenmarta {

// Writes each entry to a C stream (standard error in production) and
// flushes it at once.
class StreamSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit StreamSink(std::FILE* stream) : stream_(stream) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  std::FILE* stream_;
};

// The name of one log file: the local day as yyyyMMdd, then "_" and a
// three-digit (or longer) sequence number when `sequence` > 0, then ".log".
struct LogFileName {
  int day = 0;  // yyyyMMdd, such as 20240115
  int sequence = 0;

  std::string ToString() const;
  // None for names of another form.
  static std::optional<LogFileName> Parse(std::string_view name);
  auto operator<=>(const LogFileName&) const = default;
};

// The log files of a folder: one a day, named by the local day of the entry
// they receive; a file that reaches the size limit is closed and the day
// goes on in the next sequence number. When a file is opened, the oldest
// log files beyond `retained_files` are deleted. Every entry is written with
// one write call and nothing is buffered. A file that cannot be opened or
// written is reported once through `report` and the sink then drops entries
// until the next file opens.
class RollingLogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  static constexpr std::uintmax_t kDefaultSizeLimit = 10485760;
  static constexpr std::size_t kDefaultRetainedFiles = 31;

  RollingLogFileSink(std::string folder, std::uintmax_t size_limit, std::size_t retained_files,
                     std::function<void(const std::string&)> report);
  ~RollingLogFileSink() override;

  // The local day of `time` as yyyyMMdd.
  static int LocalDay(std::chrono::system_clock::time_point time);
  // The log files in `folder`, oldest first.
  static std::vector<LogFileName> ListLogFiles(const std::string& folder);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  void Open(int day);
  void Close();
  void DeleteOldFiles();
  void Report(const std::string& message);

  std::string folder_;
  std::uintmax_t size_limit_;
  std::size_t retained_files_;
  std::function<void(const std::string&)> report_;
  UniqueFd fd_;
  LogFileName current_;
  std::uintmax_t size_ = 0;
  bool reported_ = false;
  // The day on which opening a file failed; no new attempt that day.
  int failed_day_ = 0;
};

}  // namespace quenmarta
