#include "host/update/update_startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "host/update/sha256.h"
#include "infrastructure/temp_folder.h"
#include "update_test_support.h"

namespace quenmarta {
namespace {

namespace fs = std::filesystem;
using update_testing::CapturedLog;
using update_testing::MakePackage;
using update_testing::MakeRelease;
using update_testing::ManagedInstall;
using update_testing::ProgramText;

// Puts `bytes` into the staging folder with `manifest`.
void WriteStaged(const InstallLayout& layout, const std::string& file, const std::string& bytes,
                 const StagedUpdate& manifest) {
  fs::create_directories(layout.StagedFolder());
  std::ofstream(layout.StagedFolder() / file, std::ios::binary) << bytes;
  manifest.Write(layout);
}

// Puts `bytes` into the staging folder as the package of `version`, with a
// manifest that describes them, the way a verified download leaves them.
void StageRelease(const InstallLayout& layout, const std::string& version,
                  const std::string& bytes) {
  const std::string file = "quenmarta-" + version + "-linux-x64.tar.gz";
  WriteStaged(layout, file, bytes, {version, file, bytes.size(), Sha256::Of(bytes)});
}

class UpdateStartupTest : public ::testing::Test {
 protected:
  void Stage(const std::string& version, const std::string& bytes) {
    StageRelease(install_.layout(), version, bytes);
  }

  // A new release's program answers its version query at once here: a short
  // limit keeps the case of one that never answers short.
  StartupResult Apply() {
    return UpdateStartup::Apply(install_.Locator(), log_.logger(), std::chrono::seconds(2));
  }

  testing::TempFolder folder_;
  ManagedInstall install_{folder_};
  CapturedLog log_{"UpdateStartup"};
};

TEST_F(UpdateStartupTest, NothingStagedLeavesTheInstallationAsItIs) {
  const StartupResult result = Apply();
  EXPECT_EQ(result.Outcome, StartupOutcome::kNothingStaged);
  EXPECT_EQ(install_.Current(), "1.2.3");
  EXPECT_EQ(install_.RunCurrent(), "1.2.3");
}

TEST_F(UpdateStartupTest, AppliesAStagedReleaseAtTheNextStart) {
  Stage("1.2.4", MakeRelease(folder_, "1.2.4"));

  const StartupResult result = Apply();

  ASSERT_EQ(result.Outcome, StartupOutcome::kApplied) << log_.Text();
  EXPECT_EQ(result.Version, "1.2.4");
  EXPECT_EQ(result.Executable, install_.layout().Root() / "1.2.4" / "bin/quenmarta");
  EXPECT_TRUE(fs::is_symlink(install_.layout().CurrentLink()));
  EXPECT_EQ(fs::read_symlink(install_.layout().CurrentLink()), "1.2.4");
  EXPECT_EQ(install_.RunCurrent(), "1.2.4");
  EXPECT_EQ(update_testing::ReadFile(install_.layout().Root() / "1.2.4/share/readme.txt"),
            "Quenmarta");
  // The release that was running stays, for processes that still use it.
  EXPECT_TRUE(fs::exists(install_.layout().Root() / "1.2.3/bin/quenmarta"));
  // The staged package and its manifest are used up; nothing else stays.
  EXPECT_EQ(install_.StagedNames(), std::vector<std::string>{".lock"});
  EXPECT_EQ(log_.Count(spdlog::level::info, "Applied the update to version 1.2.4"), 1u);
  // The new release runs as managed from the same layout.
  EXPECT_EQ(InstalledAppLocator(install_.layout(), result.Executable).InstalledVersion(),
            SemanticVersion::Parse("1.2.4"));
  // A second start finds nothing more to do.
  EXPECT_EQ(Apply().Outcome, StartupOutcome::kNothingStaged);
}

TEST_F(UpdateStartupTest, RemovesReleasesOlderThanTheOneBefore) {
  install_.AddRelease("1.2.1");
  install_.AddRelease("1.2.2");
  fs::create_directories(install_.layout().Root() / ".unpack-leftover");
  Stage("1.3.0", MakeRelease(folder_, "1.3.0"));

  ASSERT_EQ(Apply().Outcome, StartupOutcome::kApplied) << log_.Text();

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(install_.layout().Root())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"1.2.3", "1.3.0", "current", "staged"}));
}

TEST_F(UpdateStartupTest, ReplacesALeftoverFolderOfTheStagedVersion) {
  folder_.Write("data/app/1.2.4/stale.txt", "from an interrupted start");
  Stage("1.2.4", MakeRelease(folder_, "1.2.4"));
  ASSERT_EQ(Apply().Outcome, StartupOutcome::kApplied) << log_.Text();
  EXPECT_FALSE(fs::exists(install_.layout().Root() / "1.2.4/stale.txt"));
  EXPECT_EQ(install_.RunCurrent(), "1.2.4");
}

struct DiscardCase {
  std::string name;
  // Prepares the staging folder of the installation.
  std::function<void(const testing::TempFolder&, const InstallLayout&)> stage;
  std::string logged;  // a part of the message logged
  spdlog::level::level_enum level;
  friend void PrintTo(const DiscardCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }
};

class UpdateStartupDiscardTest : public UpdateStartupTest,
                                 public ::testing::WithParamInterface<DiscardCase> {};

TEST_P(UpdateStartupDiscardTest, NeverAppliesAndDeletesTheStagedUpdate) {
  GetParam().stage(folder_, install_.layout());

  const StartupResult result = Apply();

  EXPECT_EQ(result.Outcome, StartupOutcome::kDiscarded) << log_.Text();
  EXPECT_EQ(install_.Current(), "1.2.3");
  EXPECT_EQ(install_.RunCurrent(), "1.2.3");
  EXPECT_FALSE(fs::exists(install_.layout().Root() / "1.2.4"));
  EXPECT_EQ(install_.StagedNames(), std::vector<std::string>{".lock"});
  EXPECT_EQ(log_.Count(GetParam().level, GetParam().logged), 1u) << log_.Text();
  // Nothing half-unpacked stays behind.
  for (const auto& entry : fs::directory_iterator(install_.layout().Root())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(StagedUpdates, UpdateStartupDiscardTest,
                         ::testing::Values(
                             DiscardCase{"ChecksumMismatch",
                                         [](const auto& scratch, const auto& layout) {
                                           const std::string bytes = MakeRelease(scratch, "1.2.4");
                                           WriteStaged(layout, "p.tar.gz", bytes,
                                                       {"1.2.4", "p.tar.gz", bytes.size(),
                                                        Sha256::Of("other")});
                                         },
                                         "does not match its size and SHA-256", spdlog::level::err},
                             DiscardCase{"SizeMismatch",
                                         [](const auto& scratch, const auto& layout) {
                                           const std::string bytes = MakeRelease(scratch, "1.2.4");
                                           WriteStaged(layout, "p.tar.gz", bytes + "x",
                                                       {"1.2.4", "p.tar.gz", bytes.size(),
                                                        Sha256::Of(bytes)});
                                         },
                                         "does not match its size and SHA-256", spdlog::level::err},
                             DiscardCase{
                                 "MissingPackage",
                                 [](const auto&, const auto& layout) {
                                   fs::create_directories(layout.StagedFolder());
                                   StagedUpdate{"1.2.4", "p.tar.gz", 10, Sha256::Of("x")}.Write(
                                       layout);
                                 },
                                 "Cannot open", spdlog::level::err},
                             DiscardCase{"MalformedManifest",
                                         [](const auto& scratch, const auto&) {
                                           scratch.Write("data/app/staged/pending.json",
                                                         "{not json");
                                         },
                                         "is malformed", spdlog::level::err},
                             DiscardCase{"NotNewer",
                                         [](const auto& scratch, const auto& layout) {
                                           StageRelease(layout, "1.2.3",
                                                        MakeRelease(scratch, "1.2.3"));
                                         },
                                         "version 1.2.3 is already installed", spdlog::level::info},
                             DiscardCase{"Older",
                                         [](const auto& scratch, const auto& layout) {
                                           StageRelease(layout, "1.0.0",
                                                        MakeRelease(scratch, "1.0.0"));
                                         },
                                         "version 1.2.3 is already installed", spdlog::level::info},
                             DiscardCase{"NotAnArchive",
                                         [](const auto&, const auto& layout) {
                                           StageRelease(layout, "1.2.4", "plain bytes, no tar");
                                         },
                                         "Cannot read the package", spdlog::level::err},
                             DiscardCase{"NoProgram",
                                         [](const auto& scratch, const auto& layout) {
                                           StageRelease(layout, "1.2.4",
                                                        MakePackage(scratch, "empty",
                                                                    {{"share/readme.txt", "x"}}));
                                         },
                                         "holds no program at bin/quenmarta", spdlog::level::err},
                             DiscardCase{
                                 "AbsoluteMember",
                                 [](const auto& scratch, const auto& layout) {
                                   const std::string outside = scratch.Write("outside.txt", "x");
                                   const std::string archive = scratch.PathOf("absolute.tar.gz");
                                   ASSERT_TRUE(
                                       Proc::Run("tar", {"-czPf", archive, outside}).Success);
                                   StageRelease(layout, "1.2.4", update_testing::ReadFile(archive));
                                 },
                                 "holds the unsafe member", spdlog::level::err},
                             DiscardCase{
                                 "ParentMember",
                                 [](const auto& scratch, const auto& layout) {
                                   scratch.Write("tree/a/keep", "x");
                                   scratch.Write("tree/outside.txt", "x");
                                   const std::string archive = scratch.PathOf("parent.tar.gz");
                                   ASSERT_TRUE(Proc::Run("tar", {"-czPf", archive, "-C",
                                                                 scratch.PathOf("tree"),
                                                                 "a/../outside.txt"})
                                                   .Success);
                                   StageRelease(layout, "1.2.4", update_testing::ReadFile(archive));
                                 },
                                 "holds the unsafe member 'a/../outside.txt'", spdlog::level::err},
                             // The program reached through a "bin" that is a link to a folder
                             // outside the installation.
                             DiscardCase{"BinLinksOutside",
                                         [](const auto& scratch, const auto& layout) {
                                           const std::string program = scratch.Write(
                                               "elsewhere/quenmarta", "#!/bin/sh\necho outside\n");
                                           ::chmod(program.c_str(), 0755);
                                           StageRelease(
                                               layout, "1.2.4",
                                               MakePackage(scratch, "bin-outside",
                                                           {{"share/readme.txt", "x"}},
                                                           {{"bin", scratch.PathOf("elsewhere")}}));
                                         },
                                         "holds a symbolic link at 'bin'", spdlog::level::err},
                             // A link inside the release where the layout expects a folder.
                             DiscardCase{"BinLinksInside",
                                         [](const auto& scratch, const auto& layout) {
                                           StageRelease(layout, "1.2.4",
                                                        MakePackage(scratch, "bin-inside",
                                                                    {{"real/quenmarta",
                                                                      ProgramText("1.2.4")}},
                                                                    {{"bin", "real"}}));
                                         },
                                         "holds a symbolic link at 'bin'", spdlog::level::err},
                             DiscardCase{
                                 "LinkUpwardsOutside",
                                 [](const auto& scratch, const auto& layout) {
                                   StageRelease(
                                       layout, "1.2.4",
                                       MakePackage(scratch, "link-up",
                                                   {{"bin/quenmarta", ProgramText("1.2.4")}},
                                                   {{"share/data", "../../../.."}}));
                                 },
                                 "holds the link 'share/data' that leads outside the release",
                                 spdlog::level::err},
                             DiscardCase{
                                 "LinkAbsolute",
                                 [](const auto& scratch, const auto& layout) {
                                   StageRelease(
                                       layout, "1.2.4",
                                       MakePackage(scratch, "link-absolute",
                                                   {{"bin/quenmarta", ProgramText("1.2.4")}},
                                                   {{"lib/libc.so", "/usr/lib/libc.so"}}));
                                 },
                                 "holds the link 'lib/libc.so' that leads outside the release",
                                 spdlog::level::err},
                             // Written as if it stayed inside, it leaves through a link to the
                             // release's own folder.
                             DiscardCase{"LinkOutsideThroughAnotherLink",
                                         [](const auto& scratch, const auto& layout) {
                                           StageRelease(
                                               layout, "1.2.4",
                                               MakePackage(
                                                   scratch, "link-chain",
                                                   {{"bin/quenmarta", ProgramText("1.2.4")}},
                                                   {{"top", "."}, {"escape", "top/../staged"}}));
                                         },
                                         "holds the link 'escape' that leads outside the release",
                                         spdlog::level::err},
                             // Programs that would fail every later start.
                             DiscardCase{"ProgramWhoseInterpreterIsMissing",
                                         [](const auto& scratch, const auto& layout) {
                                           StageRelease(
                                               layout, "1.2.4",
                                               MakePackage(
                                                   scratch, "no-interpreter",
                                                   {{"bin/quenmarta",
                                                     "#!/nonexistent/interpreter\necho 1.2.4\n"}}));
                                         },
                                         "its program bin/quenmarta does not start: it cannot be "
                                         "started: No such "
                                         "file or directory",
                                         spdlog::level::err},
                             DiscardCase{"ProgramThatFails",
                                         [](const auto& scratch, const auto& layout) {
                                           StageRelease(layout, "1.2.4",
                                                        MakePackage(scratch, "fails",
                                                                    {{"bin/quenmarta",
                                                                      "#!/bin/sh\nexit 3\n"}}));
                                         },
                                         "does not start: its version query failed with exit "
                                         "status 3",
                                         spdlog::level::err},
                             DiscardCase{"ProgramThatNeverAnswers",
                                         [](const auto& scratch, const auto& layout) {
                                           StageRelease(layout, "1.2.4",
                                                        MakePackage(scratch, "hangs",
                                                                    {{"bin/quenmarta",
                                                                      "#!/bin/sh\nsleep 60\n"}}));
                                         },
                                         "does not start: it did not answer its version query "
                                         "within 2000 ms",
                                         spdlog::level::err},
                             // Members that are neither files, folders nor links.
                             DiscardCase{
                                 "Fifo",
                                 [](const auto& scratch, const auto& layout) {
                                   StageRelease(layout, "1.2.4",
                                                update_testing::MakeRawPackage(
                                                    scratch, "fifo",
                                                    {{"./bin/quenmarta", '0', ProgramText("1.2.4")},
                                                     {"./share/pipe", '6', "", 0644}}));
                                 },
                                 "holds a member that is neither a file, a folder nor a link: 'p",
                                 spdlog::level::err},
                             DiscardCase{"CharacterDevice",
                                         [](const auto& scratch, const auto& layout) {
                                           StageRelease(
                                               layout, "1.2.4",
                                               update_testing::MakeRawPackage(
                                                   scratch, "device",
                                                   {{"./bin/quenmarta", '0', ProgramText("1.2.4")},
                                                    {"./share/null", '3', "", 0666}}));
                                         },
                                         "holds a member that is neither a file, a folder nor a "
                                         "link: 'c",
                                         spdlog::level::err},
                             DiscardCase{"BlockDevice",
                                         [](const auto& scratch, const auto& layout) {
                                           StageRelease(
                                               layout, "1.2.4",
                                               update_testing::MakeRawPackage(
                                                   scratch, "block",
                                                   {{"./bin/quenmarta", '0', ProgramText("1.2.4")},
                                                    {"./share/disk", '4', "", 0660}}));
                                         },
                                         "holds a member that is neither a file, a folder nor a "
                                         "link: 'b",
                                         spdlog::level::err},
                             // 80 MiB of zeros pack into well under a mebibyte.
                             DiscardCase{
                                 "UnpacksFarBeyondItsSize",
                                 [](const auto& scratch, const auto& layout) {
                                   const fs::path tree = scratch.path() / "tree-bomb";
                                   fs::create_directories(tree / "bin");
                                   std::ofstream(tree / "bin/quenmarta") << ProgramText("1.2.4");
                                   ::chmod((tree / "bin/quenmarta").c_str(), 0755);
                                   // Sparse on disk; tar reads (and packs) the zeros.
                                   fs::resize_file(scratch.Write("tree-bomb/share/zeros", ""),
                                                   80u << 20);
                                   const std::string archive = scratch.PathOf("bomb.tar.gz");
                                   ASSERT_TRUE(
                                       Proc::Run("tar", {"-czf", archive, "-C", tree.string(), "."})
                                           .Success);
                                   const std::string bytes = update_testing::ReadFile(archive);
                                   ASSERT_LT(bytes.size(), 1u << 20);
                                   StageRelease(layout, "1.2.4", bytes);
                                 },
                                 "unpacks to more than 67108864 bytes", spdlog::level::err}),
                         [](const auto& test) { return test.param.name; });

TEST_F(UpdateStartupTest, APackageWrittenHeaderByHeaderIsAppliedWhenItHoldsOnlyFiles) {
  // The package writer of the cases above makes packages tar unpacks.
  Stage("1.2.4", update_testing::MakeRawPackage(folder_, "raw",
                                                {{"./bin/quenmarta", '0', ProgramText("1.2.4")},
                                                 {"./share/readme.txt", '0', "Quenmarta", 0644}}));
  EXPECT_EQ(Apply().Outcome, StartupOutcome::kApplied) << log_.Text();
  EXPECT_EQ(install_.RunCurrent(), "1.2.4");
}

TEST_F(UpdateStartupTest, AppliesAReleaseWhoseLinksStayInside) {
  Stage("1.2.4",
        MakePackage(folder_, "links-inside",
                    {{"bin/quenmarta", ProgramText("1.2.4")}, {"lib/libx.so.1.0", "library"}},
                    {{"lib/libx.so", "libx.so.1.0"}, {"bin/lib", "../lib"}}));
  const StartupResult result = Apply();
  EXPECT_EQ(result.Outcome, StartupOutcome::kApplied) << log_.Text();
  EXPECT_EQ(install_.RunCurrent(), "1.2.4");
  EXPECT_EQ(update_testing::ReadFile(install_.layout().Root() / "1.2.4/bin/lib/libx.so"),
            "library");
}

TEST_F(UpdateStartupTest, AnotherProcessApplyingMeansNoWork) {
  Stage("1.2.4", MakeRelease(folder_, "1.2.4"));
  {
    const UpdateLock held = UpdateLock::Acquire(install_.layout());
    EXPECT_EQ(Apply().Outcome, StartupOutcome::kBusy);
    EXPECT_EQ(install_.Current(), "1.2.3");
  }
  EXPECT_EQ(Apply().Outcome, StartupOutcome::kApplied) << log_.Text();
}

TEST_F(UpdateStartupTest, AProgramOutsideTheLayoutIsNotUpdated) {
  Stage("1.2.4", MakeRelease(folder_, "1.2.4"));
  const std::string build_tree = folder_.Write("build/quenmarta", "#!/bin/sh\n");
  const StartupResult result =
      UpdateStartup::Apply(InstalledAppLocator(install_.layout(), build_tree), log_.logger());
  EXPECT_EQ(result.Outcome, StartupOutcome::kNotManaged);
  EXPECT_EQ(install_.Current(), "1.2.3");
  EXPECT_TRUE(StagedUpdate::Read(install_.layout()).has_value());
}

// Run looks at the data folder's installation, and this test program does
// not lie in it: the staged update stays where it is.
TEST_F(UpdateStartupTest, RunLeavesAnUnmanagedProcessAlone) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string before = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", folder_.PathOf("data-home").c_str(), 1);
  const InstallLayout data_layout(fs::path(folder_.PathOf("data-home")) / "Quenmarta" / "app");
  fs::create_directories(data_layout.StagedFolder());
  StagedUpdate{"9.9.9", "p.tar.gz", 1, Sha256::Of("x")}.Write(data_layout);
  ASSERT_EQ(InstallLayout::Default().Root(), data_layout.Root());

  char program[] = "quenmarta";
  char* argv[] = {program, nullptr};
  UpdateStartup::Run(1, argv);

  EXPECT_TRUE(StagedUpdate::Read(data_layout).has_value());
  if (saved) {
    ::setenv("XDG_DATA_HOME", before.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
}  // namespace quenmarta
