#include "platform/linux/program_paths.h"

#include <filesystem>

namespace quenmarta {

std::string CurrentExecutablePath() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

std::string BesideExecutable(const std::string& executable, std::string_view name) {
  if (executable.empty()) return {};
  return (std::filesystem::path(executable).parent_path() / name).string();
}

std::string RouteProgramPathFor(const std::string& executable) {
  if (std::filesystem::path(executable).filename() == kUiProgramName) {
    return BesideExecutable(executable, kRouteProgramName);
  }
  return executable;
}

std::string RouteProgramPath() { return RouteProgramPathFor(CurrentExecutablePath()); }

std::string DbusHelperPath() { return BesideExecutable(CurrentExecutablePath(), kDbusHelperName); }

}  // namespace quenmarta
