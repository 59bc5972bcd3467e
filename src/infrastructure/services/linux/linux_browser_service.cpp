#include "infrastructure/services/linux/linux_browser_service.h"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "application/log_text.h"
#include "application/tasks.h"
#include "domain/browser_name_mapper.h"
#include "domain/text.h"
#include "infrastructure/services/chrome_profile.h"

namespace quenmarta {

namespace fs = std::filesystem;

namespace {

// Desktop entries are small; a larger file is not one.
constexpr std::uintmax_t kMaxDesktopEntryBytes = 1u << 20;

std::vector<std::string> SplitPath(const char* value, std::vector<std::string> fallback,
                                   std::string_view suffix = "") {
  if (value == nullptr || *value == '\0') {
    for (std::string& folder : fallback) folder += suffix;
    return fallback;
  }
  std::vector<std::string> folders;
  std::string_view rest(value);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    // Relative entries are ignored, as the XDG rules say.
    if (folder.starts_with('/')) folders.push_back(std::string(folder) + std::string(suffix));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return folders;
}

bool HoldsKnownName(std::string_view file_name) {
  for (const std::string& name : Browser::KnownNames()) {
    if (ContainsIgnoreCase(file_name, name)) return true;
  }
  return false;
}

// Programs that carry a browser's name but are not browsers.
bool IsHelper(std::string_view file_name) {
  for (std::string_view helper : {"driver", "sandbox", "crashpad", "crash_handler"}) {
    if (ContainsIgnoreCase(file_name, helper)) return true;
  }
  return false;
}

bool IsExecutableFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The entries of `folder` by name, so that the same machine always gives the
// same result; none when it cannot be read.
std::vector<fs::path> SortedEntries(const std::string& folder) {
  std::vector<fs::path> paths;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::optional<std::string_view> ChromiumConfigFolder(BrowserType type) {
  switch (type) {
    case BrowserType::Brave:
      return "BraveSoftware/Brave-Browser";
    case BrowserType::Chrome:
      return "google-chrome";
    case BrowserType::Chromium:
      return "chromium";
    case BrowserType::Edge:
      return "microsoft-edge";
    case BrowserType::Opera:
      return "opera";
    case BrowserType::Vivaldi:
      return "vivaldi";
    default:
      return std::nullopt;
  }
}

}  // namespace

LinuxFolders LinuxFolders::ForCurrentUser() {
  LinuxFolders folders;
  const char* home = std::getenv("HOME");
  folders.home = home != nullptr ? home : "";
  folders.executables =
      SplitPath(std::getenv("PATH"), {"/usr/local/bin", "/usr/bin", "/bin", "/snap/bin"});
  const char* data_home = std::getenv("XDG_DATA_HOME");
  folders.applications.push_back(data_home != nullptr && data_home[0] == '/'
                                     ? std::string(data_home) + "/applications"
                                     : folders.home + "/.local/share/applications");
  for (std::string& folder : SplitPath(std::getenv("XDG_DATA_DIRS"),
                                       {"/usr/local/share", "/usr/share"}, "/applications")) {
    folders.applications.push_back(std::move(folder));
  }
  const char* config = std::getenv("XDG_CONFIG_HOME");
  folders.config =
      config != nullptr && config[0] == '/' ? std::string(config) : folders.home + "/.config";
  folders.config_dirs = SplitPath(std::getenv("XDG_CONFIG_DIRS"), {"/etc/xdg"});
  if (const char* desktops = std::getenv("XDG_CURRENT_DESKTOP")) {
    std::string_view rest(desktops);
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      std::string name(rest.substr(0, colon));
      std::transform(name.begin(), name.end(), name.begin(), AsciiLower);
      if (!name.empty()) folders.desktops.push_back(std::move(name));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return folders;
}

LinuxBrowserService::LinuxBrowserService(std::shared_ptr<ISetsDefaultBrowser> inner,
                                         LinuxFolders folders, ProcessRunner run,
                                         std::shared_ptr<spdlog::logger> logger)
    : inner_(std::move(inner)),
      folders_(std::move(folders)),
      run_(std::move(run)),
      logger_(logger ? std::move(logger)
                     : std::make_shared<spdlog::logger>("LinuxBrowserService")) {}

std::optional<std::string> LinuxBrowserService::DesktopEntryProgram(const std::string& path) {
  std::error_code error;
  if (fs::file_size(path, error) > kMaxDesktopEntryBytes || error) return std::nullopt;
  std::ifstream file(path);
  bool in_entry = false;
  for (std::string line; std::getline(file, line);) {
    const std::string_view text = TrimWhiteSpace(line);
    if (text.starts_with('[')) {
      in_entry = text == "[Desktop Entry]";
      continue;
    }
    if (!in_entry || !text.starts_with("Exec")) continue;
    std::string_view value = text.substr(4);
    value = TrimWhiteSpace(value);
    if (!value.starts_with('=')) continue;
    value = TrimWhiteSpace(value.substr(1));
    // The first word, which may be quoted.
    std::string program;
    if (value.starts_with('"')) {
      for (std::size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        program += value[i];
      }
    } else {
      program = std::string(value.substr(0, value.find_first_of(" \t")));
    }
    if (program.empty()) return std::nullopt;
    return program;
  }
  return std::nullopt;
}

std::optional<std::string> LinuxBrowserService::ResolveProgram(const std::string& program) const {
  if (program.find('/') != std::string::npos) {
    return IsExecutableFile(program) ? std::optional(program) : std::nullopt;
  }
  for (const std::string& folder : folders_.executables) {
    const fs::path candidate = fs::path(folder) / program;
    if (IsExecutableFile(candidate)) return candidate.string();
  }
  return std::nullopt;
}

BrowserMap LinuxBrowserService::FindBrowsers() const {
  std::vector<std::string> paths;
  // One browser per program: the search-path names of a browser are often
  // links to one program, which its desktop entry may name directly. The
  // first path found stands for all of them.
  std::set<std::string> seen;
  auto add = [&](const std::string& path) {
    std::error_code error;
    const fs::path program = fs::canonical(path, error);
    if (seen.insert(error ? path : program.string()).second) paths.push_back(path);
  };
  for (const std::string& folder : folders_.executables) {
    for (const fs::path& path : SortedEntries(folder)) {
      const std::string name = path.filename().string();
      if (HoldsKnownName(name) && !IsHelper(name) && IsExecutableFile(path)) add(path.string());
    }
  }
  for (const std::string& folder : folders_.applications) {
    for (const fs::path& path : SortedEntries(folder)) {
      const std::string name = path.filename().string();
      if (!name.ends_with(".desktop") || !HoldsKnownName(name)) continue;
      // Only entries that start a browser program themselves count: a
      // launcher such as "flatpak run …" is not a browser's command.
      const auto program = DesktopEntryProgram(path.string());
      if (!program || !HoldsKnownName(fs::path(*program).filename().string())) continue;
      if (const auto resolved = ResolveProgram(*program)) add(*resolved);
    }
  }
  return BrowsersFromPaths(paths);
}

std::future<BrowserMap> LinuxBrowserService::FindBrowsersAsync() {
  return Tasks::Long::RunAsync([this] { return FindBrowsers(); });
}

std::vector<ProfilePtr> LinuxBrowserService::GetProfiles(BrowserType type) {
  if (const auto folder = ChromiumConfigFolder(type)) {
    return ChromeProfile::GetProfiles(folders_.config + "/" + std::string(*folder));
  }
  if (Browser::FirefoxFamily().contains(type)) {
    return FirefoxProfilesFrom(folders_.home + "/.mozilla/firefox/profiles.ini");
  }
  return {};
}

bool LinuxBrowserService::LaunchBrowser(BrowserPtr browser, std::string url, ProfilePtr profile,
                                        bool) {
  if (profile && !browser->PassesProfileName(*profile)) {
    logger_->warn(
        "The profile name '{profile}' begins with '-' and would be read as an option; "
        "{browserName} "
        "starts without a profile",
        fmt::arg("profile", LogText(profile->CosmeticName)),
        fmt::arg("browserName", LogText(browser->CosmeticName)));
  }
  std::vector<std::string> arguments = browser->GetLaunchArguments(profile.get(), false);
  arguments.push_back(SafeUrlArgument(std::move(url)));
  const ProcResult result = run_(browser->Command, arguments, RunOptions::Detached());
  if (result.StartError != 0 && result.StartError != ENOENT) {
    logger_->error("Could not start {browserCommand}: {reason}",
                   fmt::arg("browserCommand", LogText(browser->Command)),
                   fmt::arg("reason", LogText(std::strerror(result.StartError))));
  }
  return result.Success;
}

bool LinuxBrowserService::StillInstalled(const Browser& browser) {
  return browser.Command.starts_with('/') && IsExecutableFile(browser.Command);
}

}  // namespace quenmarta
