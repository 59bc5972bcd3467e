/*
 * Tests WriteFileAtomically against real files in a fresh temporary folder. It must create or
 * replace a file with the given content and permission bits, and when it fails it must leave the
 * old content in place and no temporary file behind. Small helpers read a file back, list a
 * folder's names in sorted order and read a file's permission bits, so each test can check both
 * the result and that no stray files remain.
 */
#include "infrastructure/system/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "infrastructure/temp_folder.h"

namespace quenmarta {
namespace {

namespace fs = std::filesystem;
using testing::TempFolderTest;

// Opened in binary mode so the bytes come back exactly as written, with no newline translation.
std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted because directory_iterator gives no set order, so the result can be compared with a
  // fixed vector.
  std::sort(names.begin(), names.end());
  return names;
}

mode_t Permissions(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits. A failed stat gives 0, which none of the expected modes equals.
  return info.st_mode & 07777;
}

using AtomicFileTest = TempFolderTest;

TEST_F(AtomicFileTest, CreatesAndReplacesTheFileWithTheGivenPermissionsAndLeavesNothingElse) {
  const fs::path path = folder_.path() / "entry.desktop";
  WriteFileAtomically(path, "first\n");
  EXPECT_EQ(ReadAll(path), "first\n");
  // With no mode argument given, the file comes out as 0644.
  EXPECT_EQ(Permissions(path), 0644u);

  // 3 << 20 is 3,145,728 bytes of 'x'.
  const std::string large(3 << 20, 'x');
  WriteFileAtomically(path, large, 0600);
  EXPECT_EQ(ReadAll(path), large);
  EXPECT_EQ(Permissions(path), 0600u);

  WriteFileAtomically(path, "");
  EXPECT_EQ(ReadAll(path), "");
  // After three writes only the target remains, so none of the writes left a temporary file in the
  // folder.
  EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{"entry.desktop"});
}

TEST_F(AtomicFileTest, AFailedReplaceKeepsWhatWasThereAndRemovesTheTemporaryFile) {
  // A folder in the way: the new file is written, but cannot be renamed
  // over it.
  const fs::path path = folder_.path() / "manifest.json";
  fs::create_directory(path);
  folder_.Write("manifest.json/inside", "kept");
  try {
    WriteFileAtomically(path, "new");
    FAIL() << "no error";
  } catch (const std::system_error& error) {
    // The rename onto a directory fails with EISDIR, and the thrown error is expected to carry
    // that code.
    EXPECT_EQ(error.code(), std::errc::is_a_directory);
    EXPECT_NE(std::string(error.what()).find("Cannot replace '" + path.string() + "'"),
              std::string::npos)
        << error.what();
  }
  EXPECT_EQ(ReadAll(path / "inside"), "kept");
  // The temporary file from the failed write must be gone as well.
  EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{"manifest.json"});
}

TEST_F(AtomicFileTest, AMissingFolderFailsAndCreatesNothing) {
  const fs::path path = folder_.path() / "missing" / "file";
  try {
    WriteFileAtomically(path, "text");
    FAIL() << "no error";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
  }
  // Nothing is created, not even the missing folder.
  EXPECT_TRUE(Names(folder_.path()).empty());
}

}  // namespace
}  // namespace quenmarta
