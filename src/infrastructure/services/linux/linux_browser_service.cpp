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
#include <tuple>

#include "application/env.h"
#include "application/log_text.h"
#include "application/tasks.h"
#include "domain/browser_name_mapper.h"
#include "domain/text.h"
#include "infrastructure/services/chrome_profile.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/previous_default_browser.h"

namespace quenmarta {

namespace fs = std::filesystem;

namespace {

// A wrapper script is small; a larger file is read as no script.
constexpr std::uintmax_t kMaxWrapperBytes = 64u << 10;
// How many wrapper scripts may stand in front of the real program.
constexpr int kMaxWrapperDepth = 4;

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
  folders.data_folder = Env::AppDataPath();
  return folders;
}

std::string LinuxFolders::FirefoxFolder() const {
  const std::string legacy = home + "/.mozilla/firefox";
  std::error_code error;
  if (fs::is_directory(legacy, error)) return legacy;
  return config + "/mozilla/firefox";
}

LinuxBrowserService::LinuxBrowserService(std::shared_ptr<ISetsDefaultBrowser> inner,
                                         LinuxFolders folders, ProcessRunner run,
                                         std::shared_ptr<spdlog::logger> logger)
    : inner_(std::move(inner)),
      folders_(std::move(folders)),
      run_(std::move(run)),
      logger_(logger ? std::move(logger)
                     : std::make_shared<spdlog::logger>("LinuxBrowserService")) {}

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

std::string LinuxBrowserService::ProgramIdentity(const std::string& path, int depth) const {
  std::error_code error;
  const fs::path real = fs::canonical(path, error);
  const std::string identity = error ? path : real.string();
  if (depth >= kMaxWrapperDepth || fs::file_size(identity, error) > kMaxWrapperBytes || error) {
    return identity;
  }
  std::ifstream file(identity, std::ios::binary);
  std::string line;
  if (!std::getline(file, line) || !line.starts_with("#!")) return identity;
  // A line "exec <program> …" whose program is a browser's, named plainly
  // (Debian's /usr/bin/firefox ends with "exec firefox-esr "$@"").
  while (std::getline(file, line)) {
    std::string_view text = TrimWhiteSpace(line);
    if (!text.starts_with("exec ") && !text.starts_with("exec\t")) continue;
    text = TrimWhiteSpace(text.substr(4));
    std::string_view word = text.substr(0, text.find_first_of(" \t;&|"));
    if (word.size() >= 2 && (word.front() == '"' || word.front() == '\'') &&
        word.back() == word.front()) {
      word = word.substr(1, word.size() - 2);
    }
    if (word.find_first_of("$`\"'\\") != std::string_view::npos) continue;
    if (BrowserNameMapper::MapProgram(fs::path(word).filename().string()) == BrowserType::Unknown) {
      continue;
    }
    const std::optional<std::string> target = ResolveProgram(std::string(word));
    if (!target) continue;
    const fs::path target_real = fs::canonical(*target, error);
    if (!error && target_real.string() != identity) return ProgramIdentity(*target, depth + 1);
  }
  return identity;
}

std::optional<std::string> LinuxBrowserService::DefaultBrowserEntry(
    const std::set<std::string, std::less<>>& installed) const {
  const std::vector<std::string> lists = MimeappsLists(folders_.config, folders_.config_dirs,
                                                       folders_.applications, folders_.desktops);
  std::optional<std::string> current =
      DefaultApplication(lists, "x-scheme-handler/https", installed);
  if (!current) current = DefaultApplication(lists, "x-scheme-handler/http", installed);
  if (current == kOwnEntry && !folders_.data_folder.empty()) {
    return ReadPreviousDefaultBrowser(folders_.data_folder);
  }
  return current;
}

std::vector<BrowserPtr> LinuxBrowserService::FindBrowsersInOrder() const {
  struct Candidate {
    BrowserPtr browser;
    std::string identity;
    int group;  // 0: the default browser, 1: a desktop entry, 2: a program
  };
  std::vector<Candidate> found;
  std::set<std::string> identities;

  const std::vector<InstalledDesktopEntry> entries = FindDesktopEntries(folders_.applications);
  std::set<std::string, std::less<>> installed;
  for (const InstalledDesktopEntry& installed_entry : entries) installed.insert(installed_entry.id);
  const std::optional<std::string> default_entry = DefaultBrowserEntry(installed);
  // The program of the default entry, so that the browser it is stands
  // first even when another entry of the same program was kept.
  std::optional<std::string> default_identity;

  for (const InstalledDesktopEntry& installed_entry : entries) {
    const DesktopEntry& entry = installed_entry.entry;
    if (installed_entry.id == kOwnEntry || entry.Get("Type") != "Application") continue;
    const std::vector<std::string> types = entry.GetList("MimeType");
    if (std::find(types.begin(), types.end(), "x-scheme-handler/http") == types.end() &&
        std::find(types.begin(), types.end(), "x-scheme-handler/https") == types.end()) {
      continue;
    }
    const std::optional<std::string> program = entry.Program();
    if (!program) continue;
    const BrowserType type =
        BrowserNameMapper::MapEntryProgram(fs::path(*program).filename().string());
    if (type == BrowserType::Unknown) continue;
    const std::optional<std::string> command = ResolveProgram(*program);
    if (!command) continue;
    std::string identity = ProgramIdentity(*command);
    if (installed_entry.id == default_entry) default_identity = identity;
    if (!identities.insert(identity).second) continue;
    const std::string name(TrimWhiteSpace(entry.Get("Name")));
    found.push_back(
        {std::make_shared<Browser>(name.empty() ? BrowserNameMapper::GetDisplayName(type) : name,
                                   type, *command),
         std::move(identity), 1});
  }

  for (const std::string& folder : folders_.executables) {
    for (const fs::path& path : SortedEntries(folder)) {
      const BrowserType type = BrowserNameMapper::MapProgram(path.filename().string());
      if (type == BrowserType::Unknown || !IsExecutableFile(path)) continue;
      std::string identity = ProgramIdentity(path.string());
      if (!identities.insert(identity).second) continue;
      found.push_back(
          {std::make_shared<Browser>(BrowserNameMapper::GetDisplayName(type), type, path.string()),
           std::move(identity), 2});
    }
  }

  for (Candidate& candidate : found) {
    if (candidate.identity == default_identity) candidate.group = 0;
  }
  std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    const auto key = [](const Candidate& c) {
      std::string name = c.browser->CosmeticName;
      std::transform(name.begin(), name.end(), name.begin(), AsciiLower);
      return std::tuple(c.group, std::move(name), c.browser->Command);
    };
    return key(a) < key(b);
  });
  std::vector<BrowserPtr> browsers;
  browsers.reserve(found.size());
  for (Candidate& candidate : found) browsers.push_back(std::move(candidate.browser));
  return browsers;
}

BrowserMap LinuxBrowserService::FindBrowsers() const {
  BrowserMap browsers;
  for (BrowserPtr& browser : FindBrowsersInOrder()) {
    const std::string id = browser->Id();
    browsers.emplace(id, std::move(browser));
  }
  return browsers;
}

BrowserPtr LinuxBrowserService::FirstBrowser(const BrowserMap& found) {
  for (const BrowserPtr& browser : FindBrowsersInOrder()) {
    if (const auto kept = found.find(browser->Id()); kept != found.end()) return kept->second;
  }
  return IFindsBrowsers::FirstBrowser(found);
}

std::future<BrowserMap> LinuxBrowserService::FindBrowsersAsync() {
  return Tasks::Long::RunAsync([this] { return FindBrowsers(); });
}

std::vector<ProfilePtr> LinuxBrowserService::GetProfiles(BrowserType type) {
  if (const auto folder = ChromiumConfigFolder(type)) {
    return ChromeProfile::GetProfiles(folders_.config + "/" + std::string(*folder));
  }
  if (Browser::FirefoxFamily().contains(type)) {
    return FirefoxProfilesFrom(folders_.FirefoxFolder() + "/profiles.ini");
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

bool LinuxBrowserService::IsNoLongerABrowser(const Browser& browser, const BrowserMap& found) {
  if (!browser.Command.starts_with('/') || !IsExecutableFile(browser.Command)) return false;
  if (BrowserNameMapper::MapEntryProgram(fs::path(browser.Command).filename().string()) ==
      BrowserType::Unknown) {
    return true;
  }
  // A browser's program that was not found (its folder left the search
  // path) is away for a while, unless it is a browser found under another
  // command.
  const std::string identity = ProgramIdentity(browser.Command);
  return std::any_of(found.begin(), found.end(), [&](const auto& other) {
    return other.second->Command.starts_with('/') &&
           ProgramIdentity(other.second->Command) == identity;
  });
}

}  // namespace quenmarta
