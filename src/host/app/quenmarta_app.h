#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "application/contracts/roles.h"

namespace spdlog {
class logger;
}

namespace quenmarta {

struct NativeHostIdentity;

// The host object: sets up logging, picks the run mode from the command line
// and runs the modes without a window.
class QuenmartaApp {
 public:
  explicit QuenmartaApp(std::shared_ptr<IResolver> platform_resolver);

  // Window mode is "--ui" (on Linux also no arguments at all); a browser
  // launching its native-messaging host is served until it closes the pipe;
  // otherwise the arguments that do not begin with "-" are launched as URLs.
  // `before_ui` runs just before the window would be set up.
  std::future<QuenmartaApp*> InitAsync(std::vector<std::string> args,
                                        std::function<void()> before_ui);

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
  std::shared_ptr<IResolver> platform_resolver_;
  std::shared_ptr<IResolver> resolver_;
  std::shared_ptr<ILaunchesUrls> url_launcher_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace quenmarta
