/*
 * Drives the macOS start. It installs an AppDelegate on the Cocoa application and runs the system
 * loop on this thread while a worker waits for the hand-over and then stops the loop. When no
 * links came, it opens a new instance of the bundle with --ui.
 */
#include "host/app/mac/mac_os_start.h"

#include <atomic>

#include "application/env.h"
#include "application/tasks.h"

namespace quenmarta {

void MacOsStart::Initialize() { cocoa_.Initialize(); }

void MacOsStart::Run(std::shared_ptr<ILaunchesUrls> launcher) {
  cocoa_.Initialize();
  AppDelegate app_delegate(std::move(launcher), pump_);
  if (!OsSentUrls(app_delegate, cocoa_)) RelaunchWithUi(cocoa_, run_);
}

bool MacOsStart::OsSentUrls(AppDelegate& app_delegate, ICocoaApplication& cocoa) {
  Env::LogDebug("OsSentUrls()");
  cocoa.SetDelegate(&app_delegate);
  // The flag is shared and atomic because the worker writes it while this thread, after the loop
  // ends, reads it.
  auto result = std::make_shared<std::atomic<bool>>(false);
  auto waited = Tasks::Run([&app_delegate, &cocoa, result] {
    *result = app_delegate.WaitForOpenUrlsRequest(kOpenUrlsRequestTimeout);
    if (*result) app_delegate.WaitForOpenUrlsCompleted(kOpenUrlsCompletedTimeout);
    // Stop is queued onto the main thread, where cocoa.Run's loop is running.
    cocoa.PerformOnMainThread([&cocoa] { StopRunLoop(cocoa); });
  });
  Env::LogDebug("OsSentUrls(...): Waiting...");
  cocoa.Run();
  // Waiting here keeps app_delegate and cocoa, which the worker holds by reference, alive until
  // the worker is done.
  waited.wait();
  Env::LogDebug(std::string("OsSentUrls(...): ") + (*result ? "True" : "False"));
  return *result;
}

void MacOsStart::RelaunchWithUi(ICocoaApplication& cocoa, const ProcessRunner& run) {
  // The -n option of open starts a new instance even when one is already running, and passes --ui
  // to it.
  run("open", {"-na", cocoa.BundlePath(), "--args", "--ui"}, RunOptions::Detached());
}

void MacOsStart::StopRunLoop(ICocoaApplication& cocoa) {
  // The wake event is posted at the front of the queue so the loop has an event to process and
  // Stop takes effect without outside input.
  WakeRunLoop(cocoa);
  cocoa.Stop();
}

void MacOsStart::WakeRunLoop(ICocoaApplication& cocoa) { cocoa.PostEvent(WakeEvent{}, true); }

}  // namespace quenmarta
