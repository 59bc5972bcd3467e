#include "host/logging/logger_factory_setup.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "application/env.h"
#include "host/logging/log_sinks.h"

namespace quenmarta {

namespace fs = std::filesystem;

namespace {

// Makes the log folder; "" when it is there and writable, else why not.
std::string PrepareFolder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return error.message();
  if (!fs::is_directory(folder, error)) return "not a folder";
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return {};
}

}  // namespace

LoggingOptions LoggingOptions::ForCurrentProcess() {
  LoggingOptions options;
  options.data_folder = Env::AppDataPath();
  options.debug = Env::Debug();
  return options;
}

spdlog::level::level_enum LoggerFactorySetup::MinimumLevel(bool debug) {
  return debug ? spdlog::level::debug : spdlog::level::info;
}

spdlog::level::level_enum LoggerFactorySetup::MinimumLevelFor(const char* debug_variable) {
  return MinimumLevel(Env::IsTrue(debug_variable));
}

void LoggerFactorySetup::ConfigureLogging(LoggerFactory& factory) {
  ConfigureLogging(factory, LoggingOptions::ForCurrentProcess());
}

void LoggerFactorySetup::ConfigureLogging(LoggerFactory& factory, const LoggingOptions& options) {
  auto console =
      std::make_shared<StreamSink>(options.debug_output != nullptr ? options.debug_output : stderr);
  console->set_formatter(LogFormats::Make(LogFormats::kConsolePattern));
  console->set_level(spdlog::level::trace);

  LoggerConfiguration configuration;
  configuration.minimum = MinimumLevel(options.debug);
  configuration.platform_prefix = std::string(kPlatformCategory);
  configuration.platform_minimum = spdlog::level::warn;
  configuration.clock = options.clock;
  configuration.sinks.push_back(console);

  // Problems of the log files are told on the debug output alone: through
  // the file sink itself they would never arrive.
  auto report_logger = std::make_shared<spdlog::logger>(std::string(kCategory), console);
  const LogClock clock = options.clock;
  auto report = [report_logger, clock](const std::string& message) {
    if (clock) {
      report_logger->log(clock(), spdlog::source_loc{}, spdlog::level::warn,
                         spdlog::string_view_t(message));
    } else {
      report_logger->warn(spdlog::string_view_t(message));
    }
  };

  const fs::path folder = fs::path(options.data_folder) / "Logs";
  const std::string problem = options.data_folder.empty()
                                  ? std::string("the data folder is unknown")
                                  : PrepareFolder(folder);
  if (problem.empty()) {
    auto files = std::make_shared<RollingLogFileSink>(folder.string(), options.file_size_limit,
                                                      options.retained_files, report);
    files->set_formatter(LogFormats::Make(LogFormats::kFilePattern));
    files->set_level(spdlog::level::debug);
    configuration.sinks.push_back(files);
  } else {
    report("Cannot write log files in " + folder.string() + " (" + problem +
           "); logging to standard error only");
  }
  factory.Configure(std::move(configuration));
}

}  // namespace quenmarta
