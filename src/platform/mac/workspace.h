#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mac/reported_error.h"
#include "platform/mac/system_url.h"

namespace quenmarta::mac {

// An application running on this Mac.
class IRunningApplication {
 public:
  virtual ~IRunningApplication() = default;
  // Empty when the application has no bundle identifier.
  virtual std::optional<std::string> BundleIdentifier() const = 0;
  // Empty when the application has no name.
  virtual std::optional<std::string> LocalizedName() const = 0;
  virtual int ProcessIdentifier() const = 0;
  // Brings the application to the front; `options` are the system's
  // activation option bits. True when the system accepted.
  virtual bool Activate(std::uint64_t options) = 0;
};

// Activation option: bring all of the application's windows forward.
inline constexpr std::uint64_t kActivateAllWindows = 1;

// A notification the workspace posts. Its user information maps keys to
// values of whatever kind the poster chose; an application arrives as a
// std::shared_ptr<IRunningApplication>.
struct WorkspaceNotification {
  std::map<std::string, std::any> UserInfo;
};

// The user-information key of the application in a did-activate-application
// notification.
inline constexpr char kWorkspaceApplicationKey[] = "NSWorkspaceApplicationKey";

// Ends an observation when destroyed.
class ISubscription {
 public:
  virtual ~ISubscription() = default;
};

// The shared workspace: default applications, running applications and
// their activations.
class IWorkspace {
 public:
  using Completion = std::function<void(std::optional<ReportedError> error)>;
  using NotificationHandler = std::function<void(const WorkspaceNotification& notification)>;

  virtual ~IWorkspace() = default;

  // Asks the system to open URLs of `scheme` with the application at
  // `application`. The system asks the user to confirm and calls
  // `completion` later, on a thread of its choosing.
  virtual void SetDefaultApplication(const SystemUrl& application, const std::string& scheme,
                                     Completion completion) = 0;
  // The URL of the application that would open `url`; empty when none.
  virtual std::optional<SystemUrl> ApplicationUrlForUrl(const SystemUrl& url) = 0;
  virtual std::vector<std::shared_ptr<IRunningApplication>> RunningApplications() = 0;
  // The process identifier of this program.
  virtual int CurrentProcessIdentifier() const = 0;
  // Calls `handler` on the workspace's notification thread whenever an
  // application becomes active, until the returned subscription is
  // destroyed.
  virtual std::unique_ptr<ISubscription> SubscribeDidActivateApplication(
      NotificationHandler handler) = 0;
};

}  // namespace quenmarta::mac
