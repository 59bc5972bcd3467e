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
#include "infrastructure/xdg/desktop_entry.h"
#include "infrastructure/xdg/previous_default_browser.h"
#include "infrastructure/xdg/program_search.h"

namespace quenmarta {

namespace fs = std::filesystem;

namespace {

// A wrapper script is small; a larger file is read as no script.
constexpr std::uintmax_t kMaxWrapperBytes = 64u << 10;
// How many wrapper scripts may stand in front of the real program.
constexpr int kMaxWrapperDepth = 4;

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

// The browsers published as Flatpak applications, by application id; an
// application not named here is a browser when the program it runs is.
BrowserType FlatpakAppType(std::string_view app_id) {
  static constexpr std::pair<std::string_view, BrowserType> kApps[] = {
      {"com.brave.Browser", BrowserType::Brave},
      {"com.google.Chrome", BrowserType::Chrome},
      {"com.microsoft.Edge", BrowserType::Edge},
      {"com.opera.Opera", BrowserType::Opera},
      {"com.vivaldi.Vivaldi", BrowserType::Vivaldi},
      {"org.chromium.Chromium", BrowserType::Chromium},
      {"org.mozilla.firefox", BrowserType::Firefox},
  };
  for (const auto& [app, type] : kApps) {
    if (app_id == app) return type;
  }
  return BrowserType::Unknown;
}

// An application id as Flatpak writes them ("org.mozilla.firefox"): names
// of letters, digits, "_" and "-" joined by dots, so that it can stand in
// a path.
bool IsFlatpakAppId(std::string_view id) {
  if (id.empty() || id.size() > 255 || id.front() == '.' || id.back() == '.' ||
      id.find("..") != std::string_view::npos || id.find('.') == std::string_view::npos) {
    return false;
  }
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
  });
}

// A command line that runs a Flatpak application: "flatpak run [options]
// <app-id>[//branch] [arguments]".
struct FlatpakRun {
  std::string app_id;
  // The program the application runs (its --command), "" when not named.
  std::string program;
};

std::optional<FlatpakRun> ReadFlatpakRun(const std::vector<std::string>& words) {
  if (words.size() < 3 || fs::path(words[0]).filename() != "flatpak" || words[1] != "run") {
    return std::nullopt;
  }
  // The options of "flatpak run" that take the next word as their value
  // when it is not joined to them by "=".
  static constexpr std::string_view kWithValue[] = {
      "--arch", "--branch",  "--command",        "--commit",
      "--cwd",  "--runtime", "--runtime-commit", "--runtime-version"};
  FlatpakRun run;
  std::size_t i = 2;
  for (; i < words.size() && words[i].starts_with('-'); ++i) {
    const std::string& option = words[i];
    if (option == "--") {
      ++i;
      break;
    }
    if (option.starts_with("--command=")) {
      run.program = option.substr(std::string_view("--command=").size());
    } else if (std::find(std::begin(kWithValue), std::end(kWithValue), option) !=
               std::end(kWithValue)) {
      if (++i == words.size()) return std::nullopt;
      if (option == "--command") run.program = words[i];
    }
  }
  if (i == words.size()) return std::nullopt;
  run.app_id = words[i].substr(0, words[i].find('/'));
  if (!IsFlatpakAppId(run.app_id)) return std::nullopt;
  return run;
}

// The program that a command line "env [options] [NAME=value…] program …"
// runs: the index of its word; none for another command line, or for
// options that change how the rest is read.
std::optional<std::size_t> EnvProgram(const std::vector<std::string>& words) {
  if (words.empty() || fs::path(words[0]).filename() != "env") return std::nullopt;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "-u" || word == "--unset" || word == "-C" || word == "--chdir") {
      ++i;
    } else if (word == "-S" || word.starts_with("--split-string") ||
               (word.starts_with("-S") && !word.starts_with("--"))) {
      return std::nullopt;
    } else if (word.starts_with('-') || word.find('=') != std::string::npos) {
      continue;
    } else {
      return i;
    }
  }
  return std::nullopt;
}

// Words as one command text that ExecCommandLine reads back into them.
std::string JoinCommandLine(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += DesktopEntry::QuoteExecArgument(word);
  }
  return text;
}

// The Flatpak application a browser's command runs, when it runs one.
std::optional<FlatpakRun> FlatpakOf(const Browser& browser) {
  if (browser.Command.starts_with('/') && IsExecutableFile(browser.Command)) return std::nullopt;
  const auto words = ExecCommandLine(browser.Command, nullptr);
  return words ? ReadFlatpakRun(*words) : std::nullopt;
}

}  // namespace

LinuxFolders LinuxFolders::ForCurrentUser() {
  LinuxFolders folders;
  const char* home = std::getenv("HOME");
  folders.home = home != nullptr ? home : "";
  folders.executables = ProgramSearchFolders();
  const char* data_home = std::getenv("XDG_DATA_HOME");
  folders.applications.push_back(data_home != nullptr && data_home[0] == '/'
                                     ? std::string(data_home) + "/applications"
                                     : folders.home + "/.local/share/applications");
  for (std::string& folder : SplitFolderList(std::getenv("XDG_DATA_DIRS"),
                                             {"/usr/local/share", "/usr/share"}, "/applications")) {
    folders.applications.push_back(std::move(folder));
  }
  const char* config = std::getenv("XDG_CONFIG_HOME");
  folders.config =
      config != nullptr && config[0] == '/' ? std::string(config) : folders.home + "/.config";
  folders.config_dirs = SplitFolderList(std::getenv("XDG_CONFIG_DIRS"), {"/etc/xdg"});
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
  return FindProgram(program, folders_.executables);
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

std::optional<std::string> LinuxBrowserService::DefaultBrowserEntry() const {
  const std::vector<std::string> lists = MimeappsLists(folders_.config, folders_.config_dirs,
                                                       folders_.applications, folders_.desktops);
  // Lists that cannot tell name no default.
  DefaultApplicationAnswer answer =
      DefaultApplication(lists, "x-scheme-handler/https", folders_.applications);
  if (!answer.id && !answer.doubt) {
    answer = DefaultApplication(lists, "x-scheme-handler/http", folders_.applications);
  }
  const std::optional<std::string>& current = answer.id;
  if (current == kOwnEntry && !folders_.data_folder.empty()) {
    return ReadPreviousDefaultBrowser(folders_.data_folder);
  }
  return current;
}

std::optional<LinuxBrowserService::EntryBrowser> LinuxBrowserService::BrowserOfEntry(
    const DesktopEntry& entry) const {
  const std::optional<std::vector<std::string>> words = entry.CommandLine();
  if (!words) return std::nullopt;
  // A Flatpak application, run through flatpak as its entry says.
  if (const std::optional<FlatpakRun> flatpak = ReadFlatpakRun(*words)) {
    BrowserType type = FlatpakAppType(flatpak->app_id);
    if (type == BrowserType::Unknown && !flatpak->program.empty()) {
      type = BrowserNameMapper::MapEntryProgram(fs::path(flatpak->program).filename().string());
    }
    const std::optional<std::string> flatpak_program = ResolveProgram(words->front());
    if (type == BrowserType::Unknown || !flatpak_program) return std::nullopt;
    std::vector<std::string> command = {*flatpak_program};
    // The markers around the forwarded files and links stand around the
    // field code, which the launch replaces by the link at the end.
    std::copy_if(
        words->begin() + 1, words->end(), std::back_inserter(command),
        [](const std::string& word) { return word != "@@" && word != "@@u" && word != "@@f"; });
    return EntryBrowser{type, JoinCommandLine(command), "flatpak:" + flatpak->app_id};
  }
  // A program started with a changed environment, through env.
  if (const std::optional<std::size_t> index = EnvProgram(*words)) {
    const std::string& program = (*words)[*index];
    const BrowserType type =
        BrowserNameMapper::MapEntryProgram(fs::path(program).filename().string());
    if (type == BrowserType::Unknown) return std::nullopt;
    const std::optional<std::string> env = ResolveProgram(words->front());
    const std::optional<std::string> target = ResolveProgram(program);
    if (!env || !target) return std::nullopt;
    std::vector<std::string> command = *words;
    command.front() = *env;
    return EntryBrowser{type, JoinCommandLine(command), ProgramIdentity(*target)};
  }
  const std::string& program = words->front();
  const BrowserType type =
      BrowserNameMapper::MapEntryProgram(fs::path(program).filename().string());
  if (type == BrowserType::Unknown) return std::nullopt;
  const std::optional<std::string> command = ResolveProgram(program);
  if (!command) return std::nullopt;
  return EntryBrowser{type, *command, ProgramIdentity(*command)};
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
  const std::optional<std::string> default_entry = DefaultBrowserEntry();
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
    const std::optional<EntryBrowser> browser = BrowserOfEntry(entry);
    if (!browser) continue;
    const BrowserType type = browser->type;
    std::string identity = browser->identity;
    if (installed_entry.id == default_entry) default_identity = identity;
    if (!identities.insert(identity).second) continue;
    const std::string name(TrimWhiteSpace(entry.Get("Name")));
    found.push_back(
        {std::make_shared<Browser>(name.empty() ? BrowserNameMapper::GetDisplayName(type) : name,
                                   type, browser->command),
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
  return ProfilesIn(folders_, type);
}

std::vector<ProfilePtr> LinuxBrowserService::GetProfilesOf(const Browser& browser) {
  const std::optional<FlatpakRun> flatpak = FlatpakOf(browser);
  if (!flatpak) return GetProfiles(browser.Type);
  // A Flatpak application keeps its data in a folder of its own, which it
  // sees as its home's dot-folders and its configuration folder.
  LinuxFolders app;
  app.home = folders_.home + "/.var/app/" + flatpak->app_id;
  app.config = app.home + "/config";
  return ProfilesIn(app, browser.Type);
}

std::vector<ProfilePtr> LinuxBrowserService::ProfilesIn(const LinuxFolders& folders,
                                                        BrowserType type) {
  if (const auto folder = ChromiumConfigFolder(type)) {
    return ChromeProfile::GetProfiles(folders.config + "/" + std::string(*folder));
  }
  if (Browser::FirefoxFamily().contains(type)) {
    return FirefoxProfilesFrom(folders.FirefoxFolder() + "/profiles.ini");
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
  // A command that is no program file is a command line, such as one that
  // runs a Flatpak application; the usual arguments follow its words.
  std::string program = browser->Command;
  std::vector<std::string> arguments;
  if (!IsExecutableFile(program)) {
    if (auto words = ExecCommandLine(browser->Command, nullptr); words && words->size() > 1) {
      program = std::move(words->front());
      arguments.assign(std::make_move_iterator(words->begin() + 1),
                       std::make_move_iterator(words->end()));
    }
  }
  for (std::string& argument : browser->GetLaunchArguments(profile.get(), false)) {
    arguments.push_back(std::move(argument));
  }
  arguments.push_back(SafeUrlArgument(std::move(url)));
  const ProcResult result = run_(program, arguments, RunOptions::Detached());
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
