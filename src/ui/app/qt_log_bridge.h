#pragma once

#include <spdlog/common.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace quenmarta::ui {

// Routes Qt's own messages (qWarning, QML errors, platform plugins) into our
// loggers: the category "default" to the logger "Qt", every other category
// c to "Qt.c", so that the logging set-up treats them as the toolkit's own
// sources. Messages below `minimum` are dropped before Qt formats them.
class QtLogBridge {
 public:
  using LoggerSource = std::function<std::shared_ptr<spdlog::logger>(std::string_view category)>;

  // Installs the process's Qt message handler; the previous one comes back
  // when the bridge is destroyed.
  QtLogBridge(LoggerSource loggers, spdlog::level::level_enum minimum);
  ~QtLogBridge();
  QtLogBridge(const QtLogBridge&) = delete;
  QtLogBridge& operator=(const QtLogBridge&) = delete;

  // The logger name of a Qt category.
  static std::string LoggerName(std::string_view category);
};

}  // namespace quenmarta::ui
