#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "application/contracts/roles.h"
#include "infrastructure/services/browser_common.h"

namespace spdlog {
class logger;
}

namespace quenmarta {

struct DesktopEntry;

// Where the Linux browser service looks.
struct LinuxFolders {
  // Folders searched for browser executables, in order.
  std::vector<std::string> executables;
  // Folders searched for desktop entries ("…/applications"), in order.
  std::vector<std::string> applications;
  // $XDG_CONFIG_HOME or ~/.config: the Chromium-style browsers' data.
  std::string config;
  // The home folder.
  std::string home;
  // $XDG_CONFIG_DIRS or /etc/xdg: after `config`, where the mimeapps.list
  // files that name default applications are looked for.
  std::vector<std::string> config_dirs;
  // The names in $XDG_CURRENT_DESKTOP, lower-cased: a folder's
  // "<name>-mimeapps.list" files come before its mimeapps.list.
  std::vector<std::string> desktops;
  // The program's data folder, which remembers the default web browser from
  // before Quenmarta became the default; "" for none.
  std::string data_folder;

  // From PATH, XDG_DATA_HOME, XDG_DATA_DIRS, XDG_CONFIG_HOME,
  // XDG_CONFIG_DIRS, XDG_CURRENT_DESKTOP and HOME, with the XDG defaults
  // where they are unset; the data folder is Env::AppDataPath.
  static LinuxFolders ForCurrentUser();

  // The folder Firefox keeps its profile list in: the legacy ~/.mozilla/firefox
  // when it exists, else $XDG_CONFIG_HOME/mozilla/firefox.
  std::string FirefoxFolder() const;
};

// Finds the browsers installed on a Linux desktop, reads their profiles, and
// opens links by starting the browser's executable directly; default-browser
// requests go to the inner service.
//
// A browser is a desktop entry (the first of an id in the applications
// folders, not hidden, not Quenmarta's own) of type Application that
// declares x-scheme-handler/http or https and whose program maps to a
// browser type, or a program on the search path whose file name is exactly
// a browser's program name. An entry whose Exec runs "flatpak run … <app-id>"
// is a browser when the application id (or the program it runs) maps to a
// browser type, and one that runs "env … <program>" when the program does;
// their command is that command line, launched with the usual arguments
// after it, and a Flatpak browser's profiles lie in ~/.var/app/<app-id>. One installed browser is
// one browser: programs that are links to one file, a wrapper script that execs a browser program
// and that program, a desktop entry and the program it names, and the
// entries of one Flatpak application, all count once, as the desktop entry when there is one (named
// by its Name) or else as the first program found.
class LinuxBrowserService final : public IFindsBrowsers,
                                  public ILaunchesBrowsers,
                                  public ISetsDefaultBrowser {
 public:
  explicit LinuxBrowserService(std::shared_ptr<ISetsDefaultBrowser> inner,
                               LinuxFolders folders = LinuxFolders::ForCurrentUser(),
                               ProcessRunner run = &Proc::Run,
                               std::shared_ptr<spdlog::logger> logger = nullptr);

  std::future<BrowserMap> FindBrowsersAsync() override;
  std::vector<ProfilePtr> GetProfiles(BrowserType type) override;
  // The profiles of a Flatpak browser come from its own data folder
  // (~/.var/app/<app-id>/…); those of any other from GetProfiles.
  std::vector<ProfilePtr> GetProfilesOf(const Browser& browser) override;
  // The first of `found` in the order of FindBrowsersInOrder.
  BrowserPtr FirstBrowser(const BrowserMap& found) override;
  // Starts the browser's command with the profile arguments and the URL;
  // true once it started. A command that is no executable file is read as a
  // command line (the Exec syntax of desktop entries, as discovery writes
  // the command of a Flatpak or env launcher), whose words come first. A profile whose name would
  // read as an option is left out, with a warning; a start that fails for another reason than a
  // missing program is logged with that reason.
  bool LaunchBrowser(BrowserPtr browser, std::string url, ProfilePtr profile,
                     bool new_instance) override;
  std::future<bool> SetAsDefault() override { return inner_->SetAsDefault(); }
  std::future<void> ToggleDefault() override { return inner_->ToggleDefault(); }
  std::future<bool> IsDefaultAsync() override { return inner_->IsDefaultAsync(); }
  // True when the browser's command, an absolute path, is an executable
  // file whose name maps to no browser type, or that is one program with a
  // browser of `found` (a link to it, a wrapper script that execs it).
  bool IsNoLongerABrowser(const Browser& browser, const BrowserMap& found) override;

  // The found browsers, synchronously.
  BrowserMap FindBrowsers() const;
  // The same in the order a first browser is taken from: the desktop's
  // default web browser (the handler of https links, else of http links,
  // that the mimeapps.list files name), or, when that is Quenmarta, the one
  // that was the default before; then the other desktop entries, then the
  // programs found on the search path, each group by name.
  std::vector<BrowserPtr> FindBrowsersInOrder() const;

  // Quenmarta's own desktop entry, which is never a browser.
  static constexpr std::string_view kOwnEntry = "quenmarta.desktop";

 private:
  std::optional<std::string> ResolveProgram(const std::string& program) const;
  // What stands for one installed program: the real file behind `path`, or,
  // for a wrapper script that execs a browser program, that program's.
  std::string ProgramIdentity(const std::string& path, int depth = 0) const;
  // The desktop-file id of the desktop's default web browser, or of the
  // previous one when the default is Quenmarta; none when not known.
  std::optional<std::string> DefaultBrowserEntry() const;
  // What a web browser's desktop entry starts, when it is a browser.
  struct EntryBrowser {
    BrowserType type;
    // The program, or the command line of a launcher (see LaunchBrowser).
    std::string command;
    // What stands for the installed browser (see ProgramIdentity).
    std::string identity;
  };
  std::optional<EntryBrowser> BrowserOfEntry(const DesktopEntry& entry) const;
  // The profiles of a browser of `type` whose data lie in `folders`.
  static std::vector<ProfilePtr> ProfilesIn(const LinuxFolders& folders, BrowserType type);

  std::shared_ptr<ISetsDefaultBrowser> inner_;
  LinuxFolders folders_;
  ProcessRunner run_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace quenmarta
