#include "infrastructure/system/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/unique_fd.h"

namespace quenmarta {

namespace fs = std::filesystem;

void WriteFileAtomically(const fs::path& path, std::string_view content, mode_t permissions) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  // Built by appending: GCC 12 at -O3 reports a false -Wrestrict for
  // `"." + std::string&&`.
  std::string name = ".";
  name += path.filename().string();
  name += ".XXXXXX";
  std::string temporary = (folder / name).string();
  UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!file) {
    throw std::system_error(errno, std::generic_category(),
                            "Cannot create a file next to '" + path.string() + "'");
  }
  const auto fail = [&](const std::string& what) {
    const int error = errno;
    file.Reset();
    ::unlink(temporary.c_str());
    return std::system_error(error, std::generic_category(), what + " '" + path.string() + "'");
  };
  if (::fchmod(file.Get(), permissions) != 0) throw fail("Cannot set the permissions of");
  if (!WriteAll(file.Get(), content)) throw fail("Cannot write");
  if (::fsync(file.Get()) != 0) throw fail("Cannot flush");
  if (!file.Close()) throw fail("Cannot write");
  if (::rename(temporary.c_str(), path.c_str()) != 0) throw fail("Cannot replace");
  // The new name lasts through a crash only once the folder is on disk too.
  // The file is in place by now, so a folder that cannot be flushed (some
  // file systems refuse) is no failure of this write.
  const UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory) (void)::fsync(directory.Get());
}

}  // namespace quenmarta
