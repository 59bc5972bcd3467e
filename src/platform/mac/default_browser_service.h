#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "application/contracts/roles.h"
#include "platform/mac/bundles.h"
#include "platform/mac/launch_services.h"
#include "platform/mac/operating_system.h"
#include "platform/mac/workspace.h"

namespace quenmarta::mac {

// Where the service writes its diagnostics, one line a call.
using TextSink = std::function<void(std::string text)>;
// Writes each text as a line to standard error. Never standard output: that
// stream carries the browser extension's messages.
TextSink StandardErrorSink();

// Makes this program the system's default handler of web links, hands them
// back to Safari, and tells whether it is the default.
class DefaultBrowserService final : public ISetsDefaultBrowser {
 public:
  // The system agent that asks the user to confirm a new default browser.
  static constexpr std::string_view kConfirmationAgent = "com.apple.coreservices.uiagent";
  static constexpr std::string_view kSafariPath = "/Applications/Safari.app";
  static constexpr std::string_view kSetDefaultError = "Error setting default app for HTML: ";

  DefaultBrowserService(std::shared_ptr<IWorkspace> workspace, std::shared_ptr<IBundles> bundles,
                        std::shared_ptr<ILaunchServices> launch_services,
                        std::shared_ptr<IOperatingSystem> operating_system,
                        TextSink diagnostics = StandardErrorSink());

  // Registers the main bundle and brings the confirmation agent forward
  // (whatever the registration gave). An exception is written to the
  // diagnostics and yields false.
  std::future<bool> SetAsDefault() override;
  // While this program is the default, hands the links to Safari (without
  // the confirmation agent); otherwise SetAsDefault. The result is dropped;
  // ToggleDefaultAsync carries it.
  std::future<void> ToggleDefault() override;
  std::future<bool> ToggleDefaultAsync();
  std::future<bool> IsDefaultAsync() override;

  // The bundle that opens "https:" has exactly the main bundle's
  // identifier. A bundle without an identifier never matches.
  bool IsDefault();

  // The modern registration on macOS 12 or later, the legacy one before.
  bool SetDefaultHandlers(const std::shared_ptr<IBundle>& bundle);
  // Asks the workspace to open "http" and then "https" with the bundle and
  // yields true at once; errors the system reports later are written to the
  // diagnostics. False without a bundle.
  bool SetDefaultHandlersModern(const std::shared_ptr<IBundle>& bundle);
  // Registers the bundle identifier for "http", "https" and as the viewer
  // of HTML; false at the first non-zero status, without a bundle or an
  // identifier, and on macOS 12 or later.
  bool SetDefaultHandlersLegacy(const std::shared_ptr<IBundle>& bundle);
  // Activates the first running confirmation agent with all its windows;
  // the activation's result, false when none runs.
  bool ActivateConfirmationAgent();
  // The bundle of the application that opens "<scheme>:"; null when none.
  std::shared_ptr<IBundle> AppBundleForScheme(std::string_view scheme);

 private:
  bool Toggle();

  std::shared_ptr<IWorkspace> workspace_;
  std::shared_ptr<IBundles> bundles_;
  std::shared_ptr<ILaunchServices> launch_services_;
  std::shared_ptr<IOperatingSystem> operating_system_;
  TextSink diagnostics_;
};

}  // namespace quenmarta::mac
