#include "platform/linux/last_resort_browser.h"

#include <spdlog/spdlog.h>

#include <cstring>
#include <filesystem>

#include "application/log_text.h"
#include "infrastructure/services/browser_common.h"
#include "infrastructure/xdg/desktop_entry.h"
#include "infrastructure/xdg/previous_default_browser.h"
#include "infrastructure/xdg/program_search.h"

namespace quenmarta {

namespace {

namespace fs = std::filesystem;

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
  const std::string argument = SafeUrlArgument(std::string_view(url));
  return ExecCommandLine(exec, &argument);
}

std::optional<LastResortBrowser::Entry> LastResortBrowser::Find() {
  if (searched_) return entry_;
  searched_ = true;
  const std::optional<std::string> id = ReadPreviousDefaultBrowser(data_folder_);
  if (!id) return std::nullopt;
  const DesktopEntryLookup found = LookUpDesktopEntry(applications_, *id);
  if (found.state == DesktopEntryLookup::State::Missing) {
    logger_->warn("The earlier default browser {desktopId} has no desktop entry",
                  fmt::arg("desktopId", LogText(*id)));
    return std::nullopt;
  }
  if (found.state == DesktopEntryLookup::State::Unknown) {
    logger_->warn("The earlier default browser {desktopId} cannot be used: {reason}",
                  fmt::arg("desktopId", LogText(*id)), fmt::arg("reason", LogText(found.reason)));
    return std::nullopt;
  }
  const std::string exec = found.entry.GetString("Exec");
  const auto words = ExecCommandLine(exec, nullptr);
  const std::optional<std::string> program =
      words ? FindProgram(words->front(), ProgramSearchFolders()) : std::nullopt;
  bool own = words && fs::path(words->front()).filename() == "quenmarta";
  for (const std::string& mine : own_programs_) own = own || (program && SameFile(*program, mine));
  if (!words || own) {
    logger_->warn("The earlier default browser {desktopId} cannot be used: its command is '{exec}'",
                  fmt::arg("desktopId", LogText(*id)), fmt::arg("exec", LogText(exec)));
    return std::nullopt;
  }
  const std::string name = found.entry.GetString("Name");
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
