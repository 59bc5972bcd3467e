#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "application/contracts/roles.h"
#include "host/app/ui_application.h"

namespace spdlog {
class logger;
}

namespace quenmarta {

struct NativeHostIdentity;

// The host object: sets up logging, picks the run mode from the command line
// and runs it: the window over `ui_toolkit` (none in a build without the
// window), the browser extension's conversation, or the launch of URLs.
class QuenmartaApp {
 public:
  explicit QuenmartaApp(std::shared_ptr<IResolver> platform_resolver,
                        IUiToolkit* ui_toolkit = nullptr);
  // Stops the updater the window mode started.
  ~QuenmartaApp();
  QuenmartaApp(const QuenmartaApp&) = delete;
  QuenmartaApp& operator=(const QuenmartaApp&) = delete;

  // Whether `args` ask for the window: "--ui" anywhere; on Linux and
  // Windows also no arguments at all.
  static bool IsUiCommandLine(const std::vector<std::string>& args);

  // Window mode is "--ui" (on Linux also no arguments at all); a browser
  // launching its native-messaging host is served until it closes the pipe;
  // otherwise the arguments that do not begin with "-" are launched as URLs.
  // `before_ui` runs just before the window is set up. In window mode the
  // UI application is set up on the calling thread.
  void Init(std::vector<std::string> args, std::function<void()> before_ui);

  // Window mode: starts the background start-up task (the repository, the
  // auto-update setting, the updater) and runs the desktop loop on the
  // calling thread until the window's lifetime ends; then stops the
  // updater. The application's exit code; 2 when no window was set up.
  int RunUi();

  // The UI application the window mode sets up: the window's App over the
  // current resolver with HandleStarted as its "started" callback, the
  // platform detected, the Inter font, and the toolkit's own messages from
  // Warning up.
  UiAppBuilder BuildUiApp();

  // Called by the UI application once its start-up work is done: subscribes
  // to the macOS activations, where links opened while the window runs
  // arrive. Nothing is subscribed on other platforms.
  void HandleStarted();

  // Launches the link of an open-URI activation; other kinds are ignored.
  std::future<void> HandleActivatedAsync(const Activation& activation);

  // The background start-up task of the window mode; invalid before RunUi.
  std::shared_future<void> StartupTask() const { return startup_; }
  // The token the updater's loop runs under.
  std::stop_token UpdatesStopToken() const { return updates_stop_.get_token(); }

  // True when the command line is a browser's native-messaging launch; the
  // conversation has then run to its end (or was refused for a foreign
  // Chrome extension).
  bool TryRunNativeMessaging(const std::vector<std::string>& args);

  // Whether `args` have the form browsers start their host with: the
  // calling extension's origin, "chrome-extension://…", as the whole first
  // argument (Chromium), or the manifest's absolute path and the extension's
  // id (Firefox). An http(s) link among them never is.
  static bool IsNativeMessagingStart(const std::vector<std::string>& args,
                                     const NativeHostIdentity& identity);

  static constexpr std::string_view kChromeOriginPrefix = "chrome-extension://";

  bool HasUrls = false;
  bool IsUi = false;
  bool IsNativeMessaging = false;

  const std::shared_ptr<IResolver>& Resolver() const { return resolver_; }

 private:
  void SetUpUi();

  // Lets callbacks that may come after this object is gone (the UI
  // application's "started") find out.
  struct Alive {
    std::mutex lock;
    QuenmartaApp* app = nullptr;
  };

  std::shared_ptr<IResolver> platform_resolver_;
  IUiToolkit* ui_toolkit_;
  std::shared_ptr<Alive> alive_;
  std::vector<std::string> args_;
  std::shared_ptr<IClassicDesktopLifetime> lifetime_;
  std::shared_ptr<IResolver> resolver_;
  std::shared_ptr<ILaunchesUrls> url_launcher_;
  std::shared_ptr<spdlog::logger> logger_;
  std::stop_source updates_stop_;
  std::shared_future<void> startup_;
  std::mutex activation_lock_;
  std::unique_ptr<IActivationSubscription> activation_subscription_;
};

}  // namespace quenmarta
