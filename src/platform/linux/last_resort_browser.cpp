#include "platform/linux/last_resort_browser.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "application/log_text.h"
#include "infrastructure/services/browser_common.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/previous_default_browser.h"

namespace quenmarta {

namespace {

namespace fs = std::filesystem;

// A string value as the entry means it: \s, \n, \t, \r and \\ undone.
std::string UnescapeValue(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's':
        text += ' ';
        break;
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      case 'r':
        text += '\r';
        break;
      default:
        text += value[i];
    }
  }
  return text;
}

// `program` as a file: itself when it names a path, else the first match on
// PATH.
std::optional<fs::path> ProgramFile(const std::string& program) {
  if (program.find('/') != std::string::npos) return fs::path(program);
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "";
  while (!folders.empty()) {
    const std::size_t end = folders.find(':');
    const std::string_view folder = folders.substr(0, end);
    folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
    if (folder.empty()) continue;
    const fs::path candidate = fs::path(folder) / program;
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return candidate;
  }
  return std::nullopt;
}

bool SameFile(const fs::path& a, const std::string& b) {
  std::error_code error;
  return !b.empty() && fs::equivalent(a, b, error) && !error;
}

}  // namespace

LastResortBrowser::LastResortBrowser(std::string data_folder, std::vector<std::string> applications,
                                     std::vector<std::string> own_programs, ProcessRunner run,
                                     std::shared_ptr<spdlog::logger> logger)
    : data_folder_(std::move(data_folder)),
      applications_(std::move(applications)),
      own_programs_(std::move(own_programs)),
      run_(std::move(run)),
      logger_(std::move(logger)) {}

std::optional<std::vector<std::string>> LastResortBrowser::CommandLine(std::string_view exec,
                                                                       const std::string& url) {
  std::vector<std::string> words;
  bool url_placed = false;
  std::size_t i = 0;
  while (i < exec.size()) {
    if (exec[i] == ' ' || exec[i] == '\t') {
      ++i;
      continue;
    }
    std::string word;
    bool field_code_only = false;
    while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t') {
      const char c = exec[i];
      if (c == '"') {
        // Inside quotes a backslash keeps the next character.
        ++i;
        while (i < exec.size() && exec[i] != '"') {
          if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
          word += exec[i++];
        }
        if (i == exec.size()) return std::nullopt;
        ++i;
      } else if (c == '%' && i + 1 < exec.size()) {
        const char code = exec[i + 1];
        i += 2;
        if (code == '%') {
          word += '%';
        } else if (code == 'u' || code == 'U' || code == 'f' || code == 'F') {
          word += SafeUrlArgument(std::string_view(url));
          url_placed = true;
        } else if (word.empty() && (i == exec.size() || exec[i] == ' ' || exec[i] == '\t')) {
          // A code that is a word of its own leaves no empty argument.
          field_code_only = true;
        }
      } else {
        word += c;
        ++i;
      }
    }
    if (!field_code_only) words.push_back(std::move(word));
  }
  if (words.empty() || words.front().empty()) return std::nullopt;
  if (!url_placed) words.push_back(SafeUrlArgument(std::string_view(url)));
  return words;
}

std::optional<LastResortBrowser::Entry> LastResortBrowser::Find() {
  if (searched_) return entry_;
  searched_ = true;
  const std::optional<std::string> id = ReadPreviousDefaultBrowser(data_folder_);
  if (!id) return std::nullopt;
  std::optional<DesktopEntry> found;
  for (const std::string& folder : applications_) {
    found = DesktopEntry::Read((fs::path(folder) / *id).string());
    if (found) break;
  }
  if (!found) {
    // An id with a "-" may stand for a subfolder.
    for (const InstalledDesktopEntry& installed : FindDesktopEntries(applications_)) {
      if (installed.id == *id) {
        found = installed.entry;
        break;
      }
    }
  }
  if (!found) {
    logger_->warn("The earlier default browser {desktopId} has no desktop entry",
                  fmt::arg("desktopId", LogText(*id)));
    return std::nullopt;
  }
  const std::string exec = UnescapeValue(found->Get("Exec"));
  const auto words = CommandLine(exec, "");
  const std::optional<fs::path> program = words ? ProgramFile(words->front()) : std::nullopt;
  bool own = words && fs::path(words->front()).filename() == "quenmarta";
  for (const std::string& mine : own_programs_) own = own || (program && SameFile(*program, mine));
  if (!words || own) {
    logger_->warn("The earlier default browser {desktopId} cannot be used: its command is '{exec}'",
                  fmt::arg("desktopId", LogText(*id)), fmt::arg("exec", LogText(exec)));
    return std::nullopt;
  }
  const std::string name = UnescapeValue(found->Get("Name"));
  entry_ = Entry{name.empty() ? *id : name, exec};
  return entry_;
}

std::optional<std::string> LastResortBrowser::BrowserName() {
  const auto entry = Find();
  if (!entry) return std::nullopt;
  return entry->name;
}

bool LastResortBrowser::Open(const std::string& url) {
  const auto entry = Find();
  if (!entry) return false;
  auto words = CommandLine(entry->exec, url);
  if (!words) return false;
  const std::string program = std::move(words->front());
  words->erase(words->begin());
  const ProcResult result = run_(program, *words, RunOptions::Detached());
  if (!result.Success) {
    logger_->error("Could not start {command}: {reason}", fmt::arg("command", LogText(program)),
                   fmt::arg("reason", LogText(std::strerror(result.StartError))));
  }
  return result.Success;
}

}  // namespace quenmarta
