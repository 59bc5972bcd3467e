#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace quenmarta {

// The running system. Any other system is Platform(-1).
enum class Platform { Linux = 0, Mac = 1, Windows = 2 };

// Facts about the environment the program runs in.
class Env {
 public:
  // The folder of the program's data (database, logs), with "/" separators:
  // $XDG_DATA_HOME or ~/.local/share on Linux, ~/Library/Application Support
  // on macOS, joined with "Quenmarta".
  static std::string AppDataPath();
  // The informational version up to its first "+": "1.4.2" for
  // "1.4.2+abc123"; "Unknown Version" when the build carries none.
  static std::string Version();
  static quenmarta::Platform Platform();
  // Whether QUENMARTA_DEBUG, read once at first use, says true (any letter
  // case, white space around ignored).
  static bool Debug();

  // The process-wide logger, stored by the host at start-up.
  static std::shared_ptr<spdlog::logger> Logger();
  static void SetLogger(std::shared_ptr<spdlog::logger> logger);
  // Writes `message` at Debug level as it is, with no formatting; nothing
  // when no logger is stored.
  static void LogDebug(std::string_view message);

  // The rules above, on given inputs.
  static std::string VersionFrom(std::string_view informational_version);
  static bool IsTrue(const char* text);
  static std::string AppDataPathFor(quenmarta::Platform platform, const char* home,
                                    const char* xdg_data_home);

  static constexpr std::string_view kProductName = "Quenmarta";
  static constexpr std::string_view kDebugVariable = "QUENMARTA_DEBUG";
};

}  // namespace quenmarta
