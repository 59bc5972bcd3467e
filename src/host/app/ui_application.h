#pragma once

#include <spdlog/common.h>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "application/contracts/roles.h"

namespace quenmarta {

// The kinds of activation the UI toolkit reports for the running
// application.
enum class ActivationKind {
  File = 10,
  OpenUri = 20,
  Reopen = 30,
};

// One activation of the running application by the operating system.
struct Activation {
  ActivationKind Kind = ActivationKind::Reopen;
  // The link, for OpenUri.
  std::string Uri;
};

// Ends a subscription when destroyed.
class IActivationSubscription {
 public:
  virtual ~IActivationSubscription() = default;
};

// The toolkit's activatable lifetime: it tells the application when the
// operating system activates it (a link opened while it runs, a reopen).
class IActivatableLifetime {
 public:
  using Handler = std::function<std::future<void>(const Activation& activation)>;
  virtual ~IActivatableLifetime() = default;
  // Calls `handler` for every activation until the subscription is
  // destroyed.
  virtual std::unique_ptr<IActivationSubscription> SubscribeActivated(Handler handler) = 0;
};

// What AppKit tells the running application: the links of
// application:openURLs: and the reopen of a running application.
class IMacApplicationEvents {
 public:
  using OpenUrlsHandler = std::function<void(const std::vector<std::string>& urls)>;
  using ReopenHandler = std::function<void()>;
  virtual ~IMacApplicationEvents() = default;
  virtual std::unique_ptr<IActivationSubscription> SubscribeOpenUrls(OpenUrlsHandler handler) = 0;
  virtual std::unique_ptr<IActivationSubscription> SubscribeReopen(ReopenHandler handler) = 0;
};

// The macOS activatable lifetime: each link AppKit hands to the running
// application is one OpenUri activation, a reopen a Reopen activation.
class MacActivatableLifetime final : public IActivatableLifetime {
 public:
  explicit MacActivatableLifetime(std::shared_ptr<IMacApplicationEvents> events)
      : events_(std::move(events)) {}
  std::unique_ptr<IActivationSubscription> SubscribeActivated(Handler handler) override;

 private:
  std::shared_ptr<IMacApplicationEvents> events_;
};

// The toolkit's classic desktop lifetime: a main window whose closing ends
// the application.
class IClassicDesktopLifetime {
 public:
  virtual ~IClassicDesktopLifetime() = default;
  // Runs the desktop loop on the calling (main) thread and returns, with the
  // application's exit code, once the lifetime has shut down.
  virtual int Start(const std::vector<std::string>& args) = 0;
  // The activatable-lifetime feature; null where the platform has none.
  virtual IActivatableLifetime* TryGetActivatableLifetime() = 0;
};

// How the host wants its UI application built: the application object is
// the window's App over `Resolver`, with `Started` as its "started"
// callback.
struct UiAppBuilder {
  std::shared_ptr<IResolver> Resolver;
  std::function<void()> Started;
  // The toolkit picks its platform integration from the running system.
  bool UsePlatformDetect = false;
  // The application's font family; "" leaves the toolkit's default.
  std::string FontFamily;
  // The toolkit's own messages below this level are dropped.
  spdlog::level::level_enum ToolkitLogLevel = spdlog::level::info;
};

// The UI toolkit as the host drives it.
class IUiToolkit {
 public:
  using LifetimeCreated = std::function<void(std::shared_ptr<IClassicDesktopLifetime> lifetime)>;
  virtual ~IUiToolkit() = default;
  // Sets the application up with a classic desktop lifetime over `args` on
  // the calling thread: calls `created` with the lifetime, then creates the
  // application object and runs its framework start-up.
  virtual void SetupWithClassicDesktopLifetime(const UiAppBuilder& builder,
                                               const std::vector<std::string>& args,
                                               const LifetimeCreated& created) = 0;
};

}  // namespace quenmarta
