#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "application/contracts/roles.h"
#include "platform/mac/workspace.h"

namespace spdlog {
class logger;
}

namespace quenmarta::mac {

// Remembers the application that was active last, other than this program,
// so that a link can be matched against the application it came from.
class MacDesktopService final : public IDesktopService {
 public:
  // Starts observing application activations at once.
  MacDesktopService(std::shared_ptr<IWorkspace> workspace, std::shared_ptr<spdlog::logger> logger);

  // The name of the application activated last; "" when none was activated
  // since construction or it has no name.
  std::string GetLastActiveAppName() override;

  // Handles a did-activate-application notification: remembers the
  // application under kWorkspaceApplicationKey unless it is missing, not an
  // application, or this program itself.
  void OnAppActivated(const WorkspaceNotification& notification);

 private:
  // Shared with the observation, which may outlive the service by a
  // notification already on its way.
  struct State {
    std::shared_ptr<IWorkspace> workspace;
    std::shared_ptr<spdlog::logger> logger;
    std::atomic<std::shared_ptr<IRunningApplication>> last_app;
  };
  static void OnAppActivated(State& state, const WorkspaceNotification& notification);

  std::shared_ptr<State> state_;
  std::unique_ptr<ISubscription> subscription_;
};

}  // namespace quenmarta::mac
