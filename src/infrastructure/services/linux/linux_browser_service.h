#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/contracts/roles.h"
#include "infrastructure/services/browser_common.h"

namespace spdlog {
class logger;
}

namespace quenmarta {

// Where the Linux browser service looks.
struct LinuxFolders {
  // Folders searched for browser executables, in order.
  std::vector<std::string> executables;
  // Folders searched for desktop entries ("…/applications"), in order.
  std::vector<std::string> applications;
  // $XDG_CONFIG_HOME or ~/.config: the Chromium-style browsers' data.
  std::string config;
  // The home folder: Firefox keeps ~/.mozilla/firefox/profiles.ini.
  std::string home;
  // $XDG_CONFIG_DIRS or /etc/xdg: after `config`, where the mimeapps.list
  // files that name default applications are looked for.
  std::vector<std::string> config_dirs;
  // The names in $XDG_CURRENT_DESKTOP, lower-cased: a folder's
  // "<name>-mimeapps.list" files come before its mimeapps.list.
  std::vector<std::string> desktops;

  // From PATH, XDG_DATA_HOME, XDG_DATA_DIRS, XDG_CONFIG_HOME,
  // XDG_CONFIG_DIRS, XDG_CURRENT_DESKTOP and HOME, with the XDG defaults
  // where they are unset.
  static LinuxFolders ForCurrentUser();
};

// Finds the browsers installed on a Linux desktop among the executables on
// the search path and the desktop entries, reads their profiles, and opens
// links by starting the browser's executable directly; default-browser
// requests go to the inner service.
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
  // Starts the browser's command with the profile arguments and the URL;
  // true once it started. A profile whose name would read as an option is
  // left out, with a warning; a start that fails for another reason than a
  // missing program is logged with that reason.
  bool LaunchBrowser(BrowserPtr browser, std::string url, ProfilePtr profile,
                     bool new_instance) override;
  std::future<bool> SetAsDefault() override { return inner_->SetAsDefault(); }
  std::future<void> ToggleDefault() override { return inner_->ToggleDefault(); }
  std::future<bool> IsDefaultAsync() override { return inner_->IsDefaultAsync(); }
  // True when the browser's command, an absolute path, is an executable
  // file.
  bool StillInstalled(const Browser& browser) override;

  // The found browsers, synchronously.
  BrowserMap FindBrowsers() const;

  // The program a desktop entry starts: the first word of its Exec line, or
  // none.
  static std::optional<std::string> DesktopEntryProgram(const std::string& path);

 private:
  std::optional<std::string> ResolveProgram(const std::string& program) const;

  std::shared_ptr<ISetsDefaultBrowser> inner_;
  LinuxFolders folders_;
  ProcessRunner run_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace quenmarta
