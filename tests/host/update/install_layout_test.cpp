#include "host/update/install_layout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "host/update/update_errors.h"
#include "infrastructure/temp_folder.h"
#include "update_test_support.h"

namespace quenmarta {
namespace {

namespace fs = std::filesystem;
using update_testing::ManagedInstall;

struct LocatorCase {
  std::string name;
  // The program's path, relative to the temporary folder; "" for none.
  std::string executable;
  // The installed version; "" when not managed.
  std::string installed;
  // The program that entries name, relative to the temporary folder.
  std::string stable;
  friend void PrintTo(const LocatorCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }
};

class InstalledAppLocatorTest : public ::testing::TestWithParam<LocatorCase> {};

TEST_P(InstalledAppLocatorTest, ManagedOnlyInsideAReleaseFolder) {
  testing::TempFolder folder;
  ManagedInstall install(folder);
  install.AddRelease("1.2.2");
  folder.Write("elsewhere/bin/quenmarta", "#!/bin/sh\n");
  folder.Write("data/app/staged/quenmarta", "#!/bin/sh\n");
  folder.Write("data/app/tools/bin/quenmarta", "#!/bin/sh\n");
  const LocatorCase& c = GetParam();
  const fs::path executable = c.executable.empty() ? fs::path() : folder.path() / c.executable;
  const InstalledAppLocator locator(install.layout(), executable);
  const std::optional<SemanticVersion> installed = locator.InstalledVersion();
  EXPECT_EQ(installed ? installed->ToString() : "", c.installed);
  EXPECT_EQ(locator.IsInstalled(), !c.installed.empty());
  EXPECT_EQ(locator.StableExecutable(), c.stable.empty() ? fs::path() : folder.path() / c.stable);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, InstalledAppLocatorTest,
    ::testing::Values(
        // A managed release is named through "current", which updates move.
        LocatorCase{"ThroughCurrent", "data/app/current/bin/quenmarta", "1.2.3",
                    "data/app/current/bin/quenmarta"},
        LocatorCase{"ReleaseFolder", "data/app/1.2.3/bin/quenmarta", "1.2.3",
                    "data/app/current/bin/quenmarta"},
        LocatorCase{"OlderReleaseFolder", "data/app/1.2.2/bin/quenmarta", "1.2.2",
                    "data/app/current/bin/quenmarta"},
        // Anything else is named as it is.
        LocatorCase{"BuildTree", "elsewhere/bin/quenmarta", "", "elsewhere/bin/quenmarta"},
        LocatorCase{"StagingFolder", "data/app/staged/quenmarta", "", "data/app/staged/quenmarta"},
        LocatorCase{"NotAVersionFolder", "data/app/tools/bin/quenmarta", "",
                    "data/app/tools/bin/quenmarta"},
        LocatorCase{"MissingProgram", "data/app/1.2.9/bin/quenmarta", "",
                    "data/app/1.2.9/bin/quenmarta"},
        LocatorCase{"NoProgram", "", "", ""}),
    [](const auto& test) { return test.param.name; });

TEST(InstalledAppLocatorTest, AReleaseWithoutCurrentLinkIsNamedAsItIs) {
  testing::TempFolder folder;
  ManagedInstall install(folder, "2.0.1");
  fs::remove(install.layout().CurrentLink());
  const fs::path executable =
      install.layout().VersionFolder(*SemanticVersion::Parse("2.0.1")) / InstallLayout::kExecutable;
  const InstalledAppLocator locator(install.layout(), executable);
  ASSERT_TRUE(locator.IsInstalled());
  EXPECT_EQ(locator.StableExecutable(), executable);
}

TEST(InstalledAppLocatorTest, NothingIsManagedWithoutTheLayout) {
  testing::TempFolder folder;
  folder.Write("1.2.3/bin/quenmarta", "#!/bin/sh\n");
  const InstalledAppLocator locator(InstallLayout(folder.path() / "missing"),
                                    folder.path() / "1.2.3/bin/quenmarta");
  EXPECT_FALSE(locator.IsInstalled());
}

TEST(InstalledAppLocatorTest, TheTestProgramIsNotInTheDefaultLayout) {
  EXPECT_FALSE(InstalledAppLocator::RunningExecutable().empty());
  EXPECT_FALSE(
      InstalledAppLocator(InstallLayout(fs::temp_directory_path() / "no-such-quenmarta-layout"),
                          InstalledAppLocator::RunningExecutable())
          .IsInstalled());
}

TEST(InstallLayoutTest, CurrentVersionFollowsTheLink) {
  testing::TempFolder folder;
  ManagedInstall install(folder, "2.0.1");
  EXPECT_EQ(install.Current(), "2.0.1");
  fs::remove(install.layout().CurrentLink());
  EXPECT_EQ(install.Current(), "");
  fs::create_directory_symlink("not-a-version", install.layout().CurrentLink());
  EXPECT_EQ(install.Current(), "");
}

TEST(StagedUpdateTest, WritesAndReadsTheManifest) {
  testing::TempFolder folder;
  const InstallLayout layout(folder.path() / "app");
  fs::create_directories(layout.StagedFolder());
  EXPECT_FALSE(StagedUpdate::Read(layout).has_value());
  const StagedUpdate staged{"1.2.4", "quenmarta-1.2.4.tar.gz", 42, std::string(64, 'b')};
  staged.Write(layout);
  EXPECT_EQ(StagedUpdate::Read(layout), staged);
  // The file is replaced, not appended to, and no temporary file stays.
  const StagedUpdate newer{"1.2.5", "quenmarta-1.2.5.tar.gz", 43, std::string(64, 'c')};
  newer.Write(layout);
  EXPECT_EQ(StagedUpdate::Read(layout), newer);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(layout.StagedFolder())) ++files;
  EXPECT_EQ(files, 1u);
}

class MalformedManifestTest : public ::testing::TestWithParam<std::string> {};

TEST_P(MalformedManifestTest, IsAnError) {
  testing::TempFolder folder;
  const InstallLayout layout(folder.path());
  folder.Write("staged/pending.json", GetParam());
  EXPECT_THROW(StagedUpdate::Read(layout), UpdateError) << GetParam();
}

const std::string kDigest(64, 'a');

INSTANTIATE_TEST_SUITE_P(
    Manifests, MalformedManifestTest,
    ::testing::Values(
        "not json", "[]", R"({"file":"p.tar.gz","size":1,"sha256":")" + kDigest + R"("})",
        R"({"version":"1.2","file":"p.tar.gz","size":1,"sha256":")" + kDigest + R"("})",
        R"({"version":"1.2.4","file":"../p.tar.gz","size":1,"sha256":")" + kDigest + R"("})",
        R"({"version":"1.2.4","file":"p.tar.gz","size":0,"sha256":")" + kDigest + R"("})",
        R"({"version":"1.2.4","file":"p.tar.gz","size":-1,"sha256":")" + kDigest + R"("})",
        R"({"version":"1.2.4","file":"p.tar.gz","size":1,"sha256":"abc"})",
        std::string(70 * 1024, ' ')));

TEST(SafeNamesTest, FileNames) {
  for (const char* good : {"quenmarta-1.2.4-linux-x64.tar.gz", "a", "A_b+c.d"}) {
    EXPECT_TRUE(IsSafeFileName(good)) << good;
  }
  for (const std::string& bad :
       std::vector<std::string>{"", ".hidden", "..", "a/b", "a\\b", "a b", "a\nb",
                                std::string(256, 'a'), std::string("a\0b", 3)}) {
    EXPECT_FALSE(IsSafeFileName(bad)) << bad;
  }
}

TEST(UpdateLockTest, IsExclusiveBetweenHolders) {
  testing::TempFolder folder;
  const InstallLayout layout(folder.path());
  {
    const UpdateLock held = UpdateLock::Acquire(layout);
    EXPECT_FALSE(UpdateLock::TryAcquire(layout).has_value());
  }
  EXPECT_TRUE(UpdateLock::TryAcquire(layout).has_value());
}

}  // namespace
}  // namespace quenmarta
