#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace quenmarta {

// Replaces `path` with a file holding `content`, so that readers see the old
// file or the new one and never part of either, also after a crash: writes
// a new, uniquely named hidden file in the same folder, flushes it to disk,
// renames it over `path` and flushes the folder. The new file gets
// `permissions` (the process's umask does not apply). The temporary file is
// removed when a step fails. Throws std::system_error whose text names the
// step that failed and `path`.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         mode_t permissions = 0644);

}  // namespace quenmarta
