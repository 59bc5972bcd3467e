/*
 * Implements the host object. Init swaps in the composition's logger and picks the run mode: set
 * up the window, serve a browser's native-messaging host, or launch the URL arguments and wait for
 * the launch. On the window path, BuildUiApp's Started callback reaches HandleStarted through the
 * shared Alive record. HandleStarted subscribes to macOS activations, which HandleActivatedAsync
 * turns into launches. The destructor clears Alive under its lock and drops the subscription, so
 * callbacks arriving afterwards find nothing to call.
 */
#include "host/app/quenmarta_app.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "application/env.h"
#include "application/log_text.h"
#include "application/native_messaging.h"
#include "application/tasks.h"
#include "host/app/typed_logger.h"

namespace quenmarta {

namespace {

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

QuenmartaApp::QuenmartaApp(std::shared_ptr<IResolver> platform_resolver, IUiToolkit* ui_toolkit)
    : platform_resolver_(std::move(platform_resolver)),
      ui_toolkit_(ui_toolkit),
      alive_(std::make_shared<Alive>()),
      logger_(std::make_shared<spdlog::logger>("QuenmartaApp")) {
  // Alive points back here until the destructor clears it under Alive's lock.
  alive_->app = this;
}

QuenmartaApp::~QuenmartaApp() {
  updates_stop_.request_stop();
  {
    // Waits for a "started" callback in progress; later ones find nothing.
    std::lock_guard lock(alive_->lock);
    alive_->app = nullptr;
  }
  std::lock_guard lock(activation_lock_);
  activation_subscription_.reset();
}

bool QuenmartaApp::IsUiCommandLine(const std::vector<std::string>& args) {
  const bool ui_argument = std::find(args.begin(), args.end(), "--ui") != args.end();
  // On macOS no arguments is not a window start, because links come through the system loop there.
  // For example, {} gives false on macOS and true elsewhere, while {"--ui"} gives true everywhere.
  return Env::Platform() == Platform::Mac ? ui_argument : args.empty() || ui_argument;
}

void QuenmartaApp::Init(std::vector<std::string> args, std::function<void()> before_ui) {
  std::string entry = "QuenmartaApp.InitAsync(";
  for (std::size_t i = 0; i < args.size(); ++i) entry += (i ? ", " : "") + LogText(args[i]);
  entry += ")";

  resolver_ = platform_resolver_;
  // The logger built in the constructor has no sinks; from here on the composition's typed logger
  // replaces it.
  logger_ = resolver_->Get<TypedLogger<QuenmartaApp>>()->get();
  logger_->log(spdlog::level::debug, spdlog::string_view_t(entry));
  Env::SetLogger(logger_);
  url_launcher_ = resolver_->Get<ILaunchesUrls>();

  IsUi = IsUiCommandLine(args);
  if (IsUi) {
    // The arguments are kept for SetUpUi and for RunUi's lifetime Start.
    args_ = args;
    if (before_ui) before_ui();
    SetUpUi();
    return;
  }

  // The host check comes before URL collection because a Firefox start's manifest path does not
  // begin with "-" and would otherwise be launched as a link.
  if (TryRunNativeMessaging(args)) {
    IsNativeMessaging = true;
    logger_->debug("The browser is finished talking to us.");
    return;
  }

  std::vector<std::string> urls;
  std::copy_if(args.begin(), args.end(), std::back_inserter(urls),
               [](const std::string& arg) { return !arg.starts_with('-'); });
  HasUrls = !urls.empty();
  // get() blocks until the launch ends and rethrows its failure to the caller.
  if (HasUrls) url_launcher_->LaunchAsync(std::move(urls)).get();
}

void QuenmartaApp::SetUpUi() {
  // A build without the window has nothing to set up; RunUi says so.
  if (ui_toolkit_ == nullptr) return;
  // Per the toolkit's contract, the callback receives the lifetime before the application object
  // exists, so lifetime_ is set before Started can call HandleStarted.
  ui_toolkit_->SetupWithClassicDesktopLifetime(
      BuildUiApp(), args_, [this](std::shared_ptr<IClassicDesktopLifetime> lifetime) {
        lifetime_ = std::move(lifetime);
      });
}

UiAppBuilder QuenmartaApp::BuildUiApp() {
  UiAppBuilder builder;
  builder.Resolver = resolver_;
  // The UI application's start-up task may end after this object.
  builder.Started = [alive = alive_] {
    std::lock_guard lock(alive->lock);
    if (alive->app != nullptr) alive->app->HandleStarted();
  };
  builder.UsePlatformDetect = true;
  builder.FontFamily = "Inter";
  builder.ToolkitLogLevel = spdlog::level::warn;
  return builder;
}

void QuenmartaApp::HandleStarted() {
  logger_->debug("HandleStarted()");
  IActivatableLifetime* activatable = lifetime_ ? lifetime_->TryGetActivatableLifetime() : nullptr;
  // Only the macOS lifetime is subscribed to; on other platforms the cast, or a missing lifetime,
  // yields null and nothing happens.
  auto* mac = dynamic_cast<MacActivatableLifetime*>(activatable);
  if (mac == nullptr) return;
  auto subscription = mac->SubscribeActivated(
      [this](const Activation& activation) { return HandleActivatedAsync(activation); });
  // The destructor resets the subscription under the same lock, so this assignment and that reset
  // do not overlap.
  std::lock_guard lock(activation_lock_);
  activation_subscription_ = std::move(subscription);
}

std::future<void> QuenmartaApp::HandleActivatedAsync(const Activation& activation) {
  // File and Reopen activations complete at once without a launch.
  if (activation.Kind != ActivationKind::OpenUri) return Tasks::Completed();
  logger_->debug("Activated with URL: {uri}", fmt::arg("uri", activation.Uri));
  return url_launcher_->LaunchAsync({activation.Uri});
}

bool QuenmartaApp::TryRunNativeMessaging(const std::vector<std::string>& args) {
  if (!IsNativeMessagingStart(args, NativeHostIdentity::ForThisProcess())) return false;
  // A Chromium start whose origin names a different extension id still returns true, so Init
  // reports native messaging and launches nothing.
  if (args[0].starts_with(kChromeOriginPrefix) &&
      !Contains(args[0], NativeHostIdentity::ForThisProcess().chromium_extension_id)) {
    // Browsers only start hosts for the origins in the manifest; another
    // extension naming this program is not served.
    logger_->warn("Warning: Chrome Extension ID does not match");
    return true;
  }
  resolver_->Get<INativeMessageService>()->RunAsync().get();
  return true;
}

bool QuenmartaApp::IsNativeMessagingStart(const std::vector<std::string>& args,
                                          const NativeHostIdentity& identity) {
  if (args.empty()) return false;
  // A link is never a host start, wherever it stands.
  for (const std::string& arg : args) {
    if (arg.starts_with("http://") || arg.starts_with("https://")) return false;
  }
  // Chromium passes the calling extension's origin as the whole first
  // argument.
  if (args[0].starts_with(kChromeOriginPrefix)) return true;
  // Firefox passes the manifest's absolute path and the extension's id.
  const bool absolute_path =
      args[0].starts_with('/') && !args[0].starts_with("//") && !Contains(args[0], "://");
  // Firefox's form needs exactly two arguments, the manifest path containing the host name and the
  // extension id.
  return args.size() == 2 && absolute_path && Contains(args[0], NativeMessageService::kHostName) &&
         Contains(args[1], identity.firefox_extension_id);
}

}  // namespace quenmarta
