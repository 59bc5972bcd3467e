#include "platform/mac/mac_desktop_service.h"

#include <spdlog/logger.h>

#include "application/log_text.h"

namespace quenmarta::mac {

MacDesktopService::MacDesktopService(std::shared_ptr<IWorkspace> workspace,
                                     std::shared_ptr<spdlog::logger> logger)
    : state_(std::make_shared<State>()) {
  state_->workspace = std::move(workspace);
  state_->logger = std::move(logger);
  std::weak_ptr<State> weak = state_;
  subscription_ = state_->workspace->SubscribeDidActivateApplication(
      [weak](const WorkspaceNotification& notification) {
        if (std::shared_ptr<State> state = weak.lock()) OnAppActivated(*state, notification);
      });
}

std::string MacDesktopService::GetLastActiveAppName() {
  const std::shared_ptr<IRunningApplication> app = state_->last_app.load();
  return app ? app->LocalizedName().value_or("") : std::string();
}

void MacDesktopService::OnAppActivated(const WorkspaceNotification& notification) {
  OnAppActivated(*state_, notification);
}

void MacDesktopService::OnAppActivated(State& state, const WorkspaceNotification& notification) {
  const auto entry = notification.UserInfo.find(kWorkspaceApplicationKey);
  if (entry == notification.UserInfo.end()) return;
  const auto* app = std::any_cast<std::shared_ptr<IRunningApplication>>(&entry->second);
  if (app == nullptr || !*app) return;
  if ((*app)->ProcessIdentifier() == state.workspace->CurrentProcessIdentifier()) return;
  state.logger->debug("App '{AppLocalizedName}' activated",
                      fmt::arg("AppLocalizedName", LogText((*app)->LocalizedName().value_or(""))));
  state.last_app.store(*app);
}

}  // namespace quenmarta::mac
