#pragma once

#include <spdlog/logger.h>

#include <exception>
#include <string>

#include "application/effect.h"
#include "application/log_text.h"

namespace quenmarta {

// Logs `format` at `level` with the exception's message (escaped and cut as
// any logged value) on the following line, the way the log files lay out an
// entry with an exception.
template <typename... Args>
void LogWithException(spdlog::logger& logger, spdlog::level::level_enum level,
                      const std::exception_ptr& error, fmt::format_string<Args...> format,
                      Args&&... args) {
  if (!logger.should_log(level)) return;
  std::string message = fmt::format(format, std::forward<Args>(args)...);
  if (error) {
    message += '\n';
    message += LogText(Describe(error));
  }
  logger.log(level, spdlog::string_view_t(message));
}

}  // namespace quenmarta
