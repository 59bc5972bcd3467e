/*
 * Tests LinuxBrowserService on Linux folder layouts built in temporary folders. The service finds
 * browsers among programs in the executable folders and among desktop entries that take web links,
 * orders them with the system's default first, reads each browser type's profiles, and launches a
 * browser with profile arguments and the URL last. LinuxFolders holds the folders it searches, and
 * LinuxFolders::ForCurrentUser derives them from environment variables. Most launch tests hand in
 * a RecordingRunner, so no process starts. StubBrowserTest and FlatpakMachineTest run real scripts
 * that write their arguments to a record file, which Recorded polls for. DebianMachine lays out a
 * fuller machine, with installed browsers, default-browser lists and a remembered previous
 * default.
 */
#include "infrastructure/services/linux/linux_browser_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "domain/errors.h"
#include "domain/hash.h"
#include "infrastructure/ini/ini_file.h"
#include "infrastructure/services/browser_service_test_support.h"
#include "infrastructure/services/debian_machine.h"
#include "infrastructure/temp_folder.h"

namespace quenmarta {
namespace {

namespace fs = std::filesystem;
using testing::CountingDefaultBrowser;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::Found;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::NamePair;
using testing::Names;
using testing::RecordingRunner;
using testing::ScopedEnv;
using testing::Started;
using testing::Summary;

class LinuxBrowserServiceTest : public ::testing::Test {
 protected:
  LinuxBrowserServiceTest() {
    // OpenSSL keeps the state of its one-time initialisation with the thread
    // that first hashes; on a worker thread that exits it is reported as a
    // leak. Initialise it here, on the main thread, which outlives the check.
    Hash::ComputeSha1("");
    // Every folder lies inside the temporary folder, so nothing from the real machine is read; bin
    // is searched before bin2, and system entries come before the user's.
    folders_.executables = {Path("bin"), Path("bin2")};
    folders_.applications = {Path("share/applications"), Path("home/.local/share/applications")};
    folders_.config = Path("home/.config");
    folders_.home = Path("home");
  }

  // Gives only the absolute path inside the temporary folder; nothing is created.
  std::string Path(std::string_view relative) const { return folder_.PathOf(relative); }

  // A shell script at `relative` with the given body, executable unless
  // told otherwise; its full path.
  std::string Script(std::string_view relative, const std::string& body = "exit 0\n",
                     bool executable = true) {
    // The "#!/bin/sh" line lets the script start as a real program; executable scripts get owner
    // rwx plus read and execute for group and others, the others only owner read and write.
    const std::string path = folder_.Write(relative, "#!/bin/sh\n" + body);
    fs::permissions(path, executable ? fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec
                                     : fs::perms::owner_read | fs::perms::owner_write);
    return path;
  }

  std::string DesktopEntry(std::string_view name, const std::string& content) {
    // Entries go only into the first applications folder; tests that need the user's folder write
    // there directly.
    return folder_.Write("share/applications/" + std::string(name), content);
  }

  LinuxBrowserService Service() {
    // The null first argument leaves no inner default-browser service, and the recording runner
    // keeps every launch in runner_ instead of starting a process.
    return LinuxBrowserService(nullptr, folders_, runner_.AsRunner());
  }
  // No runner is passed, so launches start real processes, which StubBrowserTest depends on.
  LinuxBrowserService RealService() { return LinuxBrowserService(nullptr, folders_); }

  Started Launch(const BrowserPtr& browser, const std::string& url, const ProfilePtr& profile,
                 bool new_instance = false) {
    // The count is taken first so that each call must add exactly one run, even after earlier
    // launches in the same test.
    const std::size_t before = runner_.runs().size();
    EXPECT_TRUE(Service().LaunchBrowser(browser, url, profile, new_instance));
    const std::vector<Started> runs = runner_.runs();
    EXPECT_EQ(runs.size(), before + 1);
    // An empty Started keeps the test running after a failed expectation instead of reading past
    // an empty vector.
    return runs.empty() ? Started{} : runs.back();
  }

  testing::TempFolder folder_;
  LinuxFolders folders_;
  RecordingRunner runner_;
};

// The lines that make a desktop entry a web browser's, before its Exec.
std::string BrowserEntry(const std::string& name) {
  // The http and https scheme handlers in MimeType are what make an entry count as a web browser
  // here; an entry with only mailto, as below, does not.
  return "[Desktop Entry]\nType=Application\nName=" + name +
         "\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n";
}

TEST_F(LinuxBrowserServiceTest, FindsBrowserProgramsAndWebBrowserDesktopEntries) {
  // Programs on the search path, by their exact names only.
  const std::string chrome = Script("bin/google-chrome-stable");
  const std::string edge = Script("bin2/microsoft-edge");
  Script("bin/chromedriver");                 // a helper, not a browser
  Script("bin/chrome-sandbox");               // the same
  Script("bin/firefox.real");                 // not a program name
  Script("bin/chromium", "exit 0\n", false);  // not executable
  fs::create_directories(Path("bin/opera"));  // a folder
  Script("bin/notes");                        // no browser name
  // Programs outside the search path, reached only by desktop entries.
  const std::string brave = Script("opt/Brave Browser/brave");
  const std::string vivaldi = Script("opt/vivaldi/vivaldi-stable");
  const std::string developer = Script("opt/firefox-dev/firefox-developer-edition");
  Script("opt/vivaldi/vivaldi-snapshot");
  Script("opt/opera/opera");
  Script("opt/ice/ice-browser");
  Script("firefox-tools/launcher");

  // A quoted absolute path with a space in it, its name from the entry.
  DesktopEntry("brave-browser.desktop",
               BrowserEntry("Brave Web Browser") + "Exec=\"" + brave + "\" %U\n");
  // A bare program name, resolved on the search path, where the same
  // program is found again: one browser, named by the entry.
  DesktopEntry("google-chrome.desktop",
               BrowserEntry("Google Chrome (stable)") + "Exec=google-chrome-stable %U\n");
  // A browser name followed by an edition.
  DesktopEntry("firefox-developer-edition.desktop",
               BrowserEntry("Firefox Developer Edition") + "Exec=" + developer + " %u\n");
  // A launcher that runs the browser through another program (neither
  // flatpak nor env) is no browser command, even when that program lies in a
  // folder with a browser name.
  folder_.Write("home/.local/share/applications/org.mozilla.firefox.desktop",
                BrowserEntry("Firefox") + "Exec=" + Path("firefox-tools/launcher") +
                    " run --branch=stable --arch=x86_64 --command=firefox org.mozilla.firefox "
                    "@@u %u @@\n");
  // Only the [Desktop Entry] group counts.
  DesktopEntry("vivaldi-stable.desktop",
               "[Desktop Action new-private-window]\nExec=" + Path("opt/vivaldi/vivaldi-snapshot") +
                   " --incognito\n\n" + BrowserEntry("Vivaldi") + "Exec=" + vivaldi +
                   " %U\n\n[Desktop Action new-window]\nExec=" + Path("opt/opera/opera") + "\n");
  DesktopEntry("opera.desktop", BrowserEntry("Opera") + "TryExec=" + Path("opt/opera/opera") +
                                    "\n[Desktop Action x]\nExec=" + Path("opt/opera/opera") + "\n");
  // Entries that do not open web links, or are no applications.
  DesktopEntry("opera-mail.desktop", "[Desktop Entry]\nType=Application\nName=Opera Mail\nExec=" +
                                         Path("opt/opera/opera") +
                                         " --mail\nMimeType=x-scheme-handler/mailto;\n");
  DesktopEntry("opera-link.desktop",
               "[Desktop Entry]\nType=Link\nName=Opera\nExec=" + Path("opt/opera/opera") +
                   "\nMimeType=x-scheme-handler/https;\n");
  // A web browser whose program maps to no browser type.
  DesktopEntry("ice.desktop", BrowserEntry("Ice") + "Exec=" + Path("opt/ice/ice-browser") + "\n");
  // Entries whose program cannot run.
  DesktopEntry("chromium.desktop", BrowserEntry("Chromium") + "Exec=chromium %U\n");
  DesktopEntry("firefox-dev.desktop", BrowserEntry("Firefox") + "Exec=\"/nonexistent/firefox\"\n");
  // Quenmarta's own entry is never a browser, whatever it starts.
  DesktopEntry("quenmarta.desktop", BrowserEntry("Quenmarta") + "Exec=" + edge + " %u\n");
  // Not desktop entries.
  folder_.Write("share/applications/opera.txt",
                BrowserEntry("Opera") + "Exec=" + Path("opt/opera/opera") + "\n");
  folder_.Write("share/applications/mimeinfo.cache", "[MIME Cache]\n");

  // Google Chrome is found both on the search path and by its entry but listed once, with the
  // entry's name; Microsoft Edge has no entry of its own, so its name comes from the service.
  const std::vector<Found> expected = {
      {"Google Chrome (stable)", BrowserType::Chrome, chrome},
      {"Microsoft Edge", BrowserType::Edge, edge},
      {"Brave Web Browser", BrowserType::Brave, brave},
      {"Firefox Developer Edition", BrowserType::Firefox, developer},
      {"Vivaldi", BrowserType::Vivaldi, vivaldi},
  };
  // The synchronous and asynchronous searches must agree, and finding browsers must not run any
  // program.
  EXPECT_THAT(Summary(Service().FindBrowsers()), ElementsAreArray(expected));
  EXPECT_THAT(Summary(Service().FindBrowsersAsync().get()), ElementsAreArray(expected));
  EXPECT_THAT(runner_.runs(), IsEmpty());
}

TEST_F(LinuxBrowserServiceTest, AProgramReachedThroughALinkOrAWrapperIsOneBrowser) {
  // Distributions link the search-path names to the real program or run it
  // from a small script, and their desktop entries name any of these.
  const std::string program = Script("opt/firefox/firefox-esr");
  // The search-path link, the wrapper in bin2 that execs firefox-esr, and the nightly script that
  // execs the wrapper all lead to one program, so one browser is found, at the link's path, named
  // by the service.
  fs::create_directories(Path("bin"));
  fs::create_symlink(program, Path("bin/firefox-esr"));
  Script("bin2/firefox", "exec firefox-esr \"$@\"\n");
  Script("bin/firefox-nightly", "exec '" + Path("bin2/firefox") + "' \"$@\"\n");
  EXPECT_THAT(Summary(Service().FindBrowsers()),
              ElementsAre(Found{"Firefox", BrowserType::Firefox, Path("bin/firefox-esr")}));

  // Once an entry names the real program, that entry's name and path replace the ones taken from
  // the search path.
  DesktopEntry("firefox-esr.desktop", BrowserEntry("Firefox ESR") + "Exec=" + program + " %u\n");
  EXPECT_THAT(Summary(Service().FindBrowsers()),
              ElementsAre(Found{"Firefox ESR", BrowserType::Firefox, program}));

  // A script that execs something else is a browser of its own.
  Script("bin/chromium", "exec /usr/lib/chromium/chromium \"$@\"\n");
  Script("bin/chromium-browser", "exec \"$CHROMIUM\" \"$@\"\n");
  EXPECT_THAT(Summary(Service().FindBrowsers()),
              ElementsAre(Found{"Chromium", BrowserType::Chromium, Path("bin/chromium")},
                          Found{"Chromium", BrowserType::Chromium, Path("bin/chromium-browser")},
                          Found{"Firefox ESR", BrowserType::Firefox, program}));
}

TEST_F(LinuxBrowserServiceTest, TheFirstExecutableFolderWinsForABareName) {
  Script("bin2/vivaldi");
  const std::string first = Script("bin/vivaldi");
  DesktopEntry("vivaldi.desktop", BrowserEntry("Vivaldi") + "Exec=vivaldi\n");
  // bin2 also holds a vivaldi, but with only bin searched the bare Exec name resolves there.
  folders_.executables = {Path("bin")};  // bin2 is not searched directly
  EXPECT_THAT(Summary(Service().FindBrowsers()),
              ElementsAre(Found{"Vivaldi", BrowserType::Vivaldi, first}));
}

TEST_F(LinuxBrowserServiceTest, MissingFoldersFindNothing) {
  // Missing folders and an empty entry must give an empty result, not an error.
  folders_.executables = {Path("nowhere"), ""};
  folders_.applications = {Path("nowhere/applications")};
  EXPECT_THAT(Service().FindBrowsersAsync().get(), IsEmpty());
}

// What the service finds on a machine laid out as Debian lays it out, in
// the order the first browser is taken from.
TEST(DebianMachineTest, EachInstalledBrowserIsFoundOnceAndTheDefaultComesFirst) {
  using testing::DebianMachine;
  struct Case {
    std::string what;
    std::function<void(const DebianMachine&, LinuxFolders&)> arrange;
    std::vector<std::string> names;  // in order
  };
  // Worked example: with no default the order is Chromium Web Browser, Firefox ESR, Opera; naming
  // firefox-esr.desktop as default moves Firefox ESR to the front and leaves the other two in
  // their order.
  const std::vector<Case> cases = {
      {"no default named: desktop entries, then programs, by name",
       [](const DebianMachine&, LinuxFolders&) {},
       {"Chromium Web Browser", "Firefox ESR", "Opera"}},
      {"the default for https links comes first",
       [](const DebianMachine& machine, LinuxFolders&) {
         machine.SetDefaultBrowser("firefox-esr.desktop");
       },
       {"Firefox ESR", "Chromium Web Browser", "Opera"}},
      {"the first installed entry of the list counts",
       [](const DebianMachine& machine, LinuxFolders&) {
         // gone.desktop is not installed and is passed over, so the next installed entry,
         // firefox-esr.desktop, is the default.
         machine.SetDefaultBrowser("gone.desktop;firefox-esr.desktop;chromium.desktop");
       },
       {"Firefox ESR", "Chromium Web Browser", "Opera"}},
      {"without a default for https, the one for http",
       [](const DebianMachine& machine, LinuxFolders&) {
         // The first argument sets the https default, left empty here, and the second the http
         // default, which is then used.
         machine.SetDefaultBrowser("", "firefox-esr.desktop");
       },
       {"Firefox ESR", "Chromium Web Browser", "Opera"}},
      {"a desktop's own list comes before mimeapps.list",
       [](const DebianMachine& machine, LinuxFolders& folders) {
         machine.SetDefaultBrowser("chromium.desktop");
         // The third argument names the list file; with "gnome" among the desktops,
         // gnome-mimeapps.list is read before mimeapps.list, so its Firefox ESR beats the Chromium
         // named in the general list.
         machine.SetDefaultBrowser("firefox-esr.desktop", "", "gnome-mimeapps.list");
         folders.desktops = {"gnome"};
       },
       {"Firefox ESR", "Chromium Web Browser", "Opera"}},
      {"the system's list counts when the user's names no default",
       [](const DebianMachine& machine, LinuxFolders&) {
         // The user's list names nothing, so the list in the system configuration folders decides.
         DebianMachine::Write(
             machine.ConfigDirs() / "mimeapps.list",
             "[Default Applications]\nx-scheme-handler/https=firefox-esr.desktop\n");
       },
       {"Firefox ESR", "Chromium Web Browser", "Opera"}},
      {"Quenmarta is the default: the one from before it comes first",
       [](const DebianMachine& machine, LinuxFolders&) {
         // The application's own entry is installed as the https default, so the remembered
         // previous default is used instead.
         machine.Write(machine.DataHome() / "applications/quenmarta.desktop",
                       BrowserEntry("Quenmarta") + "Exec=quenmarta %u\n");
         machine.SetDefaultBrowser("quenmarta.desktop");
         machine.RememberPreviousDefault("firefox-esr.desktop");
       },
       {"Firefox ESR", "Chromium Web Browser", "Opera"}},
      {"Quenmarta is the default and none was remembered",
       [](const DebianMachine& machine, LinuxFolders&) {
         machine.Write(machine.DataHome() / "applications/quenmarta.desktop",
                       BrowserEntry("Quenmarta") + "Exec=quenmarta %u\n");
         // Nothing was remembered, and the Firefox ESR after quenmarta.desktop in the list is not
         // moved forward, so the order stays as with no default.
         machine.SetDefaultBrowser("quenmarta.desktop;firefox-esr.desktop");
       },
       {"Chromium Web Browser", "Firefox ESR", "Opera"}},
      {"a default that is no browser changes nothing",
       [](const DebianMachine& machine, LinuxFolders&) {
         // Unlike gone.desktop above, this first entry stops the search: Firefox ESR after it does
         // not move forward.
         machine.SetDefaultBrowser("knowledge-x.desktop;firefox-esr.desktop");
       },
       {"Chromium Web Browser", "Firefox ESR", "Opera"}},
      {"the user's copy of an entry hides the system's",
       [](const DebianMachine& machine, LinuxFolders&) {
         // A file of the same name in the user's data folder replaces the system's entry, so its
         // name is listed and it keeps the first place as default.
         DebianMachine::Write(machine.DataHome() / "applications/chromium.desktop",
                              BrowserEntry("Chromium (mine)") + "Exec=chromium --incognito %U\n");
         machine.SetDefaultBrowser("chromium.desktop");
       },
       {"Chromium (mine)", "Firefox ESR", "Opera"}},
      {"the default's program is found under another entry",
       [](const DebianMachine& machine, LinuxFolders&) {
         // The default's entry and this one run the same program, which is listed once, under this
         // entry's name, and still comes first.
         DebianMachine::Write(machine.DataHome() / "applications/aaa-firefox.desktop",
                              BrowserEntry("Firefox (mine)") + "Exec=firefox-esr %u\n");
         machine.SetDefaultBrowser("firefox-esr.desktop");
       },
       {"Firefox (mine)", "Chromium Web Browser", "Opera"}},
      {"a hidden entry is no browser; its program stays one",
       [](const DebianMachine& machine, LinuxFolders&) {
         // Hidden=true removes the system's entry, but firefox-esr is still found on the search
         // path and listed under the service's own name.
         DebianMachine::Write(machine.DataHome() / "applications/firefox-esr.desktop",
                              "[Desktop Entry]\nHidden=true\n");
       },
       {"Chromium Web Browser", "Firefox", "Opera"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempFolder folder;
    // Each case gets a fresh folder and machine, so nothing written by one case reaches the next.
    const DebianMachine machine(folder.path());
    // Opera from its own package, on the search path without a desktop
    // entry.
    DebianMachine::Executable(machine.UsrLocalBin() / "opera", "#!/bin/sh\n");
    LinuxFolders folders = machine.Folders();
    c.arrange(machine, folders);
    // The null runner is enough, since these cases only search and launch nothing.
    LinuxBrowserService service(nullptr, folders, nullptr);

    std::vector<std::string> names;
    for (const BrowserPtr& browser : service.FindBrowsersInOrder()) {
      names.push_back(browser->CosmeticName);
    }
    EXPECT_THAT(names, ElementsAreArray(c.names));

    // The map holds the same browsers, and its first one is the first.
    const BrowserMap found = service.FindBrowsers();
    // The map holds the same number of browsers as the ordered list, and FirstBrowser must agree
    // with the list's first one.
    ASSERT_EQ(found.size(), c.names.size());
    EXPECT_EQ(service.FirstBrowser(found)->CosmeticName, c.names.front());
  }
}

TEST(DebianMachineTest, TheBrowsersAreTheRealProgramsWithTheirTypes) {
  testing::TempFolder folder;
  const testing::DebianMachine machine(folder.path());
  // The expected commands are the installed programs themselves, not the search-path links or
  // wrapper scripts that reach them.
  EXPECT_THAT(
      Summary(LinuxBrowserService(nullptr, machine.Folders(), nullptr).FindBrowsers()),
      ElementsAreArray(std::vector<Found>{
          {"Chromium Web Browser", BrowserType::Chromium, machine.ChromiumProgram().string()},
          {"Firefox ESR", BrowserType::Firefox, machine.FirefoxProgram().string()},
      }));
}

TEST(DebianMachineTest, OnlyAProgramThatIsNoLongerABrowserCountsAsOne) {
  namespace fs = std::filesystem;
  testing::TempFolder folder;
  const testing::DebianMachine machine(folder.path());
  LinuxBrowserService service(nullptr, machine.Folders(), nullptr);
  // The found browsers are taken before the off-path Brave program and the extra link exist, so
  // neither is part of them.
  const BrowserMap found = service.FindBrowsers();
  // Installed in a folder of its own that is not on the search path now.
  testing::DebianMachine::Executable(machine.Root() / "opt/brave/brave-browser", "#!/bin/sh\n");
  // A folder no longer on the search path whose browser is the same file.
  fs::create_directories(machine.Root() / "opt/bin");
  fs::create_symlink(machine.FirefoxProgram(), machine.Root() / "opt/bin/firefox-esr");
  struct Case {
    std::string name;
    BrowserType type;
    std::string command;
    bool no_longer;
  };
  // Going by the cases, a stored browser counts as no longer one when its command leads to a found
  // browser's program through a link or wrapper, or is a program now taken for no browser; a
  // program off the search path, a vanished program and a bare name are left alone.
  const std::vector<Case> cases = {
      {"an image tool once taken for Edge", BrowserType::Edge,
       (machine.UsrBin() / "pamedge").string(), true},
      {"Debian's wrapper script of the found Firefox ESR", BrowserType::Firefox,
       (machine.UsrBin() / "firefox").string(), true},
      {"the search path's link to the found Firefox ESR", BrowserType::Firefox,
       (machine.UsrBin() / "firefox-esr").string(), true},
      {"another link to it, off the search path", BrowserType::Firefox,
       (machine.Root() / "opt/bin/firefox-esr").string(), true},
      {"a browser whose folder is not on the search path", BrowserType::Brave,
       (machine.Root() / "opt/brave/brave-browser").string(), false},
      {"a browser whose program is gone", BrowserType::Vivaldi,
       (machine.Root() / "opt/gone/vivaldi").string(), false},
      {"a command that is no path", BrowserType::Firefox, "firefox", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(service.IsNoLongerABrowser(Browser("Stored", c.type, c.command), found), c.no_longer);
  }
}

std::string LinuxLocalState(const std::string& person) {
  // Builds a Local State file whose info_cache has two profiles, "Default" with the given display
  // name and "Profile 1" named Work; Names pairs each folder key with its display name.
  return R"({"profile":{"info_cache":{"Default":{"name":")" + person +
         R"("},"Profile 1":{"name":"Work"}}}})";
}

// A Debian machine with browsers installed as Flatpak applications: their
// desktop entries, exported where the system's Flatpak installation puts
// them, run "flatpak run … <app-id>"; flatpak is a stand-in that records
// how it was started.
class FlatpakMachineTest : public ::testing::Test {
 protected:
  // machine_ is declared after folder_ and so is built after it, which lets it use the folder's
  // path here.
  FlatpakMachineTest() : machine_(folder_.path()) {
    // Hashing once on the main thread for the reason given in LinuxBrowserServiceTest.
    Hash::ComputeSha1("");
    folders_ = machine_.Folders();
    // The exported entries' folder is added to the application folders, so the service finds the
    // Flatpak entries there.
    folders_.applications.push_back(Exports().string());
    // The flatpak script writes its arguments to a .part file and then renames it, so Recorded
    // never reads a half-written record.
    testing::DebianMachine::Executable(machine_.UsrBin() / "flatpak",
                                       "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + Record() +
                                           ".part'\nmv '" + Record() + ".part' '" + Record() +
                                           "'\n");
  }

  fs::path Exports() const {
    return machine_.Root() / "var/lib/flatpak/exports/share/applications";
  }
  std::string Record() const { return (machine_.Records() / "flatpak").string(); }

  // The entry Flatpak exports for `app`, as it writes them.
  void Export(const std::string& app, const std::string& name, const std::string& command,
              bool handles_links = true) const {
    // Writes the entry the way Flatpak exports it, with "@@u %u @@" around the URL placeholder;
    // without links it lists only text/html, so the entry is not taken as a browser.
    testing::DebianMachine::Write(
        Exports() / (app + ".desktop"),
        "[Desktop Entry]\nVersion=1.0\nName=" + name +
            "\nExec=flatpak run --branch=stable --arch=x86_64 --command=" + command +
            " --file-forwarding " + app + " @@u %u @@\nTerminal=false\nType=Application\n" +
            (handles_links ? "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n"
                           : "MimeType=text/html;\n") +
            "X-Flatpak=" + app + "\n");
  }

  std::string FlatpakCommand(const std::string& app, const std::string& command) const {
    // The Command the service is expected to store: the flatpak program's full path and the run
    // arguments up to the app id, without the placeholders.
    return (machine_.UsrBin() / "flatpak").string() +
           " run --branch=stable --arch=x86_64 --command=" + command + " --file-forwarding " + app;
  }

  // The recorded arguments, once the record file appears (within 5 s).
  std::optional<std::vector<std::string>> Recorded() const {
    // Polls every 5 ms for up to 5 seconds, then gives nullopt; the record is removed after
    // reading so that the next launch writes a fresh one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fs::exists(Record())) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream file(Record());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    fs::remove(Record());
    return lines;
  }

  testing::TempFolder folder_;
  testing::DebianMachine machine_;
  LinuxFolders folders_;
};

TEST_F(FlatpakMachineTest, FlatpakBrowsersAreFoundByTheirApplicationIds) {
  // Each tuple holds app id, entry name, command and expected type; io.example.Chromium is found
  // by its command's program name, not by its id.
  const std::vector<std::tuple<std::string, std::string, std::string, BrowserType>> apps = {
      {"org.mozilla.firefox", "Firefox", "firefox", BrowserType::Firefox},
      {"org.chromium.Chromium", "Chromium Flatpak", "/app/bin/chromium", BrowserType::Chromium},
      {"com.google.Chrome", "Google Chrome", "/app/bin/chrome", BrowserType::Chrome},
      {"com.brave.Browser", "Brave", "brave", BrowserType::Brave},
      {"com.microsoft.Edge", "Microsoft Edge", "edge", BrowserType::Edge},
      {"com.vivaldi.Vivaldi", "Vivaldi", "/app/bin/vivaldi", BrowserType::Vivaldi},
      // An application named nowhere whose program is a browser's.
      {"io.example.Chromium", "Chromium Remix", "/app/bin/chromium-browser", BrowserType::Chromium},
  };
  for (const auto& [app, name, command, type] : apps) Export(app, name, command);
  // Applications that are no browsers, or do not take web links.
  Export("io.gitlab.librewolf-community", "LibreWolf", "librewolf");
  Export("org.gnome.Epiphany", "Web", "epiphany");
  Export("com.opera.Opera", "Opera", "opera", false);
  // A line that runs no application.
  testing::DebianMachine::Write(Exports() / "org.example.Broken.desktop",
                                BrowserEntry("Broken") + "Exec=flatpak run --branch=stable\n");
  // A program started with another environment, through env: the program
  // counts, once with its own entry.
  fs::create_symlink("/usr/bin/env", machine_.Bin() / "env");
  testing::DebianMachine::Write(
      machine_.DataHome() / "applications/firefox-wayland.desktop",
      BrowserEntry("Firefox (Wayland)") + "Exec=env MOZ_ENABLE_WAYLAND=1 firefox-esr %u\n");
  // pamedge started through env is not taken as a browser, just as pamedge alone is not.
  testing::DebianMachine::Write(machine_.DataHome() / "applications/imagine.desktop",
                                BrowserEntry("Imagine") + "Exec=env GDK_BACKEND=x11 pamedge %u\n");

  // Firefox ESR is listed once, under the env entry with its variable kept in the command, and not
  // again on its own.
  std::vector<Found> expected = {
      {"Chromium Web Browser", BrowserType::Chromium, machine_.ChromiumProgram().string()},
      {"Firefox (Wayland)", BrowserType::Firefox,
       (machine_.Bin() / "env").string() + " MOZ_ENABLE_WAYLAND=1 firefox-esr"},
  };
  for (const auto& [app, name, command, type] : apps) {
    expected.push_back({name, type, FlatpakCommand(app, command)});
  }
  // Sorted by command to match the order in which the summary of the found map is compared.
  std::sort(expected.begin(), expected.end(),
            [](const Found& a, const Found& b) { return a.command < b.command; });
  LinuxBrowserService service(nullptr, folders_, nullptr);
  EXPECT_THAT(Summary(service.FindBrowsers()), ElementsAreArray(expected));

  // The system's default browser, named by its id, comes first.
  machine_.SetDefaultBrowser("org.chromium.Chromium.desktop");
  EXPECT_EQ(service.FindBrowsersInOrder().front()->CosmeticName, "Chromium Flatpak");
}

TEST_F(FlatpakMachineTest, AFlatpakBrowserIsLaunchedThroughItsOwnCommandLine) {
  Export("org.mozilla.firefox", "Firefox", "firefox");
  Export("org.chromium.Chromium", "Chromium", "/app/bin/chromium");
  LinuxBrowserService service(nullptr, folders_);
  const BrowserMap found = service.FindBrowsers();
  // Picks the found browser of the given type whose Command contains "flatpak"; when none is found
  // it records a failure and returns a Browser with a nonexistent command, so later lines never
  // use a null pointer.
  const auto browser = [&](BrowserType type) {
    for (const auto& [id, candidate] : found) {
      if (candidate->Type == type && candidate->Command.find("flatpak") != std::string::npos) {
        return candidate;
      }
    }
    ADD_FAILURE() << "no Flatpak browser of type " << ToString(type);
    return std::make_shared<Browser>("", type, "/nonexistent");
  };
  const BrowserPtr firefox = browser(BrowserType::Firefox);
  const BrowserPtr chromium = browser(BrowserType::Chromium);
  // The '&' and "$(...)" must reach the program unchanged, as a single argument.
  const std::string url = "https://a.example/?q=1&r=$(touch x)";

  ASSERT_TRUE(service.LaunchBrowser(
      firefox, url, std::make_shared<Profile>("work", "Work #2", firefox->Id()), false));
  EXPECT_THAT(Recorded(), ::testing::Optional(ElementsAre(
                              "run", "--branch=stable", "--arch=x86_64", "--command=firefox",
                              "--file-forwarding", "org.mozilla.firefox", "-P", "Work #2", url)));
  ASSERT_TRUE(service.LaunchBrowser(
      chromium, "--evil", std::make_shared<Profile>("Profile 1", "Work", chromium->Id()), false));
  EXPECT_THAT(Recorded(),
              ::testing::Optional(ElementsAre("run", "--branch=stable", "--arch=x86_64",
                                              "--command=/app/bin/chromium", "--file-forwarding",
                                              "org.chromium.Chromium",
                                              "--profile-directory=Profile 1", "https://--evil")));
  // Without a profile only the run arguments and the URL are passed.
  ASSERT_TRUE(service.LaunchBrowser(chromium, url, nullptr, false));
  EXPECT_THAT(Recorded(),
              ::testing::Optional(ElementsAre("run", "--branch=stable", "--arch=x86_64",
                                              "--command=/app/bin/chromium", "--file-forwarding",
                                              "org.chromium.Chromium", url)));
}

TEST_F(FlatpakMachineTest, AFlatpakBrowsersProfilesComeFromItsOwnDataFolder) {
  Export("org.mozilla.firefox", "Firefox", "firefox");
  Export("org.chromium.Chromium", "Chromium", "/app/bin/chromium");
  Export("com.google.Chrome", "Google Chrome", "/app/bin/chrome");
  // Each Flatpak application keeps its data under the home's .var/app/<id> folder.
  const fs::path apps = machine_.Home() / ".var/app";
  testing::DebianMachine::Write(apps / "org.mozilla.firefox/.mozilla/firefox/profiles.ini",
                                "[Profile0]\nName=flatpak-default\nPath=a.default\n");
  testing::DebianMachine::Write(apps / "org.chromium.Chromium/config/chromium/Local State",
                                LinuxLocalState("Flatpak person"));
  // Google Chrome's Flatpak keeps its profiles in its own configuration
  // folder too; it has none yet.
  // The native browsers' profiles, which are not the Flatpaks'.
  testing::DebianMachine::Write(machine_.Home() / ".mozilla/firefox/profiles.ini",
                                "[Profile0]\nName=native\nPath=n.default\n");
  testing::DebianMachine::Write(machine_.ConfigHome() / "chromium/Local State",
                                LinuxLocalState("Native person"));
  testing::DebianMachine::Write(machine_.ConfigHome() / "google-chrome/Local State",
                                LinuxLocalState("Native Chrome"));

  LinuxBrowserService service(nullptr, folders_, nullptr);
  std::map<std::string, std::vector<NamePair>> profiles;
  // The map is keyed by display name; each Flatpak browser's name is different from the native
  // one's, so no entry overwrites another.
  for (const auto& [id, browser] : service.FindBrowsers()) {
    profiles[browser->CosmeticName] = Names(service.GetProfilesOf(*browser));
  }
  EXPECT_THAT(profiles["Firefox"], ElementsAre(NamePair{"flatpak-default", "flatpak-default"}));
  EXPECT_THAT(profiles["Firefox ESR"], ElementsAre(NamePair{"native", "native"}));
  EXPECT_THAT(profiles["Chromium"],
              ElementsAre(NamePair{"Default", "Flatpak person"}, NamePair{"Profile 1", "Work"}));
  EXPECT_THAT(profiles["Chromium Web Browser"],
              ElementsAre(NamePair{"Default", "Native person"}, NamePair{"Profile 1", "Work"}));
  // The Flatpak Chrome has no Local State of its own and gets no profiles, even though the native
  // google-chrome folder has one.
  EXPECT_THAT(profiles["Google Chrome"], IsEmpty());
  // A Firefox Flatpak that keeps its profiles in its configuration folder.
  fs::remove_all(apps / "org.mozilla.firefox/.mozilla");
  testing::DebianMachine::Write(apps / "org.mozilla.firefox/config/mozilla/firefox/profiles.ini",
                                "[Profile0]\nName=xdg\nPath=x.default\n");
  for (const auto& [id, browser] : service.FindBrowsers()) {
    if (browser->CosmeticName != "Firefox") continue;
    EXPECT_THAT(Names(service.GetProfilesOf(*browser)), ElementsAre(NamePair{"xdg", "xdg"}));
  }
}

TEST_F(LinuxBrowserServiceTest, ChromiumFamilyProfilesComeFromTheConfigFolder) {
  // Each type's folder under the configuration home that holds its Local State.
  const std::pair<BrowserType, std::string> folders[] = {
      {BrowserType::Brave, "BraveSoftware/Brave-Browser"},
      {BrowserType::Chrome, "google-chrome"},
      {BrowserType::Chromium, "chromium"},
      {BrowserType::Edge, "microsoft-edge"},
      {BrowserType::Opera, "opera"},
      {BrowserType::Vivaldi, "vivaldi"},
  };
  for (const auto& [type, data_folder] : folders) {
    folder_.Write("home/.config/" + data_folder + "/Local State",
                  LinuxLocalState(ToString(type) + " person"));
  }
  LinuxBrowserService service = Service();
  for (const auto& [type, data_folder] : folders) {
    EXPECT_THAT(
        Names(service.GetProfiles(type)),
        ElementsAre(NamePair{"Default", ToString(type) + " person"}, NamePair{"Profile 1", "Work"}))
        << data_folder;
  }
  // Without a Local State there are no profiles.
  fs::remove(Path("home/.config/google-chrome/Local State"));
  EXPECT_THAT(service.GetProfiles(BrowserType::Chrome), IsEmpty());
}

TEST_F(LinuxBrowserServiceTest, FirefoxProfilesComeFromTheFolderFirefoxUses) {
  const std::string legacy = "home/.mozilla/firefox/profiles.ini";
  const std::string xdg = "home/.config/mozilla/firefox/profiles.ini";
  // The list uses CRLF line ends, and its values hold '#', ';' and a trailing backslash, all of
  // which must be kept whole, as FirefoxProfile reads them.
  const std::string list =
      "[Install4F96D1932A9F858E]\r\nDefault=abc.default-release\r\n\r\n"
      "[Profile1]\r\nName=Work #2; home\r\nIsRelative=1\r\nPath=xyz.work\r\n\r\n"
      "[Profile0]\r\nName=default-release\r\nPath=abc.default-release\r\n\r\n"
      "[Profile2]\r\nName=C:\\\r\nPath=xyz.drive\r\n\r\n"
      "[General]\r\nVersion=2\r\n";
  const std::vector<NamePair> profiles = {
      {"Work #2; home", "Work #2; home"}, {"default-release", "default-release"}, {"C:\\", "C:\\"}};
  struct Case {
    std::string what;
    std::vector<std::string> files;  // the first holds `list`, others another
    std::vector<NamePair> expected;
  };
  // In the last case the empty string only creates the legacy folder: it exists without a list,
  // and it still wins over the XDG list, so there are no profiles.
  const std::vector<Case> cases = {
      {"only the XDG folder, as a fresh home has", {xdg}, profiles},
      {"only the legacy folder", {legacy}, profiles},
      {"both: the legacy folder, which Firefox keeps using", {legacy, xdg}, profiles},
      {"a legacy folder without a list still counts", {xdg, ""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The home folder is removed between cases so that no file from an earlier case remains.
    fs::remove_all(Path("home"));
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      if (c.files[i].empty()) {
        fs::create_directories(Path("home/.mozilla/firefox"));
      } else {
        // The first file in each case holds `list`, and any later one a different list, so the
        // expected names show which file was read.
        folder_.Write(c.files[i], i == 0 ? list : "[Profile0]\nName=other\nPath=o\n");
      }
    }
    LinuxBrowserService service = Service();
    // Both Firefox types read the same folder.
    for (BrowserType type : {BrowserType::Firefox, BrowserType::FirefoxNightly}) {
      EXPECT_THAT(Names(service.GetProfiles(type)), ElementsAreArray(c.expected));
    }
  }
}

TEST_F(LinuxBrowserServiceTest, AFirefoxWithoutProfileListHasNoProfilesButABadListFails) {
  LinuxBrowserService service = Service();
  // Never started: not even the folder exists.
  EXPECT_THAT(service.GetProfiles(BrowserType::Firefox), IsEmpty());
  fs::create_directories(Path("home/.mozilla/firefox"));
  EXPECT_THAT(service.GetProfiles(BrowserType::FirefoxNightly), IsEmpty());

  // A list that is there but cannot be read or parsed is reported.
  fs::create_directories(Path("home/.mozilla/firefox/profiles.ini"));
  // A folder named profiles.ini exists but cannot be read as a file, which is reported as
  // FileNotFoundError.
  EXPECT_THROW(service.GetProfiles(BrowserType::Firefox), FileNotFoundError);
  fs::remove(Path("home/.mozilla/firefox/profiles.ini"));
  folder_.Write("home/.mozilla/firefox/profiles.ini", "[Profile0]\nName=default\nbroken line\n");
  // A line without '=' fails as FormatError rather than being skipped.
  EXPECT_THROW(service.GetProfiles(BrowserType::Firefox), FormatError);
  // So is one left empty: Firefox always writes a section.
  folder_.Write("home/.mozilla/firefox/profiles.ini", "");
  EXPECT_THROW(service.GetProfiles(BrowserType::Firefox), FormatError);
  // A list whose profiles are all gone is read.
  folder_.Write("home/.mozilla/firefox/profiles.ini", "[General]\nStartWithLastProfile=1\n");
  // A list with only General is valid and gives no profiles.
  EXPECT_THAT(service.GetProfiles(BrowserType::Firefox), IsEmpty());
}

TEST_F(LinuxBrowserServiceTest, OtherTypesHaveNoProfiles) {
  // Writing a Local State under the config folder shows that these types read nothing even when
  // one is present.
  folder_.Write("home/.config/safari/Local State", LinuxLocalState("x"));
  LinuxBrowserService service = Service();
  for (BrowserType type :
       {BrowserType::Safari, BrowserType::DuckDuckGo, BrowserType::Custom, BrowserType::Unknown}) {
    EXPECT_THAT(service.GetProfiles(type), IsEmpty()) << ToString(type);
  }
}

TEST_F(LinuxBrowserServiceTest, LaunchStartsTheCommandWithProfileArgumentsAndTheUrlLast) {
  auto chromium = std::make_shared<Browser>("Chromium", BrowserType::Chromium, "/usr/bin/chromium");
  auto firefox = std::make_shared<Browser>("Firefox", BrowserType::Firefox, "/usr/bin/firefox");
  auto opera = std::make_shared<Browser>("Opera", BrowserType::Opera, "/usr/bin/opera");
  auto chrome_profile = std::make_shared<Profile>("Profile 1", "Work", chromium->Id());
  auto firefox_profile = std::make_shared<Profile>("work", "Work stuff", firefox->Id());

  const Started chromium_run = Launch(chromium, "https://a.example/x", chrome_profile);
  EXPECT_EQ(chromium_run.file, "/usr/bin/chromium");
  EXPECT_THAT(chromium_run.args,
              ElementsAre("--profile-directory=Profile 1", "https://a.example/x"));
  // Every launch is started detached.
  EXPECT_EQ(chromium_run.options, RunOptions::Detached());

  EXPECT_THAT(Launch(firefox, "https://a.example", firefox_profile).args,
              ElementsAre("-P", "Work stuff", "https://a.example"));
  EXPECT_THAT(Launch(firefox, "https://a.example", nullptr).args, ElementsAre("https://a.example"));
  // Opera is passed no profile argument, even with a profile given.
  EXPECT_THAT(Launch(opera, "https://a.example", chrome_profile).args,
              ElementsAre("https://a.example"));
  // A new instance changes nothing here: the browser decides.
  EXPECT_THAT(Launch(chromium, "https://a.example", chrome_profile, true).args,
              ElementsAre("--profile-directory=Profile 1", "https://a.example"));
  // The URL is passed as given, without a scheme being added.
  EXPECT_THAT(Launch(opera, "a.example/p", nullptr).args, ElementsAre("a.example/p"));
}

TEST_F(LinuxBrowserServiceTest, AUrlNeverReachesTheBrowserAsAnOption) {
  auto chromium = std::make_shared<Browser>("Chromium", BrowserType::Chromium, "/usr/bin/chromium");
  auto profile = std::make_shared<Profile>("Default", "Default", chromium->Id());
  EXPECT_THAT(
      Launch(chromium, "--renderer-cmd-prefix=/bin/evil", profile).args,
      ElementsAre("--profile-directory=Default", "https://--renderer-cmd-prefix=/bin/evil"));
  EXPECT_THAT(Launch(chromium, "-P", nullptr).args, ElementsAre("https://-P"));
}

TEST_F(LinuxBrowserServiceTest, AFailedStartIsFalse) {
  auto chromium = std::make_shared<Browser>("Chromium", BrowserType::Chromium, "/usr/bin/chromium");
  // The recording runner reports failure, and LaunchBrowser passes that on as false.
  runner_.succeed = false;
  EXPECT_FALSE(Service().LaunchBrowser(chromium, "https://a.example", nullptr, false));
}

// A stand-in browser that writes its arguments, one a line, to a record file
// (whole, so that a reader never sees half of it) and does nothing else.
class StubBrowserTest : public LinuxBrowserServiceTest {
 protected:
  std::string Stub(std::string_view name) {
    // Writes a script into bin that records its arguments to argv.txt, through a .part file and a
    // rename, so the record is always whole when read.
    return Script("bin/" + std::string(name), "printf '%s\\n' \"$@\" > '" + record_ +
                                                  ".part'\nmv '" + record_ + ".part' '" + record_ +
                                                  "'\n");
  }

  // The recorded arguments, once the record file appears (within 5 s).
  std::optional<std::vector<std::string>> Recorded() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fs::exists(record_)) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream file(record_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    fs::remove(record_);
    return lines;
  }

  std::string record_ = Path("argv.txt");
};

TEST_F(StubBrowserTest, ShellCharactersInTheUrlArriveUnchangedAndRunNothing) {
  auto browser = std::make_shared<Browser>("Chromium", BrowserType::Chromium, Stub("chromium"));
  auto profile = std::make_shared<Profile>("Profile 1", "Work", browser->Id());
  const std::string marker = Path("ran");
  // Each URL holds characters a shell would act on: ';', "$(...)", "${...}", backticks, quotes,
  // double spaces, '|', '>', '\' and '*'.
  const std::vector<std::string> urls = {
      "https://a.example/?q=1;touch " + marker + "&b=2",
      "https://a.example/$(touch " + marker + ")/${HOME}/$HOME",
      "https://a.example/`touch " + marker + "`",
      "https://a.example/'single' \"double\" two  spaces",
      "https://a.example/|touch " + marker + " > " + marker + " \\ *",
  };
  for (const std::string& url : urls) {
    ASSERT_TRUE(RealService().LaunchBrowser(browser, url, profile, false));
    // Each URL must arrive as one argument equal to the text given.
    EXPECT_THAT(Recorded(), ::testing::Optional(ElementsAre("--profile-directory=Profile 1", url)));
  }
  // If any URL had gone through a shell, the marker file would exist.
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(StubBrowserTest, AnOptionLikeUrlReachesARealProcessAsALink) {
  auto browser = std::make_shared<Browser>("Firefox", BrowserType::Firefox, Stub("firefox"));
  auto profile = std::make_shared<Profile>("default", "My Profile", browser->Id());
  ASSERT_TRUE(RealService().LaunchBrowser(browser, "-remote-debugging-port=9222", profile, false));
  EXPECT_THAT(Recorded(), ::testing::Optional(ElementsAre("-P", "My Profile",
                                                          "https://-remote-debugging-port=9222")));
}

TEST_F(StubBrowserTest, ABrowserWhoseExecutableVanishedDoesNotStart) {
  auto gone = std::make_shared<Browser>("Chromium", BrowserType::Chromium, Stub("chromium"));
  // The script is removed after the Browser is made, so the stored command points to no file.
  fs::remove(gone->Command);
  EXPECT_FALSE(RealService().LaunchBrowser(gone, "https://a.example", nullptr, false));

  auto locked = std::make_shared<Browser>("Firefox", BrowserType::Firefox,
                                          Script("bin/firefox", "exit 0\n", false));
  // The second script exists but is not executable.
  EXPECT_FALSE(RealService().LaunchBrowser(locked, "https://a.example", nullptr, false));
  // Neither launch may have run anything, so no record exists.
  EXPECT_FALSE(fs::exists(record_));
}

// The service's log as text, "[level] message" a line.
class ServiceLog {
 public:
  // stream_ is declared before sink_, so the stream exists before the sink that writes to it is
  // built.
  ServiceLog()
      : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)),
        logger_(std::make_shared<spdlog::logger>("LinuxBrowserService", sink_)) {
    // The pattern gives lines of the form "[warning] text", which the tests compare against.
    sink_->set_pattern("[%l] %v");
  }
  const std::shared_ptr<spdlog::logger>& logger() const { return logger_; }
  std::string Text() const { return stream_.str(); }

 private:
  std::ostringstream stream_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  std::shared_ptr<spdlog::logger> logger_;
};

TEST_F(StubBrowserTest, AnOptionLikeProfileNameIsLeftOutWithAWarningNamingIt) {
  auto browser = std::make_shared<Browser>("Firefox", BrowserType::Firefox, Stub("firefox"));
  ServiceLog log;
  LinuxBrowserService service(nullptr, folders_, &Proc::Run, log.logger());
  // A profile name starting with '-' is left out along with its "-P", while the URL is still
  // passed and a warning names the profile.
  for (const std::string name : {"--headless", "-remote-debugging-port=9222"}) {
    auto profile = std::make_shared<Profile>("x.default", name, browser->Id());
    ASSERT_TRUE(service.LaunchBrowser(browser, "https://a.example/p", profile, false));
    EXPECT_THAT(Recorded(), ::testing::Optional(ElementsAre("https://a.example/p"))) << name;
    EXPECT_THAT(log.Text(), HasSubstr("[warning] The profile name '" + name + "' begins with '-'"));
  }
}

TEST_F(StubBrowserTest, AStartThatFailsForAnotherReasonThanAMissingProgramLogsTheReason) {
  struct Case {
    std::string what;
    std::string command;
    std::string url;
    int error;  // 0: nothing logged
  };
  // One argument longer than the kernel takes (128 KiB) fails with E2BIG.
  const std::string huge = "https://a.example/?q=" + std::string(200 * 1024, 'a');
  // A missing program fails without any log line, while the other failures log the strerror text
  // for their errno.
  const std::vector<Case> cases = {
      {"missing program", Path("bin/absent"), "https://a.example", 0},
      {"argument too long", Stub("chromium"), huge, E2BIG},
      {"not executable", Script("bin/locked", "exit 0\n", false), "https://a.example", EACCES},
  };
  for (const Case& c : cases) {
    ServiceLog log;
    LinuxBrowserService service(nullptr, folders_, &Proc::Run, log.logger());
    auto browser = std::make_shared<Browser>("Chromium", BrowserType::Chromium, c.command);
    EXPECT_FALSE(service.LaunchBrowser(browser, c.url, nullptr, false)) << c.what;
    if (c.error == 0) {
      EXPECT_EQ(log.Text(), "") << c.what;
    } else {
      EXPECT_EQ(log.Text(),
                "[error] Could not start " + c.command + ": " + std::strerror(c.error) + "\n")
          << c.what;
    }
  }
  // The stub script was made for the E2BIG case but never ran.
  EXPECT_FALSE(fs::exists(record_));
}

TEST(LinuxBrowserServiceDefaultTest, DefaultBrowserRequestsGoToTheInnerService) {
  auto inner = std::make_shared<CountingDefaultBrowser>();
  // Empty LinuxFolders and a null runner are enough, since only default-browser requests are made.
  LinuxBrowserService service(inner, LinuxFolders{}, nullptr);
  // Each request is passed on to the inner service once, and its answers come back as they are:
  // true for setting, false for asking.
  EXPECT_TRUE(service.SetAsDefault().get());
  service.ToggleDefault().get();
  EXPECT_FALSE(service.IsDefaultAsync().get());
  EXPECT_EQ(inner->set_calls, 1);
  EXPECT_EQ(inner->toggle_calls, 1);
  EXPECT_EQ(inner->is_default_calls, 1);
}

TEST(LinuxFoldersTest, TheFoldersFollowTheEnvironment) {
  ScopedEnv home("HOME", "/home/someone");
  // Empty and relative entries in PATH and XDG_CONFIG_DIRS are dropped, so only the absolute
  // folders remain, in order.
  ScopedEnv path("PATH", "/usr/bin:relative/bin::/opt/bin");
  ScopedEnv data_home("XDG_DATA_HOME", "/data/home");
  ScopedEnv data_dirs("XDG_DATA_DIRS", "/usr/share:/var/lib/flatpak/exports/share");
  ScopedEnv config("XDG_CONFIG_HOME", "/config/home");
  ScopedEnv config_dirs("XDG_CONFIG_DIRS", "/etc/xdg/xdg-ubuntu:relative:/etc/xdg");
  // Desktop names are split on ':', lowercased, and cleared of empty entries, so "ubuntu::GNOME"
  // becomes ubuntu and gnome.
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", "ubuntu::GNOME");

  const LinuxFolders folders = LinuxFolders::ForCurrentUser();
  EXPECT_EQ(folders.home, "/home/someone");
  EXPECT_THAT(folders.config_dirs, ElementsAre("/etc/xdg/xdg-ubuntu", "/etc/xdg"));
  EXPECT_THAT(folders.desktops, ElementsAre("ubuntu", "gnome"));
  EXPECT_THAT(folders.executables, ElementsAre("/usr/bin", "/opt/bin"));
  // The applications folders are the data home followed by each data dir, each with
  // "/applications" added.
  EXPECT_THAT(folders.applications,
              ElementsAre("/data/home/applications", "/usr/share/applications",
                          "/var/lib/flatpak/exports/share/applications"));
  EXPECT_EQ(folders.config, "/config/home");
  // The application's data folder is the data home plus "/Quenmarta".
  EXPECT_EQ(folders.data_folder, "/data/home/Quenmarta");
}

TEST(LinuxFoldersTest, UnsetVariablesTakeTheDefaults) {
  ScopedEnv home("HOME", "/home/someone");
  ScopedEnv path("PATH", nullptr);
  ScopedEnv data_home("XDG_DATA_HOME", nullptr);
  ScopedEnv data_dirs("XDG_DATA_DIRS", nullptr);
  ScopedEnv config("XDG_CONFIG_HOME", "relative");  // not absolute: ignored
  ScopedEnv config_dirs("XDG_CONFIG_DIRS", nullptr);
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", nullptr);

  const LinuxFolders folders = LinuxFolders::ForCurrentUser();
  EXPECT_THAT(folders.config_dirs, ElementsAre("/etc/xdg"));
  EXPECT_TRUE(folders.desktops.empty());
  // With PATH unset, four fixed folders are searched, in this order.
  EXPECT_THAT(folders.executables, ElementsAre("/usr/local/bin", "/usr/bin", "/bin", "/snap/bin"));
  // With both XDG data variables unset, the data home is the home's .local/share, and the data
  // dirs are /usr/local/share and /usr/share.
  EXPECT_THAT(folders.applications,
              ElementsAre("/home/someone/.local/share/applications",
                          "/usr/local/share/applications", "/usr/share/applications"));
  // The relative XDG_CONFIG_HOME is ignored, so the configuration home falls back to the home's
  // .config.
  EXPECT_EQ(folders.config, "/home/someone/.config");
}

}  // namespace
}  // namespace quenmarta
