/*
 * Tests for the macOS browser service: finding browser bundles with a find-and-grep shell line,
 * building the command that opens a URL in a browser with an optional profile, reading profile
 * lists, and passing default-browser requests on. The fixture builds bundles with Info.plist files
 * in a temporary folder and points MacFolders at it. It gives each service a RecordingRunner, so
 * every start is kept as a Started entry (file, args, options) for the checks. Launch requires
 * exactly one new start per call. A derived fixture feeds hand-written Info.plist text to
 * MacApp::GetBundleExecutable, and standalone tests cover EnsureScheme, MacFolders::ForCurrentUser
 * and default-browser forwarding.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/errors.h"
#include "domain/hash.h"
#include "infrastructure/ini/ini_file.h"
#include "infrastructure/services/browser_service_test_support.h"
#include "infrastructure/services/mac/browser_service.h"
#include "infrastructure/services/mac/mac_app.h"
#include "infrastructure/temp_folder.h"

namespace quenmarta {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::Found;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::NamePair;
using testing::Names;
using ::testing::Not;
using testing::Summary;

// The Info.plist of a bundle, in the XML form with tab indentation that the
// bundles themselves carry.
std::string InfoPlist(const std::string& executable) {
  // The executable name is inserted without escaping, on the line right after its key, because
  // GetBundleExecutable reads the value from the first non-blank line after the CFBundleExecutable
  // key.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n"
         "<dict>\n"
         "\t<key>CFBundleDisplayName</key>\n"
         "\t<string>Browser</string>\n"
         "\t<key>CFBundleExecutable</key>\n"
         "\t<string>" +
         executable +
         "</string>\n"
         "\t<key>CFBundleIdentifier</key>\n"
         "\t<string>org.example.browser</string>\n"
         "</dict>\n"
         "</plist>\n";
}

using testing::CountingDefaultBrowser;
using testing::RecordingRunner;
using testing::ScopedEnv;
using testing::Started;

class MacBrowserServiceTest : public ::testing::Test {
 protected:
  MacBrowserServiceTest() {
    // OpenSSL keeps the state of its one-time initialisation with the thread
    // that first hashes; on a worker thread that exits it is reported as a
    // leak. Initialise it here, on the main thread, which outlives the check.
    Hash::ComputeSha1("");
    // Two single-quoted shell words, in the same shape as the default "/Applications
    // ~/Applications" but inside the temporary folder, so the search line's find covers both. Home
    // makes AppSupport resolve to home/Library/Application Support inside the folder as well.
    folders_.applications = Quoted(Path("Applications")) + " " + Quoted(Path("home/Applications"));
    folders_.home = Path("home");
  }

  std::string Path(std::string_view relative) const { return folder_.PathOf(relative); }
  // The folders are shell words; the temporary folder's path holds no quote.
  static std::string Quoted(const std::string& path) { return "'" + path + "'"; }

  // A bundle folder with an Info.plist naming `executable`; its full path.
  std::string AddBundle(std::string_view relative, const std::string& executable = "app") {
    // Only Info.plist is written and no Contents/MacOS file exists, so tests compare the
    // executable path that is built, never a real file.
    folder_.Write(std::string(relative) + "/Contents/Info.plist", InfoPlist(executable));
    return Path(relative);
  }

  // A new service is built from the current folders_ on every call, so a test that changes
  // folders_ afterwards still affects later calls. All services share runner_, so their starts
  // pile up in one list.
  BrowserService Service() { return BrowserService(nullptr, folders_, runner_.AsRunner()); }

  // Opens `url` and returns the one program start it caused.
  Started Launch(const BrowserPtr& browser, const std::string& url, const ProfilePtr& profile,
                 bool new_instance) {
    // Counting from the earlier size lets several launches in one test each be checked on their
    // own.
    const std::size_t before = runner_.runs().size();
    EXPECT_TRUE(Service().LaunchBrowser(browser, url, profile, new_instance));
    const std::vector<Started> runs = runner_.runs();
    EXPECT_EQ(runs.size(), before + 1);
    // An empty Started on no runs keeps a failed expectation from reading past an empty vector.
    return runs.empty() ? Started{} : runs.back();
  }

  testing::TempFolder folder_;
  // Handed to every service that Service() builds; tests may change it before building one.
  MacFolders folders_;
  // Keeps every start, and its succeed flag decides what a start reports back to LaunchBrowser.
  RecordingRunner runner_;
};

// With default folders the paths stay unquoted and "~" is left for the shell to expand. -maxdepth
// 1 limits the search to direct children, and grep -i keeps only names matching one of the listed
// words.
TEST_F(MacBrowserServiceTest, SearchLineListsBundlesInBothFoldersAndGrepsForTheKnownNames) {
  EXPECT_EQ(BrowserService(nullptr, MacFolders{}, runner_.AsRunner()).SearchLine(),
            "/Applications ~/Applications -maxdepth 1 -name '*.app' | grep -i "
            "'brave\\|brave-browser\\|chrome\\|google-chrome\\|chromium\\|DuckDuckGo\\|edge\\|"
            "microsoft-edge\\|firefox\\|opera\\|safari\\|vivaldi'");
  EXPECT_EQ(MacFolders{}.applications, "/Applications ~/Applications");
}

// Notes.app fails grep, the text file passes grep but not -name '*.app', and
// Utilities/Chromium.app sits too deep for -maxdepth 1, so only four bundles remain. Display names
// and types come from the bundle names, as in "Brave Browser.app" giving "Brave".
TEST_F(MacBrowserServiceTest, FindsTheBrowserBundlesWithTheRealSearch) {
  const std::string nightly = AddBundle("Applications/Firefox Nightly.app", "firefox");
  const std::string chrome = AddBundle("Applications/Google Chrome.app", "Google Chrome");
  const std::string safari = AddBundle("Applications/Safari.app", "Safari");
  const std::string brave = AddBundle("home/Applications/Brave Browser.app", "Brave Browser");
  AddBundle("Applications/Notes.app", "Notes");
  // Not bundles, or not directly inside an application folder.
  folder_.Write("Applications/firefox-notes.txt", "not a bundle");
  AddBundle("Applications/Utilities/Chromium.app", "Chromium");

  // FindBrowsersAsync returns a future; get() waits for the shell search to end.
  const BrowserMap browsers = Service().FindBrowsersAsync().get();

  EXPECT_THAT(Summary(browsers),
              ElementsAre(Found{"Firefox Nightly", BrowserType::FirefoxNightly, nightly},
                          Found{"Google Chrome", BrowserType::Chrome, chrome},
                          Found{"Safari", BrowserType::Safari, safari},
                          Found{"Brave", BrowserType::Brave, brave}));
  // The search itself ran as a shell line, not through the launch runner.
  EXPECT_THAT(runner_.runs(), IsEmpty());
}

// grep exits non-zero when nothing matches, and the pipeline's status is grep's. The service must
// still return an empty map and not fail.
TEST_F(MacBrowserServiceTest, NoBrowserBundleGivesAnEmptyMap) {
  AddBundle("Applications/Notes.app");
  AddBundle("home/Applications/Calendar.app");

  // grep finds nothing and the pipeline fails with its exit code.
  const ProcResult search = Bash::RunAsync("find", {Service().SearchLine()}).get();
  EXPECT_FALSE(search.Success);
  EXPECT_THAT(search.Output, IsEmpty());

  EXPECT_THAT(Service().FindBrowsersAsync().get(), IsEmpty());
}

// find writes its complaint about the missing folder to stderr, while grep's match on the Chrome
// bundle still makes the pipeline succeed. Only the output lines may become browsers.
TEST_F(MacBrowserServiceTest, ErrorsOfTheSearchNeverBecomeBrowsers) {
  const std::string chrome = AddBundle("Applications/Google Chrome.app");
  // The user has no Applications folder of their own; its path holds a
  // browser name, so find's complaint about it would read as a Firefox.
  folders_.home = Path("firefox-home");
  // Changed before Service() is called, so both the direct search and FindBrowsersAsync see the
  // missing folder.
  folders_.applications =
      Quoted(Path("Applications")) + " " + Quoted(Path("firefox-home/Applications"));

  const ProcResult search = Bash::RunAsync("find", {Service().SearchLine()}).get();
  ASSERT_TRUE(search.Success);
  ASSERT_THAT(search.Errors, ElementsAre(HasSubstr("firefox-home/Applications")));

  EXPECT_THAT(Summary(Service().FindBrowsersAsync().get()),
              ElementsAre(Found{"Google Chrome", BrowserType::Chrome, chrome}));
}

// The odd bundle passes both find and grep but maps to no BrowserType, so it must not show up in
// the result.
TEST_F(MacBrowserServiceTest, ABundleThatPassesTheSearchButMapsToNoTypeIsDropped) {
  // grep folds case by the locale's rules, so in a UTF-8 locale "ſ" (long s)
  // matches "s" of "safari"; the type names are compared in ASCII only.
  ScopedEnv locale("LC_ALL", "C.UTF-8");
  const std::string safari = AddBundle("Applications/Safari.app");
  const std::string odd = AddBundle(
      "Applications/\xC5\xBF"
      "afari.app");

  const ProcResult search = Bash::RunAsync("find", {Service().SearchLine()}).get();
  ASSERT_TRUE(search.Success);
  // Without grep's match the drop rule is never reached, so the test is skipped rather than
  // passing for nothing.
  if (std::find(search.Output.begin(), search.Output.end(), odd) == search.Output.end()) {
    GTEST_SKIP() << "grep does not fold the long s in this environment";
  }

  EXPECT_THAT(Summary(Service().FindBrowsersAsync().get()),
              ElementsAre(Found{"Safari", BrowserType::Safari, safari}));
}

// A Chromium-family browser starts as open -na <bundle> --args with the profile's Id (the first
// Profile argument) as --profile-directory. Arguments go out as separate vector items, so "Profile
// 1" stays one argument despite its space.
TEST_F(MacBrowserServiceTest, ChromeOpensWithTheProfileDirectoryAsOneArgument) {
  auto chrome = std::make_shared<Browser>("Google Chrome", BrowserType::Chrome,
                                          "/Applications/Google Chrome.app");
  auto profile = std::make_shared<Profile>("Profile 1", "Work", chrome->Id());

  const Started run = Launch(chrome, "https://example.org/a?b=c", profile, false);

  EXPECT_EQ(run.file, "open");
  EXPECT_THAT(run.args, ElementsAre("-na", "/Applications/Google Chrome.app", "--args",
                                    "--profile-directory=Profile 1", "https://example.org/a?b=c"));
  EXPECT_EQ(run.options, RunOptions::Detached());
}

// Firefox gets -P followed by the profile's second constructor argument ("Home"), not its Id.
// Opera gets no profile argument even when given a profile, and a null profile gives none for
// Firefox either.
TEST_F(MacBrowserServiceTest, FirefoxGetsTheCosmeticNameAndOperaNoProfileArguments) {
  auto firefox =
      std::make_shared<Browser>("Firefox", BrowserType::Firefox, "/Applications/Firefox.app");
  auto opera = std::make_shared<Browser>("Opera", BrowserType::Opera, "/Applications/Opera.app");
  auto profile = std::make_shared<Profile>("default-release", "Home", "");

  EXPECT_THAT(
      Launch(firefox, "https://a.example", profile, false).args,
      ElementsAre("-na", "/Applications/Firefox.app", "--args", "-P", "Home", "https://a.example"));
  EXPECT_THAT(Launch(opera, "https://a.example", profile, false).args,
              ElementsAre("-na", "/Applications/Opera.app", "--args", "https://a.example"));
  EXPECT_THAT(Launch(firefox, "https://a.example", nullptr, false).args,
              ElementsAre("-na", "/Applications/Firefox.app", "--args", "https://a.example"));
}

// BrowserType::Safari uses open -u <url> -a <app> without --args, and a new instance only puts -n
// in front. Even a new instance stays with open, so the bundle is never read.
TEST_F(MacBrowserServiceTest, SafariTakesTheUrlBeforeTheApplication) {
  // No Info.plist: Safari never looks for its bundle executable.
  auto safari = std::make_shared<Browser>("Safari", BrowserType::Safari, Path("Safari.app"));
  auto profile = std::make_shared<Profile>("Default", "Default", safari->Id());

  const Started run = Launch(safari, "https://a.example", profile, false);
  EXPECT_EQ(run.file, "open");
  EXPECT_THAT(run.args, ElementsAre("-u", "https://a.example", "-a", safari->Command));

  const Started fresh = Launch(safari, "https://a.example", profile, true);
  EXPECT_EQ(fresh.file, "open");
  EXPECT_THAT(fresh.args, ElementsAre("-n", "-u", "https://a.example", "-a", safari->Command));
}

// For a new instance of a .app whose Info.plist names an executable, the executable is started
// directly with the profile arguments and then the URL, still detached.
TEST_F(MacBrowserServiceTest, ANewInstanceOfABundleRunsItsExecutableDirectly) {
  const std::string bundle = AddBundle("Applications/Firefox Nightly.app", "firefox");
  auto nightly = std::make_shared<Browser>("Firefox Nightly", BrowserType::FirefoxNightly, bundle);
  auto profile = std::make_shared<Profile>("dev-edition", "Developer", nightly->Id());

  const Started run = Launch(nightly, "example.org/page", profile, true);

  EXPECT_EQ(run.file, bundle + "/Contents/MacOS/firefox");
  // The executable gets the URL as it is: no scheme is put in front.
  EXPECT_THAT(run.args, ElementsAre("-P", "Developer", "example.org/page"));
  EXPECT_EQ(run.options, RunOptions::Detached());
}

// A command that does not end in .app has no bundle executable, so even a new instance goes
// through open -na.
TEST_F(MacBrowserServiceTest, ACommandThatIsNoBundleStaysWithOpen) {
  auto custom = std::make_shared<Browser>("Tool", BrowserType::Custom, "/usr/local/bin/tool");
  const Started run = Launch(custom, "https://a.example", nullptr, true);
  EXPECT_EQ(run.file, "open");
  EXPECT_THAT(run.args, ElementsAre("-na", "/usr/local/bin/tool", "--args", "https://a.example"));
}

// The plist has keys but no CFBundleExecutable, so GetBundleExecutable gives none and the launch
// falls back to open -na.
TEST_F(MacBrowserServiceTest, ABundleWithoutExecutableKeyStaysWithOpen) {
  const std::string bundle = Path("Applications/Vivaldi.app");
  folder_.Write("Applications/Vivaldi.app/Contents/Info.plist",
                "<plist version=\"1.0\">\n<dict>\n\t<key>CFBundleName</key>\n"
                "\t<string>Vivaldi</string>\n</dict>\n</plist>\n");
  auto vivaldi = std::make_shared<Browser>("Vivaldi", BrowserType::Vivaldi, bundle);
  const Started run = Launch(vivaldi, "https://a.example", nullptr, true);
  EXPECT_EQ(run.file, "open");
  EXPECT_THAT(run.args, ElementsAre("-na", bundle, "--args", "https://a.example"));
}

TEST_F(MacBrowserServiceTest, AUrlWithoutSchemeGetsOneForOpen) {
  auto chrome = std::make_shared<Browser>("Google Chrome", BrowserType::Chrome, "/A/Chrome.app");
  auto safari = std::make_shared<Browser>("Safari", BrowserType::Safari, "/A/Safari.app");
  EXPECT_EQ(Launch(chrome, "example.org/path", nullptr, false).args.back(),
            "https://example.org/path");
  EXPECT_THAT(Launch(safari, "example.org/path", nullptr, false).args,
              ElementsAre("-u", "https://example.org/path", "-a", "/A/Safari.app"));
  // Only the beginning is looked at, letter case included.
  EXPECT_EQ(Launch(chrome, "http://a.example", nullptr, false).args.back(), "http://a.example");
  EXPECT_EQ(Launch(chrome, "HTTP://a.example", nullptr, false).args.back(),
            "https://HTTP://a.example");
}

TEST_F(MacBrowserServiceTest, AUrlNeverReachesAProgramAsAnOption) {
  const std::string bundle = AddBundle("Applications/Google Chrome.app", "Google Chrome");
  auto chrome = std::make_shared<Browser>("Google Chrome", BrowserType::Chrome, bundle);
  auto safari = std::make_shared<Browser>("Safari", BrowserType::Safari, "/A/Safari.app");
  auto profile = std::make_shared<Profile>("Default", "Default", chrome->Id());
  const std::string hostile = "--utility-cmd-prefix=/bin/evil";

  const std::vector<Started> runs = {
      Launch(chrome, hostile, profile, false),
      Launch(chrome, hostile, profile, true),
      Launch(safari, hostile, nullptr, false),
      Launch(safari, hostile, nullptr, true),
  };
  EXPECT_EQ(runs[0].file, "open");
  // The new Chrome instance ran the bundle executable from the written Info.plist, which proves
  // the direct path was taken.
  EXPECT_EQ(runs[1].file, bundle + "/Contents/MacOS/Google Chrome");
  for (const Started& run : runs) {
    EXPECT_THAT(run.args, Not(::testing::Contains(hostile))) << run.file;
    EXPECT_THAT(run.args, ::testing::Contains("https://" + hostile)) << run.file;
  }
}

// A runner that reports failure makes LaunchBrowser return false. A new instance of a .app without
// Info.plist throws before any start, so only the first, failed attempt is recorded.
TEST_F(MacBrowserServiceTest, AFailedStartIsFalseAndAMissingInfoPlistFailsTheTask) {
  auto chrome = std::make_shared<Browser>("Google Chrome", BrowserType::Chrome, "/A/Chrome.app");
  runner_.succeed = false;
  EXPECT_FALSE(Service().LaunchBrowser(chrome, "https://a.example", nullptr, false));

  runner_.succeed = true;
  auto missing = std::make_shared<Browser>("Chromium", BrowserType::Chromium, Path("Gone.app"));
  EXPECT_ANY_THROW(Service().LaunchBrowser(missing, "https://a.example", nullptr, true));
  EXPECT_EQ(runner_.runs().size(), 1u);
}

// Writes the given text as Test.app's Info.plist and asks for the executable of a Custom browser
// there. Results are the bundle path plus "/Contents/MacOS/" plus the value.
class BundleExecutableTest : public MacBrowserServiceTest {
 protected:
  std::optional<std::string> Executable(std::string_view info_plist) {
    folder_.Write("Test.app/Contents/Info.plist", info_plist);
    return MacApp::GetBundleExecutable(Browser("Test", BrowserType::Custom, Path("Test.app")));
  }
};

TEST_F(BundleExecutableTest, ReadsTheLineAfterTheKey) {
  EXPECT_EQ(Executable(InfoPlist("Google Chrome")),
            Path("Test.app") + "/Contents/MacOS/Google Chrome");
}

TEST_F(BundleExecutableTest, SkipsBlankLinesBetweenKeyAndValue) {
  // Blank lines and space-only lines between key and value are passed over until
  // "<string>x</string>" is reached.
  EXPECT_EQ(Executable("<dict>\n\t<key>CFBundleExecutable</key>\n\n   \n\t<string>x</string>\n"),
            Path("Test.app") + "/Contents/MacOS/x");
}

TEST_F(BundleExecutableTest, HandlesWindowsLineEnds) {
  // The \r at each line end is dropped, so the value is "firefox", not "firefox\r".
  EXPECT_EQ(Executable("<dict>\r\n\t<key>CFBundleExecutable</key>\r\n\t<string>firefox</string>\r\n"
                       "</dict>\r\n"),
            Path("Test.app") + "/Contents/MacOS/firefox");
}

// Tabs are removed even inside the value: "\t\t<string> My\tApp </string>" gives " MyApp ".
TEST_F(BundleExecutableTest, RemovesOnlyTheStringTagsAndTabs) {
  // Spaces are kept: the value line is not trimmed otherwise.
  EXPECT_EQ(Executable("\t<key>CFBundleExecutable</key>\n\t\t<string> My\tApp </string>\n"),
            Path("Test.app") + "/Contents/MacOS/ MyApp ");
}

// Three ways to get none: no executable key at all, a key followed only by blank lines up to the
// end, and empty text.
TEST_F(BundleExecutableTest, NoKeyOrKeyOnTheLastLineGivesNone) {
  EXPECT_EQ(Executable("<dict>\n\t<key>CFBundleName</key>\n\t<string>x</string>\n</dict>\n"),
            std::nullopt);
  EXPECT_EQ(Executable("<dict>\n\t<string>x</string>\n\t<key>CFBundleExecutable</key>\n\n  \n"),
            std::nullopt);
  EXPECT_EQ(Executable(""), std::nullopt);
}

// The search stops at the first key, so a later duplicate is never read.
TEST_F(BundleExecutableTest, TheFirstKeyLineCounts) {
  EXPECT_EQ(Executable("\t<key>CFBundleExecutable</key>\n\t<string>first</string>\n"
                       "\t<key>CFBundleExecutable</key>\n\t<string>second</string>\n"),
            Path("Test.app") + "/Contents/MacOS/first");
}

// "Tool" has an Info.plist but no .app ending. "Tool.APP" gives none without throwing even though
// nothing exists there, so the case-sensitive ending is checked before any file read. Only a real
// .app path with no Info.plist throws.
TEST_F(BundleExecutableTest, OnlyBundlesHaveAnExecutable) {
  folder_.Write("Tool/Contents/Info.plist", InfoPlist("tool"));
  EXPECT_EQ(MacApp::GetBundleExecutable(Browser("Tool", BrowserType::Custom, Path("Tool"))),
            std::nullopt);
  EXPECT_EQ(MacApp::GetBundleExecutable(Browser("Tool", BrowserType::Custom, Path("Tool.APP"))),
            std::nullopt);
  EXPECT_ANY_THROW(
      MacApp::GetBundleExecutable(Browser("Gone", BrowserType::Custom, Path("Gone.app"))));
}

TEST(MacAppTest, EnsureSchemeLeavesOnlyHttpBeginningsAlone) {
  EXPECT_EQ(MacApp::EnsureScheme("https://a.example"), "https://a.example");
  EXPECT_EQ(MacApp::EnsureScheme("http://a.example"), "http://a.example");
  EXPECT_EQ(MacApp::EnsureScheme("a.example/p"), "https://a.example/p");
  EXPECT_EQ(MacApp::EnsureScheme("-x"), "https://-x");
  EXPECT_EQ(MacApp::EnsureScheme(""), "https://");
}

// Local State JSON whose info_cache maps profile folder names to display names, with the person's
// name inserted as is. The unrelated "other" key must be ignored.
std::string LocalState(const std::string& person) {
  return R"({"profile":{"info_cache":{"Default":{"name":")" + person +
         R"("},"Profile 1":{"name":"Work"}}},"other":1})";
}

// Each type gets its own data folder under Application Support and its own person name, so a type
// reading another type's folder would show the wrong name.
TEST_F(MacBrowserServiceTest, ChromiumFamilyProfilesComeFromTheirApplicationSupportFolders) {
  const std::pair<BrowserType, std::string> folders[] = {
      {BrowserType::Brave, "BraveSoftware/Brave-Browser"},
      {BrowserType::Chrome, "Google/Chrome"},
      {BrowserType::Chromium, "Chromium"},
      {BrowserType::Edge, "Microsoft Edge"},
      {BrowserType::Opera, "com.operasoftware.Opera"},
      {BrowserType::Vivaldi, "Vivaldi"},
  };
  for (const auto& [type, data_folder] : folders) {
    folder_.Write("home/Library/Application Support/" + data_folder + "/Local State",
                  LocalState(ToString(type) + " person"));
  }
  BrowserService service = Service();
  for (const auto& [type, data_folder] : folders) {
    EXPECT_THAT(
        Names(service.GetProfiles(type)),
        ElementsAre(NamePair{"Default", ToString(type) + " person"}, NamePair{"Profile 1", "Work"}))
        << data_folder;
  }
}

// No Local State file gives an empty list rather than an error.
TEST_F(MacBrowserServiceTest, AMissingLocalStateGivesNoProfiles) {
  EXPECT_THAT(Service().GetProfiles(BrowserType::Chrome), IsEmpty());
}

// Both Firefox types read the same profiles.ini. Only the Profile sections give profiles, in file
// order (Profile1 before Profile0), while the install and General sections are skipped.
TEST_F(MacBrowserServiceTest, BothFirefoxTypesReadTheOneProfileList) {
  folder_.Write(
      "home/Library/Application Support/Firefox/profiles.ini",
      "[Install4F96D1932A9F858E]\nDefault=Profiles/abc.default-release\nLocked=1\n\n"
      "[Profile1]\nName=work\nIsRelative=1\nPath=Profiles/xyz.work\n\n"
      "[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/abc.default-release\n"
      "Default=1\n\n[General]\nStartWithLastProfile=1\nVersion=2\n");
  BrowserService service = Service();
  for (BrowserType type : {BrowserType::Firefox, BrowserType::FirefoxNightly}) {
    const std::vector<ProfilePtr> profiles = service.GetProfiles(type);
    EXPECT_THAT(Names(profiles), ElementsAre(NamePair{"work", "work"},
                                             NamePair{"default-release", "default-release"}));
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0]->Id, "-work");
  }
}

// A missing file gives no profiles, but a section line without key=value makes reading throw
// FormatError.
TEST_F(MacBrowserServiceTest, AMissingFirefoxProfileListGivesNoProfilesAndABadOneFails) {
  EXPECT_THAT(Service().GetProfiles(BrowserType::Firefox), IsEmpty());
  folder_.Write("home/Library/Application Support/Firefox/profiles.ini", "[Profile0]\nbroken\n");
  EXPECT_THROW(Service().GetProfiles(BrowserType::Firefox), FormatError);
}

// Safari, DuckDuckGo, Custom, Unknown and a value cast from a plain integer all give empty lists,
// even when a Local State file lies where a Chromium-family browser would keep one.
TEST_F(MacBrowserServiceTest, OtherTypesHaveNoProfiles) {
  // Even with data lying where a Chromium browser would keep it.
  folder_.Write("home/Library/Application Support/Safari/Local State", LocalState("x"));
  folder_.Write("home/Library/Application Support/DuckDuckGo/Local State", LocalState("x"));
  BrowserService service = Service();
  for (BrowserType type : {BrowserType::Safari, BrowserType::DuckDuckGo, BrowserType::Custom,
                           BrowserType::Unknown, static_cast<BrowserType>(42)}) {
    EXPECT_THAT(service.GetProfiles(type), IsEmpty()) << ToString(type);
  }
}

// Each default-browser call goes to the inner service exactly once and returns its result. A null
// runner is enough because nothing is launched.
TEST(MacBrowserServiceDefaultTest, DefaultBrowserRequestsGoToTheInnerService) {
  auto inner = std::make_shared<CountingDefaultBrowser>();
  BrowserService service(inner, MacFolders{}, nullptr);
  EXPECT_TRUE(service.SetAsDefault().get());
  service.ToggleDefault().get();
  EXPECT_FALSE(service.IsDefaultAsync().get());
  EXPECT_EQ(inner->set_calls, 1);
  EXPECT_EQ(inner->toggle_calls, 1);
  EXPECT_EQ(inner->is_default_calls, 1);
}

// ForCurrentUser takes home from HOME and appends Library/Application Support for AppSupport,
// while applications keeps the fixed default with "~" unexpanded.
TEST(MacFoldersTest, TheUserFoldersFollowHome) {
  ScopedEnv home("HOME", "/Users/someone");
  const MacFolders folders = MacFolders::ForCurrentUser();
  EXPECT_EQ(folders.home, "/Users/someone");
  EXPECT_EQ(folders.applications, "/Applications ~/Applications");
  EXPECT_EQ(folders.AppSupport(), "/Users/someone/Library/Application Support");
}

}  // namespace
}  // namespace quenmarta
