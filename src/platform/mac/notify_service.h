#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "application/contracts/roles.h"
#include "platform/mac/mac_notifiers.h"
#include "platform/mac/notification_center.h"

namespace spdlog {
class logger;
}

namespace quenmarta::mac {

// Shows the user notifications: through AppleScript at first, through the
// notification centre once the user allowed it. The switch happens once and
// is never undone.
class NotifyService final : public INotifies {
 public:
  // `run_process` starts osascript for the AppleScript notifier.
  NotifyService(std::shared_ptr<INotificationCenter> center, std::shared_ptr<spdlog::logger> logger,
                ProcessRunner run_process = DetachedProcessRunner());

  // Installs the centre's delegate, then checks the permission on the
  // worker pool: when it is (or now becomes) granted, the centre's notifier
  // takes over. The returned future tracks that check; nobody needs to wait
  // for it.
  std::future<void> Init();

  // Asks the user for alert and sound permission; yields the granted flag.
  std::future<bool> RequestPermissionAsync();

  // Shows `body` under `title` through the current notifier without waiting
  // for it.
  void Notify(std::string title, std::string body) override;

  // `text` with each line break ("\n" or "\r\n") written as a backslash and
  // "n".
  static std::string ShowLineBreaks(std::string_view text);

 private:
  // Shared with the permission check on the pool, which may outlive the
  // service.
  struct State {
    std::shared_ptr<INotificationCenter> center;
    std::shared_ptr<spdlog::logger> logger;
    std::atomic<std::shared_ptr<IMacNotifier>> notifier;
  };
  static std::future<bool> RequestPermission(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

}  // namespace quenmarta::mac
