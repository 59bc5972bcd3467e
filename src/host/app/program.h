#pragma once

#include <memory>
#include <string>
#include <vector>

#include "application/contracts/roles.h"
#include "host/app/app_delegate.h"
#include "host/app/main_loop.h"
#include "host/app/ui_application.h"
#include "infrastructure/system/proc.h"

namespace quenmarta {

class QuenmartaApp;

// An application-defined event that wakes the application loop.
struct WakeEvent {
  int Type = 15;
  double X = 0;
  double Y = 0;
  unsigned long ModifierFlags = 0;
  double Timestamp = 0;
  long WindowNumber = 0;
  short Subtype = 0;
  long Data1 = 0;
  long Data2 = 0;
  bool operator==(const WakeEvent&) const = default;
};

// The application object of the operating system's own loop, which hands
// over the links it was started for.
class ICocoaApplication {
 public:
  virtual ~ICocoaApplication() = default;
  virtual void Initialize() = 0;
  virtual void SetDelegate(AppDelegate* app_delegate) = 0;
  // Runs the loop on the main thread until Stop.
  virtual void Run() = 0;
  virtual void Stop() = 0;
  virtual void PostEvent(const WakeEvent& event, bool at_start) = 0;
  virtual void PerformOnMainThread(std::function<void()> action) = 0;
  // The path of the running application bundle.
  virtual std::string BundlePath() const = 0;
};

// What the process entry needs of the platform. Without an application loop
// (Linux) the start by the operating system does not exist: links arrive as
// arguments.
struct HostPlatform {
  ICocoaApplication* cocoa = nullptr;
  IMessagePump* pump = nullptr;
  ProcessRunner run = &Proc::Run;
  // Hands a window-mode start over to the window's own program before
  // anything is resolved (it replaces the process); returns only when it
  // could not, with the exit code. Empty where this program is the window.
  std::function<int(const std::vector<std::string>& args)> hand_over_ui;
  // The UI toolkit of the window, and the run of the window until it closes
  // (QuenmartaApp::RunUi); both empty when this build has no window.
  IUiToolkit* ui_toolkit = nullptr;
  std::function<int(QuenmartaApp& app)> run_ui;
  // The step of the update framework that runs first of all; true when it
  // handled the start and the process must end.
  std::function<bool()> update_startup;
};

struct Program {
  // The process's run: the update step, the composition behind
  // `resolver`, the host's run mode. The process's exit code.
  static int Main(const std::vector<std::string>& args, std::shared_ptr<IResolver> resolver,
                  const HostPlatform& platform);

  // Waits up to 250 ms for the operating system's links and up to 5 s for
  // their launch, running the application loop meanwhile.
  static bool OsSentUrls(AppDelegate& app_delegate, ICocoaApplication& cocoa);
  static void RelaunchWithUi(ICocoaApplication& cocoa, const ProcessRunner& run);
  static void StopRunLoop(ICocoaApplication& cocoa);
  static void WakeRunLoop(ICocoaApplication& cocoa);

  static constexpr std::chrono::milliseconds kOpenUrlsRequestTimeout{250};
  static constexpr std::chrono::milliseconds kOpenUrlsCompletedTimeout{5000};
};

}  // namespace quenmarta
