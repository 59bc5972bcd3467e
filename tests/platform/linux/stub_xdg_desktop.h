#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "infrastructure/services/browser_service_test_support.h"
#include "infrastructure/temp_folder.h"
#include "linux_test_support.h"
#include "platform/linux/linux_default_browser_service.h"

namespace quenmarta::linux_testing {

using quenmarta::testing::ScopedEnv;
using quenmarta::testing::TempFolder;

// A desktop whose xdg tools are stand-ins on a private PATH, in a temporary
// home with its own XDG folders. The stand-in xdg-settings answers "get"
// from a file (and exits 2 without a word when there is none, as the real
// one does for an id it cannot find) and writes "set" into the user's
// mimeapps.list; both tools record their calls.
class StubXdgDesktop {
 public:
  StubXdgDesktop()
      : home_("HOME", root_.PathOf("home").c_str()),
        data_home_("XDG_DATA_HOME", root_.PathOf("data").c_str()),
        config_home_("XDG_CONFIG_HOME", root_.PathOf("config").c_str()),
        cache_home_("XDG_CACHE_HOME", root_.PathOf("cache").c_str()),
        state_home_("XDG_STATE_HOME", root_.PathOf("state").c_str()),
        data_dirs_("XDG_DATA_DIRS", root_.PathOf("share").c_str()),
        config_dirs_("XDG_CONFIG_DIRS", root_.PathOf("xdg").c_str()),
        path_("PATH", (root_.PathOf("bin") + ":/usr/bin:/bin").c_str()) {
    const std::string calls = root_.PathOf("calls");
    Tool("xdg-settings",
         "echo \"xdg-settings $*\" >> '" + calls + "'\n" +
             "case \"$1\" in\n"
             "  get) [ -e '" +
             root_.PathOf("answer") + "' ] || exit 2; cat '" + root_.PathOf("answer") + "' ;;\n" +
             "  set) printf '[Default Applications]\\nx-scheme-handler/https=%s\\n' \"$3\" > '" +
             root_.PathOf("config/mimeapps.list") + "' ;;\n" + "esac\n");
    Tool("xdg-mime", "echo \"xdg-mime $*\" >> '" + calls + "'\n");
    root_.Write("config/.keep", "");
  }

  LinuxFolders Folders() const {
    LinuxFolders folders;
    folders.home = root_.PathOf("home");
    folders.applications = {root_.PathOf("data/applications"), root_.PathOf("share/applications")};
    folders.config = root_.PathOf("config");
    folders.config_dirs = {root_.PathOf("xdg")};
    return folders;
  }
  std::string DataFolder() const { return root_.PathOf("data/Quenmarta"); }
  LinuxDefaultBrowserService Service(const CapturedLog& log) const {
    return LinuxDefaultBrowserService(log.logger(), Folders(), "/opt/Quenmarta/quenmarta",
                                      &Proc::Run, DataFolder());
  }

  void AddBrowser(const std::string& id, const std::string& mime_types) const {
    root_.Write("share/applications/" + id, "[Desktop Entry]\nType=Application\nName=" + id +
                                                "\nExec=/usr/bin/true %u\nMimeType=" + mime_types +
                                                "\n");
  }
  // The user's mimeapps.list, naming `id` the https handler.
  void SetListedDefault(const std::string& id) const {
    root_.Write("config/mimeapps.list",
                "[Default Applications]\nx-scheme-handler/https=" + id + "\n");
  }
  void SetXdgSettingsAnswer(const std::string& id) const { root_.Write("answer", id + "\n"); }
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    std::ifstream in(root_.PathOf("calls"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void ForgetCalls() const { std::filesystem::remove(root_.PathOf("calls")); }
  const TempFolder& root() const { return root_; }

 private:
  void Tool(const std::string& name, const std::string& body) const {
    const std::string path = root_.Write("bin/" + name, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  TempFolder root_;
  ScopedEnv home_, data_home_, config_home_, cache_home_, state_home_, data_dirs_, config_dirs_,
      path_;
};

}  // namespace quenmarta::linux_testing
