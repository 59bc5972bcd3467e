#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmarta {

// Whether `path` is a regular file (links followed) that this process may
// execute.
bool IsExecutableFile(const std::filesystem::path& path);

// The folders of a colon-separated list such as $PATH or $XDG_DATA_DIRS, in
// order, each followed by `suffix`; relative entries are left out. When
// `value` is unset or empty, `fallback`, each followed by `suffix`.
std::vector<std::string> SplitFolderList(const char* value, std::vector<std::string> fallback,
                                         std::string_view suffix = "");

// The folders programs are searched in: $PATH, or the usual folders when it
// is unset or empty.
std::vector<std::string> ProgramSearchFolders();

// The executable file `program` names: itself when it holds a "/", else the
// first executable file of that name in `folders` (a file of that name that
// may not be executed is passed over, as the system's own search does).
// None when there is none.
std::optional<std::string> FindProgram(std::string_view program,
                                       const std::vector<std::string>& folders);

}  // namespace quenmarta
