#include "platform/linux/linux_default_browser_service.h"

#include <spdlog/logger.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "application/log_text.h"
#include "application/tasks.h"
#include "infrastructure/system/atomic_file.h"
#include "infrastructure/xdg/desktop_entry.h"
#include "infrastructure/xdg/previous_default_browser.h"
#include "platform/linux/program_paths.h"

namespace quenmarta {

namespace fs = std::filesystem;

namespace {

// What a failed tool said: its error lines, else its output lines, else
// how it ended (the xdg tools often exit with a code and no message).
std::string FailureReason(const ProcResult& result) {
  const std::vector<std::string>& said = result.Errors.empty() ? result.Output : result.Errors;
  std::string reason;
  for (const std::string& line : said) reason += (reason.empty() ? "" : " ") + line;
  if (!reason.empty()) return reason;
  if (result.ExitCode < 0) return "it could not be started";
  return "exit code " + std::to_string(result.ExitCode) + ", no message";
}

// The lists cannot settle the question with certainty; xdg-mime is asked.
class Unsure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr std::string_view kLinkType = "x-scheme-handler/https";
// Bounds the sub-folders a desktop-file id's dashes may stand for.
constexpr int kMaxIdFolderDepth = 4;

// Appends what tells whether the thing at `path` changed: its identity,
// size and change times, or that there is none.
void AppendStamp(std::string& stamps, const fs::path& path) {
  struct stat status {};
  stamps += path.native();
  if (::stat(path.c_str(), &status) != 0) {
    stamps += "|-\n";
    return;
  }
  fmt::format_to(std::back_inserter(stamps), "|{}:{}|{}|{}|{}.{}|{}.{}\n", status.st_dev,
                 status.st_ino, status.st_mode, status.st_size, status.st_mtim.tv_sec,
                 status.st_mtim.tv_nsec, status.st_ctim.tv_sec, status.st_ctim.tv_nsec);
}

// The same for `folder` and every folder below it, down to the depth that
// desktop-file ids reach.
void AppendFolderStamps(std::string& stamps, const fs::path& folder, int depth) {
  AppendStamp(stamps, folder);
  if (depth >= kMaxIdFolderDepth) return;
  std::error_code error;
  std::vector<fs::path> subfolders;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code type_error;
    if (it->is_directory(type_error)) subfolders.push_back(it->path());
  }
  std::sort(subfolders.begin(), subfolders.end());
  for (const fs::path& sub : subfolders) AppendFolderStamps(stamps, sub, depth + 1);
}

}  // namespace

const std::vector<std::string>& LinuxDefaultBrowserService::HandledTypes() {
  static const std::vector<std::string> types = {"x-scheme-handler/http", "x-scheme-handler/https",
                                                 "text/html"};
  return types;
}

const std::vector<std::string>& LinuxDefaultBrowserService::ClaimedTypes() {
  // xdg-settings adds the last two to an entry in the user's folder that
  // lacks them, and then sleeps four seconds "to get noticed".
  static const std::vector<std::string> types = [] {
    std::vector<std::string> all = HandledTypes();
    all.push_back("x-scheme-handler/about");
    all.push_back("x-scheme-handler/unknown");
    return all;
  }();
  return types;
}

LinuxDefaultBrowserService::LinuxDefaultBrowserService(std::shared_ptr<spdlog::logger> logger,
                                                       LinuxFolders folders, std::string executable,
                                                       ProcessRunner run, std::string data_folder)
    : logger_(std::move(logger)),
      folders_(std::move(folders)),
      executable_(executable.empty() ? CurrentExecutablePath() : std::move(executable)),
      run_(std::move(run)),
      data_folder_(std::move(data_folder)) {}

std::future<bool> LinuxDefaultBrowserService::SetAsDefault() {
  return Tasks::Long::RunAsync([this] { return SetAsDefaultNow(); });
}

std::future<void> LinuxDefaultBrowserService::ToggleDefault() {
  return Tasks::Long::RunAsync([this] {
    std::string failure;
    if (!Toggle(&failure)) throw std::runtime_error(failure);
  });
}

std::future<bool> LinuxDefaultBrowserService::IsDefaultAsync() {
  return Tasks::Long::RunAsync([this] { return IsDefault(); });
}

std::string LinuxDefaultBrowserService::EntryPath() const {
  if (folders_.applications.empty()) return {};
  return (fs::path(folders_.applications.front()) / kEntryName).string();
}

std::string LinuxDefaultBrowserService::EntryText() const {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Quenmarta\n";
  text += "Icon=quenmarta\n";
  text +=
      "Exec=" + DesktopEntry::EscapeValue(DesktopEntry::QuoteExecArgument(executable_)) + " %u\n";
  text += "MimeType=";
  for (const std::string& type : ClaimedTypes()) text += type + ";";
  text += "\n";
  text += "Categories=Network;WebBrowser;\n";
  text += "NoDisplay=false\n";
  return text;
}

bool LinuxDefaultBrowserService::WriteEntry(std::string& failure) {
  const std::string path = EntryPath();
  if (path.empty() || executable_.empty()) {
    logger_->error("Cannot write {entry}: the applications folder or the program's path is unknown",
                   fmt::arg("entry", LogText(kEntryName)));
    failure = fmt::format(
        "Cannot write {}: the applications folder or the program's path is unknown", kEntryName);
    return false;
  }
  try {
    fs::create_directories(fs::path(path).parent_path());
    WriteFileAtomically(path, EntryText());
  } catch (const std::exception& error) {
    logger_->error("Cannot write the desktop entry {path}: {error}",
                   fmt::arg("path", LogText(path)), fmt::arg("error", LogText(error.what())));
    failure = fmt::format("Cannot write the desktop entry {}: {}", path, error.what());
    return false;
  }
  return true;
}

bool LinuxDefaultBrowserService::Register(const std::string& entry_id, bool hand_back,
                                          std::string& failure) {
  const ProcResult settings =
      run_("xdg-settings", {"set", "default-web-browser", entry_id}, RunOptions::WaitForOutput());
  if (settings.Success && !hand_back) return true;
  if (!settings.Success) {
    logger_->warn(
        "xdg-settings could not make {entry} the default browser ({error}); trying xdg-mime",
        fmt::arg("entry", LogText(entry_id)), fmt::arg("error", LogText(FailureReason(settings))));
  }
  // Handing back, every type our entry claims leaves it, whatever
  // xdg-settings did: a desktop's own setting may cover only some of them.
  std::vector<std::string> args = {"default", entry_id};
  for (const std::string& type : hand_back ? ClaimedTypes() : HandledTypes()) {
    args.push_back(type);
  }
  const ProcResult mime = run_("xdg-mime", args, RunOptions::WaitForOutput());
  if (!mime.Success) {
    logger_->error("xdg-mime could not make {entry} the default browser ({error})",
                   fmt::arg("entry", LogText(entry_id)),
                   fmt::arg("error", LogText(FailureReason(mime))));
    failure = fmt::format("xdg-mime could not make {} the default browser ({})", entry_id,
                          FailureReason(mime));
  }
  return mime.Success;
}

std::optional<std::string> LinuxDefaultBrowserService::CurrentDefaultEntry() const {
  try {
    if (std::optional<std::string> listed = DefaultByLists()) return listed;
  } catch (const std::exception& error) {
    logger_->debug("Asking xdg-settings for the default browser: {reason}",
                   fmt::arg("reason", LogText(error.what())));
  }
  const ProcResult result =
      run_("xdg-settings", {"get", "default-web-browser"}, RunOptions::WaitForOutput());
  if (result.Success && !result.Output.empty() && IsDesktopFileId(result.Output.front())) {
    return result.Output.front();
  }
  return std::nullopt;
}

void LinuxDefaultBrowserService::RememberCurrentDefault() const {
  try {
    const std::optional<std::string> current = CurrentDefaultEntry();
    // Registering again keeps what was remembered the first time.
    if (!current || *current == kEntryName) return;
    if (RememberPreviousDefaultBrowser(data_folder_, *current)) {
      logger_->info("The default browser before Quenmarta was {entry}",
                    fmt::arg("entry", LogText(*current)));
    }
  } catch (const std::exception& error) {
    logger_->warn("Cannot keep the previous default browser: {error}",
                  fmt::arg("error", LogText(error.what())));
  }
}

bool LinuxDefaultBrowserService::SetAsDefaultNow(std::string* failure) {
  std::string reason;
  if (failure == nullptr) failure = &reason;
  try {
    bool done = WriteEntry(*failure);
    if (done) {
      RememberCurrentDefault();
      done = Register(std::string(kEntryName), false, *failure);
    }
    // The tools may have changed what no kept input shows.
    std::lock_guard lock(xdg_mime_mutex_);
    xdg_mime_answer_.reset();
    return done;
  } catch (const std::exception& error) {
    logger_->error("Setting the default browser failed: {error}",
                   fmt::arg("error", LogText(error.what())));
    *failure = fmt::format("Setting the default browser failed: {}", error.what());
    return false;
  }
}

std::optional<std::string> LinuxDefaultBrowserService::DefaultByLists() const {
  DefaultApplicationAnswer answer =
      DefaultApplication(MimeappsLists(folders_.config, folders_.config_dirs, folders_.applications,
                                       folders_.desktops),
                         kLinkType, folders_.applications);
  if (answer.doubt) throw Unsure(*answer.doubt);
  return std::move(answer.id);
}

bool LinuxDefaultBrowserService::IsDefault() {
  try {
    if (const std::optional<std::string> listed = DefaultByLists()) return *listed == kEntryName;
  } catch (const std::exception& error) {
    logger_->debug("Asking xdg-mime for the default browser: {reason}",
                   fmt::arg("reason", LogText(error.what())));
  }
  return IsDefaultByXdgMime();
}

std::string LinuxDefaultBrowserService::XdgMimeInputs() const {
  std::string stamps;
  for (const std::string& list : MimeappsLists(folders_.config, folders_.config_dirs,
                                               folders_.applications, folders_.desktops)) {
    AppendStamp(stamps, list);
  }
  for (const std::string& folder : folders_.applications) {
    AppendStamp(stamps, fs::path(folder) / "defaults.list");
    AppendStamp(stamps, fs::path(folder) / "mimeinfo.cache");
    AppendFolderStamps(stamps, folder, 0);
  }
  return stamps;
}

bool LinuxDefaultBrowserService::IsDefaultByXdgMime() {
  // One question at a time; the inputs are read before xdg-mime runs, so a
  // change while it runs is seen by the next call.
  std::lock_guard lock(xdg_mime_mutex_);
  std::string inputs = XdgMimeInputs();
  if (xdg_mime_answer_ && xdg_mime_answer_->inputs == inputs) return xdg_mime_answer_->is_default;
  xdg_mime_answer_.reset();
  try {
    const ProcResult result = run_("xdg-mime", {"query", "default", "x-scheme-handler/https"},
                                   RunOptions::WaitForOutput());
    const bool is_default =
        result.Success && !result.Output.empty() && result.Output.front() == kEntryName;
    // A failed run is not kept: the next check asks again.
    if (result.Success) xdg_mime_answer_ = XdgMimeAnswer{std::move(inputs), is_default};
    return is_default;
  } catch (const std::exception& error) {
    logger_->error("Asking for the default browser failed: {error}",
                   fmt::arg("error", LogText(error.what())));
    return false;
  }
}

std::optional<std::string> LinuxDefaultBrowserService::OtherBrowserEntry() const {
  for (const InstalledDesktopEntry& found : FindDesktopEntries(folders_.applications)) {
    if (found.id == kEntryName) continue;
    if (found.entry.Get("Type") != "Application") continue;
    const std::vector<std::string> types = found.entry.GetList("MimeType");
    if (std::find(types.begin(), types.end(), "x-scheme-handler/https") != types.end()) {
      return found.id;
    }
  }
  return std::nullopt;
}

std::optional<std::string> LinuxDefaultBrowserService::GiveBackEntry() const {
  const std::optional<std::string> previous = ReadPreviousDefaultBrowser(data_folder_);
  if (previous && *previous != kEntryName) {
    if (LookUpDesktopEntry(folders_.applications, *previous).state ==
        DesktopEntryLookup::State::Installed) {
      return previous;
    }
    logger_->info("The previous default browser {entry} is no longer installed",
                  fmt::arg("entry", LogText(*previous)));
  }
  return OtherBrowserEntry();
}

bool LinuxDefaultBrowserService::Toggle(std::string* failure) {
  std::string reason;
  if (failure == nullptr) failure = &reason;
  if (!IsDefault()) return SetAsDefaultNow(failure);
  try {
    const std::optional<std::string> other = GiveBackEntry();
    if (!other) {
      logger_->warn(
          "No other browser's desktop entry handles https links; Quenmarta stays the "
          "default browser");
      *failure =
          "No other browser's desktop entry handles https links; Quenmarta stays the default "
          "browser";
      return false;
    }
    logger_->info("Handing web links to {entry}", fmt::arg("entry", LogText(*other)));
    const bool done = Register(*other, true, *failure);
    std::lock_guard lock(xdg_mime_mutex_);
    xdg_mime_answer_.reset();
    return done;
  } catch (const std::exception& error) {
    logger_->error("Handing back the default browser failed: {error}",
                   fmt::arg("error", LogText(error.what())));
    *failure = fmt::format("Handing back the default browser failed: {}", error.what());
    return false;
  }
}

}  // namespace quenmarta
