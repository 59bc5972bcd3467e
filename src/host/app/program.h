#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/contracts/roles.h"
#include "host/app/ui_application.h"

namespace quenmarta {

class QuenmartaApp;

// The start by the operating system's own application loop (macOS), which
// hands over the links the program was started for. Absent where links
// arrive as arguments (Linux).
class IOsStart {
 public:
  virtual ~IOsStart() = default;
  // Sets the loop up before the application resolves anything.
  virtual void Initialize() = 0;
  // With no links among the arguments: takes the links the system hands
  // over and launches them with `launcher`, or opens the window when none
  // came.
  virtual void Run(std::shared_ptr<ILaunchesUrls> launcher) = 0;
};

// What the process entry needs of the platform. Without an application loop
// (Linux) the start by the operating system does not exist: links arrive as
// arguments.
struct HostPlatform {
  IOsStart* os_start = nullptr;
  // Hands a window-mode start over to the window's own program before
  // anything is resolved (it replaces the process); returns only when it
  // could not, with the exit code. Empty where this program is the window.
  std::function<int(const std::vector<std::string>& args)> hand_over_ui;
  // The UI toolkit of the window, and the run of the window until it closes
  // (QuenmartaApp::RunUi); both empty when this build has no window.
  IUiToolkit* ui_toolkit = nullptr;
  std::function<int(QuenmartaApp& app)> run_ui;
  // The step of the update framework that runs first of all in a window
  // start; true when it handled the start and the process must end.
  std::function<bool()> update_startup;
};

struct Program {
  // The process's run: the update step (window starts only), the
  // composition behind `resolver`, the host's run mode. The process's exit
  // code.
  static int Main(const std::vector<std::string>& args, std::shared_ptr<IResolver> resolver,
                  const HostPlatform& platform);
};

}  // namespace quenmarta
