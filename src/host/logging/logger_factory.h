#pragma once

#include <spdlog/common.h>
#include <spdlog/logger.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/logging/log_formats.h"

namespace quenmarta {

// What every logger of a factory shares.
struct LoggerConfiguration {
  std::vector<spdlog::sink_ptr> sinks;
  // The lowest level written.
  spdlog::level::level_enum minimum = spdlog::level::info;
  // Categories named `platform_prefix`, or starting with it and a ".", in
  // any letter case, are written from `platform_minimum` up (the higher of
  // the two minimums counts).
  std::string platform_prefix;
  spdlog::level::level_enum platform_minimum = spdlog::level::warn;
  // Stamps each entry; none for the system clock.
  LogClock clock;
};

// Hands out one logger per category (a class name such as "UrlLauncher"),
// all writing through the configured sinks.
class LoggerFactory {
 public:
  LoggerFactory();

  // The logger of `category`, made at the first request. A logger made
  // before Configure takes the configuration over.
  std::shared_ptr<spdlog::logger> Create(std::string_view category);

  // Sets the sinks and levels once, at start-up, before other threads log.
  void Configure(LoggerConfiguration configuration);

  // The level from which `category` is written.
  spdlog::level::level_enum LevelOf(std::string_view category) const;

 private:
  void Apply(spdlog::logger& logger) const;

  mutable std::mutex mutex_;
  std::shared_ptr<LoggerConfiguration> configuration_;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers_;
};

}  // namespace quenmarta
