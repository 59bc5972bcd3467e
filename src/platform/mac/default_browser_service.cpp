#include "platform/mac/default_browser_service.h"

#include <cstdio>
#include <exception>

#include "application/effect.h"
#include "application/tasks.h"

namespace quenmarta::mac {
namespace {

constexpr const char* kWebSchemes[] = {"http", "https"};

bool IsMacOs12OrLater(const IOperatingSystem& operating_system) {
  return operating_system.IsVersionAtLeast(12, 0, 0);
}

}  // namespace

TextSink StandardErrorSink() {
  return [](std::string text) {
    text += '\n';
    // One write, so that lines from several threads stay whole.
    std::fwrite(text.data(), 1, text.size(), stderr);
  };
}

DefaultBrowserService::DefaultBrowserService(std::shared_ptr<IWorkspace> workspace,
                                             std::shared_ptr<IBundles> bundles,
                                             std::shared_ptr<ILaunchServices> launch_services,
                                             std::shared_ptr<IOperatingSystem> operating_system,
                                             TextSink diagnostics)
    : workspace_(std::move(workspace)),
      bundles_(std::move(bundles)),
      launch_services_(std::move(launch_services)),
      operating_system_(std::move(operating_system)),
      diagnostics_(std::move(diagnostics)) {}

std::future<bool> DefaultBrowserService::SetAsDefault() {
  bool result = false;
  try {
    result = SetDefaultHandlers(bundles_->MainBundle());
    ActivateConfirmationAgent();
  } catch (...) {
    diagnostics_(Describe(std::current_exception()));
    result = false;
  }
  return Tasks::FromResult(result);
}

std::future<void> DefaultBrowserService::ToggleDefault() {
  return Tasks::RunInline([this] { Toggle(); });
}

std::future<bool> DefaultBrowserService::ToggleDefaultAsync() {
  return Tasks::RunInline([this] { return Toggle(); });
}

bool DefaultBrowserService::Toggle() {
  if (!IsDefault()) return SetAsDefault().get();
  const SystemUrl safari = SystemUrl::FromFilePath(std::string(kSafariPath), false);
  return SetDefaultHandlers(bundles_->BundleAtUrl(safari));
}

std::future<bool> DefaultBrowserService::IsDefaultAsync() {
  return Tasks::RunInline([this] { return IsDefault(); });
}

bool DefaultBrowserService::IsDefault() {
  const std::shared_ptr<IBundle> handler = AppBundleForScheme("https");
  if (!handler) return false;
  const std::optional<std::string> handler_id = handler->BundleIdentifier();
  if (!handler_id) return false;
  const std::shared_ptr<IBundle> main = bundles_->MainBundle();
  if (!main) return false;
  return handler_id == main->BundleIdentifier();
}

bool DefaultBrowserService::SetDefaultHandlers(const std::shared_ptr<IBundle>& bundle) {
  return IsMacOs12OrLater(*operating_system_) ? SetDefaultHandlersModern(bundle)
                                              : SetDefaultHandlersLegacy(bundle);
}

bool DefaultBrowserService::SetDefaultHandlersModern(const std::shared_ptr<IBundle>& bundle) {
  if (!bundle) return false;
  const SystemUrl application = bundle->BundleUrl();
  for (const char* scheme : kWebSchemes) {
    // The completion may come after this service is gone: it holds its own
    // copy of the sink.
    workspace_->SetDefaultApplication(
        application, scheme, [diagnostics = diagnostics_](std::optional<ReportedError> error) {
          if (error) diagnostics(std::string(kSetDefaultError) + error->LocalizedDescription);
        });
  }
  return true;
}

bool DefaultBrowserService::SetDefaultHandlersLegacy(const std::shared_ptr<IBundle>& bundle) {
  if (!bundle || IsMacOs12OrLater(*operating_system_)) return false;
  const std::optional<std::string> id = bundle->BundleIdentifier();
  if (!id || id->empty()) return false;
  for (const char* scheme : kWebSchemes) {
    if (launch_services_->SetDefaultHandlerForUrlScheme(scheme, *id) != 0) return false;
  }
  return launch_services_->SetDefaultRoleHandlerForContentType(launch_services_->HtmlContentType(),
                                                               kViewerRole, *id) == 0;
}

bool DefaultBrowserService::ActivateConfirmationAgent() {
  for (const std::shared_ptr<IRunningApplication>& app : workspace_->RunningApplications()) {
    if (app && app->BundleIdentifier() == kConfirmationAgent) {
      return app->Activate(kActivateAllWindows);
    }
  }
  return false;
}

std::shared_ptr<IBundle> DefaultBrowserService::AppBundleForScheme(std::string_view scheme) {
  const std::optional<SystemUrl> application =
      workspace_->ApplicationUrlForUrl(SystemUrl::FromText(std::string(scheme) + ":"));
  if (!application) return nullptr;
  return bundles_->BundleAtUrl(*application);
}

}  // namespace quenmarta::mac
