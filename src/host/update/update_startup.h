#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "host/update/install_layout.h"

namespace spdlog {
class logger;
}

namespace quenmarta {

// What the start-up step did.
enum class StartupOutcome {
  kNotManaged,     // the program does not run from a managed installation
  kNothingStaged,  // no update waits
  kBusy,           // another process is staging or applying an update
  kDiscarded,      // the staged update was unusable or not newer; it is gone
  kApplied,        // `current` now points to the staged release
  kFailed,         // applying failed; the installation is as it was
};

struct StartupResult {
  StartupOutcome Outcome = StartupOutcome::kNothingStaged;
  // The applied or discarded version; "" otherwise.
  std::string Version;
  // After kApplied: the program of the new release.
  std::filesystem::path Executable;
};

// The first step of the process: a staged update becomes the release in use.
// It costs one path comparison when the program is not in a managed
// installation, and one missing-file check when nothing is staged.
class UpdateStartup {
 public:
  // How long the new release's program may take to answer "--version".
  static constexpr std::chrono::milliseconds kStartLimit{10000};

  // Applies a verified staged package to `locator`'s installation when the
  // executable lies in it: checks the package again, unpacks it with tar
  // into a new release folder, checks that its program answers "--version"
  // within `start_limit`, and points `current` at it with one rename. A
  // package that fails is deleted and logged and the installation stays as
  // it was. `logger` may be null.
  static StartupResult Apply(const InstalledAppLocator& locator,
                             const std::shared_ptr<spdlog::logger>& logger,
                             std::chrono::milliseconds start_limit = kStartLimit);

  // The process entry's first call: Apply on the default installation; when
  // an update was applied, this process is replaced by the new release's
  // program with the same arguments. Returns otherwise, or when the new
  // program cannot be started (which is logged to standard error).
  static void Run(int argc, char** argv);
};

}  // namespace quenmarta
