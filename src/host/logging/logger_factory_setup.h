#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "host/logging/logger_factory.h"

namespace quenmarta {

struct LoggingOptions {
  // The program's data folder; the log files go to its "Logs" folder.
  std::string data_folder;
  // Whether Debug entries are written.
  bool debug = false;
  // Stamps each entry; none for the system clock.
  LogClock clock;
  // Where the debug output goes: standard error, never standard output,
  // which may carry the browser extension's messages.
  std::FILE* debug_output = stderr;
  std::uintmax_t file_size_limit = 10485760;
  std::size_t retained_files = 31;

  // Env::AppDataPath and Env::Debug, the system clock, standard error.
  static LoggingOptions ForCurrentProcess();
};

// Sets up the process's logging once, when the logger factory is made.
struct LoggerFactorySetup {
  // Debug output (standard error) with every entry that passes the minimum,
  // log files in <data folder>/Logs from Debug up; minimum Information, or
  // Debug when `options.debug`; the platform's own categories ("Qt", "Qt.…")
  // from Warning up. When the log folder cannot be made or written, one
  // warning goes to the debug output and the files are left out.
  static void ConfigureLogging(LoggerFactory& factory, const LoggingOptions& options);
  static void ConfigureLogging(LoggerFactory& factory);

  // The minimum level for the debug switch.
  static spdlog::level::level_enum MinimumLevel(bool debug);
  // The minimum level for a value of the QUENMARTA_DEBUG variable (null
  // when unset): Debug when it reads as true in the Env rules.
  static spdlog::level::level_enum MinimumLevelFor(const char* debug_variable);

  // The category prefix of the platform libraries' own messages.
  static constexpr std::string_view kPlatformCategory = "Qt";
  // The category of the set-up's own messages.
  static constexpr std::string_view kCategory = "LoggerFactorySetup";
};

}  // namespace quenmarta
