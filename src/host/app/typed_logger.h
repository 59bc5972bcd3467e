#pragma once

#include <memory>

namespace spdlog {
class logger;
}

namespace quenmarta {

// The logger of class T, as the composition hands it out.
template <typename T>
class TypedLogger {
 public:
  explicit TypedLogger(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}
  const std::shared_ptr<spdlog::logger>& get() const { return logger_; }

 private:
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace quenmarta
