#pragma once

// A temporary folder laid out like the system and home folders of a Debian
// desktop with Firefox ESR and Chromium installed from Debian, and with the
// programs of other packages whose names merely hold a browser's name. The
// browsers are stand-ins that record how they were started.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "infrastructure/services/linux/linux_browser_service.h"
#include "infrastructure/xdg/previous_default_browser.h"

namespace quenmarta::testing {

class DebianMachine {
 public:
  explicit DebianMachine(std::filesystem::path root) : root_(std::move(root)) {
    namespace fs = std::filesystem;
    for (const fs::path& folder :
         {Bin(), UsrBin(), UsrLocalBin(), Records(), Home(), DataHome(), ConfigHome(), CacheHome(),
          StateHome(), ConfigDirs(), SystemData() / "applications", LocalData() / "applications",
          DataHome() / "applications"}) {
      fs::create_directories(folder);
    }
    // The few tools the browsers' scripts run.
    for (const char* tool : {"mv", "touch", "dirname"}) {
      for (const char* folder : {"/usr/bin/", "/bin/"}) {
        if (fs::exists(folder + std::string(tool))) {
          fs::create_symlink(folder + std::string(tool), Bin() / tool);
          break;
        }
      }
    }

    // Firefox ESR: the program, the search-path link to it, Debian's
    // wrapper script named firefox, and the desktop entry.
    Executable(FirefoxProgram(), Recorder("firefox-esr"));
    fs::create_symlink("../lib/firefox-esr/firefox-esr", UsrBin() / "firefox-esr");
    Executable(UsrBin() / "firefox",
               "#!/bin/sh\n\nFIREFOX=\"$(command -v firefox)\"\n"
               "[ -x \"$FIREFOX.real\" ] && exec \"$FIREFOX.real\" \"$@\"\n\n"
               "exec firefox-esr \"$@\"\n");
    Write(SystemData() / "applications/firefox-esr.desktop",
          "[Desktop Entry]\nName=Firefox ESR\nName[de]=Firefox ESR (de)\n"
          "Comment=Browse the World Wide Web\nGenericName=Web Browser\n"
          "X-GNOME-FullName=Firefox ESR Web Browser\nExec=" +
              FirefoxProgram().string() +
              " %u\nTerminal=false\nX-MultipleArgs=false\nType=Application\n"
              "Icon=firefox-esr\nCategories=Network;WebBrowser;\n"
              "MimeType=text/html;text/xml;application/xhtml+xml;application/xml;"
              "application/vnd.mozilla.xul+xml;application/rss+xml;application/rdf+xml;"
              "image/gif;image/jpeg;image/png;x-scheme-handler/http;x-scheme-handler/https;\n"
              "StartupWMClass=firefox-esr\nStartupNotify=true\n\n"
              "[Desktop Action new-private-window]\nName=New Private Window\nExec=" +
              FirefoxProgram().string() + " --private-window %u\n");

    // Chromium: Debian's launcher script in /usr/bin, which runs the
    // program under /usr/lib, and the desktop entry naming the launcher.
    Executable(root_ / "usr/lib/chromium/chromium", Recorder("chromium"));
    Executable(ChromiumProgram(), "#!/bin/sh\n\n# Chromium launcher\n\nAPPNAME=chromium\nLIBDIR=" +
                                      (root_ / "usr/lib").string() +
                                      "/$APPNAME\nCHROMIUM_FLAGS=\"\"\n\n"
                                      "exec $LIBDIR/$APPNAME $CHROMIUM_FLAGS \"$@\"\n");
    Write(SystemData() / "applications/chromium.desktop",
          "[Desktop Entry]\nVersion=1.0\nName=Chromium Web Browser\nGenericName=Web Browser\n"
          "Comment=Access the Internet\nExec=" +
              ChromiumProgram().string() +
              " %U\nTerminal=false\nX-MultipleArgs=false\nType=Application\nIcon=chromium\n"
              "Categories=Network;WebBrowser;\n"
              "MimeType=text/html;text/xml;application/xhtml_xml;application/x-mimearchive;"
              "x-scheme-handler/http;x-scheme-handler/https;\n"
              "StartupWMClass=chromium\nStartupNotify=true\nKeywords=browser\n");

    // Programs that are no browsers, whatever their names hold: netpbm's
    // edge detector and others on the search path, and GNOME's browser
    // connector with its desktop entry.
    for (const char* program : {"pamedge", "operator-x", "knowledge-x", "wedge",
                                "chrome-gnome-shell", "gnome-browser-connector"}) {
      Executable(UsrBin() / program, Recorder(program));
    }
    Write(SystemData() / "applications/org.gnome.BrowserConnector.desktop",
          "[Desktop Entry]\nType=Application\nName=GNOME Browser Connector\nExec=" +
              (UsrBin() / "gnome-browser-connector").string() + "\nNoDisplay=true\n");
    // A program that handles web links but maps to no browser.
    Write(LocalData() / "applications/knowledge-x.desktop",
          "[Desktop Entry]\nType=Application\nName=Knowledge X\nExec=knowledge-x %u\n"
          "MimeType=x-scheme-handler/https;\n");
    // Desktop entries that hide each other: the user's Hidden=true entry
    // hides an installed Vivaldi, and the same id further on is passed over.
    Executable(root_ / "opt/vivaldi/vivaldi-stable", Recorder("vivaldi"));
    Write(DataHome() / "applications/vivaldi-stable.desktop",
          "[Desktop Entry]\nType=Application\nName=Vivaldi\nHidden=true\n");
    Write(LocalData() / "applications/vivaldi-stable.desktop",
          "[Desktop Entry]\nType=Application\nName=Vivaldi\nExec=" +
              (root_ / "opt/vivaldi/vivaldi-stable").string() +
              " %U\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
  }

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path Bin() const { return root_ / "bin"; }
  std::filesystem::path UsrBin() const { return root_ / "usr/bin"; }
  std::filesystem::path UsrLocalBin() const { return root_ / "usr/local/bin"; }
  std::filesystem::path SystemData() const { return root_ / "usr/share"; }
  std::filesystem::path LocalData() const { return root_ / "usr/local/share"; }
  std::filesystem::path ConfigDirs() const { return root_ / "etc/xdg"; }
  std::filesystem::path Home() const { return root_ / "home/user"; }
  std::filesystem::path DataHome() const { return Home() / ".local/share"; }
  std::filesystem::path ConfigHome() const { return Home() / ".config"; }
  std::filesystem::path CacheHome() const { return Home() / ".cache"; }
  std::filesystem::path StateHome() const { return Home() / ".local/state"; }
  std::filesystem::path DataFolder() const { return DataHome() / "Quenmarta"; }
  // Where each stand-in browser records its arguments, one a line, in a
  // file named after it ("firefox-esr", "chromium"); "launched" is touched
  // after each start.
  std::filesystem::path Records() const { return root_ / "records"; }

  std::filesystem::path FirefoxProgram() const { return root_ / "usr/lib/firefox-esr/firefox-esr"; }
  std::filesystem::path ChromiumProgram() const { return UsrBin() / "chromium"; }

  std::string SearchPath() const {
    return UsrLocalBin().string() + ":" + UsrBin().string() + ":" + Bin().string();
  }

  // The folders the browser service would take from Environment().
  LinuxFolders Folders() const {
    LinuxFolders folders;
    folders.executables = {UsrLocalBin().string(), UsrBin().string(), Bin().string()};
    folders.applications = {(DataHome() / "applications").string(),
                            (LocalData() / "applications").string(),
                            (SystemData() / "applications").string()};
    folders.config = ConfigHome().string();
    folders.home = Home().string();
    folders.config_dirs = {ConfigDirs().string()};
    folders.data_folder = DataFolder().string();
    return folders;
  }

  // Every variable through which a program finds the user's and the
  // system's folders, pointing into the tree.
  std::vector<std::string> Environment() const {
    return {"HOME=" + Home().string(),
            "PATH=" + SearchPath(),
            "XDG_DATA_HOME=" + DataHome().string(),
            "XDG_CONFIG_HOME=" + ConfigHome().string(),
            "XDG_CACHE_HOME=" + CacheHome().string(),
            "XDG_STATE_HOME=" + StateHome().string(),
            "XDG_DATA_DIRS=" + LocalData().string() + ":" + SystemData().string(),
            "XDG_CONFIG_DIRS=" + ConfigDirs().string()};
  }

  // A mimeapps.list in the user's configuration folder naming `https` and
  // `http` (when not empty) as the default handlers of web links.
  void SetDefaultBrowser(const std::string& https, const std::string& http = "",
                         const std::string& name = "mimeapps.list") const {
    std::string text =
        "[Added Associations]\nx-scheme-handler/https=chromium.desktop;\n\n"
        "[Default Applications]\ntext/plain=org.gnome.TextEditor.desktop\n";
    if (!https.empty()) text += "x-scheme-handler/https=" + https + "\n";
    if (!http.empty()) text += "x-scheme-handler/http=" + http + "\n";
    Write(ConfigHome() / name, text);
  }

  void RememberPreviousDefault(const std::string& id) const {
    RememberPreviousDefaultBrowser(DataFolder().string(), id);
  }

  static void Write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

  static void Executable(const std::filesystem::path& path, const std::string& text) {
    Write(path, text);
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
  }

 private:
  // A script that records its arguments in records/<name> (moved into
  // place whole) and its GLIBC_TUNABLES ("unset" when there is none) in
  // records/<name>.tunables, then touches records/launched.
  std::string Recorder(const std::string& name) const {
    const std::string record = (Records() / name).string();
    return "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record +
           ".part'\nprintf '%s' \"${GLIBC_TUNABLES-unset}\" > '" + record + ".tunables'\nmv '" +
           record + ".part' '" + record + "'\ntouch '" + (Records() / "launched").string() + "'\n";
  }

  std::filesystem::path root_;
};

}  // namespace quenmarta::testing
