#include "host/app/program.h"

#include <cstdio>

#include "host/app/quenmarta_app.h"

namespace quenmarta {

int Program::Main(const std::vector<std::string>& args, std::shared_ptr<IResolver> resolver,
                  const HostPlatform& platform) {
  // Applying an update may take seconds (its program must answer its version
  // query first): only a window start waits for it, never a link nor the
  // browser extension.
  const bool ui = QuenmartaApp::IsUiCommandLine(args);
  if (ui && platform.update_startup && platform.update_startup()) return 0;
  if (platform.hand_over_ui && ui) {
    return platform.hand_over_ui(args);
  }

  QuenmartaApp app(std::move(resolver), platform.ui_toolkit);
  app.Init(args, [&] {
    if (platform.os_start != nullptr) platform.os_start->Initialize();
  });

  if (app.IsUi) {
    if (platform.run_ui) return platform.run_ui(app);
    std::fputs("quenmarta: the settings window is not part of this build.\n", stderr);
    return 2;
  }
  if (!app.IsNativeMessaging && !app.HasUrls && platform.os_start != nullptr) {
    platform.os_start->Run(app.Resolver()->Get<ILaunchesUrls>());
  }
  return 0;
}

}  // namespace quenmarta
