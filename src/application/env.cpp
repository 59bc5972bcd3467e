#include "application/env.h"

#include <spdlog/logger.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string_view>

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

// The home folder of `uid` in the local user database (/etc/passwd); ""
// when it has none. The C library's getpwuid is not used: the route program
// is linked statically, and a static C library can reach the other user
// databases only through the shared libraries of its own version.
std::string HomeInUserDatabase(uid_t uid, const char* database = "/etc/passwd") {
  std::ifstream file(database);
  const std::string id = std::to_string(uid);
  for (std::string line; std::getline(file, line);) {
    // name:password:uid:gid:comment:home:shell
    std::array<std::string_view, 7> fields{};
    std::string_view rest = line;
    std::size_t count = 0;
    for (; count < fields.size(); ++count) {
      const std::size_t colon = rest.find(':');
      fields[count] = rest.substr(0, colon);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    if (count >= 5 && fields[2] == id) return std::string(fields[5]);
  }
  return {};
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  return HomeInUserDatabase(getuid());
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
  const std::string home = HomeFolder();
  return AppDataPathFor(Platform(), home.c_str(), std::getenv("XDG_DATA_HOME"));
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
