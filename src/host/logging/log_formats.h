#pragma once

#include <spdlog/common.h>
#include <spdlog/formatter.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quenmarta {

// The clock that stamps log entries; the system clock in production.
using LogClock = std::function<std::chrono::system_clock::time_point()>;

struct LogFormats {
  // The debug output's line: "[{Timestamp:HH:mm:ss} {Level:u3}] {Message:lj}".
  static constexpr std::string_view kConsolePattern = "[%H:%M:%S %U] %v";
  // The log file's line: "{Timestamp:yyyy-MM-dd HH:mm:ss.fff zzz} [{Level:u3}]
  // {Message:lj}", the offset written as "+01:00".
  static constexpr std::string_view kFilePattern = "%Y-%m-%d %H:%M:%S.%e %z [%U] %v";

  // The level as three upper-case letters: VRB, DBG, INF, WRN, ERR, FTL.
  static std::string_view LevelName(spdlog::level::level_enum level);

  // A formatter for `pattern` in local time, where "%U" is the level's
  // three letters. Each line ends with "\n".
  static std::unique_ptr<spdlog::formatter> Make(std::string_view pattern);
};

}  // namespace quenmarta
