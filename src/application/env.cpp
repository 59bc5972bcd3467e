#include "application/env.h"

#include <pwd.h>
#include <spdlog/logger.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "application/shared_slot.h"
#include "domain/text.h"

#ifndef QUENMARTA_INFORMATIONAL_VERSION
#define QUENMARTA_INFORMATIONAL_VERSION ""
#endif

namespace quenmarta {

namespace {

SharedSlot<spdlog::logger>& LoggerSlot() {
  static SharedSlot<spdlog::logger> slot;
  return slot;
}

const char* HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* user = getpwuid(getuid()); user != nullptr) return user->pw_dir;
  return "";
}

}  // namespace

std::string Env::AppDataPathFor(quenmarta::Platform platform, const char* home,
                                const char* xdg_data_home) {
  std::string folder;
  if (platform == Platform::Mac) {
    folder = std::string(home) + "/Library/Application Support";
  } else if (xdg_data_home != nullptr && xdg_data_home[0] == '/') {
    // The XDG rules ignore a relative path.
    folder = xdg_data_home;
  } else {
    folder = std::string(home) + "/.local/share";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  folder += '/';
  folder += kProductName;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  return folder;
}

std::string Env::AppDataPath() {
  return AppDataPathFor(Platform(), HomeFolder(), std::getenv("XDG_DATA_HOME"));
}

std::string Env::VersionFrom(std::string_view informational_version) {
  if (informational_version.empty()) return "Unknown Version";
  return std::string(informational_version.substr(0, informational_version.find('+')));
}

std::string Env::Version() { return VersionFrom(QUENMARTA_INFORMATIONAL_VERSION); }

quenmarta::Platform Env::Platform() {
#if defined(_WIN32)
  return Platform::Windows;
#elif defined(__APPLE__)
  return Platform::Mac;
#elif defined(__linux__)
  return Platform::Linux;
#else
  return static_cast<quenmarta::Platform>(-1);
#endif
}

bool Env::IsTrue(const char* text) {
  return text != nullptr && EqualsIgnoreCase(TrimWhiteSpace(text), "true");
}

bool Env::Debug() {
  static const bool debug = IsTrue(std::getenv(std::string(kDebugVariable).c_str()));
  return debug;
}

std::shared_ptr<spdlog::logger> Env::Logger() { return LoggerSlot().load(); }

void Env::SetLogger(std::shared_ptr<spdlog::logger> logger) {
  LoggerSlot().store(std::move(logger));
}

void Env::LogDebug(std::string_view message) {
  if (auto logger = Logger()) logger->log(spdlog::level::debug, spdlog::string_view_t(message));
}

}  // namespace quenmarta
