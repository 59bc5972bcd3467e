#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/contracts/roles.h"
#include "infrastructure/system/proc.h"

namespace spdlog {
class logger;
}

namespace quenmarta {

// Opens links in the web browser that was the desktop's default before this
// program (the id kept in the data folder), by the Exec line of its desktop
// entry: the route's last resort for a link its rules did not open (none
// takes it, its browser is missing or does not start, or the rules cannot
// be read). An entry that would start this program again is never used.
class LastResortBrowser final : public IOpensLinksWithoutRules {
 public:
  // `applications`: the folders of desktop entries, searched in order.
  // `own_programs`: this program's executables (the one running, the one the
  // desktop entry names); an entry that starts one of them is refused.
  LastResortBrowser(std::string data_folder, std::vector<std::string> applications,
                    std::vector<std::string> own_programs, ProcessRunner run,
                    std::shared_ptr<spdlog::logger> logger);

  // The entry's name; none when no earlier default is known or its entry
  // cannot be used.
  std::optional<std::string> BrowserName() override;
  // Starts the entry's command with `url`; true once it started.
  bool Open(const std::string& url) override;

  // The command line of an Exec value (escapes of the entry's string values
  // already undone) for `url`: ExecCommandLine with the URL as one argument
  // that never reads as an option.
  static std::optional<std::vector<std::string>> CommandLine(std::string_view exec,
                                                             const std::string& url);

 private:
  struct Entry {
    std::string name;
    std::string exec;
  };
  std::optional<Entry> Find();

  std::string data_folder_;
  std::vector<std::string> applications_;
  std::vector<std::string> own_programs_;
  ProcessRunner run_;
  std::shared_ptr<spdlog::logger> logger_;
  bool searched_ = false;
  std::optional<Entry> entry_;
};

}  // namespace quenmarta
