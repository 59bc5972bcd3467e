/*
 * Writes formatted log lines either to a stdio stream, flushed after each line, or to files named
 * by local day in a folder. The rolling sink starts a new file when the day changes or the current
 * file reaches the size limit, continues a day's last file when a process starts later, and after
 * each open deletes the oldest files beyond the retained count. An open or write failure is
 * reported once and stops writing until the day changes.
 */
#include "host/logging/log_sinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <utility>

#include "core/unique_fd.h"

namespace quenmarta {

namespace fs = std::filesystem;

void StreamSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  std::fwrite(line.data(), 1, line.size(), stream_);
  std::fflush(stream_);
}

void StreamSink::flush_() { std::fflush(stream_); }

std::string LogFileName::ToString() const {
  char text[32];
  if (sequence > 0) {
    // Sequence 2 adds "_002" before ".log"; sequence 0 adds no suffix at all.
    std::snprintf(text, sizeof text, "%08d_%03d.log", day, sequence);
  } else {
    std::snprintf(text, sizeof text, "%08d.log", day);
  }
  return text;
}

std::optional<LogFileName> LogFileName::Parse(std::string_view name) {
  auto digits = [](std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!name.ends_with(".log")) return std::nullopt;
  name.remove_suffix(4);
  LogFileName file;
  std::string_view day = name.substr(0, 8);
  if (day.size() != 8 || !digits(day)) return std::nullopt;
  // Cannot fail here: all 8 characters were checked to be digits, and 99999999 fits an int.
  std::from_chars(day.data(), day.data() + day.size(), file.day);
  name.remove_prefix(8);
  if (name.empty()) return file;
  if (name.front() != '_') return std::nullopt;
  name.remove_prefix(1);
  // Three to nine digits, so the value fits an int; "_000" is rejected below because sequence 0 is
  // the file without a suffix.
  if (name.size() < 3 || name.size() > 9 || !digits(name)) return std::nullopt;
  std::from_chars(name.data(), name.data() + name.size(), file.sequence);
  if (file.sequence == 0) return std::nullopt;
  return file;
}

RollingLogFileSink::RollingLogFileSink(std::string folder, std::uintmax_t size_limit,
                                       std::size_t retained_files,
                                       std::function<void(const std::string&)> report)
    : folder_(std::move(folder)),
      size_limit_(size_limit),
      retained_files_(std::max<std::size_t>(retained_files, 1)),
      report_(std::move(report)) {}

RollingLogFileSink::~RollingLogFileSink() { Close(); }

int RollingLogFileSink::LocalDay(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  // Packs the local date as year*10000 + month*100 + day, so a later day gives a larger number
  // that prints as the file name's 8 digits.
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

std::vector<LogFileName> RollingLogFileSink::ListLogFiles(const std::string& folder) {
  std::vector<LogFileName> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::error_code type_error;
    if (!entry.is_regular_file(type_error)) continue;
    if (auto name = LogFileName::Parse(entry.path().filename().string())) files.push_back(*name);
  }
  // Sorted, so DeleteOldFiles removes from the front of this order.
  std::sort(files.begin(), files.end());
  return files;
}

void RollingLogFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  const int day = LocalDay(msg.time);
  // After a failure nothing is tried again until the local day changes, so a broken folder costs
  // no open call per line.
  if (!fd_ && day == failed_day_) return;
  // The limit is checked before writing, so a file can exceed it by one line.
  if (!fd_ || day != current_.day || size_ >= size_limit_) Open(day);
  if (!fd_) return;
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  if (!WriteAll(fd_.Get(), std::string_view(line.data(), line.size()))) {
    const int error = errno;
    Report("Cannot write the log file " + (fs::path(folder_) / current_.ToString()).string() +
           ": " + std::strerror(error));
    // The day is marked failed and the file closed, so later lines of that day are dropped.
    failed_day_ = current_.day;
    Close();
    return;
  }
  size_ += line.size();
}

void RollingLogFileSink::Open(int day) {
  LogFileName next{day, 0};
  // Rolling within the same day goes on from the current sequence; a first open or a new day scans
  // the folder instead.
  if (fd_ && day == current_.day) {
    next.sequence = current_.sequence + 1;
  } else {
    // A process that starts later in the day goes on in the day's last
    // file.
    for (const LogFileName& file : ListLogFiles(folder_)) {
      if (file.day == day) next.sequence = std::max(next.sequence, file.sequence);
    }
  }
  Close();
  while (true) {
    const std::string path = (fs::path(folder_) / next.ToString()).string();
    // O_APPEND puts each write at the file's current end even when another process appended
    // meanwhile; mode 0600 applies only when the file is created.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!fd) {
      const int error = errno;
      Report("Cannot open the log file " + path + ": " + std::strerror(error));
      failed_day_ = day;
      return;
    }
    struct stat info {};
    const std::uintmax_t size =
        ::fstat(fd.Get(), &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
    // An existing file that is already full is skipped by raising the sequence; a failed fstat
    // counts as size 0.
    if (size >= size_limit_) {
      ++next.sequence;
      continue;
    }
    fd_ = std::move(fd);
    size_ = size;
    current_ = next;
    // A successful open re-enables reporting and clears the failed day.
    reported_ = false;
    failed_day_ = 0;
    break;
  }
  // Runs after each open, so files left by earlier processes count against the retained number
  // too.
  DeleteOldFiles();
}

void RollingLogFileSink::Close() { fd_.Reset(); }

void RollingLogFileSink::DeleteOldFiles() {
  std::vector<LogFileName> files = ListLogFiles(folder_);
  if (files.size() <= retained_files_) return;
  const std::size_t excess = files.size() - retained_files_;
  for (std::size_t i = 0; i < excess; ++i) {
    // The current file is never removed, even when it falls among the oldest, so fewer than
    // `excess` files may go.
    if (files[i] == current_) continue;
    std::error_code ignored;
    fs::remove(fs::path(folder_) / files[i].ToString(), ignored);
  }
}

void RollingLogFileSink::Report(const std::string& message) {
  // Only the first problem since the last successful open reaches the callback.
  if (reported_) return;
  reported_ = true;
  if (report_) report_(message);
}

}  // namespace quenmarta
