#include "host/app/program.h"

#include <atomic>
#include <cstdio>

#include "application/env.h"
#include "application/tasks.h"
#include "host/app/quenmarta_app.h"

namespace quenmarta {

int Program::Main(const std::vector<std::string>& args, std::shared_ptr<IResolver> resolver,
                  const HostPlatform& platform) {
  if (platform.update_startup && platform.update_startup()) return 0;
  if (platform.hand_over_ui && QuenmartaApp::IsUiCommandLine(args)) {
    return platform.hand_over_ui(args);
  }

  QuenmartaApp app(std::move(resolver), platform.ui_toolkit);
  app.Init(args, [&] {
    if (platform.cocoa != nullptr) platform.cocoa->Initialize();
  });

  if (app.IsUi) {
    if (platform.run_ui) return platform.run_ui(app);
    std::fputs("quenmarta: the settings window is not part of this build.\n", stderr);
    return 2;
  }
  if (!app.IsNativeMessaging && !app.HasUrls && platform.cocoa != nullptr) {
    platform.cocoa->Initialize();
    AppDelegate app_delegate(app.Resolver()->Get<ILaunchesUrls>(), platform.pump);
    if (!OsSentUrls(app_delegate, *platform.cocoa)) RelaunchWithUi(*platform.cocoa, platform.run);
  }
  return 0;
}

bool Program::OsSentUrls(AppDelegate& app_delegate, ICocoaApplication& cocoa) {
  Env::LogDebug("OsSentUrls()");
  cocoa.SetDelegate(&app_delegate);
  auto result = std::make_shared<std::atomic<bool>>(false);
  auto waited = Tasks::Run([&app_delegate, &cocoa, result] {
    *result = app_delegate.WaitForOpenUrlsRequest(kOpenUrlsRequestTimeout);
    if (*result) app_delegate.WaitForOpenUrlsCompleted(kOpenUrlsCompletedTimeout);
    cocoa.PerformOnMainThread([&cocoa] { StopRunLoop(cocoa); });
  });
  Env::LogDebug("OsSentUrls(...): Waiting...");
  cocoa.Run();
  waited.wait();
  Env::LogDebug(std::string("OsSentUrls(...): ") + (*result ? "True" : "False"));
  return *result;
}

void Program::RelaunchWithUi(ICocoaApplication& cocoa, const ProcessRunner& run) {
  run("open", {"-na", cocoa.BundlePath(), "--args", "--ui"}, false, false);
}

void Program::StopRunLoop(ICocoaApplication& cocoa) {
  WakeRunLoop(cocoa);
  cocoa.Stop();
}

void Program::WakeRunLoop(ICocoaApplication& cocoa) { cocoa.PostEvent(WakeEvent{}, true); }

}  // namespace quenmarta
