/*
 * Splits colon-separated folder lists such as $PATH and finds programs the way a PATH search does;
 * FindProgram checks each candidate with IsExecutableFile, which needs both a regular file and
 * execute permission for this process.
 */
#include "infrastructure/xdg/program_search.h"

#include <unistd.h>

#include <cstdlib>

namespace quenmarta {

namespace fs = std::filesystem;

bool IsExecutableFile(const fs::path& path) {
  std::error_code error;
  // access with X_OK checks against the process's real user and group ids, not the effective ones.
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> SplitFolderList(const char* value, std::vector<std::string> fallback,
                                         std::string_view suffix) {
  if (value == nullptr || *value == '\0') {
    // Example: fallback {"/usr/share"} with suffix "/applications" gives /usr/share/applications.
    for (std::string& folder : fallback) folder += suffix;
    return fallback;
  }
  std::vector<std::string> folders;
  std::string_view rest(value);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    // Empty entries, from "::" or a trailing colon, do not start with '/' and are left out too.
    const std::string_view folder = rest.substr(0, colon);
    // Relative entries are ignored, as the XDG rules say.
    if (folder.starts_with('/')) folders.push_back(std::string(folder) + std::string(suffix));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return folders;
}

std::vector<std::string> ProgramSearchFolders() {
  return SplitFolderList(std::getenv("PATH"), {"/usr/local/bin", "/usr/bin", "/bin", "/snap/bin"});
}

std::optional<std::string> FindProgram(std::string_view program,
                                       const std::vector<std::string>& folders) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string_view::npos) {
    return IsExecutableFile(program) ? std::optional<std::string>(program) : std::nullopt;
  }
  for (const std::string& folder : folders) {
    const fs::path candidate = fs::path(folder) / program;
    if (IsExecutableFile(candidate)) return candidate.string();
  }
  return std::nullopt;
}

}  // namespace quenmarta
