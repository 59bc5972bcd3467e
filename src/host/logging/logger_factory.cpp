#include "host/logging/logger_factory.h"

#include <algorithm>

#include "domain/text.h"

namespace quenmarta {

namespace {

// A logger that stamps entries with an injected clock before the sinks see
// them. The clock is shared with the factory's configuration.
class ClockedLogger final : public spdlog::logger {
 public:
  ClockedLogger(std::string name, std::shared_ptr<const LoggerConfiguration> configuration)
      : spdlog::logger(std::move(name)), configuration_(std::move(configuration)) {}

  void SetConfiguration(std::shared_ptr<const LoggerConfiguration> configuration) {
    configuration_ = std::move(configuration);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (!configuration_ || !configuration_->clock) {
      spdlog::logger::sink_it_(msg);
      return;
    }
    spdlog::details::log_msg stamped = msg;
    stamped.time = configuration_->clock();
    spdlog::logger::sink_it_(stamped);
  }

 private:
  std::shared_ptr<const LoggerConfiguration> configuration_;
};

bool IsPlatformCategory(std::string_view category, std::string_view prefix) {
  if (prefix.empty() || category.size() < prefix.size()) return false;
  if (!EqualsIgnoreCase(category.substr(0, prefix.size()), prefix)) return false;
  return category.size() == prefix.size() || category[prefix.size()] == '.';
}

}  // namespace

LoggerFactory::LoggerFactory() : configuration_(std::make_shared<LoggerConfiguration>()) {}

spdlog::level::level_enum LoggerFactory::LevelOf(std::string_view category) const {
  std::lock_guard lock(mutex_);
  if (IsPlatformCategory(category, configuration_->platform_prefix)) {
    return std::max(configuration_->minimum, configuration_->platform_minimum);
  }
  return configuration_->minimum;
}

void LoggerFactory::Apply(spdlog::logger& logger) const {
  logger.sinks() = configuration_->sinks;
  const std::string_view category = logger.name();
  logger.set_level(IsPlatformCategory(category, configuration_->platform_prefix)
                       ? std::max(configuration_->minimum, configuration_->platform_minimum)
                       : configuration_->minimum);
  static_cast<ClockedLogger&>(logger).SetConfiguration(configuration_);
}

std::shared_ptr<spdlog::logger> LoggerFactory::Create(std::string_view category) {
  std::lock_guard lock(mutex_);
  if (auto found = loggers_.find(category); found != loggers_.end()) return found->second;
  auto logger = std::make_shared<ClockedLogger>(std::string(category), configuration_);
  Apply(*logger);
  loggers_.emplace(std::string(category), logger);
  return logger;
}

void LoggerFactory::Configure(LoggerConfiguration configuration) {
  std::lock_guard lock(mutex_);
  configuration_ = std::make_shared<LoggerConfiguration>(std::move(configuration));
  for (auto& [name, logger] : loggers_) Apply(*logger);
}

}  // namespace quenmarta
