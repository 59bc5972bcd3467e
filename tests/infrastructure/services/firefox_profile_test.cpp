/*
 * Tests how FirefoxProfile reads a profiles.ini list written into a fresh temporary folder. Get
 * takes a path and returns the profile sections in file order. FromIni and DefaultName work on an
 * IniFile opened with FirefoxProfile::IniSettings, and FirefoxProfilesFrom turns the same file
 * into ProfilePtr entries with IsDefault set. The cases cover which section names count, missing
 * keys, errors passed on as FileNotFoundError or FormatError, and values kept whole where the
 * general IniFile reader cuts or joins them. They also cover how the default profile is chosen
 * from Install sections or the Default=1 mark.
 */
#include "infrastructure/services/firefox_profile.h"

#include <gtest/gtest.h>

#include "domain/errors.h"
#include "infrastructure/services/browser_common.h"
#include "infrastructure/temp_folder.h"

namespace quenmarta {
namespace {

using testing::TempFolderTest;

class FirefoxProfileTest : public TempFolderTest {};

// Profile1 comes before Profile0 here, so the expected order shows that position in the text
// decides the output order, not the number in the section name; the Install and General sections
// yield no profile.
constexpr std::string_view kProfilesIni =
    "[Install1234ABCD]\n"
    "Default=Profiles/xyz.default-release\n"
    "Locked=1\n"
    "\n"
    "[Profile1]\n"
    "Name=default-release\n"
    "IsRelative=1\n"
    "Path=Profiles/xyz.default-release\n"
    "Default=1\n"
    "\n"
    "[Profile0]\n"
    "Name=default\n"
    "IsRelative=1\n"
    "Path=Profiles/abc.default\n"
    "\n"
    "[General]\n"
    "StartWithLastProfile=1\n"
    "Version=2\n";

TEST_F(FirefoxProfileTest, ReadsTheProfileSectionsInOrder) {
  // Only Name and Path are taken from each section; IsRelative and Default are left out of the
  // FirefoxProfile value.
  const auto profiles = FirefoxProfile::Get(folder_.Write("profiles.ini", kProfilesIni));
  EXPECT_EQ(profiles, (std::vector<FirefoxProfile>{
                          {"default-release", "Profiles/xyz.default-release"},
                          {"default", "Profiles/abc.default"},
                      }));
}

TEST_F(FirefoxProfileTest, ReadsCrLfFilesWithByteOrderMark) {
  // The text starts with the three bytes the test name calls a byte order mark; they must not end
  // up in the first section name, or Profile1 would be missed.
  std::string text = "\xEF\xBB\xBF";
  for (const char c : kProfilesIni) {
    // A '\r' goes before every '\n', so each line ends in CRLF; the expected values show the
    // trailing '\r' is stripped from each key and value.
    if (c == '\n') text += '\r';
    text += c;
  }
  const auto profiles = FirefoxProfile::Get(folder_.Write("profiles.ini", text));
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0].Name, "default-release");
  EXPECT_EQ(profiles[1].Path, "Profiles/abc.default");
}

TEST_F(FirefoxProfileTest, SectionNamesAreMatchedIgnoringCase) {
  // Going by the expected names, a section counts when its name begins with "profile" in any case,
  // with or without a plural s or a dash and digits after it; MyProfile, which has text before it,
  // and General give nothing.
  const auto profiles = FirefoxProfile::Get(
      folder_.Write("profiles.ini",
                    "[PROFILE2]\nName=upper\n[profiles]\nName=plural\n[Profile-1]\nName=dash\n"
                    "[MyProfile]\nName=not-a-profile\n[General]\nName=general\n"));
  std::vector<std::optional<std::string>> names;
  for (const auto& profile : profiles) names.push_back(profile.Name);
  EXPECT_EQ(names, (std::vector<std::optional<std::string>>{"upper", "plural", "dash"}));
}

TEST_F(FirefoxProfileTest, MissingKeysAreNone) {
  // Name=global stands before any section and belongs to no profile; the empty Profile1 still
  // yields an entry, with both fields nullopt rather than empty strings.
  const auto profiles = FirefoxProfile::Get(
      folder_.Write("profiles.ini", "Name=global\n[Profile0]\nPath=Profiles/x\n[Profile1]\n"));
  EXPECT_EQ(profiles, (std::vector<FirefoxProfile>{{std::nullopt, "Profiles/x"},
                                                   {std::nullopt, std::nullopt}}));
}

TEST_F(FirefoxProfileTest, GlobalKeysAreNeverAProfile) {
  const auto profiles =
      FirefoxProfile::Get(folder_.Write("profiles.ini", "ProfileName=x\nName=y\n"));
  EXPECT_EQ(profiles, std::vector<FirefoxProfile>{});
}

TEST_F(FirefoxProfileTest, FailuresTravelToTheCaller) {
  // The file is never written, so Get must raise FileNotFoundError and quote the path in its
  // message.
  const std::string missing = folder_.PathOf("profiles.ini");
  try {
    FirefoxProfile::Get(missing);
    FAIL() << "no error";
  } catch (const FileNotFoundError& error) {
    EXPECT_EQ(std::string(error.what()), "Ini file '" + missing + "' not found!");
  }
  const std::string bad = folder_.Write("bad.ini", "[Profile0]\nName default\n");
  try {
    FirefoxProfile::Get(bad);
    FAIL() << "no error";
  } catch (const FormatError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Invalid line 2 in ini file '" + bad +
                  "': 'Name default' does not have the sign to split between key and value (=).");
  }
}

TEST_F(FirefoxProfileTest, ValuesAreReadWholeAsFirefoxReadsThem) {
  // Lines that begin with '#' or ';' are skipped as comments, but inside a value both signs are
  // kept, and a trailing backslash does not pull in the next line, so Profile2 keeps "C:\" as its
  // Name and x as its Path.
  const std::string path = folder_.Write(
      "profiles.ini",
      "# a comment line\n; another\n[Profile0]\nName=Work #2\nPath=Profiles/a#b;c\n"
      "[Profile1]\nName=Private; old\nPath=Profiles/p\n[Profile2]\nName=C:\\\nPath=x\n");
  EXPECT_EQ(FirefoxProfile::Get(path),
            (std::vector<FirefoxProfile>{
                {"Work #2", "Profiles/a#b;c"}, {"Private; old", "Profiles/p"}, {"C:\\", "x"}}));
  // The general reader keeps cutting inline comments and continuing lines.
  const IniFile general(path);
  EXPECT_EQ(general.GetValue("Profile0", "Name"), "Work");
  EXPECT_EQ(general.GetValue("Profile1", "Name"), "Private");
  // With default settings the trailing backslash continues the value onto the next line, joined by
  // a newline, so Path=x becomes part of Name.
  EXPECT_EQ(general.GetValue("Profile2", "Name"), "C:\nPath=x");
}

TEST_F(FirefoxProfileTest, TheSettingsDecideWhetherDashedSectionsPass) {
  const std::string path = folder_.Write("profiles.ini", "[Profile-1]\nName=dash\n");
  // IniSettings admits the '-' in "Profile-1" as a section name, so FromIni yields one profile
  // with no Path.
  EXPECT_EQ(FirefoxProfile::FromIni(IniFile(path, FirefoxProfile::IniSettings())),
            (std::vector<FirefoxProfile>{{"dash", std::nullopt}}));
  // The same file read with the default IniFile settings is rejected, so the dash depends on the
  // settings alone.
  EXPECT_THROW(IniFile{path}, FormatError);
}

TEST_F(FirefoxProfileTest, TheDefaultIsTheInstallationsProfileElseTheOneMarkedDefault) {
  const std::string legacy = "[Profile1]\nName=default\nIsRelative=1\nPath=a.default\nDefault=1\n";
  const std::string esr = "[Profile0]\nName=default-esr\nIsRelative=1\nPath=b.default-esr\n";
  const std::string general = "[General]\nStartWithLastProfile=1\nVersion=2\n";
  // Each case names the rule it shows, the whole file text, and the profile name DefaultName
  // should return, or nullopt.
  struct Case {
    std::string name;
    std::string ini;
    std::optional<std::string> default_name;
  };
  // Worked example for the first case: the Install section's Default=b.default-esr equals
  // Profile0's Path, so "default-esr" wins over Profile1, which carries Default=1, even though the
  // Install section comes last.
  const Case cases[] = {
      {"Debian after the first run: the installation's, after the profiles",
       legacy + esr + general + "[Install3B6073811A6ABF12]\nDefault=b.default-esr\nLocked=1\n",
       "default-esr"},
      {"the installation's, before the profiles",
       "[InstallAB]\nDefault=b.default-esr\n" + legacy + esr, "default-esr"},
      {"no installation section: the one marked", legacy + esr + general, "default"},
      {"several installations that agree",
       "[InstallA]\nDefault=b.default-esr\n[InstallB]\nDefault=b.default-esr\n" + legacy + esr,
       "default-esr"},
      {"several installations that differ: the one marked",
       "[InstallA]\nDefault=b.default-esr\n[InstallB]\nDefault=a.default\n" + esr + legacy,
       "default"},
      {"an installation naming no profile's path: the one marked",
       "[InstallA]\nDefault=gone.default\n" + legacy + esr, "default"},
      {"an empty installation default is passed over",
       "[InstallA]\nDefault=\n[InstallB]\nDefault=b.default-esr\n" + legacy + esr, "default-esr"},
      {"a profile list from before installations: none marked", esr + general, std::nullopt},
      {"no profiles", general, std::nullopt},
  };
  // Every case is checked twice on the same file: through DefaultName, and through
  // FirefoxProfilesFrom, where at most the chosen profile may carry IsDefault.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.Write("profiles.ini", c.ini);
    EXPECT_EQ(FirefoxProfile::DefaultName(IniFile(path, FirefoxProfile::IniSettings())),
              c.default_name);
    // The profiles as the browser services give them: the default marked.
    std::vector<std::string> marked;
    for (const ProfilePtr& profile : FirefoxProfilesFrom(path)) {
      if (profile->IsDefault) marked.push_back(profile->Name);
    }
    // With no default the marked list must be empty, which also shows that Default=1 alone is not
    // enough once an Install section picks another profile.
    EXPECT_EQ(marked, c.default_name ? std::vector{*c.default_name} : std::vector<std::string>{});
  }
}

TEST(FirefoxProfileRecordTest, SettingsAndTextForm) {
  // The name pattern admits letters, digits, '-', '_' and '.', which is why "Profile-1" passes;
  // the comment characters are the same as those of the default settings.
  EXPECT_EQ(FirefoxProfile::IniSettings().NamePattern, R"([a-zA-Z\-_\.0-9]+$)");
  EXPECT_EQ(FirefoxProfile::IniSettings().Separator, '=');
  EXPECT_EQ(FirefoxProfile::IniSettings().CommentChars, IniConfig::Default().CommentChars);
  EXPECT_EQ((FirefoxProfile{"default", "Profiles/abc.default"}.ToString()),
            "FirefoxProfile { Name = default, Path = Profiles/abc.default }");
  // ToString prints a missing Name as nothing between "=" and ",".
  EXPECT_EQ((FirefoxProfile{std::nullopt, "p"}.ToString()), "FirefoxProfile { Name = , Path = p }");
  // Equality tells a missing Path apart from an empty one.
  EXPECT_NE((FirefoxProfile{"a", std::nullopt}), (FirefoxProfile{"a", ""}));
}

}  // namespace
}  // namespace quenmarta
