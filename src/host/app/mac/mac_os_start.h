#pragma once

#include <chrono>
#include <memory>

#include "host/app/mac/app_delegate.h"
#include "host/app/mac/cocoa_application.h"
#include "host/app/mac/main_loop.h"
#include "host/app/program.h"
#include "infrastructure/system/proc.h"

namespace quenmarta {

// The start by the application loop of macOS: waits for the links the
// system hands over and, when none come, opens the window in a new
// instance of the bundle.
class MacOsStart final : public IOsStart {
 public:
  MacOsStart(ICocoaApplication& cocoa, IMessagePump* pump, ProcessRunner run = &Proc::Run)
      : cocoa_(cocoa), pump_(pump), run_(std::move(run)) {}

  void Initialize() override;
  void Run(std::shared_ptr<ILaunchesUrls> launcher) override;

  // Waits up to 250 ms for the operating system's links and up to 5 s for
  // their launch, running the application loop meanwhile.
  static bool OsSentUrls(AppDelegate& app_delegate, ICocoaApplication& cocoa);
  static void RelaunchWithUi(ICocoaApplication& cocoa, const ProcessRunner& run);
  static void StopRunLoop(ICocoaApplication& cocoa);
  static void WakeRunLoop(ICocoaApplication& cocoa);

  static constexpr std::chrono::milliseconds kOpenUrlsRequestTimeout{250};
  static constexpr std::chrono::milliseconds kOpenUrlsCompletedTimeout{5000};

 private:
  ICocoaApplication& cocoa_;
  IMessagePump* pump_;
  ProcessRunner run_;
};

}  // namespace quenmarta
