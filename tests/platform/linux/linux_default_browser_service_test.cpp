/*
 * Exercises LinuxDefaultBrowserService on temporary XDG trees in several ways. It writes and
 * validates the desktop entry and registers it through xdg-settings, with xdg-mime as the
 * fallback. It hands the links to another browser and back, and answers "is it the default" from
 * the mimeapps.list files before asking xdg-mime. It caches xdg-mime's answer and remembers the
 * browser that was the default before. XdgTest runs the real tools in a private home; other tests
 * inject a ProcessRunner that records, fails or forwards runs, or use StubXdgDesktop's recorded
 * calls. Most checks compare exact log lines and the exact order and arguments of tool runs.
 */
#include "platform/linux/linux_default_browser_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "infrastructure/services/browser_service_test_support.h"
#include "infrastructure/xdg/previous_default_browser.h"
#include "linux_test_support.h"
#include "stub_xdg_desktop.h"

namespace quenmarta {
namespace {

using linux_testing::CapturedLog;
using linux_testing::StubXdgDesktop;
using quenmarta::testing::ScopedEnv;
using quenmarta::testing::Started;
using quenmarta::testing::TempFolder;

// Reads the whole file. A file that does not exist reads as an empty string, which the xdg-mime
// record check relies on when the tool never ran.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A temporary home with its own XDG folders, in which the real xdg-settings
// and xdg-mime run as on a desktop that they do not recognise (their
// generic mode, which works without a session).
class XdgTest : public ::testing::Test {
 protected:
  // The two temporary folders are declared before the ScopedEnv members, so their paths already
  // exist when these initializers read them. The desktop-identifying variables and BROWSER are
  // passed nullptr so the tools see no known desktop.
  XdgTest()
      : home_("HOME", home_folder_.path().c_str()),
        data_home_("XDG_DATA_HOME", home_folder_.PathOf("data").c_str()),
        config_home_("XDG_CONFIG_HOME", home_folder_.PathOf("config").c_str()),
        cache_home_("XDG_CACHE_HOME", home_folder_.PathOf("cache").c_str()),
        state_home_("XDG_STATE_HOME", home_folder_.PathOf("state").c_str()),
        data_dirs_("XDG_DATA_DIRS", system_folder_.path().c_str()),
        config_dirs_("XDG_CONFIG_DIRS", system_folder_.PathOf("xdg").c_str()),
        current_desktop_("XDG_CURRENT_DESKTOP", nullptr),
        session_desktop_("XDG_SESSION_DESKTOP", nullptr),
        desktop_session_("DESKTOP_SESSION", nullptr),
        kde_("KDE_FULL_SESSION", nullptr),
        gnome_("GNOME_DESKTOP_SESSION_ID", nullptr),
        browser_("BROWSER", nullptr) {
    // Only the config folder is created up front. The data and applications folders are left for
    // the code under test to create, which the unwritable-folder test depends on.
    std::filesystem::create_directories(home_folder_.PathOf("config"));
  }

  // The user's applications folder comes before the system one, so a user entry with the same id,
  // such as a hidden one, wins over the system entry.
  LinuxFolders Folders() const {
    LinuxFolders folders;
    folders.home = home_folder_.path().string();
    folders.applications = {home_folder_.PathOf("data/applications"),
                            system_folder_.PathOf("applications")};
    folders.config = home_folder_.PathOf("config");
    folders.config_dirs = {system_folder_.PathOf("xdg")};
    return folders;
  }

  // Writes a minimal application entry into the system applications folder and returns its path.
  // Exec names /usr/bin/true so the tools find an existing program, and the file name doubles as
  // the display name.
  std::string AddSystemEntry(const std::string& name, const std::string& mime_types) {
    return system_folder_.Write("applications/" + name,
                                "[Desktop Entry]\nType=Application\nName=" + name +
                                    "\nExec=/usr/bin/true %u\nMimeType=" + mime_types + "\n");
  }

  // A stand-in for the installed program: xdg-settings checks that the
  // entry's program exists.
  std::string Executable(const std::string& relative = "opt/Quenmarta/quenmarta") const {
    // owner_all makes the script executable, since xdg-settings rejects an entry whose program
    // cannot be found.
    const std::string path = home_folder_.Write(relative, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  // IsDefault answered from the files alone: xdg-mime must not be asked.
  bool IsDefaultFromTheFiles() {
    // Every run is recorded and fails, so any tool call makes runs non-empty and breaks the
    // expectation even if IsDefault's result happened to match.
    std::vector<Started> runs;
    ProcessRunner runner = [&runs](const std::string& file, const std::vector<std::string>& args,
                                   RunOptions options) {
      runs.push_back({file, args, options});
      return ProcResult{false, {}, {"not to be asked"}};
    };
    LinuxDefaultBrowserService service(log_.logger(), Folders(), Executable(), runner);
    const bool is_default = service.IsDefault();
    EXPECT_TRUE(runs.empty()) << runs.size() << " runs";
    return is_default;
  }

  // Runs the real xdg-mime and returns the first output line, or "" when it printed nothing.
  static std::string Handler(const std::string& type) {
    const ProcResult result = Proc::Run("xdg-mime", {"query", "default", type});
    return result.Output.empty() ? "" : result.Output.front();
  }

  TempFolder home_folder_;
  TempFolder system_folder_;
  ScopedEnv home_, data_home_, config_home_, cache_home_, state_home_, data_dirs_, config_dirs_,
      current_desktop_, session_desktop_, desktop_session_, kde_, gnome_, browser_;
  CapturedLog log_{"LinuxDefaultBrowserService"};
};

// The runner reads the entry file at every tool call. If the entry were written after the tools
// ran, the first read would find no file and come back empty.
TEST_F(XdgTest, WritesTheEntryBeforeRegisteringIt) {
  const std::string executable = Executable();
  std::vector<std::string> entries_seen;
  ProcessRunner runner = [&](const std::string&, const std::vector<std::string>&, RunOptions) {
    entries_seen.push_back(ReadFile(home_folder_.PathOf("data/applications/quenmarta.desktop")));
    return ProcResult{true, {}, {}};
  };
  LinuxDefaultBrowserService service(log_.logger(), Folders(), executable, runner);
  EXPECT_TRUE(service.SetAsDefaultNow());
  // Asking for the default before us, then registering.
  ASSERT_EQ(entries_seen.size(), 2u);
  // Equal reads show the entry is not rewritten between the get and the set runs. The set
  // succeeds, so no third xdg-mime run follows.
  EXPECT_EQ(entries_seen[0], entries_seen[1]);
  EXPECT_EQ(entries_seen[0],
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Quenmarta\n"
            "Icon=quenmarta\n"
            "Exec=" +
                executable +
                " %u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;"
                "x-scheme-handler/about;x-scheme-handler/unknown;\n"
                "Categories=Network;WebBrowser;\n"
                "NoDisplay=false\n");
  // EntryText is the exact text on disk, and EntryPath is the user's applications folder under
  // XDG_DATA_HOME.
  EXPECT_EQ(entries_seen[0], service.EntryText());
  EXPECT_EQ(service.EntryPath(), home_folder_.PathOf("data/applications/quenmarta.desktop"));
  // No temporary file is left behind.
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(home_folder_.PathOf("data/applications")),
                    std::filesystem::directory_iterator()),
      1);
}

// The real xdg-settings does the registration. With no earlier default, IsDefault starts false.
TEST_F(XdgTest, BecomesTheDefaultThroughXdgSettings) {
  LinuxDefaultBrowserService service(log_.logger(), Folders(), Executable());
  EXPECT_FALSE(service.IsDefault());
  EXPECT_TRUE(service.SetAsDefaultNow());
  // xdg-settings did it; xdg-mime was not needed.
  EXPECT_TRUE(log_.LinesAt("warning").empty()) << ::testing::PrintToString(log_.Lines());
  EXPECT_TRUE(service.IsDefault());
  EXPECT_TRUE(service.IsDefaultAsync().get());
  EXPECT_EQ(Handler("x-scheme-handler/http"), "quenmarta.desktop");
  EXPECT_EQ(Handler("x-scheme-handler/https"), "quenmarta.desktop");
  EXPECT_EQ(Handler("text/html"), "quenmarta.desktop");
  // The entry already lists what xdg-settings wants, so it left it alone
  // (rewriting it costs a four-second pause).
  EXPECT_EQ(ReadFile(service.EntryPath()), service.EntryText());
}

// The second path holds a space, double quotes, $, a backquote, %, and a backslash, each of which
// the Exec line must escape. The real desktop-file-validate must accept the entry without printing
// a warning.
TEST_F(XdgTest, TheEntryPassesTheDesktopFileValidator) {
  for (const std::string relative :
       {"opt/Quenmarta/quenmarta", "opt/My \"Apps\"/$x/`y`/100%/back\\slash/quenmarta"}) {
    const std::string executable = Executable(relative);
    LinuxDefaultBrowserService service(log_.logger(), Folders(), executable);
    ASSERT_TRUE(service.SetAsDefaultNow()) << executable;
    const ProcResult result = Proc::Run("desktop-file-validate", {service.EntryPath()});
    EXPECT_TRUE(result.Success) << executable << ": " << result.ToString();
    EXPECT_TRUE(result.Errors.empty() && result.Output.empty()) << result.ToString();
  }
}

TEST_F(XdgTest, SetAsDefaultRunsOnThePool) {
  LinuxDefaultBrowserService service(log_.logger(), Folders(), Executable());
  // SetAsDefault hands the work to the pool; get() waits for it and returns SetAsDefaultNow's
  // result.
  EXPECT_TRUE(service.SetAsDefault().get());
  EXPECT_TRUE(service.IsDefault());
}

// mail.desktop handles only mailto, so it is never the browser that takes the links;
// firefox-esr.desktop is chosen instead.
TEST_F(XdgTest, ToggleHandsTheLinksToAnotherBrowserAndBack) {
  AddSystemEntry("mail.desktop", "x-scheme-handler/mailto;");
  AddSystemEntry("firefox-esr.desktop", "text/html;x-scheme-handler/http;x-scheme-handler/https;");
  LinuxDefaultBrowserService service(log_.logger(), Folders(), Executable());
  ASSERT_TRUE(service.SetAsDefaultNow());
  EXPECT_EQ(service.OtherBrowserEntry(), "firefox-esr.desktop");
  // What the real tools wrote answers the question without them.
  EXPECT_TRUE(IsDefaultFromTheFiles());

  // Toggle hands every claimed type to the other browser. ToggleDefault then takes them back, so
  // the default ends as it began.
  EXPECT_TRUE(service.Toggle());
  EXPECT_FALSE(service.IsDefault());
  EXPECT_FALSE(IsDefaultFromTheFiles());
  for (const std::string& type : LinuxDefaultBrowserService::ClaimedTypes()) {
    EXPECT_EQ(Handler(type), "firefox-esr.desktop") << type;
  }

  service.ToggleDefault().get();
  EXPECT_TRUE(service.IsDefault());
  EXPECT_TRUE(IsDefaultFromTheFiles());
}

// A failing xdg-settings set makes the service fall back to xdg-mime, both when registering and
// when toggling. The toggle's warning names the exit code because the tool printed nothing.
TEST_F(XdgTest, WhenXdgSettingsFailsToggleStillHandsBackEveryClaimedTypeAndSaysWhy) {
  AddSystemEntry("firefox-esr.desktop", "text/html;x-scheme-handler/http;x-scheme-handler/https;");
  // xdg-settings failing as it does for an entry whose program it cannot
  // find: exit code 2 and not a word.
  ProcessRunner runner = [](const std::string& file, const std::vector<std::string>& args,
                            RunOptions options) {
    // Only "set" fails; "get" and every xdg-mime call reach the real tools.
    if (file == "xdg-settings" && args.front() == "set") return ProcResult{false, {}, {}, 2};
    return Proc::Run(file, args, options);
  };
  LinuxDefaultBrowserService service(log_.logger(), Folders(), Executable(), runner);
  ASSERT_TRUE(service.SetAsDefaultNow());
  // Every claimed type ours, as a working xdg-settings leaves them.
  std::vector<std::string> claim = {"default", "quenmarta.desktop"};
  for (const std::string& type : LinuxDefaultBrowserService::ClaimedTypes()) claim.push_back(type);
  ASSERT_TRUE(Proc::Run("xdg-mime", claim).Success);
  for (const std::string& type : LinuxDefaultBrowserService::ClaimedTypes()) {
    ASSERT_EQ(Handler(type), "quenmarta.desktop") << type;
  }

  // Drops the warning logged by the registration's own fallback, so only the toggle's warning is
  // counted.
  log_.Clear();
  EXPECT_TRUE(service.Toggle());
  for (const std::string& type : LinuxDefaultBrowserService::ClaimedTypes()) {
    EXPECT_EQ(Handler(type), "firefox-esr.desktop") << type;
  }
  const auto warnings = log_.LinesAt("warning");
  ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
  EXPECT_EQ(warnings[0],
            "[warning] xdg-settings could not make firefox-esr.desktop the default browser (exit "
            "code 2, no message); trying xdg-mime");
}

// The reason in the log comes from the tool's error lines joined by spaces when there are any,
// with standard output ignored. Otherwise it comes from the output lines. With neither, it is
// "exit code N, no message", and exit code -1 reads "it could not be started". Example: errors
// {"first error", "second error"} give "first error second error".
TEST_F(XdgTest, FailuresNameWhatTheToolSaidOrHowItEnded) {
  struct Case {
    ProcResult result;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {ProcResult{false, {"on standard output"}, {"first error", "second error"}, 1},
       "first error second error"},
      {ProcResult{false, {"only output", "two lines"}, {}, 4}, "only output two lines"},
      {ProcResult{false, {}, {}, 3}, "exit code 3, no message"},
      {ProcResult{false, {}, {}, -1}, "it could not be started"},
  };
  for (const Case& c : cases) {
    // A new log for each case, so the counts of one case do not include the last.
    CapturedLog log("LinuxDefaultBrowserService");
    ProcessRunner failing = [&c](const std::string&, const std::vector<std::string>&, RunOptions) {
      return c.result;
    };
    LinuxDefaultBrowserService service(log.logger(), Folders(), Executable(), failing);
    // Every run fails, including the first "get", which logs neither a warning nor an error: only
    // xdg-settings' set warns, and xdg-mime's failure is the one error.
    EXPECT_FALSE(service.SetAsDefaultNow());
    const auto errors = log.LinesAt("error");
    ASSERT_EQ(errors.size(), 1u) << c.reason;
    EXPECT_EQ(errors[0], "[error] xdg-mime could not make quenmarta.desktop the default browser (" +
                             c.reason + ")");
    const auto warnings = log.LinesAt("warning");
    ASSERT_EQ(warnings.size(), 1u) << c.reason;
    EXPECT_NE(warnings[0].find("(" + c.reason + "); trying xdg-mime"), std::string::npos)
        << warnings[0];
  }
}

// Only a mailto handler besides our entry, so Toggle returns false and leaves the links where they
// are.
TEST_F(XdgTest, ToggleWithoutAnotherBrowserWarnsAndStaysTheDefault) {
  AddSystemEntry("mail.desktop", "x-scheme-handler/mailto;");
  LinuxDefaultBrowserService service(log_.logger(), Folders(), Executable());
  ASSERT_TRUE(service.SetAsDefaultNow());
  EXPECT_FALSE(service.Toggle());
  EXPECT_TRUE(service.IsDefault());
  const auto warnings = log_.LinesAt("warning");
  ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
  EXPECT_EQ(warnings[0],
            "[warning] No other browser's desktop entry handles https links; Quenmarta stays "
            "the default browser");
}

// The switch in the window shows why a toggle failed: the toggle's future
// fails with the reason.
TEST_F(XdgTest, AFailedToggleFailsItsFutureWithTheReason) {
  struct Case {
    std::string name;
    bool other_browser;
    bool tools_fail;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"no browser to take the links", false, false,
       "No other browser's desktop entry handles https links; Quenmarta stays the default "
       "browser"},
      {"the tools refuse to hand them back", true, true,
       "xdg-mime could not make firefox-esr.desktop the default browser (not allowed)"},
  };
  // In this order: the second case adds the browser the first lacks.
  AddSystemEntry("mail.desktop", "x-scheme-handler/mailto;");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.other_browser) {
      AddSystemEntry("firefox-esr.desktop",
                     "text/html;x-scheme-handler/http;x-scheme-handler/https;");
    }
    // Registration uses the real tools. Only after it is refuse set, and from then on every run
    // except query and get fails with "not allowed", so xdg-settings and xdg-mime both refuse and
    // the reason names xdg-mime, the last one tried.
    bool refuse = false;
    ProcessRunner runner = [&refuse](const std::string& file, const std::vector<std::string>& args,
                                     RunOptions options) {
      if (refuse && args.front() != "query" && args.front() != "get") {
        return ProcResult{false, {}, {"not allowed"}, 1};
      }
      return Proc::Run(file, args, options);
    };
    LinuxDefaultBrowserService service(log_.logger(), Folders(), Executable(), runner);
    ASSERT_TRUE(service.SetAsDefaultNow());
    refuse = c.tools_fail;
    try {
      // A failed toggle does not return normally; its future carries the reason as an exception.
      service.ToggleDefault().get();
      ADD_FAILURE() << "the toggle reported success";
    } catch (const std::exception& error) {
      EXPECT_EQ(std::string(error.what()), c.reason);
    }
    // Either way the links stay with our entry.
    EXPECT_TRUE(service.IsDefault());
  }
}

// The order is fixed: ask for the previous default, try xdg-settings set, then fall back to
// xdg-mime for http, https and text/html only.
TEST_F(XdgTest, FallsBackToXdgMimeWhenXdgSettingsFails) {
  std::vector<Started> runs;
  ProcessRunner runner = [&runs](const std::string& file, const std::vector<std::string>& args,
                                 RunOptions options) {
    runs.push_back({file, args, options});
    if (file == "xdg-settings") return ProcResult{false, {}, {"xdg-settings: unknown desktop"}};
    return Proc::Run(file, args, options);
  };
  LinuxDefaultBrowserService service(log_.logger(), Folders(), Executable(), runner);
  EXPECT_TRUE(service.SetAsDefaultNow());
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].file, "xdg-settings");
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"get", "default-web-browser"}));
  EXPECT_EQ(runs[1].file, "xdg-settings");
  EXPECT_EQ(runs[1].args,
            (std::vector<std::string>{"set", "default-web-browser", "quenmarta.desktop"}));
  EXPECT_EQ(runs[2].file, "xdg-mime");
  EXPECT_EQ(runs[2].args,
            (std::vector<std::string>{"default", "quenmarta.desktop", "x-scheme-handler/http",
                                      "x-scheme-handler/https", "text/html"}));
  // xdg-mime's output is read so that its messages can become the reason in a log line.
  EXPECT_TRUE(runs[2].options.read_output);
  EXPECT_TRUE(service.IsDefault());
  EXPECT_EQ(Handler("text/html"), "quenmarta.desktop");
  EXPECT_EQ(log_.LinesAt("warning").size(), 1u);
}

// Every run fails, and the program path need not exist, because the entry only names it.
// SetAsDefaultNow logs a single error, and IsDefault is false because xdg-mime's query fails too.
TEST_F(XdgTest, BothToolsFailingIsFalse) {
  ProcessRunner failing = [](const std::string&, const std::vector<std::string>&, RunOptions) {
    return ProcResult{false, {}, {"not installed"}};
  };
  LinuxDefaultBrowserService service(log_.logger(), Folders(), "/opt/Quenmarta/quenmarta", failing);
  EXPECT_FALSE(service.SetAsDefaultNow());
  EXPECT_FALSE(service.IsDefault());
  EXPECT_EQ(log_.LinesAt("error").size(), 1u);
}

TEST_F(XdgTest, AnUnwritableApplicationsFolderIsFalseWithoutRunningTheTools) {
  // A regular file named "data" stops the applications folder from being created beneath it. The
  // service then fails before running any tool and logs one error.
  home_folder_.Write("data", "a file where the data folder should be");
  std::vector<Started> runs;
  ProcessRunner runner = [&runs](const std::string& file, const std::vector<std::string>& args,
                                 RunOptions options) {
    runs.push_back({file, args, options});
    return ProcResult{true, {}, {}};
  };
  LinuxDefaultBrowserService service(log_.logger(), Folders(), Executable(), runner);
  EXPECT_FALSE(service.SetAsDefaultNow());
  EXPECT_TRUE(runs.empty());
  const auto errors = log_.LinesAt("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Cannot write the desktop entry"), std::string::npos) << errors[0];
}

TEST_F(XdgTest, TheEntryStartsTheRunningExecutableByDefault) {
  // Without an executable argument, the entry's Exec names the running program, here the test
  // binary, read from /proc/self/exe.
  LinuxDefaultBrowserService service(log_.logger(), Folders());
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_NE(service.EntryText().find("Exec=" + self + " %u\n"), std::string::npos)
      << service.EntryText();
}

// The tool that tools/make-default-browser runs after installing.
TEST_F(XdgTest, TheInstallToolWritesTheProgramsOwnEntryAndRegistersIt) {
  // The program sits under .local/bin of the temporary home, and the user's list names
  // firefox-esr.desktop as the https handler.
  const std::string program = Executable(".local/bin/quenmarta");
  AddSystemEntry("firefox-esr.desktop", "x-scheme-handler/https;");
  home_folder_.Write("config/mimeapps.list",
                     "[Default Applications]\nx-scheme-handler/https=firefox-esr.desktop\n");
  // The tool gets the absolute program path. Its standard error must hold exactly two lines, with
  // no fallback warning, which shows xdg-settings accepted the entry as written.
  const ProcResult run = Proc::Run(QUENMARTA_DEFAULT_BROWSER_TOOL, {program});
  ASSERT_TRUE(run.Success) << run.ToString();
  // The browser that had the links is kept in the program's data folder.
  EXPECT_EQ(ReadPreviousDefaultBrowser(home_folder_.PathOf("data/Quenmarta")),
            "firefox-esr.desktop");
  // One writer: the very text the program writes, with the path unquoted.
  const LinuxDefaultBrowserService same(log_.logger(), Folders(), program);
  // The file the tool wrote equals the text the service would write for the same program.
  EXPECT_EQ(ReadFile(same.EntryPath()), same.EntryText());
  EXPECT_NE(same.EntryText().find("\nExec=" + program + " %u\n"), std::string::npos);
  for (const std::string& type : LinuxDefaultBrowserService::ClaimedTypes()) {
    EXPECT_EQ(Handler(type), "quenmarta.desktop") << type;
  }
  // xdg-settings took the entry as it is: no warning about falling back.
  EXPECT_EQ(run.Errors, (std::vector<std::string>{
                            "quenmarta-default-browser: The default browser before Quenmarta was "
                            "firefox-esr.desktop",
                            "quenmarta-default-browser: wrote " + same.EntryPath()}));
}

TEST_F(XdgTest, TheInstallToolPassesOnWhatTheToolsSay) {
  // xdg tools that fail with a message of their own.
  const std::string tools = home_folder_.PathOf("failing-tools");
  // Scripts named xdg-settings and xdg-mime print their own message to standard error and exit 4;
  // PATH puts them before the system tools.
  for (const std::string name : {"xdg-settings", "xdg-mime"}) {
    const std::string path = home_folder_.Write(
        "failing-tools/" + name, "#!/bin/sh\necho \"" + name + ": cannot do that\" >&2\nexit 4\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  const ScopedEnv path("PATH", (tools + ":/usr/bin:/bin").c_str());
  const ProcResult run = Proc::Run(QUENMARTA_DEFAULT_BROWSER_TOOL, {Executable()});
  // A failed registration makes the tool exit 1, and each tool's message is passed on in its
  // reason.
  EXPECT_FALSE(run.Success);
  EXPECT_EQ(run.ExitCode, 1);
  const std::string said = ::testing::PrintToString(run.Errors);
  EXPECT_NE(said.find("(xdg-settings: cannot do that); trying xdg-mime"), std::string::npos)
      << said;
  EXPECT_NE(said.find("(xdg-mime: cannot do that)"), std::string::npos) << said;

  // A relative program path is refused with exit code 2 and a message, before any tool runs.
  const ProcResult usage = Proc::Run(QUENMARTA_DEFAULT_BROWSER_TOOL, {"relative/quenmarta"});
  EXPECT_EQ(usage.ExitCode, 2);
  EXPECT_FALSE(usage.Errors.empty());
}

// Our own id, a user entry marked Hidden that masks the system chromium.desktop, and a Type=Link
// entry are all passed over. Vivaldi, added after construction, is found, so the entries are read
// again on each call.
TEST_F(XdgTest, OurOwnAndHiddenEntriesAreNeverTheOtherBrowser) {
  AddSystemEntry("quenmarta.desktop", "x-scheme-handler/https;");
  home_folder_.Write("data/applications/chromium.desktop", "[Desktop Entry]\nHidden=true\n");
  AddSystemEntry("chromium.desktop", "x-scheme-handler/https;");
  system_folder_.Write("applications/link.desktop",
                       "[Desktop Entry]\nType=Link\nURL=https://a.example/\n"
                       "MimeType=x-scheme-handler/https;\n");
  LinuxDefaultBrowserService service(log_.logger(), Folders(), Executable());
  EXPECT_EQ(service.OtherBrowserEntry(), std::nullopt);
  AddSystemEntry("vivaldi-stable.desktop", "x-scheme-handler/https;");
  EXPECT_EQ(service.OtherBrowserEntry(), "vivaldi-stable.desktop");
}

// The default handler read from the mimeapps.list files of a temporary XDG
// tree, with a recording xdg-mime on PATH that names our entry: it runs only
// when the files settle nothing.
TEST(MimeAppsListsTest, TheFirstInstalledDefaultOfTheFirstListingFileDecides) {
  // A minimal installed application entry, enough for an id to count as installed.
  const std::string entry = "[Desktop Entry]\nType=Application\nName=A\nExec=true %u\n";
  // Builds a list whose Default Applications group names the given ids for https.
  const auto Defaults = [](const std::string& ids) {
    return "[Default Applications]\nx-scheme-handler/https=" + ids + "\n";
  };
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> desktops;
    bool is_default;
    bool asks_xdg_mime;
  };
  // config/ is $XDG_CONFIG_HOME, xdg/ $XDG_CONFIG_DIRS, data/ $XDG_DATA_HOME,
  // share/ $XDG_DATA_DIRS.
  const std::vector<std::pair<std::string, std::string>> installed = {
      {"data/applications/quenmarta.desktop", entry},
      {"share/applications/firefox.desktop", entry},
      {"share/applications/kde/konqueror.desktop", entry}};
  // Appends the installed entries to a case's files. The konqueror entry sits in a kde sub-folder,
  // so its id is kde-konqueror.desktop.
  const auto With = [&](std::vector<std::pair<std::string, std::string>> files) {
    files.insert(files.end(), installed.begin(), installed.end());
    return files;
  };
  // The first file with a usable default decides, and within it the first installed id. Files are
  // read user config, then config dirs, then the user's data, then system data. In each folder the
  // desktops' own lists come first, in the desktops' order, before the plain mimeapps.list.
  // xdg-mime runs only when the lists settle nothing, and it answers quenmarta.desktop here. A
  // hidden, unreadable, over-large or folder-shaped input, or an id holding a path, hands the
  // question to xdg-mime instead of passing it to the next file.
  const std::vector<Case> cases = {
      {"ours first",
       With({{"config/mimeapps.list", Defaults("quenmarta.desktop;firefox.desktop;")}}),
       {},
       true,
       false},
      {"another first",
       With({{"config/mimeapps.list", Defaults("firefox.desktop;quenmarta.desktop;")}}),
       {},
       false,
       false},
      {"another in a sub-folder",
       With({{"config/mimeapps.list", Defaults("kde-konqueror.desktop;quenmarta.desktop")}}),
       {},
       false,
       false},
      {"a missing one skipped for ours",
       With({{"config/mimeapps.list", Defaults("gone.desktop;quenmarta.desktop;")}}),
       {},
       true,
       false},
      {"a missing one skipped for another",
       With({{"config/mimeapps.list", Defaults("gone.desktop;firefox.desktop;")}}),
       {},
       false,
       false},
      {"none installed: the next file decides",
       With({{"config/mimeapps.list", Defaults("gone.desktop;")},
             {"xdg/mimeapps.list", Defaults("quenmarta.desktop;")}}),
       {},
       true,
       false},
      {"the desktop's own file first",
       With({{"config/mimeapps.list", Defaults("firefox.desktop;")},
             {"config/gnome-mimeapps.list", Defaults("quenmarta.desktop;")}}),
       {"ubuntu", "gnome"},
       true,
       false},
      {"desktops in their order",
       With({{"config/gnome-mimeapps.list", Defaults("quenmarta.desktop;")},
             {"config/ubuntu-mimeapps.list", Defaults("firefox.desktop;")}}),
       {"ubuntu", "gnome"},
       false,
       false},
      {"another desktop's file is not read",
       With({{"config/kde-mimeapps.list", Defaults("quenmarta.desktop;")},
             {"config/mimeapps.list", Defaults("firefox.desktop;")}}),
       {"gnome"},
       false,
       false},
      {"the user's configuration before the system's",
       With({{"config/mimeapps.list", Defaults("firefox.desktop;")},
             {"xdg/mimeapps.list", Defaults("quenmarta.desktop;")}}),
       {},
       false,
       false},
      {"a configuration folder before the data folders",
       With({{"xdg/mimeapps.list", Defaults("quenmarta.desktop;")},
             {"data/applications/mimeapps.list", Defaults("firefox.desktop;")}}),
       {},
       true,
       false},
      {"the user's data before the system's",
       With({{"data/applications/mimeapps.list", Defaults("firefox.desktop;")},
             {"share/applications/gnome-mimeapps.list", Defaults("quenmarta.desktop;")}}),
       {"gnome"},
       false,
       false},
      {"a file without the type passes the question on",
       With({{"config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/http=firefox.desktop;\n"
              "[Added Associations]\nx-scheme-handler/https=firefox.desktop;\n"},
             {"share/applications/mimeapps.list",
              "[Added Associations]\nx-scheme-handler/https=firefox.desktop;\n"
              "[Default Applications]\n  x-scheme-handler/https = quenmarta.desktop\n"}}),
       {},
       true,
       false},
      {"no file", With({}), {}, true, true},
      {"no default in any file",
       With({{"config/mimeapps.list",
              "[Added Associations]\nx-scheme-handler/https=firefox.desktop;\n"},
             {"share/applications/mimeapps.list", Defaults("gone.desktop;")}}),
       {},
       true,
       true},
      {"a hidden entry is a removed one; none left, xdg-mime decides",
       With({{"data/applications/firefox.desktop", "[Desktop Entry]\nHidden=true\n"},
             {"config/mimeapps.list", Defaults("firefox.desktop;")}}),
       {},
       true,
       true},
      {"an unreadable entry is left to xdg-mime",
       With({{"data/applications/firefox.desktop", "no group\n"},
             {"config/mimeapps.list", Defaults("firefox.desktop;")}}),
       {},
       true,
       true},
      {"a list too large to read is left to xdg-mime",
       With({{"config/mimeapps.list", Defaults("firefox.desktop;") + std::string(1u << 20, '#')}}),
       {},
       true,
       true},
      {"a list that is a folder is left to xdg-mime",
       With({{"config/mimeapps.list/x", ""}, {"xdg/mimeapps.list", Defaults("firefox.desktop;")}}),
       {},
       true,
       true},
      {"an id that is a path is left to xdg-mime",
       With({{"config/mimeapps.list", Defaults("../applications/firefox.desktop;")}}),
       {},
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    for (const auto& [path, text] : c.files) root.Write(path, text);
    const std::string record = root.PathOf("xdg-mime-runs");
    // A script named xdg-mime that appends its arguments to the record file and answers
    // quenmarta.desktop. PATH puts it before the system one.
    const std::string stub = root.Write(
        "bin/xdg-mime", "#!/bin/sh\necho \"$*\" >> '" + record + "'\necho quenmarta.desktop\n");
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    const ScopedEnv path("PATH", (root.PathOf("bin") + ":/usr/bin:/bin").c_str());
    LinuxFolders folders;
    folders.config = root.PathOf("config");
    folders.config_dirs = {root.PathOf("xdg")};
    folders.applications = {root.PathOf("data/applications"), root.PathOf("share/applications")};
    // Only these desktops' own lists are read; any other desktop's list is ignored.
    folders.desktops = c.desktops;
    CapturedLog log("LinuxDefaultBrowserService");
    LinuxDefaultBrowserService service(log.logger(), folders, "/opt/Quenmarta/quenmarta");

    EXPECT_EQ(service.IsDefault(), c.is_default);
    // When xdg-mime is asked, it is asked exactly once, for the https handler.
    EXPECT_EQ(ReadFile(record), c.asks_xdg_mime ? "query default x-scheme-handler/https\n" : "");
  }
}

// The window asks every few seconds; xdg-mime, a shell script that takes
// about a second of CPU, runs again only once a file it reads has changed.
TEST(XdgMimeAnswerTest, IsAskedAgainOnlyWhenWhatItReadsHasChanged) {
  TempFolder root;
  const std::string calls = root.PathOf("xdg-mime-calls");
  const std::string answer = root.Write("answer", "firefox.desktop\n");
  // The script adds one line per call, prints the answer file, and exits 4 when the "fail" file
  // exists, so the test can change its answer and its success without touching what the service
  // reads.
  const std::string stub =
      root.Write("bin/xdg-mime", "#!/bin/sh\necho x >> '" + calls + "'\ncat '" + answer +
                                     "'\n[ -e '" + root.PathOf("fail") + "' ] && exit 4\nexit 0\n");
  std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
  const ScopedEnv path("PATH", (root.PathOf("bin") + ":/usr/bin:/bin").c_str());
  const std::string entry = "[Desktop Entry]\nType=Application\nName=A\nExec=true %u\n";
  root.Write("share/applications/firefox.desktop", entry);
  root.Write("share/applications/kde/konqueror.desktop", entry);
  LinuxFolders folders;
  folders.config = root.PathOf("config");
  folders.config_dirs = {root.PathOf("xdg")};
  folders.applications = {root.PathOf("data/applications"), root.PathOf("share/applications")};
  // gnome makes gnome-mimeapps.list files part of what the service reads.
  folders.desktops = {"gnome"};
  CapturedLog log("LinuxDefaultBrowserService");
  LinuxDefaultBrowserService service(log.logger(), folders, "/opt/Quenmarta/quenmarta");
  const auto Calls = [&] {
    const std::string text = ReadFile(calls);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  };

  // No list exists, so xdg-mime decides: it answers firefox.desktop, so the result is false after
  // one call.
  EXPECT_FALSE(service.IsDefault());
  EXPECT_EQ(Calls(), 1);
  // Nothing it reads changed (what the stub answers is not among that).
  root.Write("answer", "quenmarta.desktop\n");
  EXPECT_FALSE(service.IsDefault());
  EXPECT_FALSE(service.IsDefault());
  EXPECT_EQ(Calls(), 1);

  // Each change of an input asks again; none of them settles the question
  // from the lists, so xdg-mime's fresh answer counts.
  struct Change {
    std::string name;
    std::function<void()> make;
  };
  // Each change touches a different input: lists in the config, config-dirs and data folders,
  // mimeinfo.cache, defaults.list, and entries including those in sub-folders. None names a
  // default for https, so the lists still settle nothing.
  const std::vector<Change> changes = {
      {"a user list without a default appears",
       [&] { root.Write("config/mimeapps.list", "[Added Associations]\n"); }},
      {"the user list grows",
       [&] { root.Write("config/mimeapps.list", "[Added Associations]\nx/y=a.desktop;\n"); }},
      {"a desktop's own system list appears",
       [&] { root.Write("xdg/gnome-mimeapps.list", "[Added Associations]\n"); }},
      {"a list in a data folder appears",
       [&] { root.Write("share/applications/mimeapps.list", "[Added Associations]\n"); }},
      {"the mime cache is rebuilt",
       [&] {
         root.Write("share/applications/mimeinfo.cache",
                    "[MIME Cache]\nx-scheme-handler/https=firefox.desktop;\n");
       }},
      {"defaults.list appears", [&] { root.Write("data/applications/defaults.list", "x\n"); }},
      {"an entry is installed", [&] { root.Write("data/applications/b.desktop", entry); }},
      {"an entry in a sub-folder is removed",
       [&] { std::filesystem::remove(root.PathOf("share/applications/kde/konqueror.desktop")); }},
      {"a list is removed",
       [&] { std::filesystem::remove(root.PathOf("xdg/gnome-mimeapps.list")); }},
  };
  int expected_calls = 1;
  bool is_default = false;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    // The answer flips at every change, so a stale cached answer would fail the check, not just go
    // unnoticed.
    is_default = !is_default;
    root.Write("answer", is_default ? "quenmarta.desktop\n" : "firefox.desktop\n");
    change.make();
    EXPECT_EQ(service.IsDefault(), is_default);
    // Exactly one new run per change, then none for the repeat question.
    EXPECT_EQ(Calls(), ++expected_calls);
    EXPECT_EQ(service.IsDefault(), is_default);
    EXPECT_EQ(Calls(), expected_calls) << "asked again with nothing changed";
  }

  // A failed run is not kept.
  root.Write("fail", "");
  root.Write("config/mimeapps.list", "");
  EXPECT_FALSE(service.IsDefault());
  EXPECT_FALSE(service.IsDefault());
  EXPECT_EQ(Calls(), expected_calls + 2);
}

// The entry kept as the previous default comes from the lists when they name an installed entry,
// and otherwise from xdg-settings get. Our own entry, or an answer that is no desktop id, keeps
// what was remembered. The last call is always the set for quenmarta.desktop.
TEST(RememberingTheDefaultTest, RegisteringKeepsTheDefaultBeforeUsButNeverOurOwnEntry) {
  struct Case {
    std::string name;
    std::optional<std::string> listed;        // in the user's mimeapps.list
    std::optional<std::string> xdg_settings;  // what `xdg-settings get` answers
    std::optional<std::string> remembered_before;
    std::optional<std::string> remembered_after;
    bool asks_xdg_settings;
  };
  const std::vector<Case> cases = {
      {"named by the lists", "firefox-esr.desktop", "chromium.desktop", std::nullopt,
       "firefox-esr.desktop", false},
      {"the lists name none: xdg-settings", std::nullopt, "chromium.desktop", std::nullopt,
       "chromium.desktop", true},
      {"a listed entry that is not installed: xdg-settings", "gone.desktop", "chromium.desktop",
       std::nullopt, "chromium.desktop", true},
      {"a new default replaces the kept one", "chromium.desktop", std::nullopt,
       "firefox-esr.desktop", "chromium.desktop", false},
      {"ours in the lists keeps the kept one", "quenmarta.desktop", std::nullopt,
       "firefox-esr.desktop", "firefox-esr.desktop", false},
      {"ours from xdg-settings keeps the kept one", std::nullopt, "quenmarta.desktop",
       "chromium.desktop", "chromium.desktop", true},
      {"xdg-settings silent", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
      {"xdg-settings names no desktop file", std::nullopt, "firefox", std::nullopt, std::nullopt,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubXdgDesktop desktop;
    desktop.AddBrowser("firefox-esr.desktop", "x-scheme-handler/https;");
    desktop.AddBrowser("chromium.desktop", "x-scheme-handler/https;");
    if (c.listed) desktop.SetListedDefault(*c.listed);
    if (c.xdg_settings) desktop.SetXdgSettingsAnswer(*c.xdg_settings);
    if (c.remembered_before) {
      ASSERT_TRUE(RememberPreviousDefaultBrowser(desktop.DataFolder(), *c.remembered_before));
    }
    CapturedLog log("LinuxDefaultBrowserService");
    // desktop.Service(log) builds the service on this desktop's folders and recording runner.
    LinuxDefaultBrowserService service = desktop.Service(log);

    EXPECT_TRUE(service.SetAsDefaultNow());
    EXPECT_EQ(ReadPreviousDefaultBrowser(desktop.DataFolder()), c.remembered_after);
    const std::vector<std::string> calls = desktop.Calls();
    const bool asked = std::find(calls.begin(), calls.end(),
                                 "xdg-settings get default-web-browser") != calls.end();
    EXPECT_EQ(asked, c.asks_xdg_settings) << ::testing::PrintToString(calls);
    // Remembering happens before the registration, never after it.
    EXPECT_EQ(calls.back(), "xdg-settings set default-web-browser quenmarta.desktop");
    EXPECT_TRUE(service.IsDefault());
  }
}

// The toggle gives every claimed type to the remembered entry when it is installed, not hidden and
// not ours. Otherwise it gives them to the first installed browser by id. web.desktop handles only
// text/html, yet is still accepted when remembered.
TEST(GivingTheLinksBackTest, ThePreviousDefaultGetsEveryClaimedTypeWhileItIsInstalled) {
  struct Case {
    std::string name;
    std::optional<std::string> remembered;
    std::string given_to;
  };
  // chromium.desktop is the first installed browser by id.
  const std::vector<Case> cases = {
      {"the previous default", "firefox-esr.desktop", "firefox-esr.desktop"},
      {"an installed entry that was the default without claiming https", "web.desktop",
       "web.desktop"},
      {"nothing remembered: the first installed browser", std::nullopt, "chromium.desktop"},
      {"removed since: the first installed browser", "gone.desktop", "chromium.desktop"},
      {"hidden by the user: the first installed browser", "hidden.desktop", "chromium.desktop"},
      {"our own entry is never the previous one", "quenmarta.desktop", "chromium.desktop"},
  };
  std::string claimed;
  // Each type is preceded by a space, matching how the recorded xdg-mime call joins its arguments.
  for (const std::string& type : LinuxDefaultBrowserService::ClaimedTypes()) claimed += " " + type;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubXdgDesktop desktop;
    desktop.AddBrowser("firefox-esr.desktop", "text/html;x-scheme-handler/https;");
    desktop.AddBrowser("chromium.desktop", "x-scheme-handler/https;");
    desktop.AddBrowser("web.desktop", "text/html;");
    desktop.AddBrowser("hidden.desktop", "x-scheme-handler/https;");
    desktop.root().Write("data/applications/hidden.desktop", "[Desktop Entry]\nHidden=true\n");
    if (c.remembered) {
      ASSERT_TRUE(RememberPreviousDefaultBrowser(desktop.DataFolder(), *c.remembered));
    }
    CapturedLog log("LinuxDefaultBrowserService");
    LinuxDefaultBrowserService service = desktop.Service(log);
    ASSERT_TRUE(service.SetAsDefaultNow());
    ASSERT_TRUE(service.IsDefault());
    // Clears the registration's calls, so only the toggle's two runs are compared.
    desktop.ForgetCalls();

    EXPECT_TRUE(service.Toggle());
    EXPECT_EQ(desktop.Calls(),
              (std::vector<std::string>{"xdg-settings set default-web-browser " + c.given_to,
                                        "xdg-mime default " + c.given_to + claimed}));
    EXPECT_FALSE(service.IsDefault());
    // What was remembered is kept for the next time.
    EXPECT_EQ(ReadPreviousDefaultBrowser(desktop.DataFolder()), c.remembered);
  }
}

// The whole round: the browser that had the links before gets them back,
// although another browser comes first.
TEST(GivingTheLinksBackTest, SwitchingOffAndOnAgainKeepsTheBrowserThatHadTheLinksFirst) {
  // chromium.desktop is added first but firefox-esr.desktop is the listed default. Each round
  // takes the links, then gives them back to firefox-esr, not chromium. The second round shows the
  // remembered entry survives a round in which our own entry was the default.
  StubXdgDesktop desktop;
  desktop.AddBrowser("chromium.desktop", "x-scheme-handler/https;");
  desktop.AddBrowser("firefox-esr.desktop", "x-scheme-handler/https;");
  desktop.SetListedDefault("firefox-esr.desktop");
  CapturedLog log("LinuxDefaultBrowserService");
  LinuxDefaultBrowserService service = desktop.Service(log);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    service.ToggleDefault().get();
    EXPECT_TRUE(service.IsDefault());
    EXPECT_EQ(service.CurrentDefaultEntry(), "quenmarta.desktop");
    service.ToggleDefault().get();
    EXPECT_FALSE(service.IsDefault());
    EXPECT_EQ(service.CurrentDefaultEntry(), "firefox-esr.desktop");
  }
  EXPECT_EQ(ReadPreviousDefaultBrowser(desktop.DataFolder()), "firefox-esr.desktop");
}

}  // namespace
}  // namespace quenmarta
